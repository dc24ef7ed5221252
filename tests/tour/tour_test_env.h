#pragma once
// What the tour tests share: a fresh storage service on its own directory, an analytics service
// sending to a PostHog fake on loopback with consent given, and the tour copy loaded.
#include "../storage/storage_fixture.h"
#include "fake_posthog.h"

#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/services/tour_copy.h"
#include "presentation/providers/tour_provider.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

inline void loadBuiltInTourCopy() {
    TourCopy::resetForTest();
    TourCopy::load();
    TourStops::resetForTest();
}

struct TourEnv {
    TempAppSupport dirs;
    std::unique_ptr<StorageService> storage = std::make_unique<StorageService>();
    FakePostHog posthog;
    QTemporaryDir queueDir;
    struct Identity {
        QString value = QStringLiteral("anon_tour");
    } identity;
    AnalyticsService analytics;

    TourEnv() {
        storage->init();
        posthog.start();
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_tour"), posthog.host(),
                       {[this] { return identity.value; }, [this](const QString& v) { identity.value = v; }},
                       queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        QTRY_VERIFY(known);
    }
    ~TourEnv() { TelemetryService::instance().resetForTest(); }

    // A quit (the cache box cleared but for its kept keys) and the next run's storage service.
    void restart() {
        storage->clearCacheOnQuit();
        storage = std::make_unique<StorageService>();
        storage->init();
    }

    // Event names in the order sent.
    QStringList eventNames() const {
        QStringList out;
        const auto log = analytics.eventLog();
        for (auto it = log.crbegin(); it != log.crend(); ++it) out << it->name;
        return out;
    }
    // The properties of the latest event of that name.
    Json lastProperties(const QString& name) const {
        for (const EventEntry& e : analytics.eventLog())
            if (e.name == name) return e.properties;
        return Json();
    }
};
