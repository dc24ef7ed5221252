#pragma once
// What the session-screen tests share: the real goal-setting, analysis and consent stacks on the
// fake backend, analytics sending to a PostHog fake with consent given, the tour on the same
// storage, and helpers that record a session and open the screen or a single card.
#include "../providers/provider_test_env.h"
#include "fake_posthog.h"

#include "core/services/consent/consent_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/services/tour_copy.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/session/session_analysis_screen.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/session/session_match_card.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

inline const QString kSessionKey = QStringLiteral("key-1");

inline void pumpFrames(int turns = 6) {
    for (int i = 0; i < turns; ++i) QApplication::processEvents(QEventLoop::AllEvents);
}

inline std::string analysisPath(const QString& match) { return playerPath("/pga/" + match.toStdString()); }

// A match-end body as the coach posts it.
inline Json sessionMatchBody(const QString& id, qint64 hero = 74, const char* result = "Win", const char* role = "mid") {
    Json j = Json::parse(fixtureText(QStringLiteral("game_session/match_end.json")));
    j["match_id"] = id.toStdString();
    j["session_data"]["hero_id"] = hero;
    j["session_data"]["result"] = result;
    j["session_data"]["role"] = role;
    return j;
}

struct SessionScreenEnv : ProviderEnv {
    FakePostHog posthog;
    QTemporaryDir queueDir;
    QString identity = QStringLiteral("anon_session");
    AnalyticsService analytics;
    ConsentApiService consentApi{backend.baseUrl()};
    ConsentService consent{consentApi};
    std::unique_ptr<GoalSettingProvider> goals;
    PGADetailProvider pga{storage};
    std::unique_ptr<TourProvider> tour;
    ScrollOffsetStore offsets;
    QString steamId = kSteam;
    QStringList went;

    SessionScreenEnv() {
        setConsoleEcho(false);
        posthog.start();
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_session"), posthog.host(),
                       {[this] { return identity; }, [this](const QString& v) { identity = v; }}, queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        settle([&known] { return known; });
        consentApi.setCachedApiKey(kSessionKey);
        backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[{"_doc_id":"d1","_is_mls_firstcoachmatch":true}]})"));
        TourCopy::resetForTest();
        TourCopy::load();
        TourStops::resetForTest();
        tour = std::make_unique<TourProvider>(&storage, &analytics);
        GoalSettingProvider::Services s;
        s.storage = &storage;
        goals = std::make_unique<GoalSettingProvider>(s);
        // The coach is never started here: an API key without a Steam id gives the provider its
        // repository and nothing else.
        goals->updateAuth({QString(), kSessionKey});
        pga.updateAuth({kSteam, kSessionKey});
    }
    ~SessionScreenEnv() {
        goals.reset();
        TelemetryService::instance().resetForTest();
    }

    // Records the matches and ends the session; the summary's answer is the test's to script.
    bool recordSession(const QList<Json>& bodies) {
        const std::string bench = fixtureText(QStringLiteral("game_session/benchmark.json"));
        for (const Json& b : bodies) {
            const std::string path = statsPath("/v1/benchmark/" + std::to_string(b["session_data"]["hero_id"].get<qint64>()) + "/legend/" +
                                               b["session_data"]["role"].get<std::string>());
            backend.reply("GET", path, FakeBackend::json(200, bench));
            goals->handleMatchEnded(b);
        }
        if (!settle([&] { return goals->processedMatches().size() == bodies.size(); })) return false;
        goals->handleSessionEnded(Json::object());
        return settle([&] { return goals->sessionSummaryReady(); });
    }
    bool cacheAnalysis(const QString& match, const char* fixture) {
        backend.reply("GET", analysisPath(match), FakeBackend::json(200, fixtureText(QStringLiteral("pga/") + QLatin1String(fixture))));
        pga.loadPGADetails(match, kSteam);
        return settle([&] { return pga.cachedDetails(match).has_value(); });
    }

    SessionAnalysisDeps deps() {
        SessionAnalysisDeps d;
        d.goals = [this] { return goals.get(); };
        d.pga = &pga;
        d.steamId = [this] { return steamId; };
        d.tour = [this] { return tour.get(); };
        d.analytics = &analytics;
        d.consent = &consent;
        d.storage = &storage;
        d.go = [this](const QString& to) { went << to; };
        d.offsets = [this] { return &offsets; };
        return d;
    }
    std::unique_ptr<SessionAnalysis> open() {
        auto screen = std::make_unique<SessionAnalysis>(deps());
        screen->resize(1440, 900);
        screen->show();
        pumpFrames();
        return screen;
    }

    SessionCardDeps cardDeps() {
        SessionCardDeps d;
        d.pga = &pga;
        d.steamId = [this] { return steamId; };
        d.analytics = &analytics;
        d.go = [this](const QString& to) { went << to; };
        return d;
    }
    // A card of its own window for `match`, built as the screen builds it. The window's tickers are
    // off, as for a page kept alive while hidden: the poll runs on virtual time in 10 s steps, and a
    // loader drawing every frame of each step would cost real seconds that no check looks at.
    std::unique_ptr<SessionSingleMatchAnalysis> card(const QString& match, SessionCardDeps d = {}) {
        if (!d.pga) d = cardDeps();
        const MatchEndModel m = MatchEndModel::fromJson(sessionMatchBody(match));
        auto c = std::make_unique<SessionSingleMatchAnalysis>(sessionMatchData(m, std::nullopt, &pga), d);
        auto* window = new LifecycleTickerMode(c.get());
        window->setLocalEnabled(false);
        QObject::connect(c.get(), &QObject::destroyed, window, &QObject::deleteLater);
        window->resize(1100, 600);
        window->show();
        pumpFrames();
        return c;
    }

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
    int linesWith(const QString& text) const {
        int n = 0;
        for (const QString& l : console.lines()) n += l.contains(text) ? 1 : 0;
        return n;
    }
};
