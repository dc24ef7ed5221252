/*
 * Runs PGA detail fetches against a scripted HTTP backend and a local cache, and checks what the
 * caller gets, what the cache holds afterwards and what is reported. A PgaStack joins the remote
 * source, the cache source and the repository over them, built from the DataStackEnv that each
 * test owns. Tests script the backend or seed the cache first, then fetch, then compare the
 * result, the requests and the reports. One table goes below the repository and calls the remote
 * source alone, to hold its reading of a body against the model's own parsers.
 */
#include "data_test_support.h"
#include "core/errors/app_exception.h"
#include "data/repositories/pga_detail_repository.h"
#include "test_registry.h"

#include <QObject>

namespace {
const QString kPgaMatch = QStringLiteral("7411000001");
// Repeats the match ID of kPgaMatch, and the player ID has to equal kSteam. Replies and request
// counts are keyed by this path, so the values have to change together.
const std::string kPgaPath = "/player/76561198000000001/pga/7411000001";

PGADetailsModel fixtureModel(const char* rel) {
    return parsePGADetailsForCompute(jr::parseJsonObject(QByteArray::fromStdString(fixtureText(QString::fromLatin1(rel)))));
}

struct PgaStack {
    explicit PgaStack(DataStackEnv& env)
        : local(std::make_shared<PGALocalDataSourceImpl>(env.storage)),
          repo(std::make_shared<PGARemoteDataSourceImpl>(env.client), local) {}
    PGADetailResult fetch(const QString& match = kPgaMatch, const QString& steam = kSteam) {
        return runTask(repo.fetchMatchAnalysis(match, steam));
    }
    // Stores under the default match and Steam IDs, so the copy serves fetches for that pair and
    // cached() reads it back.
    void seed(const PGADetailsModel& model) { runTask(local->cachePGADetails(kPgaMatch, model, kSteam)); }
    std::optional<PGADetailsModel> cached() { return runTask(local->getCachedPGADetails(kPgaMatch, kSteam)); }
    // Has to stay above repo: members are initialised in the order of their declaration, and
    // repo's initialiser uses local.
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
        // The word "cached" is a marker of this table and not a model status: it makes the test
        // compare the whole result with the seeded copy.
        QTest::addColumn<QString>("expectStatus");   // model status, or empty for a failure
        QTest::addColumn<bool>("fromCache");
        QTest::addColumn<int>("failureKind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString carry = QString::fromStdString(fixtureText(QStringLiteral("pga/analysis_carry.json")));
        const QString failed = QStringLiteral(R"({"status":"failed","failure_reason":"Replay missing","failure_display":"No replay"})");
        // Below zero stands for success, since the test expects data exactly when failureKind < 0.
        const int none = -1;
        QTest::newRow("200 parsed and cached") << 200 << carry << false << "completed" << false << none << "" << "";
        QTest::newRow("200 replaces the cached copy") << 200 << carry << true << "completed" << false << none << "" << "";
        QTest::newRow("202 still processing") << 202 << "{}" << false << "" << false << int(FailureKind::pgaProcessing)
                                              << "PGA_PROCESSING" << "Match is still being analyzed";
        // The 202 of the row above turns into a success once a copy exists: the older analysis
        // comes back marked as cached, in place of the processing failure.
        QTest::newRow("202 with a copy") << 202 << "{}" << true << "cached" << true << none << "" << "";
        // A 410 whose body says failed is data and not a failure: the caller gets a model with
        // that status, and it is cached like a finished one.
        QTest::newRow("410 failed analysis") << 410 << failed << false << "failed" << false << none << "" << "";
        // With a pending body, a 404 means the same as a 202 and gives the same kind, code and
        // message.
        QTest::newRow("404 pending") << 404 << R"({"status":"pending"})" << false << "" << false
                                     << int(FailureKind::pgaProcessing) << "PGA_PROCESSING" << "Match is still being analyzed";
        QTest::newRow("500 without a copy") << 500 << "{}" << false << "" << false << int(FailureKind::server) << "500"
                                            << "Request failed with status code 500";
        QTest::newRow("500 with a copy") << 500 << "{}" << true << "cached" << true << none << "" << "";
        QTest::newRow("400 is a server failure") << 400 << "{}" << false << "" << false << int(FailureKind::server) << "400"
                                                 << "Request failed with status code 400";
        // A body of the wrong shape and an empty body are both server failures; the code is what
        // tells them apart.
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
        env.backend.reply("GET", kPgaPath, FakeBackend::json(status, body.toStdString()));

        const PGADetailResult r = stack.fetch();
        // Holds for the 500 rows too: the call is not repeated for any answer in this table.
        QCOMPARE(env.backend.count("GET", kPgaPath), 1);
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

    // A fetched analysis is read as the cache reads its copy: what a text gives (the model, or the
    // failure with its report) is the same for every form of text, valid or not.
    void fetchedTextsReadLikeTheCache_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("asJson");          // served as application/json, else as text/plain
        QTest::addColumn<QString>("code");         // empty: the model of the text
        QTest::addColumn<QString>("message");      // the failure's message, or how it starts
        QTest::addColumn<QString>("report");       // how the one report's reason starts, or empty for none
        const QString notJson = QStringLiteral("The response body is not valid JSON");
        const QString apiError = QStringLiteral("API Error - PGA Detail");
        const auto ok = [](const char* tag, const QByteArray& body) {
            QTest::newRow(tag) << body << true << QString() << QString() << QString();
        };
        ok("carry fixture", QByteArray::fromStdString(fixtureText(QStringLiteral("pga/analysis_carry.json"))));
        ok("white space around", " \t\n{\"status\":\"completed\"}\r\n ");
        ok("escapes in texts", "{\"status\":\"\\u0043ompleted\",\"failure_reason\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\ud83d\\ude00\"}");
        // The 30-digit number is too large for a 64-bit integer and still has to be accepted.
        // 1E300 fits a double, while 1E400 in the refused rows does not.
        ok("numbers of every form", R"({"total_hero_healing_done":-1.5E+3,"general_match_info":{"match_id":0},"x":[-0,0.1e-2,1E300,123456789012345678901234567890]})");
        ok("deep unknown value", R"({"extra":[[[[[[[[[[[[[[[[{"a":[{}]}]]]]]]]]]]]]]]]]})");
        // Which of the two values wins is not stated here; the test asks only that the fetch and
        // the parsers agree on it.
        ok("repeated keys", R"({"status":"pending","status":"completed"})");
        ok("byte order mark", "\xef\xbb\xbf{\"status\":\"completed\"}");
        // These bodies arrive with status 200, and that 200 becomes the failure code. Each one
        // also has to leave exactly one report.
        const auto refused = [&](const char* tag, const QByteArray& body) {
            QTest::newRow(tag) << body << true << QStringLiteral("200") << notJson << apiError;
        };
        refused("trailing comma", R"({"status":"x",})");
        refused("single quotes", "{'status':'x'}");
        refused("unclosed", R"({"status":"x")");
        refused("garbage after", "{} x");
        refused("a second value", "{} {}");
        // The explicit lengths are needed, because an array built from a plain C string would end
        // at the first NUL. In the next row 24 is 15 bytes of object, 1 NUL and 8 bytes of
        // garbage.
        refused("NUL after", QByteArray("{}\0", 3));
        refused("NUL then garbage", QByteArray("{\"status\":\"ok\"}\0{garbage", 24));
        refused("NUL in a text", QByteArray("{\"status\":\"a\0b\"}", 16));
        refused("malformed utf-8", "{\"status\":\"\xff\"}");
        refused("lone surrogate", "{\"status\":\"\\ud800\"}");
        refused("NaN", R"({"x":NaN})");
        refused("leading zero", R"({"x":01})");
        refused("number out of range", R"({"x":1E400})");
        refused("comment", "{/* c */}");
        refused("white space only", "  \n");
        const auto shape = [](const char* tag, const QByteArray& body, const char* kind) {
            QTest::newRow(tag) << body << true << QStringLiteral("BAD_RESPONSE_SHAPE")
                               << QStringLiteral("Expected JSON object, got ") + QLatin1String(kind) << QString();
        };
        shape("a list", "[{}]", "array");
        shape("a text", R"("x")", "string");
        shape("a number", "5", "number");
        shape("a boolean", "true", "boolean");
        // A JSON null counts as no data and not as a wrong shape, so it shares its code and
        // message with the empty body of the table above.
        QTest::newRow("null") << QByteArray("null") << true << QStringLiteral("EMPTY_RESPONSE")
                              << QStringLiteral("Empty analysis data received") << QString();
        // The content type decides: served as text/plain, a well-formed object stays a string, and
        // a string has the wrong shape.
        QTest::newRow("served as plain text") << QByteArray(R"({"status":"completed"})") << false << QStringLiteral("BAD_RESPONSE_SHAPE")
                                              << QStringLiteral("Expected JSON object, got string") << QString();
        // The text is valid JSON and an object, so it fails only when the model is built from it.
        // That gives the code UNKNOWN and, unlike the shape failures, a report.
        QTest::newRow("a value of the wrong kind") << QByteArray(R"({"detection_vision":"x"})") << true << QStringLiteral("UNKNOWN")
                                                   << QStringLiteral("Unexpected error occurred: type error at \"detection_vision\"")
                                                   << QStringLiteral("PGARemoteDataSource.fetchMatchAnalysis");
    }
    void fetchedTextsReadLikeTheCache() {
        QFETCH(QByteArray, body);
        QFETCH(bool, asJson);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, report);
        DataStackEnv env;
        // Used without the repository, so the test sees the AppException itself and no cached copy
        // can stand in for it.
        PGARemoteDataSourceImpl remote(env.client);
        const std::string served = body.toStdString();
        env.backend.reply("GET", kPgaPath, asJson ? FakeBackend::json(200, served) : FakeBackend::text(200, served));
        // The captures live in the lambda object and not in the coroutine's frame, so the lambda
        // needs a name and has to outlive the run. Called as a temporary, it would leave the
        // coroutine with dangling references after its first suspension.
        auto fetch = [&]() -> QCoro::Task<std::pair<std::optional<PGADetailsModel>, std::optional<std::pair<QString, QString>>>> {
            try {
                co_return {co_await remote.fetchMatchAnalysis(kPgaMatch, kSteam), std::nullopt};
            } catch (const AppException& e) {
                co_return {std::nullopt, std::pair(e.code().value_or(QString()), e.message())};
            }
        };
        const auto [model, failure] = runTask(fetch());
        QList<QString> reasons;
        for (const ErrorReport& r : env.reports.reports()) reasons << r.reason;
        if (code.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure ? failure->second : QString()));
            QVERIFY(model);
            // The fetched model has to equal the text read in both ways: through a parsed object,
            // and straight from the bytes.
            QVERIFY(*model == PGADetailsModel::fromJson(jr::parseJsonObject(body)));
            QVERIFY(*model == PGADetailsModel::fromJsonText(body));
            QVERIFY2(reasons.isEmpty(), qPrintable(reasons.join(QLatin1Char('\n'))));
            return;
        }
        QVERIFY(failure);
        QCOMPARE(failure->first, code);
        QVERIFY2(failure->second.startsWith(message), qPrintable(failure->second));
        if (report.isEmpty()) {
            QVERIFY2(reasons.isEmpty(), qPrintable(reasons.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(reasons.size(), 1);
            QVERIFY2(reasons.first().startsWith(report), qPrintable(reasons.first()));
        }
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
        QCOMPARE(env.backend.count("GET", kPgaPath), 0);
    }

    // Being offline does not stop the fetch when no copy exists: the request is still tried, and
    // the failure comes from the dead port.
    void offlineWithoutCopyStillTries() {
        DataStackEnv env;
        // A port nobody listens on any more.
        env.client = std::make_shared<ApiClient>(deadLoopbackUrl());
        // Built after the client is replaced, because the stack takes env.client in its
        // constructor; the other way round it would talk to the fake backend.
        PgaStack stack(env);
        env.reach->setOnline(false);
        // The client's transient retries pause on the clock; here they pass at once.
        ManualClock clock;
        RetryLogCapture log;
        const PGADetailResult r = runOnClock(clock, log, stack.repo.fetchMatchAnalysis(kPgaMatch, kSteam));
        // The final failure would look the same without retries, so the captured log lines are
        // what proves that they took place.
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
        // The last column separates the two checks: a bad match ID also leaves a pre-check report
        // and a console line, a bad Steam ID gives its failure without that report.
        QTest::addColumn<bool>("preCheckReport");
        QTest::newRow("letters") << "abc" << kSteam << "INVALID_MATCH_ID" << true;
        QTest::newRow("zero") << "0" << kSteam << "INVALID_MATCH_ID" << true;
        // Placed in a URL as it stands, this text would climb out of the player's path, so it has
        // to be refused before a request is made.
        QTest::newRow("path characters") << "1/../../x" << kSteam << "INVALID_MATCH_ID" << true;
        QTest::newRow("short steam id") << kPgaMatch << "7656" << "INVALID_STEAM_ID" << false;
        // Has 17 characters, as many as a real Steam ID, so a check of the length alone would let
        // it through.
        QTest::newRow("steam id with a slash") << kPgaMatch << "7656119800000/001" << "INVALID_STEAM_ID" << false;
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
        env.backend.reply("GET", kPgaPath, FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_carry.json"))));
        // The blocker lives until the lambda returns, so the fetch and its cache write run under
        // it, while the read of the cache at the end does not.
        PGADetailResult r = [&] {
            WriteBlocker blocker(env.dirs.databaseFile());
            return stack.fetch();
        }();
        QVERIFY(r.hasData());
        QVERIFY(!r.isFromCache());
        QCOMPARE(r.data()->status(), QStringLiteral("completed"));
        // A failed write is reported but not passed on: the caller still gets the fresh analysis,
        // and the cache stays empty.
        QCOMPARE(env.reports.countWithReason(QStringLiteral("Storage Error - PGALocalDataSource.cachePGADetails")), 1);
        QVERIFY(!stack.cached());
    }

    void corruptCacheEntryIsReportedAndIgnored() {
        DataStackEnv env;
        PgaStack stack(env);
        // Goes straight to the storage, because seed() takes a model and could not write broken
        // text. The key has to come from cacheKey() for the repository to find the entry.
        env.storage.cacheString(PGALocalDataSourceImpl::cacheKey(kPgaMatch, kSteam), QStringLiteral("{not json"));
        env.backend.reply("GET", kPgaPath, FakeBackend::json(202, "{}"));
        const PGADetailResult r = stack.fetch();
        // The 202 makes the repository look for a copy; an unreadable entry counts as none, so the
        // caller hears of processing and not of a storage error.
        QCOMPARE(r.failure()->kind(), FailureKind::pgaProcessing);
        QCOMPARE(env.reports.countWithReason(QStringLiteral("Storage Error - PGALocalDataSource.getCachedPGADetails")), 1);
        // Reads the first report, so the cache report has to come before any other.
        QCOMPARE(env.reports.reports().first().extras.value(QStringLiteral("cache_key")).toString(),
                 PGALocalDataSourceImpl::cacheKey(kPgaMatch, kSteam));
    }
};

VEXARIN_TEST(TestPgaData)
#include "tst_pga_data.moc"
