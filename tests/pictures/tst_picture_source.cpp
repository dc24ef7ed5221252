/*
 * Tests where pictures come from and what happens when they do not come, with a local fake host in
 * place of the real one. The source under test is a single shared instance, so each test gives it
 * a new host and an empty cache directory and detaches it again at the end. Requests go through
 * ask(), or through a PictureSlot when a widget is involved, and the fake host counts what really
 * reached it. Configuring the source again over the same directory stands for a restart of the
 * app, which separates the disk cache from pictures held in memory.
 */
#include "test_registry.h"

#include "decode_threads.h"
#include "fake_picture_host.h"

#include "core/config/app_config.h"
#include "core/network/backend_config.h"
#include "core/utils/console_log.h"
#include "core/utils/icon_helpers.h"
#include "ui/pictures/picture_fetch.h"
#include "ui/pictures/picture_source.h"

#include <QPainter>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

// Lets the enum be used as a column type in the test data. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(FakePictureHost::Mode)

namespace {
using Mode = FakePictureHost::Mode;

// Counts its paints, so a test sees the repaint a picture's arrival asks for.
class Owner : public QWidget {
public:
    Owner() { resize(200, 200); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
    }
};

// called is separate from the pixmap because a null pixmap is a valid answer, meaning that there
// is no picture.
struct Answer {
    bool called = false;
    QPixmap pixmap;
};

// Brings both sides of a comparison to one format, since images with the same pixels in different
// formats would not reliably compare as equal.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Counts just the lines with the picture source's prefix, so other console output cannot disturb
// the expected number.
int pictureLines(const ConsoleCapture& log) {
    int n = 0;
    for (const QString& line : log.lines())
        if (line.startsWith(QLatin1String("[Pictures] "))) ++n;
    return n;
}

const std::string kAxe = FakePictureHost::pathOf("heroes", "axe");
// The hero pictures' own size: decoded at it, a picture is the host's pixel for pixel.
const QSize kFull(256, 144);
} // namespace

class PictureSourceTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_cache;
    std::unique_ptr<FakePictureHost> m_host;

    // The instance is shared by the whole process, so a test that configures it differently relies
    // on init() and cleanup() to restore a known state for the next one.
    PictureSource& source() { return PictureSource::instance(); }

    PictureSourceConfig configFor(const FakePictureHost& host, int timeoutMs = 10000) const {
        PictureSourceConfig c;
        c.host = host.baseUrl();
        c.cacheDir = m_cache->path();
        c.userAgent = QByteArrayLiteral("Vexarin-test/7");
        c.timeoutMs = timeoutMs;
        return c;
    }

    // The callback holds a share of the answer. If a test gives up early and the picture arrives
    // later, it is still written to live memory.
    std::shared_ptr<Answer> ask(const QString& address, QSize size) {
        auto answer = std::make_shared<Answer>();
        source().request(address, size, this, [answer](const QPixmap& pm) {
            answer->called = true;
            answer->pixmap = pm;
        });
        return answer;
    }

    // One run of the app: a fresh source over the same disk cache, asking for axe at full size.
    QImage fetchInNewRun() {
        source().configure(configFor(*m_host));
        const auto answer = ask(m_host->urlOf("heroes", "axe"), kFull);
        // A timeout gives a null image, which then fails the caller's comparison or null check.
        if (!QTest::qWaitFor([&] { return answer->called; }, 10000)) return {};
        return answer->pixmap.toImage();
    }

private slots:
    // The directory and the host must exist first, because the configuration takes its path and
    // base address from them.
    void init() {
        m_cache = std::make_unique<QTemporaryDir>();
        QVERIFY(m_cache->isValid());
        m_host = std::make_unique<FakePictureHost>();
        source().configure(configFor(*m_host));
    }
    void cleanup() {
        // Drops what is still in flight before the host that holds it goes.
        source().configure({});
        m_host.reset();
        m_cache.reset();
    }

    void unusablePicturesLeaveThePlaceholder_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("404") << Mode::notFound << 10000;
        QTest::newRow("not an image") << Mode::garbage << 10000;
        QTest::newRow("50 MB with its length") << Mode::huge << 10000;
        QTest::newRow("50 MB without a length") << Mode::hugeChunked << 10000;
        // The short limit of 300 ms applies to this row because the timeout itself is what is
        // tested; the other rows must fail for their own reasons well before 10 seconds.
        QTest::newRow("host never answers") << Mode::silent << 300;
        QTest::newRow("redirect to another host") << Mode::redirectAway << 10000;
    }
    // Whatever goes wrong, the result is the same: one null answer, one signal saying that there
    // is no picture, one request and one log line.
    void unusablePicturesLeaveThePlaceholder() {
        QFETCH(Mode, mode);
        QFETCH(int, timeoutMs);
        FakePictureHost other;
        m_host->setRedirectTarget(other.baseUrl());
        m_host->setMode(kAxe, mode);
        source().configure(configFor(*m_host, timeoutMs));
        ConsoleCapture log;
        QSignalSpy ready(&source(), &PictureSource::pictureReady);
        const QString address = m_host->urlOf("heroes", "axe");

        QVERIFY(source().pixmap(address, kFull).isNull());
        const auto answer = ask(address, kFull);
        QTRY_VERIFY_WITH_TIMEOUT(answer->called, 10000);
        QVERIFY(answer->pixmap.isNull());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), address);
        QCOMPARE(ready.at(0).at(1).toSize(), kFull);
        QCOMPARE(ready.at(0).at(2).toBool(), false);
        QCOMPARE(m_host->requests(kAxe), 1);
        QCOMPARE(pictureLines(log), 1);
        QVERIFY(log.contains(address));

        // Remembered for the run: answered at once, at any size, neither fetched nor logged again.
        const auto again = ask(address, QSize(40, 40));
        // Checked without letting the event loop run, so the answer must have come from inside
        // request(). The new size shows that the failure is remembered by address and not by
        // address and size.
        QVERIFY(again->called);
        QVERIFY(again->pixmap.isNull());
        QVERIFY(source().pixmap(address, kFull).isNull());
        QCOMPARE(m_host->requests(kAxe), 1);
        QCOMPARE(pictureLines(log), 1);

        if (mode == Mode::huge || mode == Mode::hugeChunked) {
            // Stopped near the cap, not read to the end: what left the host is what loopback buffers hold.
            QVERIFY2(m_host->bytesSent(kAxe) < 16LL * 1024 * 1024, qPrintable(QString::number(m_host->bytesSent(kAxe))));
        }
        // The second host is running and would have counted a request, so 0 means that the
        // redirect was not followed.
        if (mode == Mode::redirectAway) QCOMPARE(other.totalRequests(), 0);
    }

    void aRedirectWithinTheHostIsFollowed() {
        m_host->setMode(kAxe, Mode::redirectHere);
        const auto answer = ask(m_host->urlOf("heroes", "axe"), kFull);
        QTRY_VERIFY_WITH_TIMEOUT(answer->called, 10000);
        QCOMPARE(argb(answer->pixmap.toImage()), argb(m_host->pictureOf(kAxe)));
        QCOMPARE(m_host->requests("/moved" + kAxe), 1);
    }

    // Three slots in two widgets and two sizes share one download. The picture is decoded for each
    // size, but fetched once.
    void oneRequestServesEverySlotAndSize() {
        Owner first, second;
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        // Both widgets must have painted before the count is taken, or their first paint could be
        // mistaken for the repaint that the picture causes.
        QTRY_VERIFY(first.paints > 0 && second.paints > 0);
        const int paintsBefore = first.paints;
        const QString address = m_host->urlOf("heroes", "axe");
        PictureSlot a, b, c;
        a.show(&first, address, QSizeF(68, 68));
        b.show(&second, address, QSizeF(68, 68));
        c.show(&second, address, QSizeF(28, 28));
        QVERIFY(!a.hasPicture());
        QTRY_VERIFY_WITH_TIMEOUT(a.hasPicture() && b.hasPicture() && c.hasPicture(), 10000);
        QCOMPARE(m_host->requests(kAxe), 1);
        // Decoded to cover the box with the picture's own shape: the widget crops.
        QCOMPARE(a.pixmap().size(), QSize(121, 68));
        // The picture is 256 by 144, so its height is fitted to the box and the width follows: 256
        // * 68 / 144 is about 120.9, giving 121, and 256 * 28 / 144 is about 49.8, giving 50.
        QCOMPARE(c.pixmap().size(), QSize(50, 28));
        QTRY_VERIFY(first.paints > paintsBefore);

        // Another size later comes from the disk cache while the host's answer is fresh.
        PictureSlot d;
        d.show(&first, address, QSizeF(40, 40));
        QTRY_VERIFY_WITH_TIMEOUT(d.hasPicture(), 10000);
        QCOMPARE(d.pixmap().height(), 40);
        QCOMPARE(m_host->requests(kAxe), 1);
        QCOMPARE(a.address(), address);
    }

    void aSecondRunReadsTheDiskCache_data() {
        QTest::addColumn<QString>("cacheControl");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("conditional");
        // With max-age the stored copy may be used for an hour without asking. With no-cache it is
        // stored too, but has to be confirmed by the host, which makes a second request, and that
        // one is conditional.
        QTest::newRow("fresh: not asked again") << QStringLiteral("max-age=3600") << 1 << 0;
        QTest::newRow("stale: revalidated") << QStringLiteral("no-cache") << 2 << 1;
    }
    void aSecondRunReadsTheDiskCache() {
        QFETCH(QString, cacheControl);
        QFETCH(int, requests);
        QFETCH(int, conditional);
        m_host->setCacheControl(cacheControl.toStdString());
        const QImage expected = argb(m_host->pictureOf(kAxe));
        QCOMPARE(argb(fetchInNewRun()), expected);
        QCOMPARE(argb(fetchInNewRun()), expected);
        QCOMPARE(m_host->requests(kAxe), requests);
        QCOMPARE(m_host->conditionalRequests(kAxe), conditional);
    }

    // The second run sends a conditional request again, but this time the host has a different
    // picture. The new one has to replace the stored copy instead of being ignored.
    void aChangedPictureReplacesTheCachedOne() {
        m_host->setCacheControl("no-cache");
        const QImage before = argb(fetchInNewRun());
        QCOMPARE(before, argb(m_host->pictureOf(kAxe)));
        m_host->changePicture(kAxe);
        const QImage after = argb(fetchInNewRun());
        QCOMPARE(after, argb(m_host->pictureOf(kAxe)));
        // Makes sure that the two pictures really differ; otherwise the test would pass with the
        // old one still shown.
        QVERIFY(after != before);
        QCOMPARE(m_host->conditionalRequests(kAxe), 1);
    }

    void onlyTheAgentNamesTheCaller() {
        // The host sets a cookie on each answer; a second request that sent it back would carry it.
        m_host->setCacheControl("no-cache");
        QVERIFY(!fetchInNewRun().isNull());
        QVERIFY(!fetchInNewRun().isNull());
        QCOMPARE(m_host->requests(kAxe), 2);
        const FakePictureHost::Request r = m_host->lastRequest(kAxe);
        // Shows that the headers examined below are those of the second request, the one that
        // could have returned the cookie.
        QVERIFY(r.conditional());
        QCOMPARE(r.header("user-agent"), std::string("Vexarin-test/7"));
        for (const auto& [name, value] : r.headers) {
            // rfind() with position 0 tests for a prefix, so any header whose name begins with
            // x-vexarin is refused, whatever follows.
            QVERIFY2(name != "cookie" && name != "authorization" && name.rfind("x-vexarin", 0) != 0, name.c_str());
        }
    }

    void refusedAddressesAreNeverFetched_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another loopback host") << QStringLiteral("other");
        QTest::newRow("credentials in the address") << QStringLiteral("credentials");
        QTest::newRow("not http") << QStringLiteral("ftp");
        QTest::newRow("the public host under the harness") << QStringLiteral("public");
    }
    // An address outside the configured host, with credentials or with another scheme is turned
    // down before a connection is made, and reported like any other missing picture.
    void refusedAddressesAreNeverFetched() {
        QFETCH(QString, kind);
        FakePictureHost other;
        QString address;
        if (kind == QLatin1String("other")) {
            // This host really serves the picture, so a request sent by mistake would succeed and
            // be counted.
            address = other.urlOf("heroes", "axe");
        } else if (kind == QLatin1String("credentials")) {
            address = m_host->urlOf("heroes", "axe").replace(QStringLiteral("http://"), QStringLiteral("http://player:secret@"));
        } else if (kind == QLatin1String("ftp")) {
            address = m_host->urlOf("heroes", "axe").replace(QStringLiteral("http://"), QStringLiteral("ftp://"));
        } else {
            // Configured as the shipped app is: tests still never reach the real host.
            PictureSourceConfig c = configFor(*m_host);
            c.host = kLookupPictureHost;
            source().configure(c);
            address = FakePictureHost::publicUrlOf("heroes", "axe");
        }
        ConsoleCapture log;
        QSignalSpy ready(&source(), &PictureSource::pictureReady);
        // Refused before any connection: answered before request() returns.
        const auto answer = ask(address, kFull);
        QVERIFY(answer->called);
        QVERIFY(answer->pixmap.isNull());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(2).toBool(), false);
        QCOMPARE(pictureLines(log), 1);
        // The refusal is logged, but the password from the address must not end up in the log.
        QVERIFY(!log.contains(QStringLiteral("secret")));
        QCOMPARE(m_host->totalRequests(), 0);
        QCOMPARE(other.totalRequests(), 0);
    }

    // Lookup tables carry public addresses. The source maps them to the configured host, which
    // lets the fake host answer here.
    void tableAddressesAreAskedOfTheConfiguredHost() {
        const QString table = FakePictureHost::publicUrlOf("heroes", "axe");
        QCOMPARE(source().resolve(table), m_host->urlOf("heroes", "axe"));
        const auto answer = ask(table, kFull);
        QTRY_VERIFY_WITH_TIMEOUT(answer->called, 10000);
        QCOMPARE(argb(answer->pixmap.toImage()), argb(m_host->pictureOf(kAxe)));
        QCOMPARE(m_host->requests(kAxe), 1);
    }

    void bundlePicturesShowAtOnce_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("side");
        QTest::newRow("asset path, small") << QStringLiteral("assets/lookups/heroes/axe.svg") << 28;
        QTest::newRow("asset path, large") << QStringLiteral("assets/lookups/heroes/axe.svg") << 280;
        QTest::newRow("resource path") << QStringLiteral(":/assets/lookups/heroes/axe.svg") << 68;
    }
    void bundlePicturesShowAtOnce() {
        QFETCH(QString, address);
        QFETCH(int, side);
        QVERIFY(PictureSource::isAsset(address));
        // Bundled pictures need no waiting: the very first call returns the pixmap in the
        // requested size, and a slot has its picture as soon as show() returns.
        const QPixmap pm = source().pixmap(address, QSize(side, side));
        QCOMPARE(pm.size(), QSize(side, side));
        const auto answer = ask(address, QSize(side, side));
        QVERIFY(answer->called);
        QCOMPARE(answer->pixmap.size(), QSize(side, side));
        Owner owner;
        PictureSlot slot;
        slot.show(&owner, address, QSizeF(side, side));
        QVERIFY(slot.hasPicture());
        QCOMPARE(m_host->totalRequests(), 0);
    }

    // A bundled full-window background is too large to decode at once on the UI thread: the
    // placeholder stays while a pool thread decodes it, then the picture arrives with the pixels
    // that reading the file on the spot gives, and is in memory from then on.
    void aLargeBundledPictureIsDecodedOffTheUiThread_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QSize>("size");
        QTest::newRow("history portrait") << QStringLiteral(":/images/Background Image.png") << QSize(40, 40);
        QTest::newRow("tooltip portrait at ratio 2") << QStringLiteral(":/images/Background Image.png") << QSize(240, 240);
    }
    void aLargeBundledPictureIsDecodedOffTheUiThread() {
        QFETCH(QString, address);
        QFETCH(QSize, size);
        // The expected pixels are read directly on this thread, which gives a reference
        // independent of the source's own loading.
        const QImage expected = argb(pictures::readCovering(source().resolve(address), size));
        QVERIFY(!expected.isNull());
        QVERIFY(PictureSource::isAsset(address));
        QVERIFY(!source().readsAtOnce(address));

        // Starts watching after the reference was read, so that the read on this thread does not
        // count among the decoders.
        const DecodeThreads watch;
        Owner owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        PictureSlot slot;
        slot.show(&owner, address, QSizeF(size));
        const auto answer = ask(address, size);
        // These checks run before the event loop gets a turn. The answer is delivered through the
        // loop, so a picture present here would have been decoded on the UI thread.
        QVERIFY(source().pixmap(address, size).isNull());
        QVERIFY(!slot.hasPicture());
        QVERIFY(!answer->called);
        // Taken while the placeholder is still shown, so a later paint can be put down to the
        // arrival of the picture.
        const int paints = owner.paints;

        QTRY_VERIFY_WITH_TIMEOUT(answer->called, 10000);
        QVERIFY(slot.hasPicture());
        QCOMPARE(argb(answer->pixmap.toImage()), expected);
        QCOMPARE(argb(slot.pixmap().toImage()), expected);
        QTRY_VERIFY(owner.paints > paints);
        QCOMPARE(argb(source().pixmap(address, size).toImage()), expected);
        const QList<QThread*> decoders = watch.seen();
        // The slot and the direct request want the same picture, and a single thread other than
        // this one decodes for both.
        QCOMPARE(decoders.size(), 1);
        QVERIFY(decoders.constFirst() != QThread::currentThread());
        QCOMPARE(m_host->totalRequests(), 0);
    }

    void theDeploymentNamesHostAndCache_data() {
        QTest::addColumn<QString>("configFile");
        QTest::addColumn<QString>("host");
        QTest::newRow("no setting: the game's host") << QString() << QStringLiteral("https://cdn.cloudflare.steamstatic.com");
        // The setting ends in a slash and the expected host does not: the slash has to go so that
        // paths can be appended.
        QTest::newRow("the file's setting") << QStringLiteral("PICTURE_HOST=https://pictures.example.org/\n")
                                            << QStringLiteral("https://pictures.example.org");
    }
    void theDeploymentNamesHostAndCache() {
        QFETCH(QString, configFile);
        QFETCH(QString, host);
        AppConfig::setConfigFileText(configFile.isEmpty() ? std::nullopt : std::optional<QString>(configFile));
        const BackendEndpoints endpoints = BackendEndpoints::defaults();
        // Cleared as soon as the endpoints are read and before the first check, since a failing
        // check would return and leave the text in place for other tests.
        AppConfig::setConfigFileText(std::nullopt);
        QCOMPARE(endpoints.pictureHost, host);

        // Endpoints and environment belong to the whole process. They are changed just long enough
        // to build the configuration and are put back before its values are checked.
        const BackendEndpoints before = BackendEndpoints::current();
        BackendEndpoints::install(endpoints);
        const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_cache->path().toUtf8());
        const PictureSourceConfig c = PictureSource::deploymentConfig();
        qputenv("XDG_CACHE_HOME", cacheHome);
        BackendEndpoints::install(before);
        QCOMPARE(c.host, host);
        QCOMPARE(c.cacheDir, m_cache->path() + QStringLiteral("/vexarin/pictures"));
        QCOMPARE(c.diskCacheBytes, 64LL * 1024 * 1024);
        // Nothing of the client identity (version, system) goes to the picture host.
        QCOMPARE(c.userAgent, QByteArray("Vexarin"));
    }

    void aMissingAssetIsThePlaceholder() {
        ConsoleCapture log;
        const QString address = QStringLiteral("assets/lookups/heroes/no_such_hero.svg");
        QVERIFY(source().pixmap(address, QSize(40, 40)).isNull());
        const auto answer = ask(address, QSize(40, 40));
        QVERIFY(answer->called);
        QVERIFY(answer->pixmap.isNull());
        // The picture is asked for twice, by pixmap() and by request(), yet its absence is logged
        // a single time.
        QCOMPARE(pictureLines(log), 1);
    }
};

VEXARIN_TEST(PictureSourceTest)
#include "tst_picture_source.moc"
