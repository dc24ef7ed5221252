#pragma once
// What the goal-screen tests share: the real coached-session provider over the fake coach and the
// fake backend (with an opener of the test's own for the game), the real performance and profile
// providers on the same backend, a tour, analytics sending to a PostHog fake with consent given,
// and a try-next loader that reads the similar-heroes files through the real static-data client
// from the fake static host.
#include "../session/session_env.h"
#include "../tour/tour_test_env.h"

#include "core/services/consent/consent_service.h"
#include "core/utils/icon_helpers.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "data/datasources/static_data/static_shared_data.h"
#include "fake_posthog.h"
#include "fake_static_host.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/goals/goals_deps.h"
#include "stepped_animation_driver.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

inline void pumpGoalFrames(int turns = 6) {
    for (int i = 0; i < turns; ++i) QApplication::processEvents(QEventLoop::AllEvents);
}

// A recording opener: appends its arguments to a file and exits with the given status.
inline std::shared_ptr<GameLauncher> recordingOpener(const QString& dir, int exitStatus = 0) {
    const QString script = dir + QStringLiteral("/opener.sh");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> \"%1/opened.txt\"\nexit %2\n").arg(dir).arg(exitStatus).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return std::make_shared<GameLauncher>(script);
}

inline QStringList openedBy(const QString& dir) {
    QFile f(dir + QStringLiteral("/opened.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class MemoryStaticDisk final : public StaticDataDiskCache {
public:
    std::optional<QString> read(const QString& key) override {
        return m_values.contains(key) ? std::optional<QString>(m_values.value(key)) : std::nullopt;
    }
    void write(const QString& key, const QString& text) override { m_values.insert(key, text); }

private:
    QHash<QString, QString> m_values;
};

inline const std::string kGoalsAreasPath = "/goal-setting";
inline const std::string kGoalsMetaPath = "/dota2-meta-dev/dota2-meta";
inline const std::string kGoalsCheckPath = "/public-check-dev";

// One hero of a role in the player statistics.
inline QJsonObject heroStat(int id, int games, double winRate) {
    return QJsonObject{{"hero_id", id}, {"games_played", games}, {"win_rate", winRate}};
}
// Player statistics with the given roles ({key, percentage, heroes}); none gives no distribution.
struct RoleShare {
    const char* key;
    double percentage;
    QJsonArray heroes;
};
inline std::string statsWith(const QList<RoleShare>& roles, int totalMatches = 12, int rankInfo = 42) {
    QJsonObject dist;
    for (const RoleShare& r : roles) {
        int games = 0;
        for (const auto& h : r.heroes) games += h.toObject().value("games_played").toInt();
        dist.insert(QLatin1String(r.key), QJsonObject{{"games", games}, {"percentage", r.percentage}, {"heroes", r.heroes}});
    }
    QJsonObject o{{"rank_info", rankInfo}, {"total_matches_available", totalMatches}, {"player_name", "Tester"}};
    if (!roles.isEmpty()) o.insert("role_distribution", dist);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A meta answer whose picks for every role key are `ids`.
inline std::string metaWith(const QStringList& ids) {
    QJsonObject heroes;
    for (const char* k : {"carry", "mid", "offlane", "soft_support", "hard_support"}) heroes.insert(QLatin1String(k), QJsonArray::fromStringList(ids));
    return QJsonDocument(QJsonObject{{"game", "dota2"}, {"meta_heroes", heroes}, {"data_available", true}}).toJson(QJsonDocument::Compact).toStdString();
}

inline std::string areasWith(const QMap<QString, QStringList>& areas) {
    QJsonObject goals;
    for (auto it = areas.begin(); it != areas.end(); ++it)
        goals.insert(it.key(), QJsonObject{{"focus_areas", QJsonArray::fromStringList(it.value())}, {"games_analyzed", 4}, {"personalized", true}});
    return QJsonDocument(QJsonObject{{"goals", goals}, {"steam_id", ""}, {"success", true}}).toJson(QJsonDocument::Compact).toStdString();
}

struct GoalsEnv {
    SessionEnv session;
    StorageService& storage = session.data.storage;
    FakeBackend& backend = session.data.backend;
    FakePostHog posthog;
    QTemporaryDir queueDir;
    QString identity = QStringLiteral("anon_goals");
    AnalyticsService analytics;
    ConsentApiService consentApi{backend.baseUrl()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{storage, consent};
    std::shared_ptr<const LocalPublicCheckUnlockStore> unlocks = std::make_shared<const LocalPublicCheckUnlockStore>(storage);
    std::unique_ptr<ProfileProvider> profile = std::make_unique<ProfileProvider>(&performance, unlocks);
    std::unique_ptr<GoalSettingProvider> goals;
    TourProvider tour{&storage, &analytics};
    FakeStaticHost statics;
    std::unique_ptr<StaticSharedData> shared;

    explicit GoalsEnv(std::shared_ptr<GameLauncher> opener = {}) {
        setConsoleEcho(false);
        loadBuiltInTourCopy();
        posthog.start();
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_goals"), posthog.host(),
                       {[this] { return identity; }, [this](const QString& v) { identity = v; }}, queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        settle([&known] { return known; });

        consentApi.setCachedApiKey(QStringLiteral("key-1"));
        backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
        backend.reply("GET", kGoalsMetaPath, FakeBackend::json(200, metaWith({})));
        backend.reply("POST", kGoalsAreasPath, FakeBackend::json(200, areasWith({})));
        performance.updateAuth({kSteam, QStringLiteral("key-1")}, false);
        profile->updateAuth(true, {kSteam, QStringLiteral("key-1")});
        goals = std::make_unique<GoalSettingProvider>(session.services(opener));
        goals->updateAuth({kSteam, QStringLiteral("key-1")});

        statics.setIndex(fixtureText(QStringLiteral("static_data/index.json")), "\"i1\"", "max-age=300");
        shared = std::make_unique<StaticSharedData>(std::make_unique<StaticDataClient>(statics.indexUrl(), std::make_shared<MemoryStaticDisk>()));
        if (!HeroIconHelper::isInitialized()) runTask(HeroIconHelper::initialize());
    }
    ~GoalsEnv() {
        // A fetch still out when the test ends would, once answered, write its cache into this
        // world's store after the store is gone, during a later test.
        if (goals) idle();
        // The static host's loads too: one answered after the client is gone would resume in it.
        if (shared) settle([this] { return !shared->client().hasFetchesOut(); });
        goals.reset();
        TelemetryService::instance().resetForTest();
    }

    void serveSimilar(const char* role, const std::string& body) {
        statics.setFile(std::string("/shared-data/v1/similar/") + role + ".json", body, "", "no-store");
    }
    TryNextLoader loader() {
        StaticSharedData* s = shared.get();
        return [s](QString role) -> QCoro::Task<SimilarHeroesFile> {
            QCoro::Task<SimilarHeroesFile> pending = s->similarHeroesForRole(role);
            SimilarHeroesFile file = co_await std::move(pending);
            co_return file;
        };
    }

    // Loads the statistics and waits for the mini-goals fetch the load starts beside them too: its
    // answer notifies the screens again, and one arriving after the page is built would make the
    // page ask a second time while its first requests are still out.
    void loadStats(const std::string& body) {
        backend.reply("GET", playerPath(""), FakeBackend::json(200, body));
        runTask(performance.loadPlayerStats(kSteam));
        QVERIFY2(settle([this] { return performance.miniGoalsMissing() || performance.miniGoals().has_value(); }),
                 "the mini-goals fetch beside the statistics never ended");
    }
    // Loads the statistics again and waits for this load's own mini-goals answer as well. The
    // mini-goals state flips between a document and none from one reload to the next, so the wait
    // can tell this load's answer from the last one's.
    void reloadStats() {
        const bool hadDocument = performance.miniGoals().has_value();
        backend.reply("GET", playerPath("/minigoals"),
                      hadDocument ? FakeBackend::json(404, "{}")
                                  : FakeBackend::json(200, fixtureText(QStringLiteral("mini_goals/mini_goals.json"))));
        runTask(performance.loadPlayerStats(kSteam));
        QVERIFY2(settle([this, hadDocument] { return performance.miniGoals().has_value() != hadDocument; }),
                 "the mini-goals fetch beside the statistics never ended");
    }
    void checkProfile(int status) {
        backend.reply("GET", kGoalsCheckPath, FakeBackend::json(200, QStringLiteral(R"({"status":%1})").arg(status).toStdString()));
        // The sign-in's own check may have asked before the answer was set: it ends first, so this
        // check asks again.
        QVERIFY2(settle([this] { return !profile->isCheckInFlight(); }), "the sign-in's public check never ended");
        runTask(profile->checkPublicProfile());
    }

    GoalsDeps deps() {
        GoalsDeps d;
        d.goals = goals.get();
        d.performance = &performance;
        d.profile = profile.get();
        d.tour = [this] { return &tour; };
        d.analytics = &analytics;
        d.location = [] { return QStringLiteral("/goals"); };
        d.tryNextLoader = loader();
        return d;
    }

    // Moves the tour to `stop` (started afresh when it is not active).
    void tourAt(int stop) {
        if (!tour.isActive()) tour.replay();
        while (tour.isActive() && tour.stopIndex() < stop) tour.next();
    }

    QStringList eventNames() const {
        QStringList out;
        const auto log = analytics.eventLog();
        for (auto it = log.crbegin(); it != log.crend(); ++it) out << it->name;
        return out;
    }
    int countOf(const QString& name) const { return eventNames().count(name); }
    Json lastProperties(const QString& name) const {
        for (const EventEntry& e : analytics.eventLog())
            if (e.name == name) return e.properties;
        return Json();
    }
    int metaRequests(int position) const {
        int n = 0;
        for (const FakeBackend::Request& r : backend.requests())
            if (r.method == "GET" && r.path == kGoalsMetaPath && r.query.find("selected_role=" + std::to_string(position)) != std::string::npos) ++n;
        return n;
    }
    int metaRequestsTotal() const { return backend.count("GET", kGoalsMetaPath); }
    int areasRequests() const { return backend.count("POST", kGoalsAreasPath); }
    // The role keys of each areas-to-focus request, in order.
    QList<QStringList> areasRoles() const {
        QList<QStringList> out;
        for (const FakeBackend::Request& r : backend.requests()) {
            if (r.method != "POST" || r.path != kGoalsAreasPath) continue;
            QStringList roles;
            for (const QString& part : QString::fromStdString(r.query).split(QLatin1Char('&'), Qt::SkipEmptyParts))
                if (part.startsWith(QStringLiteral("roles="))) roles << part.mid(6);
            out << roles;
        }
        return out;
    }
    bool idle() {
        return settle([this] {
            pumpGoalFrames(1);
            return !goals->isLoadingAreasToFocus() && goals->metaFetchState(1) != MetadataFetchState::loading &&
                   goals->metaFetchState(2) != MetadataFetchState::loading && goals->metaFetchState(3) != MetadataFetchState::loading &&
                   goals->metaFetchState(4) != MetadataFetchState::loading && goals->metaFetchState(5) != MetadataFetchState::loading;
        });
    }
};
