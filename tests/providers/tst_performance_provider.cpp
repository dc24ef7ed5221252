/*
 * Checks how PerformanceProvider fills a player's profile from the server, the local cache and the
 * mini-goal and consent routes, and what it keeps on show when one of them fails. Tests set the
 * backend's replies before a load, run the load's task to its end and then look at state,
 * statistics and failure, which are separate values. A load also starts side work, the mini goals
 * and the milestone check, that can outlast it, so tests of that work wait on backend counts or
 * provider flags. Held replies fix the order of answers where requests cross or a reset comes in
 * between.
 */
#include "provider_test_env.h"
#include "core/services/consent/consent_service.h"
#include "data/datasources/local/player_local_data_source.h"
#include "presentation/providers/performance_provider.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kKeyPerformanceProvider = QStringLiteral("key-1");
const std::string kStatsPath = playerPath("");
const std::string kMiniGoalsPath = playerPath("/minigoals");

std::string statsBody() { return fixtureText(QStringLiteral("player_stats/player_stats.json")); }

PlayerStatsResponseModel statsModel() { return PlayerStatsResponseModel::fromJson(Json::parse(statsBody())); }

// consentApi needs the backend's address, and the provider needs storage and consent, so the
// declaration order is also the required build order. The replies set in the constructor are
// defaults, no consent records and no mini goals; a test that needs others replaces them before it
// loads.
struct PerformanceFixture {
    ProviderEnv env;
    ConsentApiService consentApi{env.backend.baseUrl()};
    ConsentService consent{consentApi};
    PerformanceProvider provider{env.storage, consent};
    PerformanceFixture() {
        consentApi.setCachedApiKey(kKeyPerformanceProvider);
        env.backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        env.backend.reply("GET", kMiniGoalsPath, FakeBackend::json(404, "{}"));
        provider.updateAuth({kSteam, kKeyPerformanceProvider}, false);
    }
    // Writes into the same storage the provider was given, so the provider finds the entry as if
    // an earlier run had left it.
    void seedCache() {
        runTask(PlayerLocalDataSourceImpl(env.storage).cachePlayerStats(kSteam, statsModel()));
    }
    // Returns when the load's own task is done; mini goals and the milestone check may still be
    // under way.
    void load() { runTask(provider.loadPlayerStats(kSteam)); }
};
} // namespace

class PerformanceProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void offlineFirstOpenShowsTheCachedStatistics() {
        PerformanceFixture f;
        f.seedCache();
        // No statistics reply is prepared, so what is shown can come only from the cache.
        f.env.reach->setOnline(false);
        f.load();
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::loaded));
        QVERIFY(f.provider.stats());
        QCOMPARE(f.provider.stats()->playerName(), statsModel().playerName());
        QCOMPARE(int(f.provider.profileViewState()), int(ProfileViewState::content));
    }

    void serverTroubleFallsBackToTheCache() {
        PerformanceFixture f;
        f.seedCache();
        // A 500 says nothing about the player, so the cached copy is shown and the state is
        // loaded. The 404 and 401 rows below do not fall back this way.
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(500, "{}"));
        f.load();
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::loaded));
        QVERIFY(f.provider.stats());
    }

    void notFoundOrUnauthorisedFirstLoadEndsInError_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::newRow("not found") << 404 << int(FailureKind::notFound);
        QTest::newRow("unauthorised") << 401 << int(FailureKind::unauthorized);
    }
    void notFoundOrUnauthorisedFirstLoadEndsInError() {
        QFETCH(int, status);
        QFETCH(int, kind);
        PerformanceFixture f;
        // The cache is filled on purpose: the statistics must stay empty even though a cached copy
        // was there to fall back on.
        f.seedCache();
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(status, "{}"));
        f.load();
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::error));
        QVERIFY(!f.provider.stats());
        QVERIFY(f.provider.failure());
        QCOMPARE(int(f.provider.failure()->kind()), kind);
        QCOMPARE(int(f.provider.profileViewState()), int(ProfileViewState::error));
        QCOMPARE(f.env.reports.countWithReason(QStringLiteral("Provider Error - PerformanceProvider.loadPlayerStats failed")), 1);
        // Other reports (the milestone check's) may land after it: look for the provider's own.
        const QString reason = QStringLiteral("Provider Error - PerformanceProvider.loadPlayerStats failed");
        // The list is kept in a local so that both iterators and the entry found belong to one
        // container that lives to the end.
        const auto reports = f.env.reports.reports();
        const auto report = std::find_if(reports.begin(), reports.end(), [&](const ErrorReport& r) { return r.reason == reason; });
        QVERIFY(report != reports.end());
        QVERIFY(!report->extras.value(QStringLiteral("failure_type")).toString().isEmpty());
    }

    void failingReloadKeepsTheShownStatistics() {
        PerformanceFixture f;
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(200, statsBody()));
        f.load();
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::loaded));
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(404, "{}"));
        // The same 404 that ends a first load in error now only sets the failure, because
        // statistics are already on show. A loaded state therefore does not mean that the last
        // request succeeded.
        f.load();
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::loaded));
        QVERIFY(f.provider.stats());
        QVERIFY(f.provider.failure());
        QCOMPARE(int(f.provider.failure()->kind()), int(FailureKind::notFound));
    }

    void trendRangeReloadsOnlyTheTrendSeries() {
        PerformanceFixture f;
        Json other = Json::parse(statsBody());
        // The trend answer also carries another name, so a provider that took over the whole
        // answer instead of just its trend rows would fail the name check below.
        other["player_name"] = "Someone Else";
        other["match_trends"] = Json::array({other["match_trends"].at(0)});
        const std::string trendBody = other.dump();
        const std::string fullBody = statsBody();
        f.env.backend.route("GET", kStatsPath, [=](const FakeBackend::Request& r) {
            return FakeBackend::json(200, r.query.find("match_limit=50") != std::string::npos ? trendBody : fullBody);
        });
        f.load();
        const PlayerStatsResponseModel before = *f.provider.stats();
        // The trend answer has one row, so the size check after the update proves a change only if
        // there was more than one before.
        QVERIFY(before.matchTrends().size() > 1);
        QSignalSpy changed(&f.provider, &PerformanceProvider::changed);
        // The updating flag is already up when the call returns, before the task is run to its
        // end.
        auto reload = f.provider.updateTrendData(50);
        QVERIFY(f.provider.isUpdatingTrend());
        runTask(std::move(reload));
        QVERIFY(!f.provider.isUpdatingTrend());
        // At least the start and the end of the update; the profile's milestone check may add its own.
        QVERIFY(changed.count() >= 2);
        QCOMPARE(f.provider.stats()->matchTrends().size(), size_t(1));
        QCOMPARE(f.provider.stats()->playerName(), before.playerName());
        QCOMPARE(f.provider.stats()->rankInfo(), before.rankInfo());
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::loaded));
        const auto requests = f.env.backend.requests();
        QCOMPARE(std::count_if(requests.begin(), requests.end(),
                               [](const FakeBackend::Request& r) { return r.query.find("match_limit=50") != std::string::npos; }),
                 1);
    }

    // Trend answers can cross: the chart's first reload of 20 is still out when the player picks
    // 50 and the 50 comes back first. The trend is the last range asked for, and the statistics
    // loaded again later (a pulled refresh) keep it.
    void theTrendIsTheLastRangeAskedFor() {
        PerformanceFixture f;
        Json base = Json::parse(statsBody());
        QVERIFY(base["match_trends"].size() >= 2);
        // Builds a full answer whose trend has n rows, repeating the base rows when n is larger:
        // with two base rows, n = 3 takes rows 0, 1 and 0. The row count then tells which answer
        // is on show, 1 for the 20 and 3 for the 50.
        auto trendOf = [&](size_t n) {
            Json j = base;
            Json rows = Json::array();
            for (size_t i = 0; i < n; ++i) rows.push_back(base["match_trends"].at(i % base["match_trends"].size()));
            j["match_trends"] = rows;
            return j.dump();
        };
        const std::string twenty = trendOf(1), fifty = trendOf(3);
        // The route handler reads this flag while the test changes it; an atomic keeps that well
        // defined if the handler runs on another thread.
        std::atomic<bool> holdTwenty{false};
        f.env.backend.route("GET", kStatsPath, [&](const FakeBackend::Request& r) {
            const bool isFifty = r.query.find("match_limit=50") != std::string::npos;
            FakeBackend::Reply reply = FakeBackend::json(200, isFifty ? fifty : twenty);
            // While the flag is set, any request other than the one for 50 is held, so the 50
            // overtakes it.
            reply.hold = !isFifty && holdTwenty.load();
            return reply;
        });
        f.load();
        QCOMPARE(f.provider.trendLimit(), PerformanceProvider::kStatsMatches);
        holdTwenty = true;
        auto first = f.provider.updateTrendData(20);
        // The request for 20 must have reached the backend before the 50 is asked for, or the
        // answers would not cross.
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 1; }));
        runTask(f.provider.updateTrendData(50));
        QCOMPARE(f.provider.stats()->matchTrends().size(), size_t(3));
        f.env.backend.releaseHeld();
        // The overtaken task still completes, but its single row must not replace the three on
        // show, nor may it move the limit away from 50.
        QVERIFY(settle([&] { return first.isReady(); }));
        QCOMPARE(f.provider.stats()->matchTrends().size(), size_t(3));
        QVERIFY(!f.provider.isUpdatingTrend());
        QCOMPARE(f.provider.trendLimit(), 50);

        // A load asks for its 20 and then the trend again for the 50; the 50 stays on show meanwhile.
        holdTwenty = false;
        // Collects the row count on show at each notification; a 1 among them would mean that the
        // load's own 20 was shown before the 50 came.
        QList<size_t> shown;
        connect(&f.provider, &PerformanceProvider::changed, this,
                [&] { if (f.provider.stats()) shown << f.provider.stats()->matchTrends().size(); });
        f.load();
        QVERIFY(settle([&] { return !f.provider.isUpdatingTrend(); }));
        QVERIFY(!shown.contains(size_t(1)));
        QCOMPARE(f.provider.stats()->matchTrends().size(), size_t(3));
        // reset notifies as well, and the handler writes to the local list, so the connection is
        // cut before the test goes on.
        f.provider.disconnect(this);

        // A new player starts again from the default range.
        f.provider.reset();
        QCOMPARE(f.provider.trendLimit(), PerformanceProvider::kStatsMatches);
    }

    void profileMilestoneIsLoggedOnceWhilePending_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<int>("marks");
        // marks is the number of PATCH requests expected: one for a record whose flag is false,
        // none for one whose flag is already true.
        QTest::newRow("pending") << R"({"records":[{"_doc_id":"d9","_is_mls_pp":false}]})" << 1;
        QTest::newRow("already seen") << R"({"records":[{"_doc_id":"d9","_is_mls_pp":true}]})" << 0;
    }
    void profileMilestoneIsLoggedOnceWhilePending() {
        QFETCH(QString, records);
        QFETCH(int, marks);
        PerformanceFixture f;
        f.env.backend.reply("GET", "/consent/records", FakeBackend::json(200, records.toStdString()));
        f.env.backend.reply("PATCH", "/consent/records/d9", FakeBackend::json(200, "{}"));
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(200, statsBody()));
        f.load();
        QVERIFY(f.provider.milestoneChecked());
        // A pending record leads to at least two reads (1 + 1), a seen one to at least one. The
        // PATCH wait on the next line holds at once when marks is 0, so this wait is what makes
        // sure the check has read the records.
        QVERIFY(settle([&] { return f.env.backend.count("GET", "/consent/records") >= 1 + marks; }));
        QVERIFY(settle([&] { return f.env.backend.count("PATCH", "/consent/records/d9") == marks; }));
        // Two more loads must leave the PATCH count as it is, in both rows.
        f.load();
        f.load();
        QCOMPARE(f.env.backend.count("PATCH", "/consent/records/d9"), marks);
        QVERIFY2(!f.env.console.contains(QStringLiteral("[PerformanceProvider] mls_pprofile check/update failed: ")),
                 qPrintable(f.env.console.lines().join(QLatin1Char('\n'))));
    }

    void failedMilestoneCheckIsTriedAgainOnTheNextLoad() {
        PerformanceFixture f;
        f.env.backend.reply("GET", "/consent/records", FakeBackend::json(400, "{}"));
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(200, statsBody()));
        f.load();
        // A failed check lowers the flag again, so the milestone counts as unchecked when the next
        // load comes.
        QVERIFY(settle([&] { return !f.provider.milestoneChecked(); }));
        QVERIFY(f.env.console.contains(QStringLiteral("[PerformanceProvider] mls_pprofile check/update failed: ")));
        // The second check may fail again before the load's task has handed back, so the check is
        // seen by its request rather than by the flag.
        const int checks = f.env.backend.count("GET", "/consent/records");
        f.load();
        QVERIFY(settle([&] { return f.env.backend.count("GET", "/consent/records") == checks + 1; }));
    }

    void lateMiniGoalAnswerAfterResetIsDropped() {
        PerformanceFixture f;
        FakeBackend::Reply held = FakeBackend::json(200, fixtureText(QStringLiteral("mini_goals/mini_goals.json")));
        held.hold = true;
        f.env.backend.reply("GET", kMiniGoalsPath, held);
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(200, statsBody()));
        // The load returns although its mini-goal request is held, so it does not wait for that
        // answer.
        f.load();
        auto miniGoals = f.provider.loadMiniGoals(kSteam);
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 2; }));   // the load's own and this one
        QSignalSpy changed(&f.provider, &PerformanceProvider::changed);
        f.provider.reset();
        // reset clears the provider with a single notification; the answers released later must
        // not add a second.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!f.provider.repository());
        QCOMPARE(int(f.provider.state()), int(PlayerStatsState::initial));
        // A request the client sends again (a kept-alive connection closed under it) would arrive
        // after the release and be held for good: from here the route answers at once.
        FakeBackend::Reply answered = held;
        answered.hold = false;
        f.env.backend.reply("GET", kMiniGoalsPath, answered);
        f.env.backend.releaseHeld();
        // Running the task to its end makes sure the late answer has been handled before the
        // checks. It is dropped entirely: it neither sets the mini goals nor marks them as
        // missing.
        runTask(std::move(miniGoals));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!f.provider.miniGoals());
        QVERIFY(!f.provider.miniGoalsMissing());
    }

    void miniGoalsArriveWithTheLoad() {
        PerformanceFixture f;
        // Replaces the fixture's 404 before the load, which fetches mini goals by itself without a
        // loadMiniGoals call. They may land after the load returns, hence the wait.
        f.env.backend.reply("GET", kMiniGoalsPath, FakeBackend::json(200, fixtureText(QStringLiteral("mini_goals/mini_goals.json"))));
        f.env.backend.reply("GET", kStatsPath, FakeBackend::json(200, statsBody()));
        f.load();
        QVERIFY(settle([&] { return f.provider.miniGoals().has_value(); }));
        QVERIFY(!f.provider.miniGoalsMissing());
    }
};

VEXARIN_TEST(PerformanceProviderTest)
#include "tst_performance_provider.moc"
