// The performance tab's providers loaded by their real code from the statistics fixture, served on
// loopback: what the benches of that tab build their page from. Needs VEXARIN_FIXTURES_DIR and an
// opened StorageService.
#pragma once

#include "../tools/render_screen/loopback_responder.h"

#include "core/json/json_read.h"
#include "core/network/backend_config.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <optional>

struct LoadedPerformance {
    LoopbackResponder server;
    ConsentApiService consentApi{server.url()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{StorageService::instance(), consent};
    ProfileProvider profile{&performance};
    std::optional<QCoro::Task<void>> load;

    // Serves the fixture (20 matches, a 7.24 score, no photo) and waits for the provider to take it;
    // false, with a line on stderr, when the fixture is missing or the statistics did not load.
    bool start() {
        QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/player_stats/player_stats.json"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "no fixture under %s\n", VEXARIN_FIXTURES_DIR);
            return false;
        }
        Json stats = Json::parse(f.readAll().toStdString());
        stats["total_matches_available"] = 20;
        stats["vexarin_metrics"]["avg_vexarin_score"] = 7.24;
        stats["player_photo"] = "";

        const QString steam = QStringLiteral("76561198000000042");
        BackendEndpoints e = BackendEndpoints::current();
        e.cloudFunctionsRoot = server.url();
        e.statsApiRoot = server.url() + QStringLiteral("/stats");
        BackendEndpoints::install(e);
        server.bodies.insert(QStringLiteral("GET /stats/player/") + steam, QByteArray::fromStdString(stats.dump()));
        server.statuses.insert(QStringLiteral("GET /stats/player/") + steam + QStringLiteral("/minigoals"), 404);
        performance.updateAuth({steam, QStringLiteral("bench-key")}, false);
        load.emplace(performance.loadPlayerStats(steam));
        QElapsedTimer t;
        t.start();
        while (performance.state() == PlayerStatsState::loading && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!performance.stats()) {
            std::fprintf(stderr, "the statistics did not load\n");
            return false;
        }
        return true;
    }
};
