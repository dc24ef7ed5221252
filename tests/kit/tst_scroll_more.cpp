/*
 * Tests wheel gliding and the button that offers more content, on a real QScrollArea with a known
 * scroll range. The interactive tests build a Page, attach SmoothWheelScroll or
 * ScrollMoreIndicator to its area, then send wheel events or move the bar. SteppedAnimationDriver
 * moves animation time by hand, so values can be read part-way through a glide or fade; where
 * used, it is declared before the page and so outlives it. Lifecycle state is shared by the whole
 * process, and cleanup() resets it after each test.
 */
#include "test_registry.h"
#include "stepped_animation_driver.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/motion/smooth_scroll.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace {
// A scroll area whose content is `extra` pixels taller than its 200 px viewport; one wheel notch
// moves 100 px.
struct Page {
    explicit Page(int extra) {
        // A design-size window, so one layout pixel is one window pixel.
        window.resize(1440, 900);
        area = new QScrollArea(&window);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        content->setFixedSize(300, 200 + extra);
        area->setWidget(content);
        area->resize(300, 200);
        area->verticalScrollBar()->setSingleStep(100);
        // One line of 100 px per notch; this setting is application-wide, and Qt's usual three
        // lines would make a notch 300 px.
        QApplication::setWheelScrollLines(1);
        window.show();
        // Lets the pending show and layout events run, so the bar has its range, 0 to extra,
        // before a test reads maximum() or sets a value.
        QCoreApplication::processEvents();
    }
    QWidget window;
    QScrollArea* area;
    QScrollBar* bar() { return area->verticalScrollBar(); }
};

// Positive notches scroll down: Qt uses 120 units of angle per notch, negative towards the end of
// the content. The pixel delta is left empty, so only the device tells a mouse wheel from a
// touchpad here. sendEvent delivers before it returns.
bool sendWheel(QWidget* viewport, int notches, const QPointingDevice* device) {
    QWheelEvent e(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized, device);
    QApplication::sendEvent(viewport, &e);
    return e.isAccepted();
}

const QPointingDevice* touchpad() {
    // Static, because the event carries only a pointer to the device.
    static QPointingDevice pad(QStringLiteral("test touchpad"), 4242, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                               QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 0);
    return &pad;
}
}  // namespace

class ScrollMoreTest : public QObject {
    Q_OBJECT
private slots:
    // Runs even when a check fails and leaves its test early, so a hidden state cannot leak into
    // the next test.
    void cleanup() { AppLifecycle::instance().resetForTest(); }

    void threeQuickNotchesAddUp() {
        SteppedAnimationDriver driver;
        Page page(1000);
        SmoothWheelScroll smooth(page.area);
        QCOMPARE(QPointingDevice::primaryPointingDevice()->type(), QInputDevice::DeviceType::Mouse);
        for (int i = 0; i < 3; ++i) {
            sendWheel(page.area->viewport(), 1, QPointingDevice::primaryPointingDevice());
            driver.advance(32);
        }
        // Notches add to the pending target, not to the bar's lagging value: 100, 200, then 300
        // while the glide is still under way at 96 ms.
        QCOMPARE(smooth.pendingTarget().value_or(-1), 300);
        QVERIFY(page.bar()->value() < 300);
        driver.advance(200);
        QCOMPARE(page.bar()->value(), 300);
        QVERIFY(!smooth.pendingTarget());
    }

    void notchAtTheEndDoesNothing() {
        SteppedAnimationDriver driver;
        Page page(150);
        SmoothWheelScroll smooth(page.area);
        page.bar()->setValue(page.bar()->maximum());
        sendWheel(page.area->viewport(), 1, QPointingDevice::primaryPointingDevice());
        QVERIFY(!smooth.isGliding());
        QVERIFY(!smooth.pendingTarget());
        QCOMPARE(page.bar()->value(), 150);
    }

    void touchpadIsLeftToTheScrollArea() {
        SteppedAnimationDriver driver;
        Page page(1000);
        SmoothWheelScroll smooth(page.area);
        sendWheel(page.area->viewport(), 1, touchpad());
        QVERIFY(!smooth.isGliding());
        QVERIFY(!smooth.pendingTarget());
        // The scroll area's own handling moved it, at once.
        QVERIFY(page.bar()->value() > 0);
    }

    void notchJumpsWhileTickersAreOff() {
        ManualClock clock;
        SteppedAnimationDriver driver;
        Page page(1000);
        SmoothWheelScroll smooth(page.area);
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QVERIFY(!TickersEnabled::instance().value());
        sendWheel(page.area->viewport(), 1, QPointingDevice::primaryPointingDevice());
        // Read without advancing the driver: with tickers off the notch takes effect inside
        // sendWheel.
        QCOMPARE(page.bar()->value(), 100);
        QVERIFY(!smooth.isGliding());
        AppLifecycle::instance().post(AppLifecycleState::resumed);
    }

    void buttonShowsOnlyWithMoreThan96PxBelow_data() {
        QTest::addColumn<int>("logicalExtra");
        QTest::addColumn<bool>("shown");
        QTest::newRow("96 px") << 96 << false;
        QTest::newRow("97 px") << 97 << true;
    }
    void buttonShowsOnlyWithMoreThan96PxBelow() {
        QFETCH(int, logicalExtra);
        QFETCH(bool, shown);
        QWidget probe;
        probe.resize(1440, 900);
        // The threshold is in layout pixels; the scroll offsets are window pixels.
        const double z = UiMetrics::of(&probe).zoom;
        // Rounds down to the last whole window pixel at or under the threshold, and adds one for
        // the shown case: at a zoom of 1.25, 96 layout pixels are 120, giving 120 hidden and 121
        // shown.
        const int extra = shown ? int(std::floor(96 * z)) + 1 : int(std::floor(96 * z));
        Page page(extra);
        ScrollMoreIndicator more(page.area, page.area);
        QCOMPARE(more.isShown(), shown);
        QCOMPARE(ScrollMoreIndicator::shouldShow(logicalExtra, 0, 96), shown);
    }

    void hidesWithAFadeAndBobsAgainWhenShown() {
        SteppedAnimationDriver driver;
        Page page(500);
        ScrollMoreIndicator more(page.area, page.area);
        QVERIFY(more.isShown());
        QVERIFY(more.isBobbing());
        driver.advance(300);
        QCOMPARE(more.opacity(), 1.0);
        page.bar()->setValue(420);  // 80 px left below
        // The shown state and the bobbing change at once; only the opacity trails behind, part-way
        // at 128 ms and zero by 288 ms.
        QVERIFY(!more.isShown());
        QVERIFY(!more.isBobbing());
        driver.advance(128);
        QVERIFY(more.opacity() > 0.0 && more.opacity() < 1.0);
        driver.advance(160);
        QCOMPARE(more.opacity(), 0.0);
        // While hidden, the button's parent lets the mouse through to the content beneath it.
        QVERIFY(more.button()->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
        page.bar()->setValue(0);
        QVERIFY(more.isShown());
        QVERIFY(more.isBobbing());
        QVERIFY(!more.button()->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void bobRunsSixHalvesThenRests_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("value");
        QTest::newRow("start") << 0 << 0.0;
        QTest::newRow("half way up") << 700 << 0.5;
        QTest::newRow("top") << 1400 << 1.0;
        QTest::newRow("coming down") << 2100 << 0.5;
        // Each half lasts 1400 ms, so 7700 is 5 x 1400 + 700: half way through the sixth, which
        // runs down to the resting value 0.
        QTest::newRow("sixth half") << 7700 << 0.5;
        QTest::newRow("rest after 8.4 s") << 8400 << 0.0;
    }
    void bobRunsSixHalvesThenRests() {
        QFETCH(int, ms);
        QFETCH(double, value);
        QCOMPARE(ScrollMoreIndicator::bobValueAt(ms), value);
        QCOMPARE(ScrollMoreIndicator::bobOffset(0.0), -3.0);
        QCOMPARE(ScrollMoreIndicator::bobOffset(1.0), 3.0);
    }

    void clickScrollsMostOfAScreenButNotPastTheEnd() {
        QCOMPARE(ScrollMoreIndicator::scrollTarget(0, 200, 1000), 170);
        // A click moves 85% of the viewport, 0.85 x 200 = 170; from 900 that gives 1070, which is
        // held to the maximum of 1000.
        QCOMPARE(ScrollMoreIndicator::scrollTarget(900, 200, 1000), 1000);
        SteppedAnimationDriver driver;
        Page page(1000);
        ScrollMoreIndicator more(page.area, page.area);
        more.scrollDown();
        driver.advance(440);
        QCOMPARE(page.bar()->value(), 170);
    }

    void tickersOffShowAndHideWithoutFading() {
        ManualClock clock;
        SteppedAnimationDriver driver;
        Page page(500);
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        ScrollMoreIndicator more(page.area, page.area);
        QVERIFY(more.isShown());
        QCOMPARE(more.opacity(), 1.0);
        QVERIFY(!more.isBobbing());  // not in the foreground
        page.bar()->setValue(480);
        // Only 20 px remain below, and the opacity reaches zero inside setValue, without advancing
        // the driver.
        QCOMPARE(more.opacity(), 0.0);
        QVERIFY(!more.isFading());
        page.bar()->setValue(0);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(more.isBobbing());
    }
};
VEXARIN_TEST(ScrollMoreTest)
#include "tst_scroll_more.moc"
