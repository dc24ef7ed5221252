#include "test_registry.h"

#include "fake_backend.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

namespace {
// One GET straight to the fake's port; its status (0 when no answer came within the 10 s net).
int get(QNetworkAccessManager& nam, const FakeBackend& backend, const QString& path) {
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(backend.baseUrl() + path)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}
} // namespace

// The fake backend's request log: whole by default (tests read it), and bounded when a long run
// such as the sandbox's sets a limit, so hours of play do not grow it without end.
class FakeBackendLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheLatestRequestsWithinItsLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("limitFirst");   // set before the requests, or after them
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("dropped");
        const QStringList all{"/r/1", "/r/2", "/r/3", "/r/4", "/r/5"};
        QTest::newRow("no limit") << 0 << true << all << 0;
        QTest::newRow("limit above the traffic") << 8 << true << all << 0;
        QTest::newRow("limit of three") << 3 << true << QStringList{"/r/3", "/r/4", "/r/5"} << 2;
        QTest::newRow("limit of one") << 1 << true << QStringList{"/r/5"} << 4;
        QTest::newRow("limit set on a longer log") << 2 << false << QStringList{"/r/4", "/r/5"} << 3;
    }
    void keepsTheLatestRequestsWithinItsLimit() {
        QFETCH(int, limit);
        QFETCH(bool, limitFirst);
        QFETCH(QStringList, kept);
        QFETCH(int, dropped);
        FakeBackend backend;
        backend.reply("GET", "/r/1", FakeBackend::json(200, "{}"));
        if (limitFirst) backend.setRequestLogLimit(size_t(limit));
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy::NoProxy);
        for (int i = 1; i <= 5; ++i) QCOMPARE(get(nam, backend, QStringLiteral("/r/%1").arg(i)), i == 1 ? 200 : 404);
        if (!limitFirst) backend.setRequestLogLimit(size_t(limit));

        QStringList paths;
        for (const FakeBackend::Request& r : backend.requests()) paths << QString::fromStdString(r.path);
        QCOMPARE(paths, kept);
        QCOMPARE(int(backend.droppedRequests()), dropped);
        // Counts are of what is kept: a request let go no longer counts.
        QCOMPARE(backend.count("GET", "/r/1"), kept.contains(QStringLiteral("/r/1")) ? 1 : 0);
        QCOMPARE(backend.count("GET", "/r/5"), 1);
    }
};
VEXARIN_TEST(FakeBackendLogTest)

#include "tst_fake_backend_log.moc"
