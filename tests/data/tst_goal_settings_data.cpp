/*
 * Exercises the goal-settings repository with its remote and local sources against a fake backend,
 * a fake static-data host and a temporary database. The repository is checked for when it answers
 * from the cache, asks the network or falls back to a cached copy; the remote source is checked
 * for its single delayed retry and for trying static data before the meta service. Tests of the
 * retry create a ManualClock before the stack and move it by hand. GoalStack borrows the
 * environment's storage and client, so it is declared after the environment and destroyed first.
 */
#include "crash_reports.h"
#include "static_data_test_support.h"
#include "core/errors/app_exception.h"
#include "core/utils/clock.h"
#include "data/repositories/goal_settings_repository.h"
#include "test_registry.h"

#include <QObject>
#include <atomic>

namespace {
// Routes without a query: the backend counts requests by these, while a recorded target includes
// the query string.
const std::string kAreas = "/goal-setting";
const std::string kMeta = "/dota2-meta";

// Answers as told and counts how often it was asked.
class CountingReachability final : public ReachabilityChecker {
public:
    explicit CountingReachability(bool online) : m_online(online) {}
    QCoro::Task<bool> isReachable() override {
        ++asked;
        co_return m_online;
    }
    // Atomic, so the count can be read whichever thread ran the check.
    std::atomic<int> asked{0};

private:
    bool m_online;
};

// Members are built in declaration order, and that order matters: the remote source takes the
// shared static data, and the repository takes both sources. One client fills all four client
// parameters, so the service calls made through them reach the same fake backend.
struct GoalStack {
    explicit GoalStack(StaticDataEnv& env)
        : shared(env.newShared()),
          remote(std::make_shared<GoalSettingsRemoteDatasourceImpl>(env.client, env.client, env.client, env.client, *shared)),
          local(std::make_shared<GoalSettingsLocalDataSourceImpl>(env.storage)), repo(remote, local) {}
    std::unique_ptr<StaticSharedData> shared;
    std::shared_ptr<GoalSettingsRemoteDatasourceImpl> remote;
    std::shared_ptr<GoalSettingsLocalDataSourceImpl> local;
    GoalSettingsRepositoryImpl repo;
};

// Builds goals with a single focus area, enough to fill a cache entry. The text is pasted in
// unescaped, so it must hold no quotes or backslashes.
RoleGoals goalsOf(const char* area) {
    return RoleGoals::fromJson(Json::parse(std::string(R"({"focus_areas":[")") + area + R"("],"games_analyzed":3})"));
}

// The word "none" stands for no response at all, which keeps it apart from a response without
// roles, whose list is empty.
QStringList rolesOf(const std::optional<AreasToFocusResponse>& r) { return r ? r->goals().keys() : QStringList{QStringLiteral("none")}; }

// The exception's class and message a task ends in.
template <typename T>
QCoro::Task<QString> appFailureOf(QCoro::Task<T> task) {
    // The prefix records which handler ran. The two special types are listed before AppException
    // so that they are not reported under the general prefix; exceptions outside these three pass
    // through.
    try {
        co_await std::move(task);
    } catch (const UnauthorizedException& e) {
        co_return QStringLiteral("Unauthorized: ") + e.message();
    } catch (const NotFoundException& e) {
        co_return QStringLiteral("NotFound: ") + e.message();
    } catch (const AppException& e) {
        co_return QStringLiteral("App: ") + e.message();
    }
    co_return QStringLiteral("no error");
}

// Stamps the role into an otherwise unchanged fixture, so a test can tell copies apart: "3" came
// from the service, "cached" from the database.
std::string metaBody(const char* role) {
    Json j = Json::parse(fixtureText(QStringLiteral("goal_setting/meta_data.json")));
    j["selected_role"] = role;
    return j.dump();
}
} // namespace

class TestGoalSettingsData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void carryTwiceSendsOneRolesParameter() {
        StaticDataEnv env;
        GoalStack stack(env);
        env.backend.reply("POST", kAreas, FakeBackend::json(200, fixtureText(QStringLiteral("goal_setting/areas_to_focus.json"))));
        // The duplicate role is dropped before the request is built: carry and carry become a
        // single roles=carry.
        const auto r = runTask(stack.repo.fetchAreasToFocus({QStringLiteral("carry"), QStringLiteral("carry")}, kSteam));
        const auto reqs = env.backend.requests();
        QCOMPARE(int(reqs.size()), 1);
        QCOMPARE(QString::fromStdString(reqs[0].target), QStringLiteral("/goal-setting?steam_id=") + kSteam + QStringLiteral("&roles=carry"));
        // Although this is a POST, the parameters travel in the query and the body stays empty.
        QCOMPARE(reqs[0].body, std::string());
        // The fixture answers for mid too, and a role that was not asked for is kept.
        QCOMPARE(rolesOf(r), (QStringList{QStringLiteral("carry"), QStringLiteral("mid")}));
        QVERIFY(r->success());
        // Every role of the answer is cached, in the answer's order.
        QVERIFY(stack.local->getCachedAreasToFocus(QStringLiteral("mid")));
    }

    void allCachedAnswersWithoutAsking() {
        StaticDataEnv env;
        auto reach = std::make_shared<CountingReachability>(false);
        // Replaces the checker the environment installed, so it has to come after the environment.
        // Its answer is offline, but with every requested role cached it must not even be asked.
        ReachabilityChecker::setShared(reach);
        GoalStack stack(env);
        runTask(stack.local->cacheAreasToFocus(QStringLiteral("carry"), goalsOf("farm")));
        runTask(stack.local->cacheAreasToFocus(QStringLiteral("mid"), goalsOf("runes")));
        const auto r = runTask(stack.repo.fetchAreasToFocus({QStringLiteral("mid"), QStringLiteral("carry")}, kSteam));
        // The roles come back in the order requested, mid then carry, not in the order they were
        // cached.
        QCOMPARE(rolesOf(r), (QStringList{QStringLiteral("mid"), QStringLiteral("carry")}));
        QVERIFY(r->success());
        // The cached goals carry no Steam id, so this one can only come from the call.
        QCOMPARE(r->steamId(), kSteam);
        QCOMPARE(reach->asked.load(), 0);
        QCOMPARE(int(env.backend.requests().size()), 0);
    }

    void offlineGivesTheCachedPart_data() {
        QTest::addColumn<QStringList>("cached");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two of three") << QStringList{QStringLiteral("carry"), QStringLiteral("offlane")}
                                      << QStringList{QStringLiteral("carry"), QStringLiteral("offlane")};
        QTest::newRow("none") << QStringList{} << QStringList{QStringLiteral("none")};
    }
    // Offline, the repository returns the roles it has and leaves out the rest: with carry and
    // offlane cached, the missing mid is skipped. With nothing cached it returns no response
    // rather than an empty one.
    void offlineGivesTheCachedPart() {
        QFETCH(QStringList, cached);
        QFETCH(QStringList, expected);
        StaticDataEnv env;
        env.reach->setOnline(false);
        GoalStack stack(env);
        for (const QString& role : cached) runTask(stack.local->cacheAreasToFocus(role, goalsOf("x")));
        const auto r = runTask(stack.repo.fetchAreasToFocus(
            {QStringLiteral("carry"), QStringLiteral("mid"), QStringLiteral("offlane")}, kSteam));
        QCOMPARE(rolesOf(r), expected);
        // A partial answer still reports success.
        if (r) QVERIFY(r->success());
        QCOMPARE(int(env.backend.requests().size()), 0);
    }

    void unavailableIsRetriedOnceAfterTheDelay() {
        ManualClock clock;
        StaticDataEnv env;
        GoalStack stack(env);
        // The answers are given in order: the first request gets the 503, the retry gets the 200.
        env.backend.script("POST", kAreas, {FakeBackend::json(503, "{}"),
                                            FakeBackend::json(200, fixtureText(QStringLiteral("goal_setting/areas_to_focus.json")))});
        auto out = startOutcome(stack.remote->fetchAreasToFocus({QStringLiteral("carry")}, kSteam));
        // Time may move only once this line shows that the first answer was handled and the wait
        // has begun; moving the clock earlier would not count towards the delay.
        QTRY_VERIFY(env.consoleHas(QStringLiteral("[AreasToFocus] 503 from goal-setting — retrying once in 1500ms")));
        // Checks both sides of the limit: after 1499 ms there is still one request, and one more
        // millisecond releases the second. Events are processed in between so that a retry sent
        // too early would have its chance to show.
        clock.advance(1499);
        QCoreApplication::processEvents();
        QCOMPARE(env.backend.count("POST", kAreas), 1);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        QCOMPARE(env.backend.count("POST", kAreas), 2);
        QVERIFY(out->error.isEmpty());
        QCOMPARE(out->value->goals().keys(), (QStringList{QStringLiteral("carry"), QStringLiteral("mid")}));
    }

    void unauthorizedTwice_data() {
        QTest::addColumn<bool>("midCached");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cached part") << true << QStringList{QStringLiteral("mid")};
        QTest::newRow("nothing cached") << false << QStringList{QStringLiteral("none")};
    }
    // Runs the same double refusal twice. Called directly, the remote source throws after its
    // retry; called through the repository, the failure turns into the cached part or no response.
    void unauthorizedTwice() {
        QFETCH(bool, midCached);
        QFETCH(QStringList, expected);
        // Declared first, so it is destroyed last and the fake Sentry is still there while the
        // other objects are torn down.
        CrashReports crashes;
        ManualClock clock;
        StaticDataEnv env;
        GoalStack stack(env);
        env.backend.reply("POST", kAreas, FakeBackend::json(401, R"({"error":"no"})"));
        const QString retry = QStringLiteral("[AreasToFocus] 401 from goal-setting — retrying once in 1500ms");
        auto fromSource = std::make_shared<std::optional<QString>>();
        auto detached = collectInto(appFailureOf(stack.remote->fetchAreasToFocus({QStringLiteral("carry")}, kSteam)), fromSource);
        QTRY_VERIFY(env.consoleHas(retry));
        clock.advance(GoalSettingsRemoteDatasourceImpl::kAreasRetryDelayMs);
        QTRY_VERIFY(fromSource->has_value());
        QCOMPARE(**fromSource, QStringLiteral("Unauthorized: Invalid authorization token"));
        // One request and one retry; a second refusal is final.
        QCOMPARE(env.backend.count("POST", kAreas), 2);

        if (midCached) runTask(stack.local->cacheAreasToFocus(QStringLiteral("mid"), goalsOf("runes")));
        auto out = startOutcome(stack.repo.fetchAreasToFocus({QStringLiteral("mid"), QStringLiteral("carry")}, kSteam));
        // The console still holds the retry line of the first call, so the second wait has begun
        // only when there are two.
        QTRY_COMPARE(env.console.lines().filter(retry).size(), 2);
        clock.advance(GoalSettingsRemoteDatasourceImpl::kAreasRetryDelayMs);
        QTRY_VERIFY(out->done);
        // Two requests from the direct call and two from the repository.
        QCOMPARE(env.backend.count("POST", kAreas), 4);
        QCOMPARE(rolesOf(*out->value), expected);
        if (*out->value) QVERIFY((*out->value)->success());
        // Four refused requests over two calls lead to a single crash report.
        QCOMPARE(crashes.settled().size(), 1);
    }

    void notFoundIsNeverRetried() {
        ManualClock clock;
        StaticDataEnv env;
        GoalStack stack(env);
        env.backend.reply("POST", kAreas, FakeBackend::json(404, "{}"));
        // The clock is never advanced here, so a task waiting for a retry would not finish. The
        // timer count below confirms that no wait was left behind.
        QCOMPARE(runTask(appFailureOf(stack.remote->fetchAreasToFocus({QStringLiteral("carry")}, kSteam))),
                 QStringLiteral("NotFound: Player profile not found"));
        QCOMPARE(env.backend.count("POST", kAreas), 1);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    // Mended: a cache that cannot be written still lets the fresh answer through.
    void failedCacheWriteKeepsTheFreshAnswer() {
        CrashReports crashes;
        StaticDataEnv env;
        GoalStack stack(env);
        env.backend.reply("POST", kAreas, FakeBackend::json(200, fixtureText(QStringLiteral("goal_setting/areas_to_focus.json"))));
        env.backend.reply("GET", kMeta, FakeBackend::json(200, metaBody("3")));
        std::optional<AreasToFocusResponse> areas;
        GoalSettingsResult meta;
        {
            // The lock is held for the two fetches only. It ends with this block, so the cache
            // lookup further down runs on an unlocked database and finds no entry because the
            // write failed.
            WriteBlocker blocker(env.dirs.databaseFile());
            areas = runTask(stack.repo.fetchAreasToFocus({QStringLiteral("carry")}, kSteam));
            meta = runTask(stack.repo.fetchMetaData(std::nullopt, QStringLiteral("3")));
        }
        QCOMPARE(rolesOf(areas), (QStringList{QStringLiteral("carry"), QStringLiteral("mid")}));
        QVERIFY(meta.data);
        QCOMPARE(meta.data->selectedRole(), QStringLiteral("3"));
        // Shows that the write really failed, so the good results above did not depend on the
        // cache.
        QVERIFY(!stack.local->getCachedAreasToFocus(QStringLiteral("carry")));
        const QStringList sent = crashes.settled();
        QVERIFY(sent.size() >= 2);   // one per failed write
    }

    void metaBucketsAndRequestedRanks_data() {
        QTest::addColumn<std::optional<int>>("rank");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("requested");
        QTest::newRow("no rank") << std::optional<int>() << QStringLiteral("all") << QStringLiteral("30");
        QTest::newRow("5") << std::optional<int>(5) << QStringLiteral("rank-30") << QStringLiteral("30");
        QTest::newRow("10") << std::optional<int>(10) << QStringLiteral("rank-10") << QStringLiteral("10");
    }
    // Compares the rank sent to the service with the one in the cache key. Rank 5 is asked for and
    // stored as 30, while 10 stays 10. With no rank the service is still asked for 30, but the
    // copy is stored under "all".
    void metaBucketsAndRequestedRanks() {
        QFETCH(std::optional<int>, rank);
        QFETCH(QString, bucket);
        QFETCH(QString, requested);
        StaticDataEnv env;   // the index names meta files the host does not have: the service answers
        GoalStack stack(env);
        env.backend.reply("GET", kMeta, FakeBackend::json(200, metaBody("3")));
        const GoalSettingsResult r = runTask(stack.repo.fetchMetaData(rank, QStringLiteral("3")));
        QVERIFY(r.data);
        const auto reqs = env.backend.requests();
        QCOMPARE(QString::fromStdString(reqs.back().target),
                 QStringLiteral("/dota2-meta?selected_role=3&no_coach=false&player_rank=") + requested);
        // With no rank this gives goal_settingrole=3&rank=all&noCoach=false. The test then finds
        // the stored copy under the key that metaKey builds.
        const QString key = QStringLiteral("goal_settingrole=3&rank=") + bucket + QStringLiteral("&noCoach=false");
        QCOMPARE(GoalSettingsLocalDataSourceImpl::metaKey(rank, QStringLiteral("3")), key);
        QVERIFY(env.storage.getCachedString(key));
        // Position 3 becomes offlane, and the ranks used, 30 and 10, both lie below 50, so all
        // rows look for the same offlane.rank_low variant before falling back.
        QVERIFY(env.consoleHas(QStringLiteral(
            "[static-data] meta fell back to the function: StaticDataException: meta variant offlane.rank_low not found (404)")));
    }

    // The variant changes from low to high between 49 and 50. An empty role means all roles,
    // positions map to names (1 is carry, 2 is mid), and a name is matched without regard to case
    // or outer spaces. Ranks -1 and 81 are refused, as are position 6 and an unknown name.
    void metaVariantKeys_data() {
        QTest::addColumn<int>("rank");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("key");   // empty: refused
        QTest::newRow("49") << 49 << QStringLiteral("") << QStringLiteral("all.rank_low");
        QTest::newRow("50") << 50 << QStringLiteral("2") << QStringLiteral("mid.rank_high");
        QTest::newRow("81") << 81 << QStringLiteral("1") << QString();
        QTest::newRow("-1") << -1 << QStringLiteral("1") << QString();
        QTest::newRow("position 6") << 30 << QStringLiteral("6") << QString();
        QTest::newRow("unknown name") << 30 << QStringLiteral("support") << QString();
        QTest::newRow(" Carry ") << 30 << QStringLiteral(" Carry ") << QStringLiteral("carry.rank_low");
    }
    void metaVariantKeys() {
        QFETCH(int, rank);
        QFETCH(QString, role);
        QFETCH(QString, key);
        // Stays empty when the call throws, which matches the empty key of the refused rows; a row
        // that expects a key fails if it is refused.
        QString got;
        try {
            got = GoalSettingsRemoteDatasourceImpl::metaVariantKey(rank, role);
        } catch (const std::invalid_argument& e) {
            // Among the refused rows, role "1" goes with the bad ranks, so the error must name
            // playerRank there and selectedRole in the others.
            QVERIFY(QString::fromUtf8(e.what()).contains(role == QLatin1String("1") ? QStringLiteral("playerRank")
                                                                                     : QStringLiteral("selectedRole")));
        }
        QCOMPARE(got, key);
    }

    // A variant the static data has is read from it; one it cannot place goes to the service.
    void metaStaticFirst() {
        StaticDataEnv env;
        // Rank 55 with position 1 gives carry.rank_high, which is the file added here.
        env.host.setFile("/shared-data/v1/meta/carry.rank_high.json", staticFixture("meta_carry_rank_high.json"));
        GoalStack stack(env);
        env.backend.reply("GET", kMeta, FakeBackend::json(200, metaBody("6")));
        QVERIFY(runTask(stack.remote->fetchMetaData(55, QStringLiteral("1"))).metaHeroes().size() > 0);
        QCOMPARE(env.backend.count("GET", kMeta), 0);
        // Position 6 has no variant key, so the service is asked. The remote source is called
        // directly and sends rank 55 as given.
        QCOMPARE(runTask(stack.remote->fetchMetaData(55, QStringLiteral("6"))).selectedRole(), QStringLiteral("6"));
        QCOMPARE(env.backend.count("GET", kMeta), 1);
        QCOMPARE(QString::fromStdString(env.backend.requests().back().target),
                 QStringLiteral("/dota2-meta?selected_role=6&no_coach=false&player_rank=55"));
    }

    void metaFailuresAndTheCachedCopy_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<bool>("expectData");
        QTest::newRow("400 with copy") << 400 << true << false;
        QTest::newRow("500 with copy") << 500 << true << true;
        QTest::newRow("500 without copy") << 500 << false << false;
    }
    // A cached copy covers a 500 but not a 400, which gives no data even though a copy exists. The
    // single request in each row shows that, while online, a copy does not replace asking the
    // service.
    void metaFailuresAndTheCachedCopy() {
        QFETCH(int, status);
        QFETCH(bool, withCache);
        QFETCH(bool, expectData);
        StaticDataEnv env;
        GoalStack stack(env);
        if (withCache)
            runTask(stack.local->cacheMetaData(MetaDataModel::fromJson(Json::parse(metaBody("cached"))), 60, QStringLiteral("3")));
        env.backend.reply("GET", kMeta, FakeBackend::json(status, R"({"error":"x"})"));
        const GoalSettingsResult r = runTask(stack.repo.fetchMetaData(60, QStringLiteral("3")));
        QCOMPARE(r.data.has_value(), expectData);
        if (expectData) QCOMPARE(r.data->selectedRole(), QStringLiteral("cached"));
        QCOMPARE(env.backend.count("GET", kMeta), 1);
    }

    void offlineMeta_data() {
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<int>("requests");
        QTest::newRow("without a copy: still asks") << false << 1;
        QTest::newRow("with a copy: none") << true << 0;
    }
    // A copy stops the request when offline. Without one the service is asked all the same, and as
    // the fake backend does answer, both rows end with data and only the request count tells them
    // apart.
    void offlineMeta() {
        QFETCH(bool, withCache);
        QFETCH(int, requests);
        StaticDataEnv env;
        env.reach->setOnline(false);
        GoalStack stack(env);
        if (withCache)
            runTask(stack.local->cacheMetaData(MetaDataModel::fromJson(Json::parse(metaBody("cached"))), std::nullopt, QStringLiteral("3")));
        env.backend.reply("GET", kMeta, FakeBackend::json(200, metaBody("3")));
        const GoalSettingsResult r = runTask(stack.repo.fetchMetaData(std::nullopt, QStringLiteral("3")));
        QVERIFY(r.data);
        QCOMPARE(env.backend.count("GET", kMeta), requests);
    }
};

VEXARIN_TEST(TestGoalSettingsData)
#include "tst_goal_settings_data.moc"
