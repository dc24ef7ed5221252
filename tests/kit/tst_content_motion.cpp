/*
 * Checks the animated widgets that swap content, shake and count up a number, both through their
 * pure functions and as live widgets. The pure functions are given a progress value and must
 * return an exact plan, opacity, offset or text. The live tests install a stepped driver and
 * advance it by hand, so each check lands at a known moment rather than on the wall clock.
 * Lifecycle state and the reduce-motion flag are process-wide inputs to these widgets, so a test
 * that changes them relies on the cleanup between tests.
 */
#include "test_registry.h"
#include "stepped_animation_driver.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QLabel>
#include <QTest>
#include <cmath>

class ContentMotionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and every data row, also after a failed check.
    // Without it a test that leaves the app hidden or motion reduced would make later animations
    // finish at once.
    void cleanup() {
        AppLifecycle::instance().resetForTest();
        setReduceMotion(false);
    }

    void swapPlans_data() {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<int>("inMs");
        QTest::addColumn<int>("outMs");
        QTest::newRow("normal") << false << true << 340 << 120;
        QTest::newRow("reduced motion") << true << true << 120 << 120;
        // Background wins over reduced motion: both background rows expect 0 ms, while reduced
        // motion alone still leaves a 120 ms fade.
        QTest::newRow("background") << false << false << 0 << 0;
        QTest::newRow("background, reduced") << true << false << 0 << 0;
    }
    void swapPlans() {
        QFETCH(bool, reduce);
        QFETCH(bool, foreground);
        QFETCH(int, inMs);
        QFETCH(int, outMs);
        const SwapContent::Plan p = SwapContent::plan(reduce, foreground);
        QCOMPARE(p.inMs, inMs);
        QCOMPARE(p.outMs, outMs);
    }

    void swapCurvesInNormalConditions() {
        const SwapContent::Plan p = SwapContent::plan(false, true);
        // The new content waits for the first 120 ms of its 340, then fades in while it rises 8 px.
        QCOMPARE(SwapContent::incomingOpacity(p, 100.0 / 340.0), 0.0);
        // At 100 ms the hold is still on, so the drop has its full 8 px. The zeros in this test
        // are exact, because QCOMPARE on doubles uses a relative tolerance that leaves no slack
        // around 0.
        QCOMPARE(SwapContent::incomingDrop(p, 100.0 / 340.0, 8), 8.0);
        // 230 ms is halfway through the visible part: (230 - 120) / (340 - 120) = 0.5. An opacity
        // above 0.5 there shows that the fade starts fast instead of running linearly.
        const double mid = SwapContent::incomingOpacity(p, 230.0 / 340.0);
        QVERIFY(mid > 0.5 && mid < 1.0);
        // Drop and opacity share one eased value, so the content reaches its place exactly as it
        // becomes opaque.
        QCOMPARE(SwapContent::incomingDrop(p, 230.0 / 340.0, 8), (1.0 - mid) * 8);
        QCOMPARE(SwapContent::incomingOpacity(p, 1.0), 1.0);
        QCOMPARE(SwapContent::incomingDrop(p, 1.0, 8), 0.0);
        QCOMPARE(SwapContent::outgoingOpacity(p, 0.5), MotionCurves::exitReverse(0.5));
        // Under reduced motion both fade linearly and nothing moves.
        const SwapContent::Plan r = SwapContent::plan(true, true);
        QCOMPARE(SwapContent::incomingOpacity(r, 0.25), 0.25);
        QCOMPARE(SwapContent::incomingDrop(r, 0.25, 8), 0.0);
        // The result equals the argument, so for a fade-out the argument has to run from 1 down to
        // 0.
        QCOMPARE(SwapContent::outgoingOpacity(r, 0.25), 0.25);
    }

    void swapRunsOutThenIn() {
        // Declared before the widget, so it is destroyed after it and outlives the animations it
        // steps.
        SteppedAnimationDriver driver;
        SwapContent swap;
        swap.resize(200, 60);
        swap.setContent(new QLabel(QStringLiteral("debrief")), QStringLiteral("debrief"));
        swap.show();
        // The first content has nothing to replace, so it stands at full opacity without a fade.
        QCOMPARE(swap.currentOpacity(), 1.0);
        swap.setContent(new QLabel(QStringLiteral("scorecard")), QStringLiteral("scorecard"));
        QCOMPARE(swap.outgoingCount(), 1);
        // 96 ms is inside the 120 ms exit: the old content is still held and the new one has not
        // begun to show.
        driver.advance(96);
        QCOMPARE(swap.currentOpacity(), 0.0);
        QCOMPARE(swap.outgoingCount(), 1);
        driver.advance(64);  // 160 ms: the old content is gone, the new one is coming in
        QCOMPARE(swap.outgoingCount(), 0);
        QVERIFY(swap.currentOpacity() > 0.0 && swap.currentOpacity() < 1.0);
        QVERIFY(swap.currentDrop() > 0.0 && swap.currentDrop() < 8.0);
        // The total is now 360 ms, past the 340 ms of the entrance.
        driver.advance(200);
        QCOMPARE(swap.currentOpacity(), 1.0);
        QCOMPARE(swap.currentDrop(), 0.0);
        // The same key replaces the content without a swap.
        swap.setContent(new QLabel(QStringLiteral("scorecard again")), QStringLiteral("scorecard"));
        QCOMPARE(swap.outgoingCount(), 0);
        QCOMPARE(swap.currentOpacity(), 1.0);
    }

    void swapUnderReducedMotionFadesIn120Ms() {
        SteppedAnimationDriver driver;
        setReduceMotion(true);
        SwapContent swap;
        swap.resize(200, 60);
        swap.setContent(new QLabel(QStringLiteral("a")), QStringLiteral("a"));
        swap.show();
        swap.setContent(new QLabel(QStringLiteral("b")), QStringLiteral("b"));
        // 64 of 120 ms is about 0.53 on a linear fade. The wide bounds leave room for how the
        // driver's steps fall.
        driver.advance(64);
        QVERIFY(swap.currentOpacity() > 0.3 && swap.currentOpacity() < 0.7);
        QCOMPARE(swap.currentDrop(), 0.0);
        // Here the old content fades over the same 120 ms as the new one, so both are present
        // midway.
        QCOMPARE(swap.outgoingCount(), 1);
        driver.advance(80);
        QCOMPARE(swap.currentOpacity(), 1.0);
        QCOMPARE(swap.outgoingCount(), 0);
    }

    void swapInTheBackgroundIsInstant() {
        // Posted before any content is set. No driver is needed, since the end state must hold as
        // soon as setContent returns.
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        SwapContent swap;
        swap.setContent(new QLabel(QStringLiteral("a")), QStringLiteral("a"));
        swap.setContent(new QLabel(QStringLiteral("b")), QStringLiteral("b"));
        QCOMPARE(swap.outgoingCount(), 0);
        QCOMPARE(swap.currentOpacity(), 1.0);
        QCOMPARE(swap.currentKey(), QStringLiteral("b"));
    }

    void shakeOffsets_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("expected");
        QTest::newRow("start") << 0.0 << 0.0;
        // The rows fit (1 - t) * 8 * sin(6πt), a swing that dies away linearly: at t = 1/12 the
        // sine is 1, giving 11/12 * 8, about 7.33 px to the right.
        QTest::newRow("first swing, right") << 1.0 / 12.0 << (11.0 / 12.0) * 8.0;
        QTest::newRow("back through the middle") << 1.0 / 6.0 << 0.0;
        QTest::newRow("second swing, left") << 0.25 << -0.75 * 8.0;
        QTest::newRow("end") << 1.0 << 0.0;
        // That formula alone would give about 0.94 px at 1.2, so the offset has to be cut to 0
        // beyond the end.
        QTest::newRow("past the end") << 1.2 << 0.0;
    }
    void shakeOffsets() {
        QFETCH(double, t);
        QFETCH(double, expected);
        // An absolute tolerance is used because a zero crossing such as t = 1/6 can leave a tiny
        // rounding remainder, which QCOMPARE against 0.0 would reject.
        QVERIFY2(std::abs(Shake::offsetAt(t, 8) - expected) < 1e-9, qPrintable(QString::number(Shake::offsetAt(t, 8))));
    }

    void secondTriggerRestartsTheShake() {
        SteppedAnimationDriver driver;
        Shake shake(new QLabel(QStringLiteral("Key already bound")));
        shake.resize(160, 20);
        shake.show();
        shake.setTrigger(1);
        driver.advance(160);
        QVERIFY(shake.progress() > 0.4);
        shake.setTrigger(2);
        // Progress falls from above 0.4 to 0 before the driver moves again, so the restart happens
        // inside setTrigger.
        QCOMPARE(shake.progress(), 0.0);
        driver.advance(16);
        QVERIFY(shake.progress() < 0.1);
        driver.advance(320);
        QVERIFY(!shake.isShaking());
        QCOMPARE(shake.offset(), 0.0);
        // The same trigger again does nothing.
        shake.setTrigger(2);
        QVERIFY(!shake.isShaking());
    }

    void triggerWhileMinimisedNeverShakes() {
        SteppedAnimationDriver driver;
        Shake shake(new QLabel(QStringLiteral("x")));
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        shake.setTrigger(1);
        QVERIFY(!shake.isShaking());
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        // Time passes after the return to the foreground to show that the trigger was used up
        // while hidden and not kept for later.
        driver.advance(100);
        QVERIFY(!shake.isShaking());
        QCOMPARE(shake.offset(), 0.0);
        // The app is in the foreground again and the trigger value is new, so only reduced motion
        // can hold this shake back.
        setReduceMotion(true);
        shake.setTrigger(2);
        QVERIFY(!shake.isShaking());
    }

    void countUpText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("expected");
        QTest::newRow("7.25 at start") << 7.25 << 0.0 << QStringLiteral("0.00");
        // The progress is applied as given, 7.25 * 0.4 = 2.90, so any easing has to be done before
        // textAt is called.
        QTest::newRow("7.25 part way") << 7.25 << 0.4 << QStringLiteral("2.90");
        QTest::newRow("7.25 end") << 7.25 << 1.0 << QStringLiteral("7.25");
        QTest::newRow("0 throughout") << 0.0 << 0.4 << QStringLiteral("0.00");
        QTest::newRow("negative counts down") << -4.5 << 0.5 << QStringLiteral("-2.25");
        // -4.5 * 0.0001 = -0.00045 rounds to zero at two decimals, and the sign must go with it.
        QTest::newRow("negative, no minus zero") << -4.5 << 0.0001 << QStringLiteral("0.00");
        QTest::newRow("negative end") << -4.5 << 1.0 << QStringLiteral("-4.50");
    }
    void countUpText() {
        QFETCH(double, value);
        QFETCH(double, progress);
        QFETCH(QString, expected);
        CountUpText::Config c;
        c.value = value;
        QCOMPARE(CountUpText::textAt(c, progress), expected);
        c.prefix = QStringLiteral("≈");
        c.suffix = QStringLiteral(" / 10");
        // Prefix and suffix wrap the finished number and leave its digits and sign as they were.
        QCOMPARE(CountUpText::textAt(c, progress), QStringLiteral("≈") + expected + QStringLiteral(" / 10"));
    }

    void countUpRunsOnTheEntranceCurveAndReplaysOnReentry() {
        SteppedAnimationDriver driver;
        CountUpText* text = nullptr;
        CountUpText::Config c;
        c.value = 7.25;
        auto* holder = new QWidget;
        text = new CountUpText(c, holder);
        PageEntrance page(holder);
        // The accessible name holds the final value even before the page is shown, so assistive
        // tools do not depend on the running count.
        QCOMPARE(text->accessibleName(), QStringLiteral("7.25"));
        page.show();
        QVERIFY(text->isRunning());
        QCOMPARE(text->text(), QStringLiteral("0.00"));
        driver.advance(304);
        // Fast at first: more than 80 % of the way at half the time.
        QVERIFY(text->text().toDouble() > 0.8 * 7.25);
        QVERIFY(text->text().toDouble() < 7.25);
        driver.advance(320);
        QCOMPARE(text->text(), QStringLiteral("7.25"));
        QVERIFY(!text->isRunning());
        // A new generation number stands for re-entering the page: the finished count goes back to
        // 0.00 and runs again.
        page.setGeneration(1);
        QCOMPARE(text->text(), QStringLiteral("0.00"));
        QVERIFY(text->isRunning());
        // Leaving the foreground ends the count at once.
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        // The driver is not advanced after the post, so the final value has to be set while the
        // state change is handled.
        QCOMPARE(text->text(), QStringLiteral("7.25"));
        // Back to the foreground first, so that the instant result below comes from reduced motion
        // and not from the hidden state.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        // Under reduced motion a re-entry shows the final value at once.
        setReduceMotion(true);
        page.setGeneration(2);
        QCOMPARE(text->text(), QStringLiteral("7.25"));
        QVERIFY(!text->isRunning());
        QVERIFY(text->currentStyle().tabularFigures());
    }
};
// The class has Q_OBJECT in a .cpp file, so its moc output is included at the end, where the class
// is already defined.
VEXARIN_TEST(ContentMotionTest)
#include "tst_content_motion.moc"
