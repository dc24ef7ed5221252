/*
 * Drives the remote auth data source against a local fake HTTP backend and checks what it returns,
 * sends and remembers. Signup reports its outcome as an integer status, folds transport failures
 * into that same number space, and leaves a throttle to be read after a 429; account deletion
 * yields a bool or throws. Table rows supply the backend's answer and the expected result, so a
 * new case is usually just a new row. The throttle parser is also exercised directly, without any
 * network, against a fixed point in time.
 */
#include "test_registry.h"

#include "auth_test_env.h"
#include "fake_account_backend.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "data/datasources/remote/auth_remote_data_source.h"

#include <QTest>

using authtest::errorOf;

// Tests that talk to a backend build their own backend and data source, so no recorded request or
// throttle carries over between rows.
class AuthRemoteDataSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signupStatus_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("new account") << 201 << 201;
        QTest::newRow("already registered") << 409 << 409;
        QTest::newRow("restricted") << 400 << 400;
        QTest::newRow("revoked key") << 401 << 401;
        QTest::newRow("steam down") << 502 << 502;
        QTest::newRow("busy") << 503 << 503;
        QTest::newRow("server error is a failure") << 500 << 503;
        // A 504 sent by the server becomes 503, whereas the call's own time-out yields 504 (see
        // transportFailures); 502 passes through unchanged.
        QTest::newRow("gateway timeout is a failure") << 504 << 503;
    }
    void signupStatus() {
        QFETCH(int, answer);
        QFETCH(int, status);
        FakeBackend backend;
        FakeAccountBackend::signup(backend, answer);
        AuthRemoteDatasourceImpl remote(backend.baseUrl());
        ConsoleCapture console;
        QCOMPARE(QCoro::waitFor(remote.signup("key-123456", "76561198000000001")), status);
        QCOMPARE(backend.count("POST", "/signup"), 1); // never retried
        const auto request = backend.requests().front();
        QCOMPARE(request.header("x-api-key"), std::string("key-123456"));
        QCOMPARE(request.header("content-type"), std::string("application/json"));
        QCOMPARE(request.header("accept"), std::string("application/json"));
        QCOMPARE(FakeAccountBackend::lastSignupSteamId(backend), std::string("76561198000000001"));
        // The log line is checked only where the status passes through unchanged; the 500 and 504
        // rows skip it.
        if (status == answer) QVERIFY(console.contains(QStringLiteral("Signup status: %1").arg(status)));
        QVERIFY(!remote.signupThrottle());
    }

    void quotaSetsThrottleAndNextCheckClearsIt() {
        ManualClock clock;
        FakeBackend backend;
        FakeAccountBackend::signupQuota(backend, R"({"resets_at":"2026-12-16T09:05:00+01:00","scope":"ip"})", "120");
        AuthRemoteDatasourceImpl remote(backend.baseUrl());
        QCOMPARE(QCoro::waitFor(remote.signup("key-123456", "76561198000000001")), 429);
        QVERIFY(remote.signupThrottle());
        // 09:05 at offset +01:00 is the instant 08:05 UTC.
        QCOMPARE(remote.signupThrottle()->resetsAt, std::optional<QDateTime>(QDateTime(QDate(2026, 12, 16), QTime(8, 5), Qt::UTC)));
        QCOMPARE(remote.signupThrottle()->retryAfterMs, std::optional<qint64>(120000));
        QCOMPARE(remote.signupThrottle()->scope, std::optional<QString>("ip"));

        // The same data source is reused on purpose: the second 429 must replace the earlier
        // throttle, not merge with its values.
        FakeAccountBackend::signupQuota(backend, "");
        QCOMPARE(QCoro::waitFor(remote.signup("key-123456", "76561198000000001")), 429);
        QVERIFY(remote.signupThrottle()); // still a throttle, with nothing known
        QVERIFY(!remote.signupThrottle()->resetsAt && !remote.signupThrottle()->retryAfterMs && !remote.signupThrottle()->scope);

        FakeAccountBackend::signup(backend, 409);
        QCOMPARE(QCoro::waitFor(remote.signup("key-123456", "76561198000000001")), 409);
        QVERIFY(!remote.signupThrottle());
    }

    void throttleFromAnswer_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("header");
        QTest::addColumn<qint64>("retryAfterMs"); // -1 = none
        QTest::addColumn<bool>("resetKnown");
        QTest::addColumn<QString>("scope");
        QTest::newRow("seconds") << "" << "120" << qint64(120000) << false << "";
        QTest::newRow("negative seconds") << "" << "-5" << qint64(-1) << false << "";
        // Dates are measured against the fixed noon in throttleFromAnswer: 12:01:00 is one minute
        // ahead, hence 60000 ms. A past date gives no delay rather than a negative one.
        QTest::newRow("http date ahead") << "" << "Tue, 15 Dec 2026 12:01:00 GMT" << qint64(60000) << false << "";
        QTest::newRow("http date past") << "" << "Tue, 15 Dec 2026 11:00:00 GMT" << qint64(-1) << false << "";
        QTest::newRow("garbage header") << "" << "soon" << qint64(-1) << false << "";
        QTest::newRow("body as JSON text") << R"(  {"resets_at":"2026-12-16T00:00:00Z","scope":"account"})" << ""
                                           << qint64(-1) << true << "account";
        // A body that can't be decoded doesn't stop the header from being read, and the spaces
        // around its number are tolerated: 7 s gives 7000 ms.
        QTest::newRow("undecodable body") << "{not json" << " 7 " << qint64(7000) << false << "";
        QTest::newRow("wrong types") << R"({"resets_at":5,"scope":""})" << "" << qint64(-1) << false << "";
    }
    void throttleFromAnswer() {
        QFETCH(QString, body);
        QFETCH(QString, header);
        QFETCH(qint64, retryAfterMs);
        QFETCH(bool, resetKnown);
        QFETCH(QString, scope);
        const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        // The text is wrapped as a JSON string value, not parsed here, so decoding it is left to
        // fromRetryAfter.
        const Json bodyJson = body.isEmpty() ? Json() : Json(body.toStdString());
        const auto t = SignupThrottle::fromRetryAfter(bodyJson, header.isEmpty() ? std::nullopt : std::optional<QString>(header), now);
        QCOMPARE(t.retryAfterMs, retryAfterMs < 0 ? std::nullopt : std::optional<qint64>(retryAfterMs));
        QCOMPARE(t.resetsAt.has_value(), resetKnown);
        QCOMPARE(t.scope, scope.isEmpty() ? std::nullopt : std::optional<QString>(scope));
        // Without a reset time from the body, it is derived from the delay: 120000 ms after 12:00
        // is 12:02.
        if (!resetKnown && retryAfterMs >= 0) QCOMPARE(t.resetTimeFrom(now), std::optional<QDateTime>(now.addMSecs(retryAfterMs)));
    }

    void transportFailures() {
        ManualClock clock;
        // Refused: nobody listens on the port any more.
        AuthRemoteDatasourceImpl refused(authtest::refusingBaseUrl());
        QCOMPARE(QCoro::waitFor(refused.signup("key-123456", "76561198000000001")), 503);

        // A backend that never answers: the call's own time-out gives 504.
        FakeBackend backend;
        FakeAccountBackend::signupHangs(backend);
        AuthRemoteDatasourceImpl remote(backend.baseUrl());
        auto pending = remote.signup("key-123456", "76561198000000001");
        // The request must have reached the backend before the clock moves; advancing earlier
        // could miss a time-out that isn't running yet.
        QTRY_COMPARE(backend.heldCount(), 1);
        clock.advance(AuthRemoteDatasourceImpl::kReceiveTimeoutMs + 1);
        QCOMPARE(QCoro::waitFor(std::move(pending)), 504);
        // Released only after the result is in, so the held request can't influence the status.
        backend.releaseHeld();
    }

    void deleteAccount_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << 202 << "";
        QTest::newRow("not found") << 404 << "Failed to start delete account request (404)";
        QTest::newRow("server error") << 500 << "Delete account network error: ";
    }
    void deleteAccount() {
        QFETCH(int, answer);
        QFETCH(QString, error);
        FakeBackend backend;
        FakeAccountBackend::deleteAccount(backend, answer);
        AuthRemoteDatasourceImpl remote(backend.baseUrl());
        // Starts false so that a throw, which skips the assignment, leaves it false for the check
        // below.
        bool accepted = false;
        const QString thrown = errorOf([&]() -> QCoro::Task<void> { accepted = co_await remote.deleteAccount("key-123456"); });
        // Success needs its own branch because every string starts with an empty prefix. Failures
        // compare only the beginning, since the network error row leaves its detail open.
        QVERIFY2(error.isEmpty() ? thrown.isEmpty() : thrown.startsWith(error), qPrintable(thrown));
        QCOMPARE(accepted, error.isEmpty());
        QCOMPARE(backend.requests().front().header("x-api-key"), std::string("key-123456"));
        QVERIFY(backend.requests().front().body.empty());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VEXARIN_TEST(AuthRemoteDataSourceTest)
#include "tst_auth_remote_data_source.moc"
