/*
 * Runs ApiClient against an HTTP server inside the test and checks headers, error kinds, body
 * handling, timeouts, both retry schemes, cancelling and redirects. Most tests follow one path:
 * script the replies, start the call with startCall, let the event loop run until the outcome is
 * done, then look at the outcome and at the requests the backend recorded. Tests that involve
 * waiting create a ManualClock before the client and move it themselves, either by hand or through
 * driveWaits, which learns each pause from a log line. init() resets the shared client identity
 * and performance counters before each row.
 */
#include "test_registry.h"

#include "fake_backend.h"
#include "network_test_helpers.h"

#include "core/network/api_client.h"
#include "core/network/client_identity.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/console_log.h"

#include <QTcpServer>
#include <QTest>

namespace {
// Gives a port on which nothing listens, for calls that must be refused. Port 0 lets the system
// choose a free one; the number is read before close(), because a server that is not listening
// reports 0.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// An empty text means that no Retry-After header is sent at all, which is not the same as sending
// "0".
std::vector<std::pair<std::string, std::string>> headerList(const QString& retryAfter) {
    if (retryAfter.isEmpty()) return {};
    return {{"Retry-After", retryAfter.toStdString()}};
}

// Group 1 of both patterns is the pause in milliseconds that driveWaits advances the clock by, so
// a change to the wording of these log lines must be carried over here.
const QRegularExpression kRateLimitWait(QStringLiteral("^\\[RateLimit\\] 429 on .* backing off (\\d+)ms$"));
const QRegularExpression kTransientWait(QStringLiteral("retrying in (\\d+)ms$"));
} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every data row, not just once per function. The counters have to
    // start from zero because transientRetries compares exact numbers of operations. The version
    // and patch are fixed so that the headers can be compared with constants, while the rest of
    // the identity stays as detected.
    void init() {
        setConsoleEcho(false);
        PerfMonitor::instance().resetForTest();
        ClientIdentity identity = ClientIdentity::detect();
        identity.appVersion = QStringLiteral("1.4.0");
        identity.patchNumber = 3;
        ClientIdentity::install(identity);
    }
    // Runs after every row, including failed ones, so the made-up identity does not reach other
    // tests.
    void cleanup() { ClientIdentity::resetForTest(); }

    void identityHeadersOnlyForOwnHosts_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("own");
        QTest::newRow("statistics API") << FakeBackendHosts::statsApiRoot() << true;
        // Host names ignore case, so this one still has to count as an own host.
        QTest::newRow("host in capitals") << QStringLiteral("http://FUNCTIONS.VEXARIN.TEST/stats-api-dev") << true;
        QTest::newRow("primary API host") << FakeBackendHosts::primaryApiHost() << true;
        QTest::newRow("public storage") << FakeBackendHosts::publicStorageHost() << false;
        // The empty base is a marker. The test replaces it with the backend's address, which
        // exists only once the backend has been created.
        QTest::newRow("loopback") << QString() << false;
    }
    void identityHeadersOnlyForOwnHosts() {
        QFETCH(QString, base);
        QFETCH(bool, own);
        FakeBackend backend;
        FakeBackendHosts hosts(backend);
        if (base.isEmpty()) base = backend.baseUrl();
        // The route must include the path of the base address: a base ending in "/stats-api-dev"
        // makes the client ask for "/stats-api-dev/ping".
        backend.reply("GET", QUrl(base).path().toStdString() + "/ping", FakeBackend::json(200, R"({"ok":true})"));
        const auto key = QStringLiteral("player-key");
        ApiClient client(base, {{"X-API-Key", key.toUtf8()}});

        auto out = startCall(client.get(QStringLiteral("/ping")));
        QTRY_VERIFY(out->done);
        // The message looks at the error only when there is one, so a failed call reports its
        // reason here.
        QVERIFY2(out->response, out->error ? qPrintable(out->error->toString()) : "");
        QVERIFY(out->response->data["ok"] == Json(true));

        const auto req = backend.requests().back();
        // The key and the accept header are expected on every host in the table; only the identity
        // headers depend on whose host it is.
        QCOMPARE(req.header("x-api-key"), key.toStdString());
        QCOMPARE(req.header("accept"), std::string("application/json"));
        QCOMPARE(req.hasHeader("x-vexarin-client"), own);
        QCOMPARE(req.hasHeader("x-vexarin-app-version"), own);
        if (own) {
            QCOMPARE(req.header("x-vexarin-client"), std::string("desktop"));
            QCOMPARE(req.header("x-vexarin-app-version"), std::string("1.4.0"));
            QCOMPARE(req.header("x-vexarin-patch"), std::string("3"));
            // init() does not override the operating system, so this value and the one in the user
            // agent come from detection and expect Linux.
            QCOMPARE(req.header("x-vexarin-os"), std::string("linux"));
            const QString ua = QString::fromStdString(req.header("user-agent"));
            QVERIFY2(ua.startsWith(QLatin1String("Vexarin/1.4.0 (Linux")) && ua.endsWith(QLatin1String(") patch/3")), qPrintable(ua));
        } else {
            QVERIFY(!QString::fromStdString(req.header("user-agent")).startsWith(QLatin1String("Vexarin")));
        }
    }

    // The scenario is either a status code to reply with or the name of a special case. In the
    // status column -1 means that the error carries no status.
    void errorsMapToKinds_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cause");
        QTest::newRow("400") << "400" << int(HttpErrorKind::badResponse) << 400 << int(HttpErrorCause::none);
        QTest::newRow("401") << "401" << int(HttpErrorKind::badResponse) << 401 << int(HttpErrorCause::none);
        // The client sent no conditional request that it could answer from a cache, so a 304 ends
        // as a bad response like the 4xx codes.
        QTest::newRow("304 is an error here") << "304" << int(HttpErrorKind::badResponse) << 304 << int(HttpErrorCause::none);
        QTest::newRow("404") << "404" << int(HttpErrorKind::badResponse) << 404 << int(HttpErrorCause::none);
        QTest::newRow("500") << "500" << int(HttpErrorKind::badResponse) << 500 << int(HttpErrorCause::none);
        QTest::newRow("connection refused") << "refused" << int(HttpErrorKind::connectionError) << -1 << int(HttpErrorCause::socketError);
        QTest::newRow("dropped connection") << "drop" << int(HttpErrorKind::unknown) << -1 << int(HttpErrorCause::httpProtocolError);
        // The reply itself arrived, so the error keeps status 200 although its body could not be
        // decoded.
        QTest::newRow("body not JSON") << "badjson" << int(HttpErrorKind::unknown) << 200 << int(HttpErrorCause::formatError);
        // Here too the server answered with 200, but the unreadable header makes it a connection
        // error without a status.
        QTest::newRow("header not UTF-8") << "badheader" << int(HttpErrorKind::connectionError) << -1 << int(HttpErrorCause::formatError);
    }
    void errorsMapToKinds() {
        QFETCH(QString, scenario);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, cause);
        FakeBackend backend;
        bool ok = false;
        // ok is true only for the numeric scenarios, and it later decides whether the error body
        // is checked.
        const int code = scenario.toInt(&ok);
        if (ok) backend.reply("GET", "/x", FakeBackend::json(code, R"({"message":"nope"})"));
        if (scenario == QLatin1String("drop")) backend.reply("GET", "/x", FakeBackend::dropped());
        if (scenario == QLatin1String("badjson")) backend.reply("GET", "/x", FakeBackend::json(200, "{not json"));
        // The bytes FF and FE never occur in valid UTF-8, so this header value cannot be decoded
        // as text.
        if (scenario == QLatin1String("badheader")) backend.reply("GET", "/x", FakeBackend::json(200, "{}", {{"X-Odd", "caf\xFF\xFE"}}));
        // The refused case has no scripted reply, because its request goes to a port where nobody
        // listens.
        const QString base = scenario == QLatin1String("refused") ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort())
                                                                   : backend.baseUrl();
        ApiClient client(base);
        RequestOptions options;
        // This test has no ManualClock, and a refused connection would otherwise be retried with
        // pauses. Opting out makes the first error the final one.
        options.extras.insert(QStringLiteral("no_transient_retry"), true);
        auto out = startCall(client.get(QStringLiteral("/x"), {}, options));
        QTRY_VERIFY(out->done);
        // Should the call succeed against expectation, the message shows the bytes of the odd
        // header in hex.
        QVERIFY2(out->error, out->response ? out->response->header("x-odd").value_or("-").toHex().constData() : "");
        QCOMPARE(int(out->error->kind()), kind);
        QCOMPARE(out->error->statusCode().value_or(-1), status);
        QCOMPARE(int(out->error->cause()), cause);
        // A 304 has no body in HTTP, so the decoded error body is checked only for the other
        // codes.
        if (ok && code != 304) {
            const Json& data = out->error->response()->data;
            QVERIFY2(data.is_object() && data["message"] == Json("nope"), out->error->response()->rawBody.constData());
        }
        if (scenario == QLatin1String("badheader")) {
            QVERIFY(out->error->description()->startsWith(
                QLatin1String("HTTP header parsing failed (non-UTF-8 bytes in GCP response headers): ")));
        }
    }

    // A caller that reads the JSON text itself gets a success's body undecoded; what is not a
    // success, or not JSON, is handled as for any other call.
    void keptJsonTextIsLeftForTheCaller_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("asJson");
        QTest::addColumn<bool>("kept");
        QTest::newRow("success") << 200 << QByteArray(R"({"a":1})") << true << true;
        // The broken text passes as a success because nobody has decoded it yet. Without the
        // option the same body ends in a format error, as errorsMapToKinds shows.
        QTest::newRow("success that is no JSON") << 200 << QByteArray("{not json") << true << true;
        // An empty body is not marked as kept even though its content type is JSON.
        QTest::newRow("empty success") << 200 << QByteArray() << true << false;
        QTest::newRow("success as plain text") << 200 << QByteArray(R"({"a":1})") << false << false;
        QTest::newRow("not found") << 404 << QByteArray(R"({"a":1})") << true << false;
    }
    void keptJsonTextIsLeftForTheCaller() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, asJson);
        QFETCH(bool, kept);
        FakeBackend backend;
        backend.reply("GET", "/x", asJson ? FakeBackend::json(status, body.toStdString()) : FakeBackend::text(status, body.toStdString()));
        ApiClient client(backend.baseUrl());
        RequestOptions options;
        options.extras.insert(QStringLiteral("keep_json_text"), true);
        auto out = startCall(client.get(QStringLiteral("/x"), {}, options));
        QTRY_VERIFY(out->done);
        // A failed call carries its response inside the error, so the checks below work on either
        // one.
        const std::optional<HttpResponse>& response = out->response ? out->response : out->error->response();
        QVERIFY(response);
        // Keeping the text does not change what counts as an error: of these rows only the 404
        // fails.
        QCOMPARE(out->error.has_value(), status != 200);
        QCOMPARE(response->jsonTextKept, kept);
        // The raw bytes must match the reply in every row, whether or not they were decoded.
        QCOMPARE(response->rawBody, body);
        if (kept) QVERIFY(response->data.is_null());
        if (status == 404) QVERIFY(response->data == Json::parse(body.toStdString()));
        // Plain text becomes a JSON string holding the characters, even when they look like an
        // object.
        if (!asJson) QVERIFY(response->data == Json(body.toStdString()));
    }

    void silentServerTimesOutOnReceive() {
        ManualClock clock;
        FakeBackend backend;
        backend.reply("GET", "/slow", FakeBackend::held());
        ApiClient client(backend.baseUrl());
        auto out = startCall(client.get(QStringLiteral("/slow")));
        // The clock is moved only after the request has reached the backend, so the timeout hits a
        // call that is waiting for its answer.
        QTRY_COMPARE(backend.heldCount(), 1);
        // Stops one millisecond short of the limit, where the call must still be open; the next
        // millisecond ends it.
        clock.advance(ApiClient::kDefaultTimeoutMs - 1);
        QVERIFY(!out->done);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        QCOMPARE(int(out->error->kind()), int(HttpErrorKind::receiveTimeout));
        QCOMPARE(backend.count("GET", "/slow"), 1);   // timeouts are never retried
    }

    void rateLimitRetries_data() {
        QTest::addColumn<int>("limited");          // how many 429 answers before a 200
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("optOut");
        QTest::addColumn<QList<qint64>>("waits");
        QTest::addColumn<int>("finalStatus");
        // The header asks for 120 seconds, but the client waits only 60000 ms.
        QTest::newRow("header capped at 60 s") << 1 << "120" << "{}" << false << QList<qint64>{60000} << 200;
        QTest::newRow("body seconds as text") << 1 << "" << R"({"retry_after_seconds":"5"})" << false << QList<qint64>{5000} << 200;
        // The fraction is dropped before the change to milliseconds, so 2.9 seconds become 2000 ms
        // and not 2900.
        QTest::newRow("body seconds as number") << 1 << "" << R"({"retry_after_seconds":2.9})" << false << QList<qint64>{2000} << 200;
        // A date in the header is not used as a wait; the first step of the normal back-off, 1000
        // ms, applies instead.
        QTest::newRow("date header falls back") << 1 << "Wed, 21 Oct 2026 07:28:00 GMT" << "{}" << false << QList<qint64>{1000} << 200;
        // Nine limited replies are more than the client will sit through. It waits 1000, 2000 and
        // 4000 ms, sends four requests in all and then returns the 429.
        QTest::newRow("exponential then give up") << 9 << "" << "{}" << false << QList<qint64>{1000, 2000, 4000} << 429;
        // This status in the body makes the 429 final, even though the header offers a wait of 5
        // seconds.
        QTest::newRow("limit reached is final") << 1 << "5" << R"({"status":"limit_reached"})" << false << QList<qint64>{} << 429;
        QTest::newRow("opted out") << 1 << "5" << "{}" << true << QList<qint64>{} << 429;
    }
    void rateLimitRetries() {
        QFETCH(int, limited);
        QFETCH(QString, retryAfter);
        QFETCH(QString, body);
        QFETCH(bool, optOut);
        QFETCH(QList<qint64>, waits);
        QFETCH(int, finalStatus);
        ManualClock clock;
        ConsoleCapture console;
        FakeBackend backend;
        // Makes as many copies of the 429 as the row asks for. The 200 added after them is reached
        // only if the client retries often enough.
        std::vector<FakeBackend::Reply> replies(limited, FakeBackend::json(429, body.toStdString(), headerList(retryAfter)));
        replies.push_back(FakeBackend::json(200, R"({"done":true})"));
        backend.script("POST", "/goal-setting", replies);
        ApiClient client(backend.baseUrl());
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.path = QStringLiteral("/goal-setting");
        request.body = Json::object();
        if (optOut) request.extras.insert(QStringLiteral("no_retry_on_429"), true);

        auto out = startCall(client.send(request));
        // Rate-limit pauses are announced on the console, whereas the transient retries below are
        // read from a logging category.
        const auto seen = driveWaits(out, clock, [&] { return console.lines(); }, kRateLimitWait);
        QTRY_VERIFY(out->done);
        QCOMPARE(seen, waits);
        // Every pause is followed by exactly one more request, on top of the first.
        QCOMPARE(backend.count("POST", "/goal-setting"), int(waits.size()) + 1);
        const int status = out->response ? *out->response->statusCode : out->error->statusCode().value_or(-1);
        QCOMPARE(status, finalStatus);
        // Only the row with nine 429 replies runs out of attempts, so only there must the closing
        // message appear.
        if (limited > 3) {
            QVERIFY(console.contains(QStringLiteral(
                "[RateLimit] giving up on /goal-setting after 4 attempts — letting 429 propagate")));
        }
    }

    void transientRetries_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<bool>("optOut");
        QTest::addColumn<QList<qint64>>("minWaits");
        QTest::addColumn<QList<qint64>>("maxWaits");
        QTest::addColumn<int>("finalStatus");
        // The pauses vary within 20 % of a base: 800 to 1200 around 1000, 2400 to 3600 around
        // 3000, and in the longest row 5600 to 8400 around 7000. The rows therefore give bounds
        // instead of exact values.
        QTest::newRow("GET 503 503 200") << "GET" << QList<int>{503, 503, 200} << "" << false
                                         << QList<qint64>{800, 2400} << QList<qint64>{1200, 3600} << 200;
        QTest::newRow("GET 502 then 504 then 200") << "GET" << QList<int>{502, 504, 200} << "" << false
                                                    << QList<qint64>{800, 2400} << QList<qint64>{1200, 3600} << 200;
        // Three pauses make four attempts. The fifth reply is a 200 that must never be fetched, so
        // the final status stays 503.
        QTest::newRow("gives up after four attempts") << "GET" << QList<int>{503, 503, 503, 503, 200} << "" << false
                                                      << QList<qint64>{800, 2400, 5600} << QList<qint64>{1200, 3600, 8400} << 503;
        QTest::newRow("POST is not retried") << "POST" << QList<int>{503, 200} << "" << false << QList<qint64>{}
                                             << QList<qint64>{} << 503;
        QTest::newRow("404 is not transient") << "GET" << QList<int>{404, 200} << "" << false << QList<qint64>{}
                                              << QList<qint64>{} << 404;
        // A wait of 40 seconds is not shortened as the rate limit does with its own; the client
        // gives up without retrying.
        QTest::newRow("retry-after over the budget") << "GET" << QList<int>{503, 200} << "40" << false
                                                     << QList<qint64>{} << QList<qint64>{} << 503;
        // Equal bounds mean that a wait named by the server is used exactly, with no variation.
        QTest::newRow("retry-after used as is") << "GET" << QList<int>{503, 200} << "12" << false
                                                << QList<qint64>{12000} << QList<qint64>{12000} << 200;
        QTest::newRow("opted out") << "GET" << QList<int>{503, 200} << "" << true << QList<qint64>{} << QList<qint64>{} << 503;
    }
    void transientRetries() {
        QFETCH(QString, method);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, retryAfter);
        QFETCH(bool, optOut);
        QFETCH(QList<qint64>, minWaits);
        QFETCH(QList<qint64>, maxWaits);
        QFETCH(int, finalStatus);
        ManualClock clock;
        // Has to be in place before the call starts, because driveWaits learns the pauses only
        // from the lines it collects.
        RetryLogCapture log;
        FakeBackend backend;
        std::vector<FakeBackend::Reply> replies;
        for (int s : statuses) replies.push_back(FakeBackend::json(s, "{}", headerList(retryAfter)));
        backend.script(method.toStdString(), "/player/76561198000000001", replies);
        ApiClient client(backend.baseUrl());
        HttpRequest request;
        request.method = method;
        request.path = QStringLiteral("/player/76561198000000001");
        if (method == QLatin1String("POST")) request.body = Json::object();
        if (optOut) request.extras.insert(QStringLiteral("no_transient_retry"), true);

        auto out = startCall(client.send(request));
        const auto seen = driveWaits(out, clock, [&] { return log.lines(); }, kTransientWait);
        QTRY_VERIFY(out->done);
        // The sizes are compared first so that the loop below cannot index past the end of the
        // bounds.
        QCOMPARE(seen.size(), minWaits.size());
        for (int i = 0; i < seen.size(); ++i) {
            QVERIFY2(seen[i] >= minWaits[i] && seen[i] <= maxWaits[i], qPrintable(QString::number(seen[i])));
        }
        const int status = out->response ? *out->response->statusCode : out->error->statusCode().value_or(-1);
        QCOMPARE(status, finalStatus);
        // One timed operation per attempt, under the normalised route.
        const QString op = QStringLiteral("http %1 /player/:id").arg(method);
        // The player id in the path must appear as ":id" in the operation name. With two pauses
        // the count has to be 3, which relies on init() having reset the monitor.
        QCOMPARE(PerfMonitor::instance().operationCount(op), int(seen.size()) + 1);
    }

    void immediateRetryWithZeroRetryAfter() {
        ManualClock clock;
        FakeBackend backend;
        // With "0" the second request has to go out at once. The clock is never moved here, so a
        // pause of any length would leave the call open until QTRY_VERIFY gives up.
        backend.script("GET", "/x", {FakeBackend::json(503, "{}", {{"Retry-After", "0"}}), FakeBackend::json(200, "{}")});
        ApiClient client(backend.baseUrl());
        auto out = startCall(client.get(QStringLiteral("/x")));
        QTRY_VERIFY(out->done);   // no clock advance needed
        QVERIFY(out->response);
        QCOMPARE(backend.count("GET", "/x"), 2);
    }

    void connectionRefusedIsRetriedUnlessOptedOut() {
        ManualClock clock;
        RetryLogCapture log;
        // No backend is needed, since every attempt is refused on the closed port.
        ApiClient client(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        auto out = startCall(client.get(QStringLiteral("/x")));
        const auto waits = driveWaits(out, clock, [&] { return log.lines(); }, kTransientWait);
        QCOMPARE(waits.size(), 3);
        QCOMPARE(int(out->error->kind()), int(HttpErrorKind::connectionError));
        // The request inside the final error carries the number of retries made, which must match
        // the three pauses seen.
        QCOMPARE(out->error->request().extraInt(QStringLiteral("transient_retry_count")), std::optional<qint64>(3));
    }

    void safetyNetEndsTheCallAndItsRetries() {
        ManualClock clock;
        ConsoleCapture console;
        FakeBackend backend;
        // The same 429 answers each request, so the call would keep waiting until something else
        // ends it.
        backend.reply("POST", "/session-summary", FakeBackend::json(429, "{}", {{"Retry-After", "60"}}));
        ApiClient client(backend.baseUrl());
        auto out = startCall(client.post(QStringLiteral("/session-summary"), Json::object({{"a", 1}})));
        // Each advance waits for the log line announcing a pause, so the clock never runs ahead of
        // the call.
        QTRY_VERIFY(console.contains(QStringLiteral("(attempt 1/3) — backing off 60000ms")));
        clock.advance(60000);
        QTRY_VERIFY(console.contains(QStringLiteral("(attempt 2/3) — backing off 60000ms")));
        // Together with the first 60000 ms this comes to one millisecond less than kSafetyNetMs
        // since the start. The limit therefore covers the whole call, retries included, and does
        // not begin again with the second attempt.
        clock.advance(ApiClient::kSafetyNetMs - 60000 - 1);
        QVERIFY(!out->done);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        QCOMPARE(int(out->error->kind()), int(HttpErrorKind::receiveTimeout));
        // The kind is the same as for a silent server, so the description is what tells the two
        // timeouts apart.
        QCOMPARE(*out->error->description(), QStringLiteral("Request timed out (safety net)"));
        QCOMPARE(out->error->request().path, QStringLiteral("/session-summary"));
        // The pending rate-limit wait died with the call: nothing more goes out.
        QCOMPARE(clock.activeTimerCount(), 0);
        // Ten more minutes would be enough for the cancelled pause to run out, and the backend
        // must still have seen only two requests.
        clock.advance(10 * 60 * 1000);
        QCOMPARE(backend.count("POST", "/session-summary"), 2);
    }

    void cancelAllEndsCallsInFlight() {
        ManualClock clock;
        FakeBackend backend;
        backend.reply("GET", "/slow", FakeBackend::held());
        ApiClient client(backend.baseUrl());
        auto out = startCall(client.get(QStringLiteral("/slow")));
        // Cancelling before the request has arrived would not test a call in flight.
        QTRY_COMPARE(backend.heldCount(), 1);
        client.cancelAll();
        QTRY_VERIFY(out->done);
        QCOMPARE(int(out->error->kind()), int(HttpErrorKind::cancel));
        // The timeout timers must go along with the call; one left behind would still be counted
        // here.
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void redirectsKeepTheKeyOnItsOrigin_data() {
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("to another host") << true;
        QTest::newRow("to the same origin") << false;
    }
    void redirectsKeepTheKeyOnItsOrigin() {
        QFETCH(bool, crossOrigin);
        FakeBackend backend;
        FakeBackend elsewhere;
        FakeBackendHosts hosts(backend);
        // The first form is a full address on the second backend, the second a bare path that
        // resolves against the host already in use.
        const std::string target = crossOrigin ? (elsewhere.baseUrl() + QStringLiteral("/landing")).toStdString()
                                               : std::string("/stats-api-dev/landing");
        backend.reply("GET", "/stats-api-dev/moved", FakeBackend::json(302, "{}", {{"Location", target}}));
        backend.reply("GET", "/stats-api-dev/landing", FakeBackend::json(200, R"({"landed":true})"));
        elsewhere.reply("GET", "/landing", FakeBackend::json(200, R"({"landed":true})"));
        auto client = ApiClient::statsApi(QStringLiteral("secret-key"));
        RequestOptions options;
        // There is no ManualClock in this test, so the option keeps a failed call from pausing
        // before it reports its error.
        options.extras.insert(QStringLiteral("no_transient_retry"), true);
        auto out = startCall(client->get(QStringLiteral("/moved"), {}, options));
        QTRY_VERIFY(out->done);
        // Should a request get there after all, it must carry neither the key nor the identity.
        // The branch below is stricter and expects no request at all.
        for (const auto& r : elsewhere.requests()) {
            QVERIFY(!r.hasHeader("x-api-key"));
            QVERIFY(!r.hasHeader("x-vexarin-client"));
        }
        if (crossOrigin) {
            // A redirect to another origin is not followed: the call ends in an error and the
            // second backend is never contacted.
            QVERIFY(out->error);
            QCOMPARE(elsewhere.requests().size(), size_t(0));
        } else {
            QVERIFY2(out->response, out->error ? qPrintable(out->error->toString()) : "");
            // The last request recorded is the one for the landing page, and within the same
            // origin the key has to go with it.
            QCOMPARE(backend.requests().back().header("x-api-key"), std::string("secret-key"));
        }
    }
};

VEXARIN_TEST(ApiClientTest)
#include "tst_api_client.moc"
