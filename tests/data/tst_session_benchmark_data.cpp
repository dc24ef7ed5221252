/*
 * Checks the analysis of a game session, which is submitted as a task and then polled for its
 * result, and the lookup of hero benchmarks, which reads static files first and turns to the
 * service in certain cases. A SessionStack holds the shared static data, the remote source and the
 * repository over one StaticDataEnv. The polling tests work on the remote source, and their polls
 * come due as the ManualClock is advanced after the submission has been logged. The benchmark
 * tests go through the repository and judge it by the requests that reach the service.
 */
#include "crash_reports.h"
#include "static_data_test_support.h"
#include "core/utils/clock.h"
#include "data/repositories/goal_settings_repository.h"
#include "test_registry.h"

#include <QObject>

namespace {
const std::string kSubmit = "/session-summary";

struct SessionStack {
    explicit SessionStack(StaticDataEnv& env)
        : shared(env.newShared()),
          remote(std::make_shared<GoalSettingsRemoteDatasourceImpl>(env.client, env.client, env.client, env.client, *shared)),
          repo(remote, std::make_shared<GoalSettingsLocalDataSourceImpl>(env.storage)) {}
    // The remote source is built from *shared, so this has to stay the first member: it is then
    // created before the other two and destroyed after them.
    std::unique_ptr<StaticSharedData> shared;
    std::shared_ptr<GoalSettingsRemoteDatasourceImpl> remote;
    GoalSettingsRepositoryImpl repo;
};

// Gives n copies of one fixture match in which only the deaths are replaced; sessionBody() divides
// by them to get kda.
MatchList matches(int n, int deaths = 3) {
    Json j = Json::parse(fixtureText(QStringLiteral("game_session/match_end.json")));
    j["session_data"]["deaths"] = deaths;
    MatchList out;
    for (int i = 0; i < n; ++i) out.push_back(MatchEndModel::fromJson(j));
    return out;
}
BenchmarkList noBenchmarks(int n) { return BenchmarkList(size_t(n)); }

// Whatever is passed as extra has to start with a comma, as kResult does, because it lands right
// behind the status. poll("pending") gives {"task_id":"t1","status":"pending"}.
std::string poll(const char* status, const char* extra = "") {
    return std::string(R"({"task_id":"t1","status":")") + status + "\"" + extra + "}";
}
const char* kResult = R"(,"result":{"session_overview":{"total_games":1}})";

// Submits, then moves virtual time 3 s whenever the loop waits for its next poll, until the task ends.
std::shared_ptr<Outcome<std::optional<SessionAnalyticsModel>>> runSession(ManualClock& clock, StaticDataEnv& env,
                                                                         SessionStack& stack, int n = 1) {
    auto out = startOutcome(stack.remote->analyzeSession(noBenchmarks(n), matches(n)));
    int polls = 0;
    while (!out->done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (out->done || env.console.lines().filter(QStringLiteral("[Analytics] Task submitted: ")).isEmpty()) continue;
        // Compares logged answers with the waits already released, so time stands still while a
        // request is under way. At first both are 0 and the poll timer is running: the clock moves
        // 3 s and polls becomes 1. The next move has to wait until the first answer is in the log
        // and a new timer has started.
        const int answered = int(env.console.lines().filter(QStringLiteral("[Analytics] Poll Response (Attempt ")).size());
        if (answered == polls && clock.activeTimerCount() > 0) {
            clock.advance(GoalSettingsRemoteDatasourceImpl::kPollIntervalMs);
            ++polls;
        }
        // Stops a loop that goes on past the permitted number of polls; without it such an error
        // would hang the test program.
        if (polls > GoalSettingsRemoteDatasourceImpl::kPollAttempts + 1) qFatal("polling did not end");
    }
    return out;
}
} // namespace

class TestSessionBenchmarkData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchCountLimits_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("submits");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << 0 << QStringLiteral("[Analytics] No matches to analyze");
        QTest::newRow("20") << 20 << 1 << QStringLiteral("[Analytics] Submitting 20 match(es) for analysis...");
        QTest::newRow("21") << 21 << 0 << QStringLiteral("[Analytics]  Too many matches (max 20)");
    }
    void matchCountLimits() {
        QFETCH(int, count);
        QFETCH(int, submits);
        QFETCH(QString, line);
        ManualClock clock;
        StaticDataEnv env;
        SessionStack stack(env);
        env.backend.reply("POST", kSubmit, FakeBackend::json(202, R"({"task_id":"t1"})"));
        // Ends the accepted row at its first poll without a result, so one check for an empty
        // value fits all three rows.
        env.backend.reply("GET", "/session-summary/t1", FakeBackend::json(410, "{}"));
        auto out = runSession(clock, env, stack, count);
        // Two optionals are nested here: the outer one is filled when the task has ended, the
        // inner one when it gave a result.
        QVERIFY(!*out->value);
        QVERIFY(env.consoleHas(line));
        QCOMPARE(env.backend.count("POST", kSubmit), submits);
        if (submits) QCOMPARE(int(Json::parse(env.backend.requests().front().body).size()), 20);
    }

    // Keys in their order, kda with and without deaths, an empty object for a missing benchmark.
    void submissionBody() {
        const MatchList list{matches(1, 4)[0], matches(1, 0)[0]};
        BenchmarkList benchmarks{BenchmarGCSModel::fromJson(Json::parse(fixtureText(QStringLiteral("game_session/benchmark.json")))),
                                 std::nullopt};
        const Json body = GoalSettingsRemoteDatasourceImpl::sessionBody(benchmarks, list);
        QStringList keys;
        // Relies on Json keeping its keys in the order of insertion; sorted by name, the list
        // would begin with assists.
        for (auto it = body[0]["session_data"].begin(); it != body[0]["session_data"].end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys.join(QLatin1Char(',')),
                 QStringLiteral("hero_id,result,duration_seconds,role,xpm,net_worth,last_hits,denies,kills,deaths,assists,kda,"
                                "kill_participant,death_participant"));
        QCOMPARE(body[0]["session_data"]["kda"].get<double>(), 5.0);   // (11 + 9) / 4
        QCOMPARE(body[1]["session_data"]["kda"].get<double>(), 20.0);  // no deaths: kills + assists
        QCOMPARE(body[0]["session_benchmarks"]["xpm"].get<double>(), 745.2);
        QCOMPARE(body[1]["session_benchmarks"], Json::object());
        // The two lists are paired by position, so lists of different length are refused with an
        // exception.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GoalSettingsRemoteDatasourceImpl::sessionBody(noBenchmarks(1), matches(2)));
    }

    void submitAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("reports");
        // A 200 is not taken as an accepted task, even with a usable task_id, and it is not
        // reported. A 202 without a usable task_id is.
        QTest::newRow("200 instead of 202") << 200 << R"({"task_id":"t1"})" << QStringList{};
        QTest::newRow("202 without task_id") << 202 << R"({"ok":true})"
                                             << QStringList{QStringLiteral("task_id missing or wrong type in 202 response")};
        QTest::newRow("202 with an empty task_id") << 202 << R"({"task_id":""})"
                                                   << QStringList{QStringLiteral("task_id missing or wrong type in 202 response")};
    }
    void submitAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, reports);
        CrashReports crashes;
        ManualClock clock;
        StaticDataEnv env;
        SessionStack stack(env);
        env.backend.reply("POST", kSubmit, FakeBackend::json(status, body.toStdString()));
        auto out = runSession(clock, env, stack);
        QVERIFY(!*out->value);
        // Has to be read before the repository call below, which submits once more to the same
        // backend and can add a second report.
        QCOMPARE(crashes.settled(), reports);
        const SessionAnalyticsResult r = runTask(stack.repo.analyzeSession(noBenchmarks(1), matches(1)));
        // The repository turns the missing result into a failure, with the same message and code
        // for all three answers.
        QCOMPARE(r.failure()->message(), QStringLiteral("Failed to analyze session"));
        QCOMPARE(r.failure()->code(), QStringLiteral("ANALYSIS_FAILED"));
    }

    void numericTaskIdIsItsDecimalText() {
        ManualClock clock;
        StaticDataEnv env;
        SessionStack stack(env);
        env.backend.reply("POST", kSubmit, FakeBackend::json(202, R"({"task_id":12345})"));
        // The empty result object still counts as a result; a complete status without the field
        // does not, as the pollEndings table shows.
        env.backend.reply("GET", "/session-summary/12345", FakeBackend::json(200, R"({"status":"complete","result":{}})"));
        auto out = startOutcome(stack.remote->analyzeSession(noBenchmarks(1), matches(1)));
        QTRY_VERIFY(env.consoleHas(QStringLiteral("[Analytics] Task submitted: 12345")));
        clock.advance(3000);
        QTRY_VERIFY(out->done);
        QVERIFY(*out->value);
        QCOMPARE(env.backend.count("GET", "/session-summary/12345"), 1);
    }

    void pendingThenComplete() {
        ManualClock clock;
        StaticDataEnv env;
        SessionStack stack(env);
        env.backend.reply("POST", kSubmit, FakeBackend::json(202, R"({"task_id":"t1"})"));
        env.backend.script("GET", "/session-summary/t1",
                           {FakeBackend::json(200, poll("pending")), FakeBackend::json(200, poll("pending")),
                            FakeBackend::json(200, poll("pending")), FakeBackend::json(200, poll("complete", kResult))});
        auto out = startOutcome(stack.remote->analyzeSession(noBenchmarks(1), matches(1)));
        QTRY_VERIFY(env.consoleHas(QStringLiteral("[Analytics] Task submitted: t1")));
        const qint64 start = clock.monotonicMs();
        for (int n = 1; n <= 4; ++n) {
            // Each round stops 1 ms before the interval ends to show that no poll comes early,
            // then lets the poll go. The first one too is sent only after a full 3 s, so four
            // rounds add up to 12000 ms.
            clock.advance(2999);
            QCoreApplication::processEvents();
            QCOMPARE(env.backend.count("GET", "/session-summary/t1"), n - 1);
            clock.advance(1);
            QTRY_COMPARE(env.console.lines().filter(QStringLiteral("[Analytics] Poll Response (Attempt ")).size(), n);
        }
        QTRY_VERIFY(out->done);
        QCOMPARE(clock.monotonicMs() - start, 12000);
        QCOMPARE((*out->value)->status(), QStringLiteral("complete"));
        // Three polls find the task pending, at 3, 6 and 9 s, but only the third writes this line.
        QCOMPARE(env.console.lines().filter(QStringLiteral("Still waiting")),
                 QStringList{QStringLiteral("[Analytics] Still waiting... (9s elapsed)")});
        QVERIFY(env.consoleHas(QStringLiteral("[Analytics] Analysis complete after 12s!")));
    }

    void pollEndings_data() {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("polls");
        QTest::addColumn<QStringList>("reports");
        const QString complete = QString::fromStdString(poll("complete", kResult));
        // A complete status without its result ends the polling: there is no value, and the
        // missing field is reported.
        QTest::newRow("complete without result") << QList<int>{200} << QStringList{QString::fromStdString(poll("complete"))}
                                                 << false << 1
                                                 << QStringList{QStringLiteral("result field missing or wrong type on complete status")};
        // A status the loop does not know is treated like pending and causes no report, so the
        // second poll can still bring the result.
        QTest::newRow("unknown status keeps polling") << QList<int>{200, 200}
                                                      << QStringList{QString::fromStdString(poll("queued")), complete} << true << 2
                                                      << QStringList{};
        QTest::newRow("202 keeps polling") << QList<int>{202, 200} << QStringList{QStringLiteral("{}"), complete} << true << 2
                                           << QStringList{};
        // A task that is gone is an expected ending: there is no result and a console line, but no
        // report.
        QTest::newRow("410 ends quietly") << QList<int>{410} << QStringList{QStringLiteral("{}")} << false << 1 << QStringList{};
        QTest::newRow("not an object") << QList<int>{200} << QStringList{QStringLiteral("[1]")} << false << 1
                                       << QStringList{QStringLiteral("Poll response.data is list, expected Map")};
        QTest::newRow("no status") << QList<int>{200} << QStringList{QStringLiteral(R"({"task_id":"t1"})")} << false << 1
                                   << QStringList{QStringLiteral("Poll response missing status field")};
        QTest::newRow("not JSON") << QList<int>{200} << QStringList{QStringLiteral("<html>gateway</html>")} << false << 1
                                  << QStringList{QStringLiteral("HttpClientError [unknown]: The response body is not valid JSON (status 200) "
                                                                "Error: invalid JSON text")};
    }
    void pollEndings() {
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, bodies);
        QFETCH(bool, result);
        QFETCH(int, polls);
        QFETCH(QStringList, reports);
        CrashReports crashes;
        ManualClock clock;
        StaticDataEnv env;
        SessionStack stack(env);
        env.backend.reply("POST", kSubmit, FakeBackend::json(202, R"({"task_id":"t1"})"));
        std::vector<FakeBackend::Reply> replies;
        for (int i = 0; i < statuses.size(); ++i) replies.push_back(FakeBackend::json(statuses[i], bodies[i].toStdString()));
        env.backend.script("GET", "/session-summary/t1", replies);
        auto out = runSession(clock, env, stack);
        QCOMPARE(out->value->has_value(), result);
        QCOMPARE(env.backend.count("GET", "/session-summary/t1"), polls);
        QCOMPARE(crashes.settled(), reports);
        if (statuses.first() == 410) QVERIFY(env.consoleHas(QStringLiteral("[Analytics] Task expired or already consumed")));
    }

    // A server error ends polling with one report, whatever the client's own retries did.
    void pollServerErrorIsReported() {
        CrashReports crashes;
        ManualClock clock;
        StaticDataEnv env;
        SessionStack stack(env);
        env.backend.reply("POST", kSubmit, FakeBackend::json(202, R"({"task_id":"t1"})"));
        env.backend.reply("GET", "/session-summary/t1", FakeBackend::json(500, "{}"));
        auto out = startOutcome(stack.remote->analyzeSession(noBenchmarks(1), matches(1)));
        QTRY_VERIFY(env.consoleHas(QStringLiteral("[Analytics] Task submitted: t1")));
        // runSession() would not do here: it moves time only when all earlier polls are logged as
        // answered. This loop advances 500 ms whenever some timer is running, which also carries
        // the client through the waits between its own retries.
        while (!out->done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (!out->done && clock.activeTimerCount() > 0) clock.advance(500);
        }
        QVERIFY(!*out->value);
        const QStringList sent = crashes.settled();
        QCOMPARE(sent.size(), 1);
        QVERIFY(!env.console.lines().contains(QStringLiteral("[Analytics] Poll Response (Attempt 2):")));
    }

    void durationBuckets_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("bucket");
        // Short games fall into the lowest bucket: 899 s is just under 15 minutes and still gives
        // 15_20.
        QTest::newRow("0") << qint64(0) << QStringLiteral("15_20");
        QTest::newRow("899") << qint64(899) << QStringLiteral("15_20");
        // The lower bound belongs to the bucket: 1200 s is exactly 20 minutes and gives 20_25,
        // while 2699 s is one second short of 45 minutes and stays in 40_45.
        QTest::newRow("1200") << qint64(1200) << QStringLiteral("20_25");
        QTest::newRow("2699") << qint64(2699) << QStringLiteral("40_45");
        // The top bucket is open upwards: 90 and 100 minutes both give 85_90.
        QTest::newRow("5400") << qint64(5400) << QStringLiteral("85_90");
        QTest::newRow("6000") << qint64(6000) << QStringLiteral("85_90");
    }
    void durationBuckets() {
        QFETCH(qint64, seconds);
        QFETCH(QString, bucket);
        QCOMPARE(benchmarkDurationBucket(seconds), bucket);
    }

    void immortalReadsDivineStaticallyAndAsksForImmortal() {
        StaticDataEnv env;
        env.host.setFile("/shared-data/v1/benchmarks/1/divine/carry.json", staticFixture("benchmark_1_divine_carry.json"));
        SessionStack stack(env);
        // The static file is found under divine although the rank asked for is Immortal, and the
        // role is matched in lower case. The service is not asked at all.
        const BenchmarkResult fromStatic = runTask(stack.repo.fetchBenchmarkDataV2(1300, 1, QStringLiteral("Immortal"), QStringLiteral("Carry")));
        QVERIFY(fromStatic.data);
        QCOMPARE(fromStatic.data->netWorth(), 9800.0);
        QCOMPARE(int(env.backend.requests().size()), 0);

        // A failing index takes the static data away, so the same question goes to the service,
        // this time under the real rank, immortal.
        env.host.setStatus(FakeStaticHost::kIndexPath, 500);
        env.backend.reply("GET", "/1/immortal/carry", FakeBackend::json(200, fixtureText(QStringLiteral("game_session/benchmark.json"))));
        // A new stack brings its own shared data, so nothing that the first one loaded can answer
        // this call.
        auto fresh = std::make_unique<SessionStack>(env);
        const BenchmarkResult fromService = runTask(fresh->repo.fetchBenchmarkDataV2(1300, 1, QStringLiteral("Immortal"), QStringLiteral("Carry")));
        QVERIFY(fromService.data);
        QCOMPARE(env.backend.requests().back().target, std::string("/1/immortal/carry?duration_seconds=1300"));
        QVERIFY(env.consoleHas(QStringLiteral("Benchmark v2 fetched for hero 1")));
    }

    void staticBenchmarkFallbacks_data() {
        QTest::addColumn<QString>("rank");
        QTest::addColumn<qint64>("hero");
        QTest::addColumn<QString>("file");    // body of the static file; "404" none, "index500" a failed index
        QTest::addColumn<QString>("target");  // the service request, empty: none
        // When the index works and the file does not exist, that is the final answer: no
        // benchmark, and no request to the service.
        QTest::newRow("missing file") << QStringLiteral("Legend") << qint64(2) << QStringLiteral("404") << QString();
        QTest::newRow("malformed file") << QStringLiteral("Legend") << qint64(2) << QStringLiteral(R"({"buckets":[]})")
                                        << QStringLiteral("/2/legend/carry?duration_seconds=1300");
        // Unlike the missing file above, a rank the static lookup does not accept is passed on to
        // the service, in lower case and with an underscore for the space.
        QTest::newRow("rejected query") << QStringLiteral("Gold Nova") << qint64(2) << QStringLiteral("404")
                                        << QStringLiteral("/2/gold_nova/carry?duration_seconds=1300");
        QTest::newRow("failed index") << QStringLiteral("Legend") << qint64(2) << QStringLiteral("index500")
                                      << QStringLiteral("/2/legend/carry?duration_seconds=1300");
        QTest::newRow("hero 0") << QStringLiteral("Legend") << qint64(0) << QStringLiteral("404")
                                << QStringLiteral("/0/legend/carry?duration_seconds=1300");
        // Outside text never changes the endpoint.
        QTest::newRow("slash in rank") << QStringLiteral("a/b?c") << qint64(2) << QStringLiteral("404")
                                       << QStringLiteral("/2/a%2Fb%3Fc/carry?duration_seconds=1300");
        // Percent-encoding leaves dots as they are, and a ".." segment would change the path, so
        // no request may be made for it.
        QTest::newRow("dot-dot rank") << QStringLiteral("..") << qint64(2) << QStringLiteral("404") << QString();
    }
    void staticBenchmarkFallbacks() {
        QFETCH(QString, rank);
        QFETCH(qint64, hero);
        QFETCH(QString, file);
        QFETCH(QString, target);
        StaticDataEnv env;
        // Rows marked 404 set up nothing on the host, so their file is simply absent.
        if (file == QLatin1String("index500")) env.host.setStatus(FakeStaticHost::kIndexPath, 500);
        else if (file != QLatin1String("404")) env.host.setFile("/shared-data/v1/benchmarks/2/legend/carry.json", file.toStdString());
        SessionStack stack(env);
        const BenchmarkResult r = runTask(stack.repo.fetchBenchmarkDataV2(1300, hero, rank, QStringLiteral("carry")));
        // No service reply is set up in this test, so there is no data even where the service is
        // asked. What the rows differ in is whether a request was made and to which target.
        QVERIFY(!r.data);
        const auto reqs = env.backend.requests();
        if (target.isEmpty()) {
            QCOMPARE(int(reqs.size()), 0);
        } else {
            QCOMPARE(int(reqs.size()), 1);
            QCOMPARE(QString::fromStdString(reqs[0].target), target);
        }
    }
};

VEXARIN_TEST(TestSessionBenchmarkData)
#include "tst_session_benchmark_data.moc"
