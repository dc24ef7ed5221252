/*
 * Checks avatar loading end to end against an HTTP server that runs on loopback inside the test
 * process. initTestCase binds a free port and starts the serving thread, url() builds addresses
 * from that port, and the loading tests wait for the settled signal before they read the image or
 * the failure text. The address and decode tests call ProfileImageLoader directly and need no
 * network.
 */
#include "test_registry.h"

#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/profile_image_loader.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <httplib.h>
#include <thread>

namespace {
QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}
}  // namespace

class ProfileImageTest : public QObject {
    Q_OBJECT
private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    QByteArray m_png = png(800, 600);

    // Usable only once initTestCase has set m_port; QTest runs the _data functions after
    // initTestCase, so their rows may call this.
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path)); }

private slots:
    void initTestCase() {
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(1);  // one request per connection, so stop() is immediate
        m_server.Get("/avatar.png", [this](const httplib::Request&, httplib::Response& r) { r.set_content(m_png.toStdString(), "image/png"); });
        m_server.Get("/huge.png", [](const httplib::Request&, httplib::Response& r) {
            // The body is 1024 bytes over the limit and is also no PNG, so the expected reason
            // "image too large" shows that the size check comes before decoding.
            r.set_content(std::string(size_t(ProfileImageLoader::kMaxBytes + 1024), 'x'), "image/png");
        });
        m_server.Get("/text", [](const httplib::Request&, httplib::Response& r) { r.set_content("<html>not an image</html>", "text/html"); });
        // Binding here, before the thread starts, yields the port number the tests need; a failed
        // bind gives a negative value and stops the run.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        QVERIFY(m_port > 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    void cleanupTestCase() {
        m_server.stop();
        // initTestCase may have returned before starting the thread, so joinable() is checked; a
        // std::thread destroyed while still joinable ends the process.
        if (m_thread.joinable()) m_thread.join();
    }

    void allowedAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://avatars.example.com/a.jpg") << true;
        QTest::newRow("plain http outside") << QStringLiteral("http://avatars.example.com/a.jpg") << false;
        QTest::newRow("loopback http under the harness") << QStringLiteral("http://127.0.0.1:8080/a.png") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/a.png") << false;
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA") << false;
        // The scheme is acceptable, but the URL has an empty host.
        QTest::newRow("no host") << QStringLiteral("https:///a.png") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void allowedAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ProfileImageLoader::isAllowedUrl(QUrl(url)), allowed);
    }

    void loadsAndDecodesToTheCoveringSize() {
        CustomProfileImage img(url("/avatar.png"), 134, 134, false);
        QSignalSpy settled(&img, &CustomProfileImage::settled);
        QVERIFY(settled.wait(5000));
        QVERIFY2(img.hasImage(), qPrintable(img.failure()));
        // 800x600 covers 400x400 at 533x400: the bitmap never keeps the source size.
        QCOMPARE(img.image().height(), 400);
        QCOMPARE(img.image().width(), 533);
    }

    void failuresShowThePlaceholder_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("too many bytes") << url("/huge.png") << QStringLiteral("image too large");
        QTest::newRow("not an image") << url("/text") << QStringLiteral("unreadable image");
        QTest::newRow("refused scheme") << QStringLiteral("file:///etc/hostname") << QStringLiteral("refused address");
        QTest::newRow("empty") << QString() << QStringLiteral("no address");
    }
    void failuresShowThePlaceholder() {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        CustomProfileImage img(url, 20, 20, true);
        // Even a refused or empty address must report through the event loop: a settled emitted
        // inside the constructor would precede this spy, and wait() would time out.
        QSignalSpy settled(&img, &CustomProfileImage::settled);
        QVERIFY(settled.wait(5000));
        QVERIFY(!img.hasImage());
        QCOMPARE(img.failure(), reason);
    }

    void decodeRefusesOversizedImages() {
        // A header claiming a huge canvas is refused before any pixel is allocated.
        QByteArray bytes = png(10, 10);
        // PNG IHDR width/height live at bytes 16..23.
        const quint32 big = 60000;
        // Writes both fields big-endian: 60000 is 0xEA60, so each becomes 00 00 EA 60. At four
        // bytes a pixel that canvas would need about 14.4 GB.
        for (int i = 0; i < 4; ++i) {
            bytes[16 + i] = char((big >> (24 - 8 * i)) & 0xFF);
            bytes[20 + i] = char((big >> (24 - 8 * i)) & 0xFF);
        }
        QString err;
        QVERIFY(ProfileImageLoader::decode(bytes, &err).isNull());
        QVERIFY(!err.isEmpty());
    }
};

VEXARIN_TEST(ProfileImageTest)
#include "tst_profile_image.moc"
