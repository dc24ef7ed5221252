/*
 * Runs a real WebhookServer on a loopback port and talks to it over TCP, checking which requests
 * are served, which are refused and with what status, and what becomes of the connection. A
 * Fixture ties the server to a ManualClock, so its deadlines pass when a test advances that clock,
 * while the bytes move on the event loop in real time. Tests therefore wait for the server to
 * reach a state before they advance the clock. Match starts reach the handler after their reply,
 * and close repeats are folded into the latest, which is why matchStarts is polled.
 */
#include "test_registry.h"
#include "webhook_test_util.h"

#include "core/services/webhook/webhook_server.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QByteArray kTokenWebhookServer = "tok-0123456789abcdefghijklmnopqrstuvwxyzABCDEF";

// Cuts the body into chunks of at most 4096 bytes, each led by its length in hex, and ends with
// the empty chunk. A total of 65537 gives sixteen chunks marked 1000 and one marked 1; a total of
// 0 gives the end marker alone.
QByteArray chunkedBody(qsizetype total) {
    QByteArray out;
    const QByteArray piece(4096, 'a');
    qsizetype left = total;
    while (left > 0) {
        const qsizetype n = qMin<qsizetype>(left, piece.size());
        out += QByteArray::number(n, 16) + "\r\n" + piece.left(n) + "\r\n";
        left -= n;
    }
    return out + "0\r\n\r\n";
}

// A JSON object of exactly `size` bytes.
QByteArray paddedJson(qsizetype size) {
    // The frame takes 8 + 2 bytes, so 65536 leaves room for 65526 x characters; a size below 10
    // would ask for a negative count.
    const QByteArray head = "{\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}
} // namespace

class WebhookServerTest : public QObject {
    Q_OBJECT

    struct Fixture {
        ManualClock clock;
        TestWebhookAuth auth;
        QStringList backendLines;
        QStringList matchStarts;
        // Declared last, so it is destroyed first, while auth and the lists its callbacks write to
        // still exist.
        WebhookServer server{&auth};
        Fixture() {
            auth.token = QString::fromLatin1(kTokenWebhookServer);
            server.backendLog = [this](const QString& line) { backendLines << line; };
            server.onMatchStarted = [this](const QString& id) { matchStarts << id; };
            // The range holds one port, so if that one is taken bind() throws instead of moving to
            // another.
            const quint16 base = freePortBlock(1);
            server.setPortRange(base, 1);
            server.bind();
        }
    };

private Q_SLOTS:
    // Each row is one request on a fresh server, with %PORT% filled in once the port is known. An
    // empty body column means that the reply's body is not compared. Rows that spoil one thing in
    // an otherwise good request show which guard stopped it.
    void guardOutcomes_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        const QByteArray json = "application/json";
        QTest::newRow("health on any path") << QByteArray("GET /anything?x=1 HTTP/1.1\r\nHost: localhost:%PORT%\r\n\r\n")
                                            << 200
                                            << QByteArray("{\"status\":\"ok\",\"message\":\"Vexarin webhook server is running\",\"port\":%PORT%}");
        QTest::newRow("bracketed v6 loopback host") << QByteArray("GET / HTTP/1.1\r\nHost: [::1]:%PORT%\r\n\r\n") << 200
                                                    << QByteArray();
        // Carries the right token, so the Host alone is the reason for the 403.
        QTest::newRow("wrong host") << postRequest("/match_end", "{}", kTokenWebhookServer).replace("Host: 127.0.0.1", "Host: evil.example:80")
                                    << 403 << QByteArray("Untrusted Host");
        // Unbracketed, the colons of an IPv6 address cannot be told from the one before a port.
        QTest::newRow("v6 loopback without brackets") << QByteArray("GET / HTTP/1.1\r\nHost: ::1\r\n\r\n") << 403
                                                      << QByteArray("Untrusted Host");
        // The host has to match as a whole: a test for the start of the name would let this one
        // pass.
        QTest::newRow("loopback-looking prefix") << QByteArray("GET / HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n")
                                                 << 403 << QByteArray("Untrusted Host");
        // Being there is enough for a refusal; the value null names no site and is refused too.
        QTest::newRow("any origin") << postRequest("/match_end", "{}", kTokenWebhookServer, "Origin: null\r\n") << 403
                                    << QByteArray("Untrusted Origin");
        // Has no token and no content type either, so the 405 shows that the method is looked at
        // before them.
        QTest::newRow("wrong method") << QByteArray("PUT /match_end HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n")
                                      << 405 << QByteArray("Method not allowed. Use POST for webhooks, GET for health check.");
        QTest::newRow("wrong type with valid token")
            << postRequest("/match_end", "{}", kTokenWebhookServer).replace("application/json", "text/plain") << 415
            << QByteArray("Content-Type must be application/json");
        // The type is compared without regard to case and only up to the semicolon.
        QTest::newRow("charset parameter passes")
            << postRequest("/match_started", "{\"match_id\":1}", kTokenWebhookServer).replace("application/json", "Application/JSON; charset=utf-8")
            << 200 << QByteArray("{\"status\":\"ok\"}");
        QTest::newRow("type that only starts like json")
            << postRequest("/match_end", "{}", kTokenWebhookServer).replace("application/json", "application/jsonp") << 415
            << QByteArray("Content-Type must be application/json");
        QTest::newRow("spaced type before its parameter")
            << postRequest("/match_started", "{\"match_id\":1}", kTokenWebhookServer).replace("application/json", " application/json ;charset=utf-8")
            << 200 << QByteArray("{\"status\":\"ok\"}");
        QTest::newRow("field names in any case")
            << postRequest("/match_started", "{\"match_id\":1}", kTokenWebhookServer).replace("X-Vexarin-Webhook-Token", "x-VEXARIN-webhook-TOKEN")
            << 200 << QByteArray("{\"status\":\"ok\"}");
        QTest::newRow("missing token") << postRequest("/match_end", "{}", QByteArray()) << 401
                                       << QByteArray("Missing webhook token");
        // As long as the right token and equal to it but for the last character, so a comparison
        // that stops early would be caught.
        QTest::newRow("wrong token") << postRequest("/match_end", "{}", kTokenWebhookServer.left(kTokenWebhookServer.size() - 1) + "X") << 401
                                     << QByteArray("Invalid webhook token");
        QTest::newRow("token prefix") << postRequest("/match_end", "{}", kTokenWebhookServer.left(10)) << 401
                                      << QByteArray("Invalid webhook token");
        // An empty QByteArray differs from the null one of the missing token row: the header is
        // there with no value, and the answer is Invalid instead of Missing.
        QTest::newRow("empty token") << postRequest("/match_end", "{}", QByteArray("")) << 401
                                     << QByteArray("Invalid webhook token");
        // One byte over 65536. The answer comes from the declared length, since no body byte is
        // ever sent.
        QTest::newRow("declared oversize, no body sent")
            << QByteArray("POST /match_end HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "X-Vexarin-Webhook-Token: " + kTokenWebhookServer + "\r\nContent-Length: 65537\r\n\r\n")
            << 413 << QByteArray("Request body too large");
        // No length is declared here, so the limit has to be counted while the chunks arrive; the
        // last chunk brings the one byte too many.
        QTest::newRow("streamed oversize")
            << QByteArray("POST /match_end HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "X-Vexarin-Webhook-Token: " + kTokenWebhookServer + "\r\nTransfer-Encoding: chunked\r\n\r\n") + chunkedBody(65537)
            << 413 << QByteArray("Request body too large");
        // The reply about match_id proves that all 65536 bytes were read and decoded: the object
        // is whole but has only its pad member.
        QTest::newRow("exactly the bound is read") << postRequest("/match_started", paddedJson(65536), kTokenWebhookServer) << 200
                                                   << QByteArray("{\"status\":\"ignored\",\"reason\":\"missing match_id\"}");
        QTest::newRow("empty body") << postRequest("/match_end", "", kTokenWebhookServer) << 400 << QByteArray("Empty request body");
        // The empty body is noticed before the path, or this would be a 404.
        QTest::newRow("empty body on unknown path") << postRequest("/nope", "", kTokenWebhookServer) << 400
                                                    << QByteArray("Empty request body");
        QTest::newRow("malformed json") << postRequest("/match_end", "{\"match_id\":", kTokenWebhookServer) << 400
                                        << QByteArray("Body is not valid JSON");
        QTest::newRow("malformed utf-8") << postRequest("/match_end", "{\"match_id\":\"\xff\xfe\"}", kTokenWebhookServer) << 400
                                         << QByteArray("Body is not valid JSON");
        // The bytes ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 may not
        // encode.
        QTest::newRow("utf-8 of a surrogate") << postRequest("/match_started", "{\"match_id\":\"\xed\xa0\x80\"}", kTokenWebhookServer) << 400
                                              << QByteArray("Body is not valid JSON");
        // C0 AF writes the slash in two bytes where UTF-8 demands the shortest form, one.
        QTest::newRow("overlong utf-8") << postRequest("/match_started", "{\"match_id\":\"\xc0\xaf\"}", kTokenWebhookServer) << 400
                                        << QByteArray("Body is not valid JSON");
        // The text ends with its value: a NUL after it is no end of the text, as garbage after it is not.
        QTest::newRow("match start, NUL then garbage")
            << postRequest("/match_started", QByteArray("{\"match_id\":\"8100000992\"}\0garbage{{{", 36), kTokenWebhookServer) << 400
            << QByteArray("Body is not valid JSON");
        // The length is given because the constructor would otherwise stop at the NUL, and the row
        // would send a good {}.
        QTest::newRow("match end, NUL") << postRequest("/match_end", QByteArray("{}\0", 3), kTokenWebhookServer) << 400
                                        << QByteArray("Body is not valid JSON");
        // Paths are compared exactly, so a slash at the end makes it another path.
        QTest::newRow("unknown path") << postRequest("/match_end/", "{}", kTokenWebhookServer) << 404
                                      << QByteArray("Not found. Valid paths: /match_started, /match_end, /session_end");
        QTest::newRow("match start, query ignored") << postRequest("/match_started?src=coach", "{\"match_id\": 12345}", kTokenWebhookServer)
                                                    << 200 << QByteArray("{\"status\":\"ok\"}");
        QTest::newRow("match start, string id") << postRequest("/match_started", "{\"match_id\": \" 8100000011 \"}", kTokenWebhookServer)
                                                << 200 << QByteArray("{\"status\":\"ok\"}");
        // A second member sends this body through the full decode instead of the short match start
        // reading.
        QTest::newRow("match start, id with other members")
            << postRequest("/match_started", "{\"match_id\": 8100000012, \"hero\": \"x\"}", kTokenWebhookServer) << 200
            << QByteArray("{\"status\":\"ok\"}");
        QTest::newRow("blank match id") << postRequest("/match_started", "{\"match_id\": \"  \"}", kTokenWebhookServer) << 200
                                        << QByteArray("{\"status\":\"ignored\",\"reason\":\"missing match_id\"}");
        // The Fixture sets no onMatchEnded, so there is nobody to hand the event to; a list as
        // body gets that far as well, being valid JSON.
        QTest::newRow("match end without consumer") << postRequest("/match_end", "[1,2]", kTokenWebhookServer) << 200
                                                    << QByteArray("{\"status\":\"ignored\",\"disposition\":\"noHandler\"}");
        QTest::newRow("oversize head")
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(20000, 'p') + "\r\n\r\n") << 431
            << QByteArray("Request header too large");
        QTest::newRow("not http") << QByteArray("\x16\x03\x01\x02\x00garbage\r\n\r\n") << 400 << QByteArray("Bad request");
    }

    void guardOutcomes() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Fixture f;
        const QByteArray port = QByteArray::number(f.server.port());
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(request.replace("%PORT%", port));
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        if (!body.isEmpty()) QCOMPARE(reply->body, body.replace("%PORT%", port));
        // Replies are JSON or plain text, and the first byte tells which, so the content type must
        // agree with it.
        const bool isJson = reply->body.startsWith('{');
        QCOMPARE(reply->contentType.startsWith("application/json"), isJson);
        QVERIFY(!reply->body.contains(kTokenWebhookServer));
        // Whichever way the body is read, the handler is given the same id.
        const QHash<QByteArray, QString> delivered{{"match start, query ignored", QStringLiteral("12345")},
                                                   {"match start, string id", QStringLiteral("8100000011")},
                                                   {"match start, id with other members", QStringLiteral("8100000012")}};
        if (delivered.contains(QTest::currentDataTag()))
            QTRY_COMPARE(f.matchStarts, QStringList{delivered.value(QTest::currentDataTag())});
    }

    void ambiguousFramingIsRefusedAndClosed_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Ends without its blank line, so that each row can add the framing fields under test.
        const QByteArray head = "POST /match_started HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "X-Vexarin-Webhook-Token: " + kTokenWebhookServer + "\r\n";
        const QByteArray body = "{\"match_id\": 1}";
        // A whole good request, hidden where a lenient reader would take it for a second request.
        const QByteArray smuggled = postRequest("/match_started", "{\"match_id\": 666}", kTokenWebhookServer);
        // The second Host equals the first; repeating it is enough for a refusal. The body is 15
        // bytes long, as declared, so nothing else is wrong.
        QTest::newRow("duplicate Host") << head + "Host: 127.0.0.1\r\nContent-Length: 15\r\n\r\n" + body << 400;
        QTest::newRow("duplicate Content-Length")
            << head + "Content-Length: 15\r\nContent-Length: 15\r\n\r\n" + body << 400;
        // A number parser would read +15 as 15; the field allows digits only.
        QTest::newRow("Content-Length not decimal") << head + "Content-Length: +15\r\n\r\n" + body << 400;
        // Two framings disagree here: by length the body is 4 bytes, by chunks 15, and readers
        // that pick differently find the next request in different places.
        QTest::newRow("Content-Length and Transfer-Encoding")
            << head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody(15) << 400;
        QTest::newRow("duplicate Transfer-Encoding")
            << head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody(15) << 400;
        QTest::newRow("space before colon in Content-Length")
            << head + "Content-Length : " + QByteArray::number(body.size()) + "\r\n\r\n" + body << 400;
        // A reader that honours this field skips ten spaces and finds a second request; one that
        // ignores it sees no length at all. The refusal avoids having to choose.
        QTest::newRow("space before colon, request appended")
            << head + "Content-Length : 10\r\n\r\n" + QByteArray(10, ' ') + smuggled << 400;
        // The 5 bytes of the length are exactly the empty chunk, 0 and two line ends, so by either
        // framing the appended request would come next.
        QTest::newRow("space before colon in Transfer-Encoding, request appended")
            << head + "Content-Length: 5\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + smuggled << 400;
        // With 400 the head itself is refused; were the field skipped as unknown, the Origin would
        // go unnoticed.
        QTest::newRow("space before colon in Origin")
            << head + "Origin : http://evil.example\r\nContent-Length: 15\r\n\r\n" + body << 400;
        // The Host field is loopback, yet the host in the target counts as well.
        QTest::newRow("absolute-form target to another host")
            << QByteArray(head).replace("POST /match_started", "POST http://evil.example/match_started") +
                   "Content-Length: 15\r\n\r\n" + body
            << 403;
    }

    void ambiguousFramingIsRefusedAndClosed() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        // A good request follows on the same connection; it must never be answered.
        client.send(request + postRequest("/match_started", "{\"match_id\": 2}", kTokenWebhookServer));
        // Refusal and close belong together: after unclear framing the server cannot know where
        // the next request starts, so what follows must not be read as one.
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        QCOMPARE(reply->connection, QByteArray("close"));
        QVERIFY(client.waitClosed());
        QVERIFY(!client.reply(0));
        QVERIFY(f.matchStarts.isEmpty());
    }

    // An absolute target is accepted if its host is loopback, and its path alone then picks the
    // route.
    void loopbackAbsoluteFormIsServed() {
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(postRequest("/match_started", "{\"match_id\": 9}", kTokenWebhookServer)
                        .replace("POST /match_started", "POST http://127.0.0.1:" + QByteArray::number(f.server.port()) +
                                                            "/match_started"));
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QTRY_COMPARE(f.matchStarts, QStringList{QStringLiteral("9")});
    }

    void chunkedPostIsServedThenClosed() {
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        const QByteArray body = "{\"match_id\": 31}";
        // The body is 16 bytes, so its chunk is marked 10 in hex. A further request follows in the
        // same write, to show that a chunked post ends the connection and the follower is not
        // answered.
        client.send("POST /match_started HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "X-Vexarin-Webhook-Token: " + kTokenWebhookServer + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                    QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n" +
                    postRequest("/match_started", "{\"match_id\": 32}", kTokenWebhookServer));
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(reply->connection, QByteArray("close"));
        QVERIFY(client.waitClosed());
        QVERIFY(!client.reply(0));
        QTRY_COMPARE(f.matchStarts, QStringList{QStringLiteral("31")});
    }

    // On the real clock: the body bound is network time, and a coarse timer could fire before it.
    void bodyFinishedJustInsideTheBoundIsServed() {
        // A Fixture would bring its ManualClock, so the server is set up by hand.
        TestWebhookAuth auth;
        auth.token = QString::fromLatin1(kTokenWebhookServer);
        QStringList starts;
        WebhookServer server(&auth);
        server.backendLog = [](const QString&) {};
        server.onMatchStarted = [&](const QString& id) { starts << id; };
        server.setPortRange(freePortBlock(1), 1);
        server.bind();
        RawClient client(server.port());
        QVERIFY(client.waitConnected());
        // Without this the system may gather the single bytes into later packets, and they would
        // not arrive on schedule.
        client.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QByteArray request = postRequest("/match_started", "{\"match_id\": 49}", kTokenWebhookServer);
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
        // One body byte goes with the head, so that the server is reading the body when the count
        // below is checked.
        client.send(request.left(headEnd + 1));
        QVERIFY(QTest::qWaitFor([&] { return server.bodyReadsInProgress() == 1; }, 5000));
        // Started once the server is seen reading, so it runs slightly behind the server's own
        // bound; the 4.9 s leave room for that.
        QElapsedTimer sinceHead;
        sinceHead.start();
        // The rest trickles in, one byte at a time, the last at 4.9 s.
        const QByteArray rest = request.mid(headEnd + 1);
        for (qsizetype i = 0; i < rest.size(); ++i) {
            // Due times are counted from the start, not from the last byte, so late waits do not
            // add up: with 15 bytes left, the first is due at 326 ms and the last at 4900 ms.
            const qint64 due = 4900 * (i + 1) / rest.size();
            QTest::qWait(int(qMax<qint64>(0, due - sinceHead.elapsed())));
            client.send(rest.mid(i, 1));
        }
        // Guards the premise: on a machine too slow to send in time, the test fails here and not
        // with a puzzling 408.
        QVERIFY(sinceHead.elapsed() < WebhookRequestGuard::bodyReadTimeoutMs);
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QTRY_COMPARE(starts, QStringList{QStringLiteral("49")});
    }

    void refusalsAreLoggedWithoutTheToken_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("line");
        // A private network address is still not loopback, and loopback is what the guard wants.
        QTest::newRow("host") << postRequest("/match_end", "{}", kTokenWebhookServer).replace("127.0.0.1", "10.0.0.1")
                              << QStringLiteral("[Webhook] rejected: non-loopback Host");
        QTest::newRow("origin") << postRequest("/match_end", "{}", kTokenWebhookServer, "Origin: http://example.com\r\n")
                                << QStringLiteral("[Webhook] rejected: Origin header present (browser)");
        QTest::newRow("missing") << postRequest("/match_end", "{}", QByteArray())
                                 << QStringLiteral("[Webhook] rejected: missing webhook token");
        QTest::newRow("invalid") << postRequest("/match_end", "{}", "nope")
                                 << QStringLiteral("[Webhook] rejected: invalid webhook token");
    }

    void refusalsAreLoggedWithoutTheToken() {
        QFETCH(QByteArray, request);
        QFETCH(QString, line);
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(request);
        QVERIFY(client.reply());
        // The whole list is compared, so a refusal logs one line and nothing beside it that could
        // carry the token.
        QCOMPARE(f.backendLines, QStringList{line});
    }

    void stalledClientsTimeOut_data() {
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<qint64>("advanceMs");
        QTest::addColumn<QByteArray>("body");
        // Four bytes short of its Content-Length, so the head is complete and the body is not.
        QTest::newRow("slow body") << postRequest("/match_end", "{\"match_id\": 42}", kTokenWebhookServer).chopped(4) << qint64(5000)
                                   << QByteArray("Request body timeout");
        // Cut inside a field name, so the head never ends and its longer bound of 10 s applies.
        QTest::newRow("slow head") << QByteArray("POST /match_end HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-") << qint64(10000)
                                   << QByteArray("Request header timeout");
    }

    void stalledClientsTimeOut() {
        QFETCH(QByteArray, partial);
        QFETCH(qint64, advanceMs);
        QFETCH(QByteArray, body);
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(partial);
        const bool slowBody = body.contains("body");
        // The server has to be in the phase under test before the clock moves; a deadline set only
        // afterwards would start from the later time.
        if (slowBody)
            QVERIFY(QTest::qWaitFor([&] { return f.server.bodyReadsInProgress() == 1; }, 5000));
        else
            QVERIFY(QTest::qWaitFor([&] { return f.server.connectionCount() == 1; }, 5000));
        // Nothing is answered before the bound.
        f.clock.advance(advanceMs - 1);
        // Waits 50 ms of real time, since a reply would travel through the event loop even while
        // the manual clock stands still.
        QVERIFY(!client.reply(50));
        f.clock.advance(1);
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 408);
        QCOMPARE(reply->body, body);
        // Only a body that stalls is logged by its path; for a stalled head no such line is
        // written.
        QCOMPARE(f.backendLines.contains(QStringLiteral("[Webhook] match_end: body not received in time")), slowBody);
        QVERIFY(client.waitClosed());
    }

    void goodRequestIsServedWhileSlowClientsAreHeld() {
        Fixture f;
        std::vector<std::unique_ptr<RawClient>> slow;
        // Odd clients stall in the head, even ones three bytes before the end of the body, 24 of
        // each, which the wait below counts.
        for (int i = 0; i < 48; ++i) {
            slow.push_back(std::make_unique<RawClient>(f.server.port()));
            QVERIFY(slow.back()->waitConnected());
            // Half stall in the head, half in the body.
            slow.back()->send(i % 2 ? QByteArray("POST /match_end HTTP/1.1\r\nHost: 127.")
                                    : postRequest("/match_end", "{\"match_id\": 1}", kTokenWebhookServer).chopped(3));
        }
        QVERIFY(QTest::qWaitFor([&] { return f.server.connectionCount() == 48 && f.server.bodyReadsInProgress() == 24; }, 5000));

        RawClient good(f.server.port());
        QVERIFY(good.waitConnected());
        good.send(postRequest("/match_started", "{\"match_id\": \"777\"}", kTokenWebhookServer));
        const auto reply = good.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QTRY_COMPARE(f.matchStarts, QStringList{QStringLiteral("777")});
        // The served connection stays open beside the 48 stalled ones.
        QCOMPARE(f.server.connectionCount(), 49);

        // The stalled ones are released by their own deadlines.
        f.clock.advance(WebhookServer::headerTimeoutMs);
        // The time just passed is over both bounds, 5 s for a body and 10 s for a head, so both
        // kinds get their 408.
        for (auto& c : slow) {
            const auto r = c->reply();
            QVERIFY(r);
            QCOMPARE(r->status, 408);
        }
        // At most one may remain: the good connection, idle since its reply.
        QVERIFY(QTest::qWaitFor([&] { return f.server.connectionCount() <= 1; }, 5000));
    }

    void connectionsBeyondTheCapAreRefused() {
        Fixture f;
        std::vector<std::unique_ptr<RawClient>> held;
        // These clients connect and send nothing, so none of them is an idle kept-alive connection
        // that could be closed to make room.
        for (int i = 0; i < WebhookServer::maxConnections; ++i) {
            held.push_back(std::make_unique<RawClient>(f.server.port()));
            QVERIFY(held.back()->waitConnected());
        }
        QVERIFY(QTest::qWaitFor([&] { return f.server.connectionCount() == WebhookServer::maxConnections; }, 5000));
        RawClient extra(f.server.port());
        QVERIFY(extra.waitConnected());
        const auto reply = extra.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 503);
        QVERIFY(extra.waitClosed());
        // One slot freed: served again.
        held.front()->socket().abort();
        // The abort reaches the server through the event loop; connecting before the slot is
        // counted free could meet another 503.
        QVERIFY(QTest::qWaitFor([&] { return f.server.connectionCount() == WebhookServer::maxConnections - 1; }, 5000));
        RawClient next(f.server.port());
        QVERIFY(next.waitConnected());
        next.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        const auto ok = next.reply();
        QVERIFY(ok);
        QCOMPARE(ok->status, 200);
    }

    // Every slot held by an idle kept-alive connection: the one idle longest is closed, and a
    // fresh post is served at once. A connection in the middle of a request is never the one.
    void idleKeptAliveConnectionsMakeRoomForAFreshPost() {
        Fixture f;
        std::vector<std::unique_ptr<RawClient>> idle;
        // Each client gets one request served and then idles, which is what sets it apart from the
        // silent connections of the cap test.
        for (int i = 0; i < WebhookServer::maxConnections; ++i) {
            idle.push_back(std::make_unique<RawClient>(f.server.port()));
            QVERIFY(idle.back()->waitConnected());
            idle.back()->send(postRequest("/match_started", "{\"match_id\": " + QByteArray::number(i + 1) + "}", kTokenWebhookServer));
            const auto served = idle.back()->reply();
            QVERIFY(served);
            QCOMPARE(served->connection, QByteArray("keep-alive"));
            f.clock.advance(1);  // each idle a little less long than the one before
        }
        // All slots are taken, so the next connection can only be served if one is closed.
        QCOMPARE(f.server.connectionCount(), WebhookServer::maxConnections);
        RawClient post(f.server.port());
        QVERIFY(post.waitConnected());
        post.send(postRequest("/match_started", "{\"match_id\": \"4242\"}", kTokenWebhookServer));
        const auto reply = post.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        // Starts this close together reach the handler folded into one, the latest.
        f.clock.advance(WebhookServer::matchStartCoalesceMs);
        // Only the last entry is checked, because how many of the earlier starts were folded
        // together depends on the clock steps in between.
        QTRY_COMPARE(f.matchStarts.last(), QStringLiteral("4242"));
        // The longest idle went; the others are still open and usable.
        QVERIFY(idle.front()->waitClosed());
        // The second longest idle must have survived, so one connection was closed and not a whole
        // batch.
        QCOMPARE(idle.at(1)->socket().state(), QAbstractSocket::ConnectedState);
        idle.back()->send(postRequest("/match_started", "{\"match_id\": 9}", kTokenWebhookServer));
        const auto again = idle.back()->reply();
        QVERIFY(again);
        QCOMPARE(again->status, 200);
        QVERIFY(f.server.connectionCount() <= WebhookServer::maxConnections);
    }

    void keepAliveAndPipelining() {
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(postRequest("/match_started", "{\"match_id\": 1}", kTokenWebhookServer));
        auto first = client.reply();
        QVERIFY(first);
        QCOMPARE(first->connection, QByteArray("keep-alive"));
        QTRY_COMPARE(f.matchStarts, QStringList{"1"});
        // Two requests in one write are answered in order on the same connection.
        client.send(postRequest("/match_started", "{\"match_id\": 2}", kTokenWebhookServer) +
                    postRequest("/match_started", "{\"match_id\": 3}", kTokenWebhookServer));
        // Two replies, though both starts are later handed over as one: folding concerns the
        // handler, not the answers.
        QVERIFY(client.reply());
        QVERIFY(client.reply());
        // The two that followed the first within its window reach the handler as the latest.
        f.clock.advance(WebhookServer::matchStartCoalesceMs);
        QTRY_COMPARE(f.matchStarts, (QStringList{"1", "3"}));
        // Each reply starts the head deadline again: a request 6 s after the last keeps the
        // connection open past the first deadline.
        f.clock.advance(6000);
        client.send(postRequest("/match_started", "{\"match_id\": 4}", kTokenWebhookServer));
        QVERIFY(client.reply());
        // One ms short of the bound, counted from the reply to 4; the replies to 2 and 3 lie more
        // than 15 s back by then.
        f.clock.advance(WebhookServer::headerTimeoutMs - 1);
        QVERIFY(!client.waitClosed(100));
        // An idle kept-alive connection is closed after the head deadline, without a reply.
        f.clock.advance(1);
        QVERIFY(client.waitClosed());
    }

    // A client that asks to be told before it sends its body gets its answer from the head alone:
    // 100 (Continue) for a head that would be read, the final status for one that would not. The
    // client here sends nothing more until it has that answer, as such a client does.
    void expectContinueIsAnsweredFromTheHead_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("first");
        // Cutting off body.size() bytes in the rows leaves a head that still declares these 16
        // bytes.
        const QByteArray body = "{\"match_id\": 77}";
        const QByteArray expect = "Expect: 100-continue\r\n";
        QTest::newRow("accepted") << postRequest("/match_started", body, kTokenWebhookServer, expect).chopped(body.size()) << 100;
        QTest::newRow("accepted, any case") << postRequest("/match_started", body, kTokenWebhookServer, "expect: 100-Continue\r\n").chopped(body.size())
                                            << 100;
        QTest::newRow("wrong token") << postRequest("/match_started", body, "not-the-token", expect).chopped(body.size()) << 401;
        QTest::newRow("no token") << postRequest("/match_started", body, QByteArray(), expect).chopped(body.size()) << 401;
        // Built without a body, so the length field reads 0 and is rewritten; there is nothing to
        // cut off.
        QTest::newRow("declared body too large")
            << postRequest("/match_started", QByteArray(), kTokenWebhookServer, expect).replace("Content-Length: 0", "Content-Length: 65537") << 413;
        QTest::newRow("wrong host") << postRequest("/match_started", body, kTokenWebhookServer, expect).chopped(body.size()).replace("Host: 127.0.0.1", "Host: evil.example")
                                    << 403;
    }
    void expectContinueIsAnsweredFromTheHead() {
        QFETCH(QByteArray, head);
        QFETCH(int, first);
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(head);
        const auto answer = client.reply();
        // Without this answer both sides would wait: the client for leave to send, the server for
        // the body.
        QVERIFY2(answer, "the head was never answered");
        QCOMPARE(answer->status, first);
        // After a refusal the connection closes, so body bytes that still come cannot be taken for
        // a new request.
        if (first != 100) {
            QVERIFY(client.waitClosed());
            QVERIFY(f.matchStarts.isEmpty());
            return;
        }
        QVERIFY(answer->body.isEmpty());
        // As many bytes as the head declared; a shorter text would leave the server waiting.
        client.send("{\"match_id\": 77}");
        const auto final = client.reply();
        QVERIFY(final);
        QCOMPARE(final->status, 200);
        QCOMPARE(final->body, QByteArray("{\"status\":\"ok\"}"));
        QTRY_COMPARE(f.matchStarts, QStringList{"77"});
    }

    // curl, told to wait far longer for the interim answer than this test waits for it, posts a
    // match start: it finishes only if the server asked for the body.
    void curlWithExpectContinueIsServed() {
        const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (curl.isEmpty()) QSKIP("curl is not installed");
        Fixture f;
        QProcess client;
        client.setProcessChannelMode(QProcess::SeparateChannels);
        // The options keep proxies out, let curl wait 600 s for the 100, and print the status on a
        // line of its own after the body, so the output is the reply and then 200.
        client.start(curl, {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("--expect100-timeout"),
                            QStringLiteral("600"), QStringLiteral("-H"), QStringLiteral("Expect: 100-continue"), QStringLiteral("-H"),
                            QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
                            QStringLiteral("X-Vexarin-Webhook-Token: ") + QString::fromLatin1(kTokenWebhookServer), QStringLiteral("--data-binary"),
                            QStringLiteral("{\"match_id\": 79}"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                            QStringLiteral("http://127.0.0.1:%1/match_started").arg(f.server.port())});
        QVERIFY(client.waitForStarted());
        // A failed check returns early from the function, and this then stops a curl that is still
        // waiting.
        const auto guard = qScopeGuard([&client] {
            client.kill();
            client.waitForFinished(5000);
        });
        // 30 s is far below curl's 600 s, so curl cannot have given up waiting and sent the body
        // unasked.
        QTRY_VERIFY2_WITH_TIMEOUT(client.state() == QProcess::NotRunning, "curl still waits for an answer to its head", 30000);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(client.readAllStandardOutput()), QStringLiteral("{\"status\":\"ok\"}\n200"));
        QTRY_COMPARE(f.matchStarts, QStringList{"79"});
    }

    // Sent with its body at once, or by an HTTP/1.0 client (which cannot take an interim answer),
    // a request with the expectation gets its final reply and nothing before it.
    void expectContinueWithTheBodyAtHand_data() {
        QTest::addColumn<QByteArray>("request");
        const QByteArray request = postRequest("/match_started", "{\"match_id\": 78}", kTokenWebhookServer, "Expect: 100-continue\r\n");
        QTest::newRow("HTTP/1.0") << QByteArray(request).replace("HTTP/1.1", "HTTP/1.0");
        // A length of 0 leaves no body to ask for, so the final status comes straight away.
        QTest::newRow("no body") << postRequest("/match_started", QByteArray(), kTokenWebhookServer, "Expect: 100-continue\r\n");
    }
    void expectContinueWithTheBodyAtHand() {
        QFETCH(QByteArray, request);
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(request);
        const auto reply = client.reply();
        QVERIFY(reply);
        // Only the interim status is ruled out, as the rows end differently: one is served, the
        // other has an empty body.
        QVERIFY2(reply->status != 100, "an interim answer the client did not ask for");
    }

    // A client that pipelines far more than its small receive window holds and reads nothing
    // until all is sent: the replies the socket cannot take at once wait and follow, whole and in
    // order, and the connection stays usable.
    void repliesTheSocketCannotTakeAtOnceFollowInOrder() {
        Fixture f;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        const int small = 4096;
        // Set before connect, since the receive window is negotiated when the connection is made.
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(f.server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

        const QByteArray start = postRequest("/match_started", "{\"match_id\": 77}", kTokenWebhookServer);
        const QByteArray unknown = postRequest("/nope", "{\"a\": 1}", kTokenWebhookServer);
        // Known and unknown paths alternate, so the statuses themselves show whether any of the
        // 48000 replies was lost or swapped.
        constexpr int pairs = 24000;
        QByteArray requests;
        for (int i = 0; i < pairs; ++i) requests += start + unknown;
        // Each wait turns the server's loop many times between its pauses, so megabytes move quickly.
        qsizetype sent = 0;
        // Client and server share this thread. A blocking send would stop the server's loop and
        // never finish once the buffers are full, so each try takes what fits and then lets the
        // loop turn.
        QVERIFY(QTest::qWaitFor([&] {
            for (int turn = 0; turn < 1000 && sent < requests.size(); ++turn) {
                const ssize_t n = ::send(fd, requests.constData() + sent, size_t(requests.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) sent += n;
                QCoreApplication::processEvents();
            }
            return sent == requests.size();
        }, 20000));
        // Some 6.6 MB of replies, more than the window and the largest send buffer the kernel grows take.
        QByteArray received;
        const auto readSome = [&] {
            char chunk[16384];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) received.append(chunk, n);
            return n;
        };
        QList<int> statuses;
        // Takes whole replies off the front of received and leaves a partial one for the next
        // call. It needs the blank line, then the length field inside the head, then as many body
        // bytes as that field says.
        const auto takeReplies = [&] {
            for (;;) {
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0) return;
                const qsizetype cl = received.indexOf("Content-Length: ");
                if (cl < 0 || cl > end) return;
                // 16 is the length of the field name with its colon and space.
                const qsizetype length = received.mid(cl + 16, received.indexOf("\r\n", cl) - cl - 16).toLongLong();
                if (received.size() < end + 4 + length) return;
                // The status follows the 9 characters of HTTP/1.1 and a space.
                statuses << received.mid(9, 3).toInt();
                received.remove(0, end + 4 + length);
            }
        };
        QVERIFY(QTest::qWaitFor([&] {
            for (int turn = 0; turn < 1000 && statuses.size() < 2 * pairs; ++turn) {
                // Emptying the receive buffer opens the window again, and the loop turn then lets
                // the server send what it had kept back.
                while (readSome() > 0) {}
                takeReplies();
                QCoreApplication::processEvents();
            }
            return statuses.size() >= 2 * pairs;
        }, 20000));
        QCOMPARE(statuses.size(), 2 * pairs);
        for (int i = 0; i < statuses.size(); ++i) QCOMPARE(statuses.at(i), i % 2 ? 404 : 200);
        // Bytes left over here would be a reply too many or a broken one.
        QVERIFY(received.isEmpty());

        // Still open, and served at once.
        QCOMPARE(::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL), ssize_t(start.size()));
        QVERIFY(QTest::qWaitFor([&] {
            readSome();
            takeReplies();
            return statuses.size() == 2 * pairs + 1;
        }, 5000));
        QCOMPARE(statuses.last(), 200);
    }

    void tokenTolerance_data() {
        QTest::addColumn<int>("policy");
        QTest::addColumn<bool>("advertised");
        QTest::addColumn<QList<int>>("statuses"); // tokenless, valid token, tokenless again
        const QList<int> tolerated{200, 200, 401};
        // Tokenless posts pass until the first valid token is seen; from then on they are refused
        // under this policy too.
        QTest::newRow("older coach") << int(WebhookTokenPolicy::compatOlderCoach) << false << tolerated;
        // Advertising the token ends the tolerance before it starts, under the same policy.
        QTest::newRow("older coach that advertised") << int(WebhookTokenPolicy::compatOlderCoach) << true << QList<int>{401, 200, 401};
        QTest::newRow("version unknown") << int(WebhookTokenPolicy::compatVersionUnknown) << false << QList<int>{401, 200, 401};
        QTest::newRow("current coach") << int(WebhookTokenPolicy::requiredFromStart) << false << QList<int>{401, 200, 401};
    }

    void tokenTolerance() {
        QFETCH(int, policy);
        QFETCH(bool, advertised);
        QFETCH(QList<int>, statuses);
        Fixture f;
        f.auth.policy = WebhookTokenPolicy(policy);
        f.auth.advertised = advertised;
        const QByteArray tokenless = postRequest("/match_started", "{\"match_id\": 5}", QByteArray());
        QList<int> got;
        // The tokenless post is sent twice at first, to show that the warning is written once and
        // not per request.
        for (const QByteArray& request : {tokenless, tokenless, postRequest("/match_started", "{\"match_id\": 5}", kTokenWebhookServer), tokenless}) {
            RawClient client(f.server.port());
            QVERIFY(client.waitConnected());
            client.send(request);
            const auto reply = client.reply();
            QVERIFY(reply);
            got << reply->status;
        }
        QCOMPARE(got, QList<int>({statuses[0], statuses[0], statuses[1], statuses[2]}));
        const int warnings = int(f.backendLines.filter(QStringLiteral("WARNING: accepted a webhook without")).size());
        QCOMPARE(warnings, statuses[0] == 200 ? 1 : 0);
        if (warnings)
            QVERIFY(f.backendLines.filter(QStringLiteral("predates the token (tokenless_older_coach)")).size() == 1);
        // A wrong token is never tolerated, whatever the policy.
        RawClient wrong(f.server.port());
        QVERIFY(wrong.waitConnected());
        wrong.send(postRequest("/match_started", "{\"match_id\": 5}", "wrong"));
        QCOMPARE(wrong.reply()->status, 401);
    }

    void noLaunchAuthRefusesEveryPost() {
        Fixture f;
        f.auth.token.reset();
        // The one policy in the table above that tolerates tokenless posts, so the refusals come
        // from having no token to compare with.
        f.auth.policy = WebhookTokenPolicy::compatOlderCoach;
        for (const QByteArray& token : {QByteArray(), kTokenWebhookServer}) {
            RawClient client(f.server.port());
            QVERIFY(client.waitConnected());
            client.send(postRequest("/match_started", "{\"match_id\": 5}", token));
            QCOMPARE(client.reply()->status, 401);
        }
        QVERIFY(f.matchStarts.isEmpty());
    }

    // A new coach spawn brings a new token, and a spawn can end with none: each request is checked
    // against the token held at that moment, on one kept-alive connection as on fresh ones.
    void eachRequestMeetsTheTokenHeldNow() {
        Fixture f;
        const QByteArray second = "tok-second-spawn-0123456789abcdefghijklmnopq";
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        // Returns 0 when no reply comes, which no expected status equals.
        const auto post = [&](const QByteArray& token) {
            client.send(postRequest("/match_started", "{\"match_id\": 5}", token));
            const auto reply = client.reply();
            return reply ? reply->status : 0;
        };
        QCOMPARE(post(kTokenWebhookServer), 200);
        f.auth.token = QString::fromLatin1(second);
        QCOMPARE(post(second), 200);
        // The first token worked on this very connection; having passed once earns it nothing.
        QCOMPARE(post(kTokenWebhookServer), 401);
        RawClient fresh(f.server.port());
        QVERIFY(fresh.waitConnected());
        // Taken away after the connection is up and before its request, so it is the request that
        // is checked and not the connection.
        f.auth.token.reset();
        fresh.send(postRequest("/match_started", "{\"match_id\": 6}", second));
        const auto refused = fresh.reply();
        QVERIFY(refused);
        QCOMPARE(refused->status, 401);
        // A token was sent, so the answer is Invalid even though the server holds none.
        QCOMPARE(refused->body, QByteArray("Invalid webhook token"));
        f.auth.token = QString::fromLatin1(kTokenWebhookServer);
        RawClient again(f.server.port());
        QVERIFY(again.waitConnected());
        again.send(postRequest("/match_started", "{\"match_id\": 7}", kTokenWebhookServer));
        const auto served = again.reply();
        QVERIFY(served);
        QCOMPARE(served->status, 200);
    }

    void busyPortMovesToTheNext() {
        ManualClock clock;
        const quint16 base = freePortBlock(3);
        QProcess holder;
        // A separate process holds the first two ports of the three, which leaves base + 2 as the
        // only one to bind.
        holder.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/port_holder"),
                     {QString::number(base), QString::number(base + 1)});
        QVERIFY(holder.waitForStarted());
        // The ports are taken only once the helper says so; binding earlier could still get the
        // first one.
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine(); }, 5000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("listening"));

        TestWebhookAuth auth;
        WebhookServer server(&auth);
        QStringList backend;
        server.backendLog = [&](const QString& line) { backend << line; };
        server.setPortRange(base, 3);
        ConsoleCapture console;
        QCOMPARE(server.bind(), quint16(base + 2));
        QCOMPARE(server.port(), quint16(base + 2));
        QVERIFY(console.contains(QStringLiteral("[Webhook] Webhook server listening on port %1").arg(base + 2)));
        // The line names the first port and the one taken in the end; the busy one between them is
        // not mentioned.
        QCOMPARE(backend, QStringList{QStringLiteral("⚠ Port %1 was busy — webhook server bound to fallback port %2 "
                                                     "(another app is holding %1).").arg(base).arg(base + 2)});
        // A second bind keeps the port.
        QCOMPARE(server.bind(), quint16(base + 2));
        QVERIFY(console.contains(QStringLiteral("[Webhook] Webhook server already running")));

        // Every port of the range held: a bind error naming the range.
        WebhookServer second(&auth);
        // Two ports, both still held by the helper, so there is nothing to fall back to.
        second.setPortRange(base, 2);
        try {
            second.bind();
            QFAIL("bind succeeded on held ports");
        } catch (const WebhookBindError& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(
                QStringLiteral("Could not bind the Vexarin webhook server on ports %1–%2. Another application is holding "
                               "all of them. Last error: ").arg(base).arg(base + 1)));
        }
        QVERIFY(!second.isBound());
        // The helper is let go by closing its input, and it exits on its own.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
    }
};

VEXARIN_TEST(WebhookServerTest)
#include "tst_webhook_server.moc"
