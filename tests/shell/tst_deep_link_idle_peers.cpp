// Peers of the deep-link socket that connect and never finish their line are closed after the idle
// bound (on the app's clock), while a sender that finishes its line in time is still answered.
#include "test_registry.h"

#include "core/services/deep_link_channel.h"
#include "core/utils/clock.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {
// A peer that connected and wrote `bytes`; the server has taken it once its idle bound is armed.
std::unique_ptr<QLocalSocket> connectAndWrite(const QString& path, const QByteArray& bytes) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(5000)) return nullptr;
    if (!bytes.isEmpty()) {
        socket->write(bytes);
        socket->flush();
    }
    return socket;
}

// The server runs on this thread: the answer arrives while the event loop turns.
QByteArray answerOf(QLocalSocket& socket) {
    QByteArray answer;
    QTest::qWaitFor([&] { return (answer += socket.readAll()).endsWith('\n'); }, 5000);
    return answer;
}
}  // namespace

class DeepLinkIdlePeersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idlePeersAreClosedAndAGoodLinkIsStillDelivered() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dl.sock"));
        ManualClock clock;
        DeepLinkServer server;
        QVERIFY(server.listen(path));
        QSignalSpy links(&server, &DeepLinkServer::linkReceived);
        const int before = clock.activeTimerCount();

        // Peers that send part of a line, or nothing, and then wait.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 8; ++i) {
            idle.push_back(connectAndWrite(path, i % 2 ? QByteArray("vexarin://auth/callback?state=") : QByteArray()));
            QVERIFY(idle.back());
        }
        // And one that finishes its line late, but within the bound.
        auto late = connectAndWrite(path, "vexarin://auth/callback?");
        QVERIFY(late);
        // Each taken peer arms its own bound.
        QTRY_COMPARE_WITH_TIMEOUT(clock.activeTimerCount(), before + 9, 5000);

        clock.advance(DeepLinkServer::idlePeerMs - 1);
        for (const auto& peer : idle) QCOMPARE(peer->state(), QLocalSocket::ConnectedState);
        late->write("state=late\n");
        late->flush();
        QCOMPARE(answerOf(*late), QByteArray("ok\n"));
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 5000);
        QCOMPARE(links.at(0).at(0).toString(), QStringLiteral("vexarin://auth/callback?state=late"));

        // At the bound the waiting peers are closed, and nothing of theirs is taken as a link.
        clock.advance(1);
        for (const auto& peer : idle)
            QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(links.count(), 1);
        QCOMPARE(clock.activeTimerCount(), before);

        // The server still takes new senders afterwards.
        auto good = connectAndWrite(path, "vexarin://auth/callback?state=after\n");
        QVERIFY(good);
        QCOMPARE(answerOf(*good), QByteArray("ok\n"));
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 2, 5000);
    }
};

VEXARIN_TEST(DeepLinkIdlePeersTest)
#include "tst_deep_link_idle_peers.moc"
