#pragma once
// What the match-history tests share: the history, statistics and profile providers over the data
// stack, talking to the fake backend behind the maker's host names; an analytics service sending
// to a PostHog fake with consent given; the tour provider; and a window holding the tab inside a
// page scroll area, as the main layout does.
#include "../providers/provider_test_env.h"
#include "fake_posthog.h"
#include "list_compare.h"

#include "core/services/consent/consent_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/match_history/game_analysis_screen.h"

#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

inline const QString kHistoryKey = QStringLiteral("key-1");
inline const std::string kHistoryPath = playerPath("/history");

inline int queryNumber(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    const auto at = query.find(key);
    return at == std::string::npos ? -1 : std::stoi(query.substr(at + key.size()));
}

// One history row; the match id text is used as given.
inline Json historyRow(const std::string& matchId, const char* status = "completed", const char* reason = nullptr, double score = 6.5,
                       bool won = true) {
    Json r = {{"match_id", matchId}, {"status", status},   {"hero_id", 1},      {"hero_name", "Anti-Mage"}, {"role", "carry"},
              {"result", won ? "Won" : "Lost"}, {"duration", "35:12"}, {"kda", "7/3/12"}, {"net_worth", 21000},  {"vexarin_score", score},
              {"start_time", 1741375330}, {"coached", true}, {"is_radiant", true}};
    r["failure_reason"] = reason ? Json(reason) : Json(nullptr);
    return r;
}

// A first page holding `rows`, with more pages when `hasMore`.
inline std::string historyBody(const Json& rows, bool hasMore = false, int total = -1) {
    Json body = {{"matches", rows},
                 {"pagination", {{"has_more", hasMore}, {"limit", 20}, {"offset", 0}, {"total", total < 0 ? int(rows.size()) : total}}},
                 {"recent_20", {{"wins", 3}, {"losses", 2}, {"win_rate", 60.0}}},
                 {"data_status", {{"matches_failed", 0}, {"matches_pending", 0}}}};
    return body.dump();
}

inline Json numberedRows(int count, long long first = 8000000100LL) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) rows.push_back(historyRow(std::to_string(first - i)));
    return rows;
}

struct MatchHistoryWorld {
    ProviderEnv env;
    FakePostHog posthog;
    QTemporaryDir queueDir;
    QString identity = QStringLiteral("anon_history");
    AnalyticsService analytics;
    ConsentApiService consentApi{env.backend.baseUrl()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{env.storage, consent};
    ProfileProvider profile{&performance, std::make_shared<const LocalPublicCheckUnlockStore>(env.storage)};
    GameAnalysisProvider history{env.storage};
    TourProvider tour{&env.storage, &analytics};
    QStringList went;

    MatchHistoryWorld() {
        setConsoleEcho(false);
        posthog.start();
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_history"), posthog.host(), {[this] { return identity; }, [this](const QString& v) { identity = v; }},
                       queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        QTRY_VERIFY(known);
        consentApi.setCachedApiKey(kHistoryKey);
        env.backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        env.backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
        history.updateAuth({kSteam, kHistoryKey});
        performance.updateAuth({kSteam, kHistoryKey}, false);
        profile.updateAuth(true, {kSteam, kHistoryKey});
    }
    ~MatchHistoryWorld() { TelemetryService::instance().resetForTest(); }

    void serveHistory(const std::string& body) { env.backend.reply("GET", kHistoryPath, FakeBackend::json(200, body)); }
    void loadHistory() { runTask(history.loadGameAnalysis(kSteam)); }
    void serveStats(std::optional<double> average) {
        nlohmann::json body = nlohmann::json::parse(fixtureText(QStringLiteral("player_stats/player_stats.json")));
        if (average) body["vexarin_metrics"]["avg_vexarin_score"] = *average;
        env.backend.reply("GET", playerPath(""), FakeBackend::json(200, body.dump()));
        runTask(performance.loadPlayerStats(kSteam));
    }
    // The public check answers this body. The sign-in's own check may have asked before the answer
    // was set: it ends first, so the check run here is a new one that asks again.
    void check(const std::string& body) {
        env.backend.reply("GET", "/public-check-dev", FakeBackend::json(200, body));
        QVERIFY2(settle([this] { return !profile.isCheckInFlight(); }), "the sign-in's public check never ended");
        runTask(profile.checkPublicProfile());
    }
    int historyRequests() const { return env.backend.count("GET", kHistoryPath); }
    // What the public check holds, the console lines and the requests, for a failure message.
    QString said() const {
        QString check = QStringLiteral("no check result");
        if (const auto& r = profile.checkResult(); r && r->data())
            check = r->data()->hasStatus() ? QStringLiteral("status %1").arg(r->data()->status()) : QStringLiteral("an answer without a status");
        else if (r) check = QStringLiteral("a failed check");
        if (profile.failure()) check += QStringLiteral(", failure: ") + profile.failure()->message();
        if (profile.isCheckInFlight()) check += QStringLiteral(", a check in flight");
        return QStringLiteral("check: %1\nconsole:\n%2\nrequests:\n%3")
            .arg(check, vexarin::test::describeList(env.console.lines().mid(std::max<qsizetype>(0, env.console.lines().size() - 6))),
                 vexarin::test::describeList(env.backend.requests()));
    }

    GameAnalysisDeps deps() {
        GameAnalysisDeps d;
        d.history = &history;
        d.performance = &performance;
        d.profile = &profile;
        d.tour = [this] { return &tour; };
        d.analytics = &analytics;
        d.go = [this](const QString& to) { went << to; };
        return d;
    }

    // Event names in the order sent.
    QStringList eventNames() const {
        QStringList out;
        const auto log = analytics.eventLog();
        for (auto it = log.crbegin(); it != log.crend(); ++it) out << it->name;
        return out;
    }
    Json lastProperties(const QString& name) const {
        for (const EventEntry& e : analytics.eventLog())
            if (e.name == name) return e.properties;
        return Json();
    }
};

// The tab in a window, inside a scroll area as the main layout holds its pages.
struct TabWindow {
    QWidget window;
    QScrollArea* area;
    GameAnalysisScreen* screen;
    TabWindow(GameAnalysisDeps deps, QSize size = QSize(1440, 900)) {
        window.resize(size);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        screen = new GameAnalysisScreen(std::move(deps));
        area->setWidget(screen);
        l->addWidget(area);
        window.show();
    }
};
