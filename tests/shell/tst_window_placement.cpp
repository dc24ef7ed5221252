// Where the root window opens, over the screens players have: the whole window inside the
// screen's available area (never at a negative position), the design size where it fits, and the
// available size with a minimum lowered to it where it does not.
#include "test_registry.h"

#include "app/root/window_placement.h"

#include <QTest>
#include <cmath>

Q_DECLARE_METATYPE(QMargins)

class WindowPlacementTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data() {
        QTest::addColumn<QSize>("screen");     // the screen in device pixels
        QTest::addColumn<double>("scale");     // the desktop's scale factor
        QTest::addColumn<int>("panel");        // a top panel, in logical pixels
        QTest::addColumn<QMargins>("frame");   // the window manager's frame, once known
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("minimum");
        const QMargins none;
        const QMargins titleBar(0, 37, 0, 0);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0 << 0 << none << QSize(1440, 900) << QPoint(240, 90) << QSize(1280, 800);
        QTest::newRow("1920x1080, panel and title bar")
            << QSize(1920, 1080) << 1.0 << 32 << titleBar << QSize(1440, 900) << QPoint(240, 32 + (1048 - 937) / 2) << QSize(1280, 800);
        QTest::newRow("2560x1440") << QSize(2560, 1440) << 1.0 << 0 << none << QSize(1440, 900) << QPoint(560, 270) << QSize(1280, 800);
        QTest::newRow("1440x900 exactly") << QSize(1440, 900) << 1.0 << 0 << none << QSize(1440, 900) << QPoint(0, 0) << QSize(1280, 800);
        // The laptop that opened the window at (-38, -67).
        QTest::newRow("1366x768") << QSize(1366, 768) << 1.0 << 0 << none << QSize(1366, 768) << QPoint(0, 0) << QSize(1280, 768);
        QTest::newRow("1366x768, panel and title bar")
            << QSize(1366, 768) << 1.0 << 27 << titleBar << QSize(1366, 704) << QPoint(0, 27) << QSize(1280, 704);
        QTest::newRow("1280x800") << QSize(1280, 800) << 1.0 << 0 << none << QSize(1280, 800) << QPoint(0, 0) << QSize(1280, 800);
        QTest::newRow("1024x768") << QSize(1024, 768) << 1.0 << 0 << none << QSize(1024, 768) << QPoint(0, 0) << QSize(1024, 768);
        // 2160x1350 at (-122, -137) before: at 150 % the screen has 1280x720 logical pixels.
        QTest::newRow("1920x1080 at 1.5") << QSize(1920, 1080) << 1.5 << 0 << none << QSize(1280, 720) << QPoint(0, 0) << QSize(1280, 720);
        QTest::newRow("1920x1080 at 1.25") << QSize(1920, 1080) << 1.25 << 0 << none << QSize(1536, 864) << QPoint(0, 0) << QSize(1280, 800);
        QTest::newRow("2560x1440 at 1.5") << QSize(2560, 1440) << 1.5 << 0 << none << QSize(1440, 900) << QPoint(133, 30) << QSize(1280, 800);
        QTest::newRow("3840x2160 at 2") << QSize(3840, 2160) << 2.0 << 0 << none << QSize(1440, 900) << QPoint(240, 90) << QSize(1280, 800);
        QTest::newRow("2880x1800 at 2") << QSize(2880, 1800) << 2.0 << 0 << none << QSize(1440, 900) << QPoint(0, 0) << QSize(1280, 800);
    }
    void placement() {
        QFETCH(QSize, screen);
        QFETCH(double, scale);
        QFETCH(int, panel);
        QFETCH(QMargins, frame);
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        QFETCH(QSize, minimum);
        const QSize logical(int(std::floor(screen.width() / scale)), int(std::floor(screen.height() / scale)));
        const QRect available(0, panel, logical.width(), logical.height() - panel);
        const WindowPlacement p = placeRootWindow(available, frame);
        QCOMPARE(p.size, size);
        QCOMPARE(p.position, position);
        QCOMPARE(p.minimum, minimum);
        // The whole window, frame included, lies inside the available area, so its top edge (and
        // the app bar under it) can be reached.
        const QRect outer(p.position, QSize(p.size.width() + frame.left() + frame.right(), p.size.height() + frame.top() + frame.bottom()));
        QVERIFY2(available.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())));
        QVERIFY(p.size.width() >= p.minimum.width() && p.size.height() >= p.minimum.height());
    }

    // A screen whose area does not start at the origin (the second of two, or one under a left
    // panel) places the window on its own area.
    void secondScreen() {
        const WindowPlacement right = placeRootWindow(QRect(1920, 0, 1366, 768));
        QCOMPARE(right.position, QPoint(1920, 0));
        QCOMPARE(right.size, QSize(1366, 768));
        const WindowPlacement big = placeRootWindow(QRect(-2560, -200, 2560, 1440));
        QCOMPARE(big.position, QPoint(-2560 + 560, -200 + 270));
    }
};
VEXARIN_TEST(WindowPlacementTest)
#include "tst_window_placement.moc"
