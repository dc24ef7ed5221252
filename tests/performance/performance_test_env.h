#pragma once
// What the performance-tab tests share: the real performance, profile and goal-setting providers on
// the fake backend, analytics sending to a PostHog fake with consent given, and the statistics
// fixture with edits.
#include "../providers/provider_test_env.h"
#include "fake_posthog.h"

#include "core/services/consent/consent_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"

#include <QApplication>
#include <QTemporaryDir>
#include <functional>

inline const QString kPerfKey = QStringLiteral("key-1");
inline const QString kOtherSteam = QStringLiteral("76561198000000002");
inline const std::string kCheckPath = "/public-check-dev";

inline Json statsJson() { return Json::parse(fixtureText(QStringLiteral("player_stats/player_stats.json"))); }
// The statistics of a player with role insights for every role: the profile shows the web.
inline Json statsWithRoleInsights() {
    Json body = statsJson();
    const Json five = Json::parse(fixtureText(QStringLiteral("role_insights/five_roles.json")));
    body["stat_classification"] = five.at("payload").at("stat_classification");
    body["role_distribution"] = five.at("payload").at("role_distribution");
    return body;
}

// Lets posted work, paints and the frames after them run (no virtual time moves).
inline void pumpFrames(int turns = 6) {
    for (int i = 0; i < turns; ++i) QApplication::processEvents(QEventLoop::AllEvents);
}

struct PerfEnv : ProviderEnv {
    FakePostHog posthog;
    QTemporaryDir queueDir;
    QString identity = QStringLiteral("anon_perf");
    AnalyticsService analytics;
    ConsentApiService consentApi{backend.baseUrl()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{storage, consent};
    std::shared_ptr<const LocalPublicCheckUnlockStore> unlocks = std::make_shared<const LocalPublicCheckUnlockStore>(storage);
    ProfileProvider profile{&performance, unlocks};
    GoalSettingProvider goals{nullptr, &storage};

    PerfEnv() {
        setConsoleEcho(false);
        posthog.start();
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_perf"), posthog.host(),
                       {[this] { return identity; }, [this](const QString& v) { identity = v; }}, queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        settle([&known] { return known; });
        consentApi.setCachedApiKey(kPerfKey);
        backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
    }
    ~PerfEnv() { TelemetryService::instance().resetForTest(); }

    void serveStats(const Json& body) { backend.reply("GET", playerPath(""), FakeBackend::json(200, body.dump())); }
    void signIn(const QString& steam = kSteam) { performance.updateAuth({steam, kPerfKey}, false); }
    void load(const QString& steam = kSteam) { runTask(performance.loadPlayerStats(steam)); }
    int statsRequests() const { return requestsTo(playerPath("")); }
    // The statistics requests' queries, in order, for a failure message.
    QString statsQueries() const {
        QStringList out;
        for (const FakeBackend::Request& r : backend.requests())
            if (r.path == playerPath("")) out << describeItem(r);
        return out.join(QStringLiteral(" | "));
    }
    // The public check answers `body`; the profile provider signs in and waits for its verdict.
    void check(const std::string& body) {
        backend.reply("GET", kCheckPath, FakeBackend::json(200, body));
        profile.updateAuth(true, {kSteam, kPerfKey});
        settle([this] { return profile.hasChecked() && !profile.isCheckInFlight(); });
    }
    QStringList eventNames() const {
        QStringList out;
        for (const EventEntry& e : analytics.eventLog()) out << e.name;
        return out;
    }
    std::optional<EventEntry> lastEvent(const QString& name) const {
        const QList<EventEntry> log = analytics.eventLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->name == name) return *it;
        return std::nullopt;
    }
};
