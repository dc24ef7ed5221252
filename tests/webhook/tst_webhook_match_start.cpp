#include "test_registry.h"
#include "webhook_test_util.h"

#include "core/services/webhook/webhook_server.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {
const QByteArray kToken = "tok-0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
}

// A match start is answered before its handler runs, and repeats that follow within the
// coalescing window reach the handler once, as the latest id, without ever overtaking the match
// end or session end that comes after them.
class WebhookMatchStartTest : public QObject {
    Q_OBJECT

    struct Fixture {
        ManualClock clock;
        TestWebhookAuth auth;
        QStringList events;
        WebhookServer server{&auth};
        Fixture() {
            auth.token = QString::fromLatin1(kToken);
            server.backendLog = [](const QString&) {};
            server.onMatchStarted = [this](const QString& id) { events << QStringLiteral("start ") + id; };
            server.onMatchEnded = [this](const Json& body) {
                events << QStringLiteral("end ") + QString::fromStdString(body.value("match_id", std::string()));
                return MatchEndDisposition::recorded;
            };
            server.onSessionEnded = [this](const Json&) { events << QStringLiteral("session end"); };
            // No game and no heartbeat: the gate delivers at once.
            server.gate().evidenceProvider = []() -> QCoro::Task<LiveMatchEvidence> { co_return LiveMatchEvidence{}; };
            server.setPortRange(freePortBlock(1), 1);
            server.bind();
        }
    };

    static QByteArray start(const char* id) { return postRequest("/match_started", QByteArray("{\"match_id\": \"") + id + "\"}", kToken); }

private Q_SLOTS:
    // The handler finds the reply already in the client's socket: nothing it does (hibernation,
    // pages that follow the session) is on the reply's path.
    void theReplyIsOutBeforeTheHandlerRuns() {
        Fixture f;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(f.server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::optional<QByteArray> seenByHandler;
        f.server.onMatchStarted = [&](const QString&) {
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
            seenByHandler = n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
        };
        const QByteArray request = start("8100000001");
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
        QVERIFY(QTest::qWaitFor([&] { return seenByHandler.has_value(); }, 5000));
        ::close(fd);
        QVERIFY2(seenByHandler->startsWith("HTTP/1.1 200"), seenByHandler->constData());
        QVERIFY(seenByHandler->endsWith("{\"status\":\"ok\"}"));
    }

    // Repeats within the window: one delivery at its end, of the last id; a start after the
    // window is delivered on the next turn of the loop again.
    void repeatsWithinTheWindowAreDeliveredOnceAsTheLatest() {
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(start("1"));
        QVERIFY(client.reply());
        QTRY_COMPARE(f.events, QStringList{"start 1"});
        for (const char* id : {"2", "3", "4"}) {
            f.clock.advance(10);
            client.send(start(id));
            const auto reply = client.reply();
            QVERIFY(reply);
            QCOMPARE(reply->status, 200);
            QCOMPARE(reply->body, QByteArray("{\"status\":\"ok\"}"));
        }
        QVERIFY(f.server.matchStartPending());
        f.clock.advance(WebhookServer::matchStartCoalesceMs - 31);
        QCOMPARE(f.events, QStringList{"start 1"});
        f.clock.advance(1);
        QCOMPARE(f.events, (QStringList{"start 1", "start 4"}));
        QVERIFY(!f.server.matchStartPending());
        // Quiet for a whole window: the next start goes out on the next turn, without a timer.
        f.clock.advance(WebhookServer::matchStartCoalesceMs);
        client.send(start("5"));
        QVERIFY(client.reply());
        QTRY_COMPARE(f.events, (QStringList{"start 1", "start 4", "start 5"}));
    }

    // A start still waiting for its window is delivered before the match end or session end that
    // follows it, whichever connection that comes on.
    void aPendingStartGoesOutBeforeTheEndThatFollowsIt_data() {
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QString>("delivered");
        QTest::newRow("match end") << postRequest("/match_end", "{\"match_id\": \"2\", \"session_data\": {}}", kToken)
                                   << QStringLiteral("end 2");
        QTest::newRow("session end") << postRequest("/session_end", "{\"reason\": \"dota_closed\"}", kToken)
                                     << QStringLiteral("session end");
    }
    void aPendingStartGoesOutBeforeTheEndThatFollowsIt() {
        QFETCH(QByteArray, end);
        QFETCH(QString, delivered);
        Fixture f;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(start("1"));
        QVERIFY(client.reply());
        QTRY_COMPARE(f.events, QStringList{"start 1"});
        client.send(start("2"));
        QVERIFY(client.reply());
        QVERIFY(f.server.matchStartPending());
        RawClient other(f.server.port());
        QVERIFY(other.waitConnected());
        other.send(end);
        const auto reply = other.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(f.events, (QStringList{"start 1", "start 2", delivered}));
        // Nothing is delivered twice when the window ends.
        f.clock.advance(WebhookServer::matchStartCoalesceMs);
        QCOMPARE(f.events.size(), 3);
    }

    // The reply went before the handler ran, so a handler that throws costs the coach nothing:
    // the post was answered 200 and the error is logged by type, never by its text.
    void aThrowingHandlerIsLoggedAfterTheReply() {
        Fixture f;
        f.server.onMatchStarted = [](const QString&) { throw std::runtime_error("secret detail"); };
        ConsoleCapture console;
        RawClient client(f.server.port());
        QVERIFY(client.waitConnected());
        client.send(start("7"));
        const auto reply = client.reply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QTRY_VERIFY(console.lines().contains(QStringLiteral("[Webhook] Error handling webhook match_started: std::runtime_error")));
        QVERIFY(!console.contains(QStringLiteral("secret detail")));
    }
};

VEXARIN_TEST(WebhookMatchStartTest)
#include "tst_webhook_match_start.moc"
