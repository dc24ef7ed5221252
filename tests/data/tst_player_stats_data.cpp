/*
 * Checks how player stats are fetched, retried, cached and replaced by a cached copy, with the
 * retry waits and time limits running on a ManualClock. StatsStack::start() launches a fetch
 * without waiting for it and returns a Pending that the coroutine fills in. The test then
 * alternates between turning the event loop until a console line or request shows up and advancing
 * the clock by the wait that line announced. Tests that need no waiting run the repository call to
 * its end with runTask.
 */
#include "data_test_support.h"
#include "core/utils/clock.h"
#include "data/repositories/player_stats_repository.h"
#include "test_registry.h"

#include <QObject>

namespace {
const std::string kStatsPath = "/player/76561198000000001";

template <typename T>
struct Pending {
    // Set after value, so a test that sees done may read value. If the task throws, done stays
    // false and the test's wait for it times out.
    bool done = false;
    std::optional<T> value;
};
// Takes the task and a share of the result by value, so both stay alive in the coroutine's frame
// after start() has returned.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out) {
    out->value = co_await std::move(task);
    out->done = true;
}

struct StatsStack {
    // The 2 allows two retries after the first request, three attempts in all. The default limit
    // of 45 s is far above the 500 + 1000 ms that the retry tests wait, so it does not cut them
    // short.
    explicit StatsStack(DataStackEnv& env, qint64 overallMs = 45000)
        : local(std::make_shared<PlayerLocalDataSourceImpl>(env.storage)),
          repo(std::make_shared<PlayerStatsRemoteDataSourceImpl>(env.client, 2, overallMs), local) {}
    std::shared_ptr<Pending<PlayerStatsResult>> start(int limit = 20) {
        auto out = std::make_shared<Pending<PlayerStatsResult>>();
        // The task object ends with this function, but the coroutine runs on and reports through
        // out.
        auto detached = collect(repo.getPlayerStats(kSteam, limit), out);
        return out;
    }
    std::shared_ptr<PlayerLocalDataSourceImpl> local;
    PlayerStatsRepositoryImpl repo;
};

PlayerStatsResponseModel fixtureStats() {
    return PlayerStatsResponseModel::fromJson(
        jr::parseJsonObject(QByteArray::fromStdString(fixtureText(QStringLiteral("player_stats/player_stats.json")))));
}
} // namespace

class TestPlayerStatsData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two 503s then a 200: three requests, waits of 500 and 1000 ms on virtual time.
    void retriesTransientErrorsThenCaches() {
        ManualClock clock;
        DataStackEnv env;
        StatsStack stack(env);
        env.backend.script("GET", kStatsPath,
                           {FakeBackend::json(503, "{}"), FakeBackend::json(503, "{}"),
                            FakeBackend::json(200, fixtureText(QStringLiteral("player_stats/player_stats.json")))});
        auto out = stack.start(50);
        const QString first = QStringLiteral("[PlayerStats] transient badResponse on /player/76561198000000001 (attempt 1/3) — retrying in 500ms");
        const QString second = QStringLiteral("[PlayerStats] transient badResponse on /player/76561198000000001 (attempt 2/3) — retrying in 1000ms");
        QTRY_VERIFY(env.consoleHas(first));
        // Time may move only once the wait has been announced, or it would not count towards it.
        // 499 ms is one short of the 500, so the count has to stay at 1; the next millisecond
        // releases the second request.
        clock.advance(499);
        QCoreApplication::processEvents();
        QCOMPARE(env.backend.count("GET", kStatsPath), 1);
        clock.advance(1);
        QTRY_VERIFY(env.consoleHas(second));
        QCOMPARE(env.backend.count("GET", kStatsPath), 2);
        clock.advance(1000);
        QTRY_VERIFY(out->done);
        QCOMPARE(env.backend.count("GET", kStatsPath), 3);
        const PlayerStatsResult& r = *out->value;
        QVERIFY(r.hasData());
        QVERIFY(!r.isFromCache());
        QCOMPARE(stack.local->getCachedPlayerStats(kSteam)->toJson(), r.data()->toJson());
        const auto reqs = env.backend.requests();
        QCOMPARE(QString::fromStdString(reqs.back().query), QStringLiteral("include_matches=true&match_limit=50"));
    }

    void failuresAndFallback_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("expectCached");
        QTest::addColumn<int>("failureKind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // For 401, 400 and 404 the failure is returned even though a copy exists, and after a
        // single request.
        QTest::newRow("401 never hidden by the cache") << 401 << true << 1 << false << int(FailureKind::unauthorized)
                                                       << "UNAUTHORIZED" << "Invalid authorization token";
        QTest::newRow("400 validation") << 400 << true << 1 << false << int(FailureKind::validation) << "INVALID_STEAM_ID"
                                        << "Invalid Steam ID format";
        QTest::newRow("404 not found") << 404 << true << 1 << false << int(FailureKind::notFound) << "PLAYER_NOT_FOUND"
                                       << "Player stats unavailable (status 404)";
        // A 500 goes to the cache, or fails, after one request. A 503 is treated as transient and
        // uses all three attempts first.
        QTest::newRow("500 falls back") << 500 << true << 1 << true << -1 << "" << "";
        QTest::newRow("500 without copy") << 500 << false << 1 << false << int(FailureKind::server) << "500"
                                          << "Request failed with status code 500";
        QTest::newRow("503 three times") << 503 << false << 3 << false << int(FailureKind::server) << "503"
                                         << "Request failed with status code 503";
    }
    void failuresAndFallback() {
        QFETCH(int, status);
        QFETCH(bool, withCache);
        QFETCH(int, requests);
        QFETCH(bool, expectCached);
        QFETCH(int, failureKind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        ManualClock clock;
        DataStackEnv env;
        StatsStack stack(env);
        const PlayerStatsResponseModel older = fixtureStats();
        if (withCache) runTask(stack.local->cachePlayerStats(kSteam, older));
        env.backend.reply("GET", kStatsPath, FakeBackend::json(status, "{}"));
        auto out = stack.start();
        // Each retry wait is announced before it starts; move virtual time by exactly that much.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // The wait doubles: 500 << 0 is 500 ms after the first attempt, 500 << 1 is 1000 ms
            // after the second.
            const QString announced = QStringLiteral("(attempt %1/3) — retrying in %2ms").arg(attempt).arg(500 << (attempt - 1));
            // Either event ends the wait: answers that are not retried finish without an
            // announcement, and waiting for one alone would time out.
            QTRY_VERIFY(out->done || env.console.contains(announced));
            if (out->done) break;
            clock.advance(500 << (attempt - 1));
        }
        QTRY_VERIFY(out->done);
        QCOMPARE(env.backend.count("GET", kStatsPath), requests);
        const PlayerStatsResult& r = *out->value;
        QCOMPARE(r.isFromCache(), expectCached);
        if (expectCached) {
            QCOMPARE(r.data()->toJson(), older.toJson());
            return;
        }
        QCOMPARE(int(r.failure()->kind()), failureKind);
        QCOMPARE(r.failure()->code().value_or(QString()), code);
        QCOMPARE(r.failure()->message(), message);
    }

    // A backend that never answers: each attempt ends at 12 s; the deadline cuts the sequence.
    void overallDeadlineGivesUp() {
        ManualClock clock;
        DataStackEnv env;
        StatsStack stack(env, 20000);
        env.backend.reply("GET", kStatsPath, FakeBackend::held());
        auto out = stack.start();
        QTRY_COMPARE(env.backend.heldCount(), 1);
        clock.advance(12000);
        QTRY_VERIFY(env.console.contains(QStringLiteral("(attempt 1/3) — retrying in 500ms")));
        clock.advance(500);
        QTRY_COMPARE(env.backend.count("GET", kStatsPath), 2);
        QVERIFY(!out->done);
        // 12000 + 500 + 7500 makes the full 20000 ms. The second attempt began at 12.5 s and would
        // have run until 24.5 s, so what ends the fetch here is the overall deadline.
        clock.advance(7500);
        QTRY_VERIFY(out->done);
        QVERIFY(env.consoleHas(QStringLiteral("[PlayerStats] retry sequence for /player/76561198000000001 exceeded 20s — giving up")));
        const PlayerStatsResult& r = *out->value;
        QCOMPARE(r.failure()->kind(), FailureKind::network);
        QCOMPARE(r.failure()->message(), QStringLiteral("Request timeout while fetching player stats"));
        env.backend.releaseHeld();
    }

    void offlineGivesCopyOrNoInternet() {
        DataStackEnv env;
        StatsStack stack(env);
        env.reach->setOnline(false);
        // Asked before anything is stored, so it has to fail; the same call succeeds after the
        // seeding below. Neither may reach the backend.
        PlayerStatsResult r = runTask(stack.repo.getPlayerStats(kSteam));
        QCOMPARE(r.failure()->message(), QStringLiteral("No internet connection"));
        runTask(stack.local->cachePlayerStats(kSteam, fixtureStats()));
        r = runTask(stack.repo.getPlayerStats(kSteam));
        QVERIFY(r.isFromCache());
        QVERIFY(env.backend.requests().empty());
    }
};

VEXARIN_TEST(TestPlayerStatsData)
#include "tst_player_stats_data.moc"
