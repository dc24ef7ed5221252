/*
 * Checks shared widget helpers against real images and windows: alpha blurring, glow caching, icon
 * tinting, work deferred past a frame, and popup placement. Qt Test calls the private slots one
 * after another; the image tests read back single pixels, while the deferral tests turn the event
 * loop and count or list what ran. Widgets and images belong to the test that makes them, but the
 * glow and icon caches are reached through shared instances, so a test that counts entries has to
 * clear the cache first.
 */
#include "test_registry.h"

#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

class ToolkitTest : public QObject {
    Q_OBJECT
private slots:
    void blurSpreadsAndKeepsMass() {
        QImage img(41, 41, QImage::Format_Alpha8);
        img.fill(0);
        // A 5 x 5 square centred on (20, 20): the starting mass is 25 * 255 = 6375, and the last
        // check accepts 5419 up to that.
        for (int y = 18; y <= 22; ++y)
            for (int x = 18; x <= 22; ++x) img.scanLine(y)[x] = 255;
        // Sums over width, not bytesPerLine: Qt pads rows to 4 bytes, so a 41-pixel row occupies
        // 44.
        auto mass = [](const QImage& i) {
            qint64 m = 0;
            for (int y = 0; y < i.height(); ++y)
                for (int x = 0; x < i.width(); ++x) m += i.constScanLine(y)[x];
            return m;
        };
        const qint64 before = mass(img);
        GlowCache::blurAlpha(img, 3.0);
        // Spread out: the centre dims, pixels well outside the square light up.
        QVERIFY(img.constScanLine(20)[20] < 255);
        // x = 27 lies 5 pixels past the square's last column, 22; the corner checked next is 18
        // away on both axes and must stay empty.
        QVERIFY(img.constScanLine(20)[27] > 0);
        QCOMPARE(img.constScanLine(0)[0], uchar(0));
        // Integer box passes lose a little to rounding, never gain.
        QVERIFY(mass(img) <= before && mass(img) > before * 0.85);
    }

    void glowsAreRenderedOnce() {
        GlowCache& cache = GlowCache::instance();
        // Glows left by earlier painting would otherwise be included in the counts below.
        cache.clear();
        QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::black);
        QPainterPath path;
        path.addRect(50, 30, 100, 40);
        for (int frame = 0; frame < 5; ++frame) {
            // Ends with each frame, since an image takes only one active painter at a time.
            QPainter p(&target);
            cache.paint(p, QStringLiteral("test-rect"), path, QColor(0x8C3D8BFF), 7.4);
        }
        QCOMPARE(cache.size(), 1);
        // Painted where the glow reaches outside the shape.
        QVERIFY(qBlue(target.pixel(45, 50)) > 0);
        // This pixel is 48 left of the shape and 28 above it, beyond the glow's reach. qRgb sets
        // alpha 255, matching the opaque black fill.
        QCOMPARE(target.pixel(2, 2), qRgb(0, 0, 0));
        // Another colour is another entry; a zero-alpha colour paints nothing and caches nothing.
        QPainter p(&target);
        cache.paint(p, QStringLiteral("test-rect"), path, QColor(Qt::red), 7.4);
        cache.paint(p, QStringLiteral("test-rect"), path, QColor(0, 0, 0, 0), 7.4);
        QCOMPARE(cache.size(), 2);
    }

    void iconsAreTintedSourceIn() {
        const QImage img = IconCache::instance().image(QStringLiteral(":/icons/person.svg"), QSizeF(24, 24), QColor(0xFF94A3B8));
        QCOMPARE(img.size(), QSize(24, 24));
        int opaque = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb px = img.pixel(x, y);
                // Edge pixels can be partly transparent, so only fully opaque ones are held to the
                // exact tint.
                if (qAlpha(px) == 255) {
                    ++opaque;
                    QCOMPARE(px, QColor(0xFF94A3B8).rgba());
                }
            }
        // Without a minimum count a blank image would pass, as the loop would have compared
        // nothing.
        QVERIFY(opaque > 50);
        QVERIFY(IconCache::instance().exists(QStringLiteral(":/icons/arrow-back.svg")));
    }

    void afterNextFrameRunsOncePainted() {
        QWidget w;
        w.resize(50, 50);
        int ran = 0;
        afterNextFrame(&w, [&] { ++ran; });  // not shown: runs at the next turn of the loop
        // The callback must not run inside the call itself, even for a hidden widget.
        QCOMPARE(ran, 0);
        QTRY_COMPARE(ran, 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        afterNextFrame(&w, [&] { ++ran; });
        QCOMPARE(ran, 1);
        QTRY_COMPARE(ran, 2);
        // Destroyed before it ran: nothing runs.
        auto* gone = new QWidget;
        // The loop does not turn between this call and the delete, so the callback is still
        // pending when its widget goes.
        afterNextFrame(gone, [&] { ++ran; });
        delete gone;
        QApplication::processEvents();
        QCOMPARE(ran, 2);
    }

    // A page its opaque background covers whole gets no paint of its own: the window's frame is
    // the one it waits for.
    void afterNextFrameRunsForAWidgetItsChildrenCover() {
        struct Opaque : QWidget {
            // Tells Qt that paintEvent fills the whole rect, so what lies beneath need not be
            // drawn; the fill below keeps that promise.
            Opaque() { setAttribute(Qt::WA_OpaquePaintEvent); }
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
        };
        QWidget window;
        window.resize(80, 60);
        auto* page = new QWidget(&window);
        page->setGeometry(window.rect());
        auto* background = new Opaque;
        // Parented before window.show(), so it is shown along with the window; a child added to a
        // visible parent stays hidden until shown itself.
        background->setParent(page);
        background->setGeometry(page->rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Handles events left over from showing the window, so that the counter starts after them.
        QCoreApplication::processEvents();
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints;
                // Returning false passes the event on, so counting does not alter the painting.
                return false;
            }
        } counter;
        page->installEventFilter(&counter);
        int ran = 0;
        afterNextFrame(page, [&] { ++ran; });
        QTRY_COMPARE(ran, 1);
        QCOMPARE(counter.paints, 0);  // the case this is about: the page itself was never painted
    }

    void workDeferredInsideAFrameRunsAfterIt() {
        QWidget w;
        w.resize(50, 50);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStringList order;
        {
            // Closing the inner scope leaves this one open, so work queued in either has to wait
            // for this one to end.
            const FrameScope outer;
            {
                const FrameScope inner;
                QVERIFY(inFrame());
                afterNextFrame(&w, [&] { order << QStringLiteral("first"); });
            }
            afterNextFrame(&w, [&] { order << QStringLiteral("second"); });
            // Turns the loop while the frame is open: work released too early would land ahead of
            // "frame closes" in the list.
            QCoreApplication::processEvents();
            order << QStringLiteral("frame closes");
        }
        QVERIFY(!inFrame());
        QCoreApplication::processEvents();
        QCOMPARE(order, (QStringList{QStringLiteral("frame closes"), QStringLiteral("first"), QStringLiteral("second")}));
    }

    void popupsStayInsideTheWindow() {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        OverlayHost* host = OverlayHost::of(&window);
        QCOMPARE(OverlayHost::of(&window), host);  // one host per window
        auto* card = new QLabel(QStringLiteral("hover card"));
        card->setFixedSize(120, 60);
        // At (350, 280) the card would reach (470, 340) in a 400 x 300 window, so it is moved back
        // to x = 400 - 120 = 280 and y = 300 - 60 = 240.
        host->showPopup(card, QPoint(350, 280));
        QCOMPARE(card->geometry(), QRect(280, 240, 120, 60));
        QCOMPARE(card->window(), &window);  // no extra top-level window
        host->closePopup(card);
        QVERIFY(host->popups().isEmpty());
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class.
VEXARIN_TEST(ToolkitTest)
#include "tst_toolkit.moc"
