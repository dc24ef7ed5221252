/*
 * Feeds raw HTTP bytes to WebhookRequestParser, in one piece, in many, and as several requests on
 * one parser, and checks that the method, path, headers and body come out the same. It then sets
 * plainMatchStartedId, the short way to read a match start body, against decodeWebhookJson. The
 * short way may decline a body by returning nullopt, but when it answers, its id has to equal the
 * decoded one. No socket or server takes part.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "core/services/webhook/webhook_request.h"
#include "core/services/webhook/webhook_request_parser.h"

#include <QTest>

#include <vector>

// How a request's bytes are read: the head however it is split across reads, and the plain match
// start body read without a JSON tree exactly as the decode reads it.
class WebhookRequestReadingTest : public QObject {
    Q_OBJECT

    struct Parsed {
        // Taken by value, since the parser is gone when parseInPieces returns.
        WebhookRequestParser::State state;
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    // Feeds `bytes` in pieces of `step` from a scratch buffer that is overwritten after every
    // feed, as the connection reuses its buffer: nothing the parser keeps may point into it.
    static Parsed parseInPieces(const QByteArray& bytes, qsizetype step) {
        WebhookRequestParser parser;
        std::vector<char> scratch(static_cast<size_t>(step));
        qsizetype at = 0;
        // A finished or failed parser is fed no more, so bytes behind the first request stay
        // unread.
        while (at < bytes.size() && parser.state() != WebhookRequestParser::State::complete &&
               parser.state() != WebhookRequestParser::State::failed) {
            const qsizetype n = std::min(step, bytes.size() - at);
            std::copy(bytes.constData() + at, bytes.constData() + at + n, scratch.begin());
            // feed() may take fewer bytes than it was given; what it left is offered again in the
            // next round, since at moves by used alone.
            const qsizetype used = parser.feed(scratch.data(), n);
            std::fill(scratch.begin(), scratch.end(), '#');
            // Without this, a feed that takes nothing would loop forever.
            if (used <= 0) break;
            at += used;
        }
        const WebhookRequest& r = parser.request();
        return Parsed{parser.state(), r.method, r.path, r.headers, parser.body()};
    }

private Q_SLOTS:
    // The parser of a kept-alive connection reads each request as a fresh one would, however the
    // one before was shaped, and what was copied out of the one before stays as it was.
    void nextRequestReadsAsOnAFreshParser() {
        const QByteArray longValue(300, 'v');
        const QByteArray first = "POST /match_started/a/longer/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:18100\r\n"
                                 "Content-Type: application/json; charset=utf-8\r\nX-Long: " + longValue +
                                 "\r\nX-Empty:\r\nContent-Length: 2\r\n\r\n{}";
        // Shorter than the first in its path, its headers and its body, so anything left over from
        // that one would show in the comparisons below.
        const QByteArray second = "POST /m HTTP/1.1\r\nHOST: a\r\nContent-Length: 1\r\n\r\n1";
        const QList<QPair<QByteArray, QByteArray>> firstHeaders{{"host", "127.0.0.1:18100"},
                                                                {"content-type", "application/json; charset=utf-8"},
                                                                {"x-long", longValue},
                                                                {"x-empty", ""},
                                                                {"content-length", "2"}};
        WebhookRequestParser parser;
        QCOMPARE(parser.feed(first), first.size());
        QCOMPARE(parser.state(), WebhookRequestParser::State::complete);
        // A copy, unlike next further down, which refers to the parser's own request and changes
        // with it.
        const WebhookRequest kept = parser.request();
        const QByteArray keptBody = parser.body();
        QCOMPARE(kept.headers, firstHeaders);

        parser.reset();
        QCOMPARE(parser.feed(second), second.size());
        QCOMPARE(parser.state(), WebhookRequestParser::State::complete);
        const WebhookRequest& next = parser.request();
        QCOMPARE(next.path, QStringLiteral("/m"));
        // The target keeps the query and the path does not; here there is none, so they read
        // alike.
        QCOMPARE(next.target, QByteArray("/m"));
        // Field names come out in lower case, HOST as host, so later look-ups need a single
        // spelling.
        QCOMPARE(next.headers, (QList<QPair<QByteArray, QByteArray>>{{"host", "a"}, {"content-length", "1"}}));
        QCOMPARE(next.declaredLength, std::optional<quint64>(1));
        QCOMPARE(parser.body(), QByteArray("1"));

        QCOMPARE(kept.path, QStringLiteral("/match_started/a/longer/path"));
        QCOMPARE(kept.target, QByteArray("/match_started/a/longer/path?q=1"));
        QCOMPARE(kept.headers, firstHeaders);
        QCOMPARE(keptBody, QByteArray("{}"));

        // Longer again than the one before it: every field read in full.
        parser.reset();
        QCOMPARE(parser.feed(first), first.size());
        QCOMPARE(parser.request().headers, firstHeaders);
        QCOMPARE(parser.request().path, kept.path);
        QCOMPARE(parser.body(), keptBody);
    }

    void headSplitAnywhereReadsAlike_data() {
        QTest::addColumn<qsizetype>("step");
        // In pieces of 1, every CR is parted from its LF, and the blank line that ends the head
        // arrives over four feeds.
        for (const qsizetype step : {1, 2, 3, 5, 8, 13, 40})
            QTest::newRow(qPrintable(QStringLiteral("pieces of %1").arg(step))) << step;
    }

    void headSplitAnywhereReadsAlike() {
        QFETCH(qsizetype, step);
        const QByteArray body = "{\"match_id\": 8123456789}";
        const QByteArray request = "POST /match_started?src=coach HTTP/1.1\r\nHost: 127.0.0.1:18100\r\n"
                                   "Content-Type:  Application/JSON ; charset=utf-8 \r\nX-Vexarin-Webhook-TOKEN: tok-abc\r\n"
                                   "X-Empty-Looking:   \t\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // Read in one feed and checked against written-out values first; the split reading is then
        // compared with it, so the two cannot agree by being wrong in the same way.
        const Parsed whole = parseInPieces(request, request.size());
        QCOMPARE(whole.state, WebhookRequestParser::State::complete);
        QCOMPARE(whole.method, QByteArray("POST"));
        QCOMPARE(whole.path, QStringLiteral("/match_started"));
        // White space goes at the two ends of a value alone: the space before the semicolon and
        // the capitals stay, and a value of spaces and a tab becomes empty.
        const QList<QPair<QByteArray, QByteArray>> expected{{"host", "127.0.0.1:18100"},
                                                            {"content-type", "Application/JSON ; charset=utf-8"},
                                                            {"x-vexarin-webhook-token", "tok-abc"},
                                                            {"x-empty-looking", ""},
                                                            {"content-length", QByteArray::number(body.size())}};
        QCOMPARE(whole.headers, expected);
        QCOMPARE(whole.body, body);

        const Parsed split = parseInPieces(request, step);
        QCOMPARE(split.state, whole.state);
        QCOMPARE(split.method, whole.method);
        QCOMPARE(split.path, whole.path);
        QCOMPARE(split.headers, whole.headers);
        QCOMPARE(split.body, whole.body);
    }

    void plainMatchStartAgreesWithTheDecode_data() {
        QTest::addColumn<QByteArray>("body");
        // False means that the short reader declines, not that the body is bad: -5 and 1e3 are
        // valid JSON, while an unclosed object is not.
        QTest::addColumn<bool>("plain"); // read without the decode
        QTest::newRow("number") << QByteArray("{\"match_id\": 8123456789}") << true;
        QTest::newRow("number, no spaces") << QByteArray("{\"match_id\":7}") << true;
        QTest::newRow("zero") << QByteArray("{\"match_id\":0}") << true;
        // Eighteen nines stay below the signed 64-bit limit of about 9.22e18; the nineteen nines
        // further down pass it.
        QTest::newRow("18 digits") << QByteArray("{\"match_id\":999999999999999999}") << true;
        QTest::newRow("white space all round") << QByteArray(" \r\n\t{ \"match_id\" \n:\t81 }\r\n ") << true;
        QTest::newRow("string") << QByteArray("{\"match_id\":\"8100000011\"}") << true;
        QTest::newRow("string with spaces trimmed") << QByteArray("{\"match_id\": \"  81 \"}") << true;
        // Blank text is read, not declined: the result is an empty id, which differs from nullopt.
        QTest::newRow("blank string") << QByteArray("{\"match_id\": \"   \"}") << true;
        QTest::newRow("empty string") << QByteArray("{\"match_id\": \"\"}") << true;
        QTest::newRow("19 digits") << QByteArray("{\"match_id\":9999999999999999999}") << false;
        QTest::newRow("leading zero") << QByteArray("{\"match_id\":012}") << false;
        QTest::newRow("negative") << QByteArray("{\"match_id\":-5}") << false;
        QTest::newRow("real") << QByteArray("{\"match_id\":1.5}") << false;
        QTest::newRow("exponent") << QByteArray("{\"match_id\":1e3}") << false;
        // Decoded, this is 81; the short reader does not undo escapes and so declines.
        QTest::newRow("escape in string") << QByteArray("{\"match_id\":\"8\\u0031\"}") << false;
        // JSON allows no raw control character inside a string, so this text is malformed, not
        // merely unusual.
        QTest::newRow("tab in string") << QByteArray("{\"match_id\":\"8\t1\"}") << false;
        QTest::newRow("non-ascii string") << QByteArray("{\"match_id\":\"8\xc3\xa9\"}") << false;
        QTest::newRow("second member") << QByteArray("{\"match_id\":1,\"x\":2}") << false;
        // Which of two equal members counts is left to the decode.
        QTest::newRow("repeated member") << QByteArray("{\"match_id\":1,\"match_id\":2}") << false;
        QTest::newRow("other member first") << QByteArray("{\"x\":2,\"match_id\":1}") << false;
        QTest::newRow("null") << QByteArray("{\"match_id\":null}") << false;
        QTest::newRow("boolean") << QByteArray("{\"match_id\":true}") << false;
        QTest::newRow("text after the object") << QByteArray("{\"match_id\":1} x") << false;
        QTest::newRow("unclosed") << QByteArray("{\"match_id\":1") << false;
        QTest::newRow("unclosed string") << QByteArray("{\"match_id\":\"1}") << false;
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"match_id\":1}") << false;
        QTest::newRow("list") << QByteArray("[1]") << false;
    }

    void plainMatchStartAgreesWithTheDecode() {
        QFETCH(QByteArray, body);
        QFETCH(bool, plain);
        const std::optional<QString> read = plainMatchStartedId(body);
        QCOMPARE(read.has_value(), plain);
        if (!plain) return;
        const std::optional<Json> decoded = decodeWebhookJson(body);
        QVERIFY(decoded);
        const Json& value = jr::at(*decoded, "match_id");
        // The decoded side is trimmed here, so the short reader has to trim as well: both give 81
        // for the text padded with spaces. A missing value counts as an empty id.
        QCOMPARE(*read, jr::isAbsent(value) ? QString() : jr::textForm(value).trimmed());
    }
};

VEXARIN_TEST(WebhookRequestReadingTest)
#include "tst_webhook_request_reading.moc"
