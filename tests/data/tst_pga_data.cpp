#include "data_test_support.h"
#include "data/repositories/pga_detail_repository.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kMatch = QStringLiteral("7411000001");
const std::string kPath = "/player/76561198000000001/pga/7411000001";

PGADetailsModel fixtureModel(const char* rel) {
    return parsePGADetailsForCompute(jr::parseJsonObject(QByteArray::fromStdString(fixtureText(QString::fromLatin1(rel)))));
}

struct PgaStack {
    explicit PgaStack(DataStackEnv& env)
        : local(std::make_shared<PGALocalDataSourceImpl>(env.storage)),
          repo(std::make_shared<PGARemoteDataSourceImpl>(env.client), local) {}
    PGADetailResult fetch(const QString& match = kMatch, const QString& steam = kSteam) {
        return runTask(repo.fetchMatchAnalysis(match, steam));
    }
    void seed(const PGADetailsModel& model) { runTask(local->cachePGADetails(kMatch, model, kSteam)); }
    std::optional<PGADetailsModel> cached() { return runTask(local->getCachedPGADetails(kMatch, kSteam)); }
    std::shared_ptr<PGALocalDataSourceImpl> local;
    PGADetailRepositoryImpl repo;
};
} // namespace

class TestPgaData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlineAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<QString>("expectStatus");   // model status, or empty for a failure
        QTest::addColumn<bool>("fromCache");
        QTest::addColumn<int>("failureKind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString carry = QString::fromStdString(fixtureText(QStringLiteral("pga/analysis_carry.json")));
        const QString failed = QStringLiteral(R"({"status":"failed","failure_reason":"Replay missing","failure_display":"No replay"})");
        const int none = -1;
        QTest::newRow("200 parsed and cached") << 200 << carry << false << "completed" << false << none << "" << "";
        QTest::newRow("200 replaces the cached copy") << 200 << carry << true << "completed" << false << none << "" << "";
        QTest::newRow("202 still processing") << 202 << "{}" << false << "" << false << int(FailureKind::pgaProcessing)
                                              << "PGA_PROCESSING" << "Match is still being analyzed";
        QTest::newRow("202 with a copy") << 202 << "{}" << true << "cached" << true << none << "" << "";
        QTest::newRow("410 failed analysis") << 410 << failed << false << "failed" << false << none << "" << "";
        QTest::newRow("404 pending") << 404 << R"({"status":"pending"})" << false << "" << false
                                     << int(FailureKind::pgaProcessing) << "PGA_PROCESSING" << "Match is still being analyzed";
        QTest::newRow("500 without a copy") << 500 << "{}" << false << "" << false << int(FailureKind::server) << "500"
                                            << "Request failed with status code 500";
        QTest::newRow("500 with a copy") << 500 << "{}" << true << "cached" << true << none << "" << "";
        QTest::newRow("400 is a server failure") << 400 << "{}" << false << "" << false << int(FailureKind::server) << "400"
                                                 << "Request failed with status code 400";
        QTest::newRow("200 list") << 200 << "[1,2]" << false << "" << false << int(FailureKind::server)
                                  << "BAD_RESPONSE_SHAPE" << "Expected JSON object, got array";
        QTest::newRow("200 without body") << 200 << "" << false << "" << false << int(FailureKind::server)
                                          << "EMPTY_RESPONSE" << "Empty analysis data received";
    }
    void onlineAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, withCache);
        QFETCH(QString, expectStatus);
        QFETCH(bool, fromCache);
        QFETCH(int, failureKind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        DataStackEnv env;
        PgaStack stack(env);
        const PGADetailsModel older = fixtureModel("pga/analysis_mid.json");
        if (withCache) stack.seed(older);
        env.backend.reply("GET", kPath, FakeBackend::json(status, body.toStdString()));

        const PGADetailResult r = stack.fetch();
        QCOMPARE(env.backend.count("GET", kPath), 1);
        QCOMPARE(r.hasData(), failureKind < 0);
        QCOMPARE(r.isFromCache(), fromCache);
        if (failureKind >= 0) {
            QVERIFY(r.failure());
            QCOMPARE(int(r.failure()->kind()), failureKind);
            QCOMPARE(r.failure()->code().value_or(QString()), code);
            if (!message.isEmpty()) QCOMPARE(r.failure()->message(), message);
            return;
        }
        if (expectStatus == QLatin1String("cached")) {
            QCOMPARE(r.data()->toJson(), older.toJson());
            return;
        }
        QCOMPARE(r.data()->status(), expectStatus);
        // The fresh analysis (finished or failed) is now the cached one.
        const std::optional<PGADetailsModel> now = stack.cached();
        QVERIFY(now);
        QCOMPARE(now->toJson(), r.data()->toJson());
    }

    void offlineWithCopyMakesNoRequest() {
        DataStackEnv env;
        PgaStack stack(env);
        const PGADetailsModel older = fixtureModel("pga/analysis_offlane.json");
        stack.seed(older);
        env.reach->setOnline(false);
        const PGADetailResult r = stack.fetch();
        QVERIFY(r.isFromCache());
        QCOMPARE(r.data()->toJson(), older.toJson());
        QCOMPARE(env.backend.count("GET", kPath), 0);
    }

    void offlineWithoutCopyStillTries() {
        DataStackEnv env;
        // A port nobody listens on any more.
        env.client = std::make_shared<ApiClient>(deadLoopbackUrl());
        PgaStack stack(env);
        env.reach->setOnline(false);
        // The client's transient retries pause on the clock; here they pass at once.
        ManualClock clock;
        RetryLogCapture log;
        const PGADetailResult r = runOnClock(clock, log, stack.repo.fetchMatchAnalysis(kMatch, kSteam));
        QVERIFY2(!log.lines().isEmpty(), "the failed fetch was not retried");
        QVERIFY(r.failure());
        QVERIFY(r.failure()->isA(FailureKind::network));
        QCOMPARE(r.failure()->message(), QStringLiteral("Unable to reach the server. Please check your connection."));
        QCOMPARE(r.failure()->code(), std::optional<QString>(QStringLiteral("NO_CONNECTION")));
    }

    void invalidIdsAreValidationFailures_data() {
        QTest::addColumn<QString>("match");
        QTest::addColumn<QString>("steam");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("preCheckReport");
        QTest::newRow("letters") << "abc" << kSteam << "INVALID_MATCH_ID" << true;
        QTest::newRow("zero") << "0" << kSteam << "INVALID_MATCH_ID" << true;
        QTest::newRow("path characters") << "1/../../x" << kSteam << "INVALID_MATCH_ID" << true;
        QTest::newRow("short steam id") << kMatch << "7656" << "INVALID_STEAM_ID" << false;
        QTest::newRow("steam id with a slash") << kMatch << "7656119800000/001" << "INVALID_STEAM_ID" << false;
    }
    void invalidIdsAreValidationFailures() {
        QFETCH(QString, match);
        QFETCH(QString, steam);
        QFETCH(QString, code);
        QFETCH(bool, preCheckReport);
        DataStackEnv env;
        PgaStack stack(env);
        const PGADetailResult r = stack.fetch(match, steam);
        QVERIFY(r.failure());
        QCOMPARE(r.failure()->kind(), FailureKind::validation);
        QCOMPARE(r.failure()->code(), std::optional<QString>(code));
        QVERIFY(env.backend.requests().empty());
        QCOMPARE(env.reports.countWithReason(QStringLiteral("invalid_matchId_pre_check")), preCheckReport ? 1 : 0);
        if (preCheckReport)
            QVERIFY(env.consoleHas(QStringLiteral("[PGA] Skipping fetch — invalid matchId \"") + match + QLatin1Char('"')));
    }

    void failedCacheWriteKeepsFreshData() {
        DataStackEnv env;
        PgaStack stack(env);
        env.backend.reply("GET", kPath, FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_carry.json"))));
        PGADetailResult r = [&] {
            WriteBlocker blocker(env.dirs.databaseFile());
            return stack.fetch();
        }();
        QVERIFY(r.hasData());
        QVERIFY(!r.isFromCache());
        QCOMPARE(r.data()->status(), QStringLiteral("completed"));
        QCOMPARE(env.reports.countWithReason(QStringLiteral("Storage Error - PGALocalDataSource.cachePGADetails")), 1);
        QVERIFY(!stack.cached());
    }

    void corruptCacheEntryIsReportedAndIgnored() {
        DataStackEnv env;
        PgaStack stack(env);
        env.storage.cacheString(PGALocalDataSourceImpl::cacheKey(kMatch, kSteam), QStringLiteral("{not json"));
        env.backend.reply("GET", kPath, FakeBackend::json(202, "{}"));
        const PGADetailResult r = stack.fetch();
        QCOMPARE(r.failure()->kind(), FailureKind::pgaProcessing);
        QCOMPARE(env.reports.countWithReason(QStringLiteral("Storage Error - PGALocalDataSource.getCachedPGADetails")), 1);
        QCOMPARE(env.reports.reports().first().extras.value(QStringLiteral("cache_key")).toString(),
                 PGALocalDataSourceImpl::cacheKey(kMatch, kSteam));
    }
};

VEXARIN_TEST(TestPgaData)
#include "tst_pga_data.moc"
