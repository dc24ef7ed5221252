/*
 * Tests the highlight that travels across a row of items when a selection jumps by two or more.
 * SweepRelay turns the selection change into a 320 ms travel and gives each item on the path a lit
 * range and a cue; SelectSweep draws one item's fill, from that range or from its own progress;
 * SweepChipGroup and CustomTabBar put the two together. The tests cover the relay's timing and
 * restarts, the fill's clip and label colours, and the pixels of whole widgets. Time is set with
 * freezeAt or stepped with SteppedAnimationDriver, and cleanup() restores the process-wide
 * lifecycle and reduce-motion settings.
 */
#include "test_registry.h"
#include "stepped_animation_driver.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/kit_gallery_motion.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/select_sweep.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {
// A relay that has swept from `from` to `to`, frozen `ms` into its 320 ms travel.
void sweepTo(SweepRelay& relay, int from, int to, double ms) {
    // From no selection the first select starts nothing, so the travel belongs to the second. The
    // two indexes must be at least two apart, or there is no range for travel() to read.
    relay.select(from, nullptr);
    relay.select(to, nullptr);
    relay.freezeAt(ms / 320.0);
}
// Travel coordinates run from 0 to 1 in the direction of movement, whichever way that is on
// screen. The caller must ask for an item that has a range, as the result is unwrapped here.
SweepRange travel(const SweepRelay& r, int i) { return r.travelRangeFor(i).value(); }
}  // namespace

class SweepTest : public QObject {
    Q_OBJECT
private slots:
    // Both settings outlive a test, and a failed check returns before any restoring line in the
    // test body, so they are reset here.
    void cleanup() {
        AppLifecycle::instance().resetForTest();
        setReduceMotion(false);
    }

    // An item is described by its lit range: (0, 0) is not yet reached, (0, 1) full and (1, 1)
    // already passed. For a jump of two the segment is 1/2.2 of 320 ms, about 145.5 ms, and each
    // next item begins 0.6 of a segment later: 87.3 ms for item 1 and 174.5 ms for item 2.
    void jumpOfTwoFollowsItsTimetable_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<double>("ms");
        QTest::addColumn<double>("start");  // -1: strictly between 0 and 1
        QTest::addColumn<double>("end");
        // The item left empties over 0-145 ms.
        QTest::newRow("left, start") << 0 << 0.0 << 0.0 << 1.0;
        QTest::newRow("left, emptying") << 0 << 100.0 << -1.0 << 1.0;
        QTest::newRow("left, empty at 146") << 0 << 146.0 << 1.0 << 1.0;
        // The item between fills 87-233 ms and empties 233-320 ms.
        QTest::newRow("between, not yet at 86") << 1 << 86.0 << 0.0 << 0.0;
        QTest::newRow("between, filling at 150") << 1 << 150.0 << 0.0 << -1.0;
        QTest::newRow("between, full at 8/11") << 1 << 320.0 * 8.0 / 11.0 << 0.0 << 1.0;
        QTest::newRow("between, emptying at 280") << 1 << 280.0 << -1.0 << 1.0;
        QTest::newRow("between, empty at 320") << 1 << 320.0 << 1.0 << 1.0;
        // The destination fills 175-320 ms.
        QTest::newRow("destination, not yet at 174") << 2 << 174.0 << 0.0 << 0.0;
        QTest::newRow("destination, filling at 250") << 2 << 250.0 << 0.0 << -1.0;
        QTest::newRow("destination, full at 320") << 2 << 320.0 << 0.0 << 1.0;
    }
    void jumpOfTwoFollowsItsTimetable() {
        QFETCH(int, item);
        QFETCH(double, ms);
        QFETCH(double, start);
        QFETCH(double, end);
        SweepRelay relay;
        sweepTo(relay, 0, 2, ms);
        QCOMPARE(relay.segment(), 1.0 / 2.2);
        const SweepRange r = travel(relay, item);
        // A negative want means strictly between the ends. The others use an absolute tolerance,
        // because QCOMPARE on doubles is relative and would reject a tiny rounding error against
        // 0.
        auto check = [](double got, double want) {
            if (want < 0) return got > 1e-6 && got < 1.0 - 1e-6;
            return std::abs(got - want) < 1e-6;
        };
        QVERIFY2(check(r.start, start), qPrintable(QStringLiteral("start %1").arg(r.start)));
        QVERIFY2(check(r.end, end), qPrintable(QStringLiteral("end %1").arg(r.end)));
        // Moving forward, screen and travel coordinates agree.
        QCOMPARE(relay.rangeFor(item).value(), r);
        // The destination is arrived from the first moment; the others never are.
        QCOMPARE(relay.cueFor(2).arrived, true);
        QCOMPARE(relay.cueFor(item).arrived, item == 2);
    }

    void jumpFromZeroToThreeLightsTheItemsBetweenInTurn() {
        SweepRelay relay;
        relay.select(0, nullptr);
        relay.select(3, nullptr);
        // Both tested divisors fit 1 + 0.6n for a jump of n: 2.2 for two, 2.8 for three. Here a
        // segment lasts about 114 ms.
        QCOMPARE(relay.segment(), 1.0 / 2.8);
        int firstLit1 = -1, lastLit1 = -1, firstLit2 = -1, lastLit2 = -1;
        for (int ms = 0; ms <= 320; ++ms) {
            relay.freezeAt(ms / 320.0);
            // The first field of SweepCue is lit and the second arrived. The destination is
            // arrived for the whole travel; item 0, which is left, and item 4, beyond the path,
            // keep the default cue.
            QCOMPARE(relay.cueFor(3), (SweepCue{false, true}));
            QCOMPARE(relay.cueFor(0), SweepCue{});
            QCOMPARE(relay.cueFor(4), SweepCue{});
            const SweepRange r1 = travel(relay, 1);
            // An item counts as lit while its centre, 0.5, lies strictly inside its range, so the
            // cue changes as the highlight crosses the middle.
            QCOMPARE(relay.cueFor(1).lit, r1.start < 0.5 && r1.end > 0.5);
            if (relay.cueFor(1).lit) {
                if (firstLit1 < 0) firstLit1 = ms;
                lastLit1 = ms;
            }
            if (relay.cueFor(2).lit) {
                if (firstLit2 < 0) firstLit2 = ms;
                lastLit2 = ms;
            }
        }
        QVERIFY(firstLit1 > 0);
        QVERIFY(firstLit2 > firstLit1);
        QVERIFY(lastLit2 > lastLit1);
        QVERIFY(lastLit1 < 320 && lastLit2 < 320);
    }

    void backwardSweepMirrorsIntoScreenCoordinates() {
        SweepRelay relay;
        sweepTo(relay, 3, 1, 100);
        QVERIFY(!relay.movingForward());
        const SweepRange t = travel(relay, 1);
        // Moving backward, travel 0 is the right edge, so a range swaps and mirrors its ends:
        // travel (0, 0.4) would be (0.6, 1) on screen.
        QCOMPARE(relay.rangeFor(1).value(), (SweepRange{1.0 - t.end, 1.0 - t.start}));
        // With true the fill hangs from the right edge, the side a leftward travel enters by; with
        // false from the left edge, the side it leaves by.
        QCOMPARE(relay.directionFor(true), SweepDirection::right);
        QCOMPARE(relay.directionFor(false), SweepDirection::left);
    }

    void secondJumpStartsFromThePresentExtent() {
        SweepRelay relay;
        sweepTo(relay, 0, 2, 250);
        const SweepRange dest = relay.rangeFor(2).value();
        // At 250 ms item 2 is part-filled, its own fill running from 174.5 to 320 ms, so a restart
        // has a partial extent to carry over.
        QVERIFY(dest.end > 0.0 && dest.end < 1.0);
        const int gen = relay.generation();
        // Onwards from 2 to 4: the item left is only lit up to where the first sweep got.
        relay.select(4, nullptr);
        QCOMPARE(relay.generation(), gen + 1);
        QCOMPARE(relay.fromIndex(), 2);
        QCOMPARE(relay.originStart(), 0.0);
        // The new sweep empties item 2 from that partial extent; starting from a full 1.0 would
        // make the highlight jump outwards at the restart.
        QCOMPARE(relay.originEnd(), dest.end);
        QCOMPARE(relay.arrivalStart(), 0.0);
        relay.freezeAt(0.0);
        QCOMPARE(relay.rangeFor(2).value(), (SweepRange{0.0, dest.end}));

        // Back from 3 to 0 while item 0 is still emptying: item 0 was partly lit already.
        SweepRelay back;
        sweepTo(back, 0, 3, 40);
        const SweepRange left = back.rangeFor(0).value();  // (x, 1) on screen
        const SweepRange arriving = back.rangeFor(3).value();
        QVERIFY(left.start > 0.0 && left.start < 1.0);
        back.select(0, nullptr);
        QVERIFY(!back.movingForward());
        // The origin is now item 3 in backward travel coordinates, hence the mirrored ends. At 40
        // ms the highlight had not reached it, since its fill begins near 206 ms, so (0, 0) on
        // screen becomes (1, 1).
        QCOMPARE(back.originStart(), 1.0 - arriving.end);
        QCOMPARE(back.originEnd(), 1.0 - arriving.start);
        // Item 0 is still lit on screen from left.start to 1, which is 0 to 1 - left.start going
        // backward; the fill resumes from there instead of from empty.
        QCOMPARE(back.arrivalStart(), 1.0 - left.start);
    }

    void neighbourMoveStartsNoTravel() {
        SweepRelay relay;
        QSignalSpy spy(&relay, &SweepRelay::changed);
        relay.select(1, nullptr);
        relay.select(2, nullptr);
        QVERIFY(!relay.isSweeping());
        QCOMPARE(relay.generation(), 0);
        QVERIFY(!relay.rangeFor(1) && !relay.rangeFor(2));
        QVERIFY(relay.movingForward());
        // A neighbour move during a sweep ends it, silently: the group is rebuilding anyway.
        relay.select(0, nullptr);  // a jump of two
        QVERIFY(relay.isSweeping());
        relay.select(1, nullptr);
        QVERIFY(!relay.isSweeping());
        relay.select(3, nullptr);
        QVERIFY(relay.isSweeping());
        relay.select(2, nullptr);
        QVERIFY(!relay.isSweeping());
        // Two sweeps begun and two cut short make four changes of generation, none of them
        // announced through changed.
        QCOMPARE(relay.generation(), 4);
        QCOMPARE(spy.count(), 0);
    }

    void reducedMotionFadesAndLightsNothingBetween() {
        SteppedAnimationDriver driver;
        setReduceMotion(true);
        SweepRelay relay;
        QWidget left, between, dest;
        // The braces set the initial selection: the left fill starts full, the other two empty.
        SelectSweep leftFill(&left, {true});
        SelectSweep betweenFill(&between, {false});
        SelectSweep destFill(&dest, {false});
        relay.select(0, &left);
        relay.select(3, &left);
        QVERIFY(!relay.isSweeping());
        QCOMPARE(relay.cueFor(1), SweepCue{});
        QCOMPARE(relay.cueFor(2), SweepCue{});
        leftFill.setSelected(false);
        destFill.setSelected(true);
        // 64 of 120 ms is about 0.53 for the incoming fill and 0.47 for the outgoing; the band
        // below leaves room for a frame either way.
        driver.advance(64);
        // A linear 120 ms fade of the whole fill, no sweep from an edge.
        QVERIFY(destFill.fillOpacity() > 0.3 && destFill.fillOpacity() < 0.7);
        QVERIFY(leftFill.fillOpacity() > 0.3 && leftFill.fillOpacity() < 0.7);
        QCOMPARE(destFill.currentClip(QSizeF(100, 40)), QRectF(0, 0, 100, 40));
        QCOMPARE(betweenFill.fillOpacity(), 0.0);
        driver.advance(80);
        QCOMPARE(destFill.fillOpacity(), 1.0);
        QCOMPARE(leftFill.fillOpacity(), 0.0);
    }

    void selectionInTheBackgroundJumps() {
        SteppedAnimationDriver driver;
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        SweepRelay relay;
        QWidget host;
        SelectSweep fill(&host, {false});
        relay.select(0, nullptr);
        relay.select(3, nullptr);
        QVERIFY(!relay.isSweeping());
        fill.setSelected(true);
        QVERIFY(!fill.isRunning());
        QCOMPARE(fill.controllerValue(), 1.0);
        fill.setSelected(false);
        QCOMPARE(fill.controllerValue(), 0.0);
    }

    void noSelectionEndsASweep() {
        SweepRelay relay;
        sweepTo(relay, 0, 3, 100);
        QSignalSpy spy(&relay, &SweepRelay::changed);
        const int gen = relay.generation();
        relay.select(-1, nullptr);
        QVERIFY(!relay.isSweeping());
        QCOMPARE(relay.generation(), gen + 1);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!relay.rangeFor(1));
        // From no selection, a new selection starts nothing.
        relay.select(3, nullptr);
        QVERIFY(!relay.isSweeping());
    }

    void relayEndsItsSweepAfter320Ms() {
        SteppedAnimationDriver driver;
        SweepRelay relay;
        QSignalSpy spy(&relay, &SweepRelay::changed);
        relay.select(0, nullptr);
        relay.select(2, nullptr);
        QCOMPARE(spy.count(), 0);  // the relay's own start is not announced
        const int gen = relay.generation();
        driver.advance(160);
        QVERIFY(relay.isSweeping());
        QVERIFY(spy.count() >= 5);  // one notification per frame
        // The total is now 360 ms, past the 320 ms travel. Running out also raises the generation
        // and sets fromIndex back to -1.
        driver.advance(200);
        QVERIFY(!relay.isSweeping());
        QCOMPARE(relay.generation(), gen + 1);
        QCOMPARE(relay.fromIndex(), -1);
    }

    void travelTrackerKeepsOrFlipsDirection() {
        SelectSweepTravel t;
        t.update(1);
        QVERIFY(t.movingForward());
        t.update(1);
        QVERIFY(t.movingForward());
        QCOMPARE(t.directionFor(true), SweepDirection::left);
        t.update(0);
        QVERIFY(!t.movingForward());
        QCOMPARE(t.lastIndex().value(), 0);
        QCOMPARE(t.directionFor(true), SweepDirection::right);
        t.update(-1);
        QVERIFY(!t.movingForward());
        t.update(2);  // from no selection the direction is kept
        QVERIFY(!t.movingForward());
    }

    void clipFollowsDirectionOrRange_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QRectF>("expected");
        // The direction names the edge the fill hangs from: a quarter of 100 x 40 is 10 px of
        // height for up and down, 25 px of width for left and right.
        QTest::newRow("up") << int(SweepDirection::up) << QRectF(0, 0, 100, 10);
        QTest::newRow("right") << int(SweepDirection::right) << QRectF(75, 0, 25, 40);
        QTest::newRow("down") << int(SweepDirection::down) << QRectF(0, 30, 100, 10);
        QTest::newRow("left") << int(SweepDirection::left) << QRectF(0, 0, 25, 40);
    }
    void clipFollowsDirectionOrRange() {
        QFETCH(int, direction);
        QFETCH(QRectF, expected);
        QCOMPARE(SelectSweep::clipRect(QSizeF(100, 40), 0.25, SweepDirection(direction)), expected);
        // A relay range overrides the own progress, across the whole height.
        QCOMPARE(SelectSweep::clipRect(QSizeF(100, 40), 0.25, SweepDirection(direction), SweepRange{0.2, 0.6}), QRectF(20, 0, 40, 40));
        // Progress past 1 is clamped, so an overshooting value draws no wider than the item.
        QCOMPARE(SelectSweep::clipRect(QSizeF(100, 40), 1.7, SweepDirection(direction)), QRectF(0, 0, 100, 40));
        QCOMPARE(SelectSweep::shapeForHeight(35).cutSize(), QSizeF(4, 7));
        QCOMPARE(SelectSweep::shapeForHeight(36).cutSize(), QSizeF(6, 11));
    }

    void cueBuilderRebuildsOnlyWhenItsCueChanges() {
        SteppedAnimationDriver driver;
        SweepRelay relay;
        relay.select(0, nullptr);
        QList<SweepCue> built;
        SweepCueBuilder b(SweepSlot{&relay, 1}, [&](const SweepCue& c) { built << c; });
        QCOMPARE(built.size(), 1);
        relay.select(3, nullptr);
        driver.advance(400);
        // Idle, lit, idle again: three builds over some twenty frames.
        QCOMPARE(built.size(), 3);
        QCOMPARE(built[1], (SweepCue{true, false}));
        QCOMPARE(built[2], SweepCue{});
    }

    void mainTabBarSweepsFromFirstToThirdTab() {
        SteppedAnimationDriver driver;
        CustomTabBar bar({QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")}, 0, {});
        bar.resize(900, 64);
        bar.show();
        QVERIFY(bar.tabs()[0]->glowShown());
        bar.setSelectedIndex(2);
        QVERIFY(bar.relay()->isSweeping());
        MainTab* dest = bar.tabs()[2];
        MainTab* between = bar.tabs()[1];
        QVERIFY(dest->cue().arrived);
        // The glow waits for the travel to end, although the tab is already the selected one.
        QVERIFY(!dest->glowShown());
        QVERIFY(dest->surface()->flags().disabled == false);
        bool sawLit = false;
        // 22 frames of 16 ms are 352 ms, enough for the 320 ms travel; the loop stops sooner if
        // the sweep ends.
        for (int i = 0; i < 22 && bar.relay()->isSweeping(); ++i) {
            driver.advance(16);
            if (between->cue().lit) {
                sawLit = true;
                QCOMPARE(between->labelColor(), MainTab::labelColorFor(true));
            }
            if (bar.relay()->isSweeping()) QVERIFY(!dest->glowShown());
        }
        QVERIFY(sawLit);
        driver.advance(100);
        QVERIFY(!bar.relay()->isSweeping());
        QVERIFY(dest->glowShown());
        QCOMPARE(between->labelColor(), MainTab::labelColorFor(false));
        // The tabs' own fills have settled too, so dropping the relay's range leaves the
        // destination full and the first tab empty.
        QCOMPARE(dest->sweep()->controllerValue(), 1.0);
        QCOMPARE(bar.tabs()[0]->sweep()->controllerValue(), 0.0);
        // A neighbour move settles at once, with no travel.
        bar.setSelectedIndex(1);
        QVERIFY(!bar.relay()->isSweeping());
        QVERIFY(between->glowShown());
    }

    void labelTakesTheFillColourOnlyWhereTheFillLies_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << 0.0;
        QTest::newRow("part-way") << 0.3;
        QTest::newRow("full") << 1.0;
    }
    void labelTakesTheFillColourOnlyWhereTheFillLies() {
        QFETCH(double, value);
        QWidget host;
        host.resize(100, 20);
        SelectSweep sweep(&host, SelectSweep::Config{});
        sweep.freezeAt(value);
        const QRectF clip = sweep.currentClip(QSizeF(100, 20));
        QImage img(100, 20, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        // Red is the colour on the fill and green the one off it; the callback covers the whole
        // box, so each pixel shows which colour was clipped to it.
        sweep.paintLabel(p, QRectF(0, 0, 100, 20), Qt::red, Qt::green, [](QPainter& painter, const QColor& c) { painter.fillRect(QRectF(0, 0, 100, 20), c); });
        p.end();
        for (int x = 0; x < 100; ++x) {
            // Columns within a pixel of the fill's edge may be blended and are skipped. At 0.3 the
            // edge is x = 30, so columns 29 and 30 drop out.
            if (std::abs(x + 0.5 - clip.right()) < 1.0) continue;
            const QColor want = x + 0.5 < clip.right() ? QColor(Qt::red) : QColor(Qt::green);
            QCOMPARE(img.pixelColor(x, 10), want);
        }
    }

    void destinationLabelReadsBeforeTheFillArrives() {
        // Sweep 0 -> 3 frozen at 160 ms: the fill reaches the destination only from 206 ms, so its
        // label must not be drawn dark on the dark chip.
        SweepChipGroup group({QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"), QStringLiteral("Soft Support")}, 0);
        group.resize(group.sizeHint());
        group.show();
        group.setSelectedIndex(3);
        group.relay()->freezeAt(0.5);
        SweepChip* dest = group.chips()[3];
        QVERIFY(dest->cue().arrived);
        QImage img(dest->size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        dest->render(&img);
        int resting = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 110 && c.green() > 130 && c.blue() > 150) ++resting;
            }
        QVERIFY2(resting > 20, qPrintable(QString::number(resting)));
        // Once the sweep has ended the destination is filled and its label is dark on it.
        group.relay()->freezeAt(1.0);
        QCOMPARE(dest->sweep()->currentClip(QSizeF(dest->size())).width(), double(dest->width()));
    }

    // Performance Profile -> Goal Setting, and a move to the neighbour: the tab switched to keeps a
    // readable label while the highlight travels, dark only where the blue fill already lies and as
    // it rests elsewhere.
    void mainTabLabelReadsThroughTheSweep_data() {
        QTest::addColumn<int>("to");
        QTest::addColumn<double>("relayAt");  // a jump: the relay frozen there; <0: a neighbour's own sweep
        QTest::addColumn<int>("ownMs");       // a neighbour: its own 180 ms fill this far in
        // A jump of two reaches its destination at 6/11 of the travel, about 0.545, so 0.3 is
        // before the fill while 0.6 and 0.7 are within it.
        QTest::newRow("jump, fill not yet there") << 2 << 0.3 << 0;
        QTest::newRow("jump, fill coming in") << 2 << 0.6 << 0;
        QTest::newRow("jump, fill arriving") << 2 << 0.7 << 0;
        QTest::newRow("jump, arrived") << 2 << 1.0 << 0;
        QTest::newRow("neighbour, starting") << 1 << -1.0 << 16;
        QTest::newRow("neighbour, part-way") << 1 << -1.0 << 64;
        QTest::newRow("neighbour, settled") << 1 << -1.0 << 400;
    }
    void mainTabLabelReadsThroughTheSweep() {
        QFETCH(int, to);
        QFETCH(double, relayAt);
        QFETCH(int, ownMs);
        SteppedAnimationDriver driver;
        CustomTabBar bar({QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")}, 0, {});
        bar.resize(1200, 68);
        bar.show();
        MainTab* dest = bar.tabs()[to];
        // Through the bar: the tab draws itself through its pressable surface's effect.
        const auto render = [&bar, dest] { return bar.grab(dest->geometry()).toImage().convertToFormat(QImage::Format_ARGB32); };
        // Taken before the selection moves, this is the unselected look that later pixels are
        // counted against.
        const QImage resting = render();
        bar.setSelectedIndex(to);
        if (relayAt >= 0 && relayAt < 1.0) {
            QVERIFY(bar.relay()->isSweeping());
            bar.relay()->freezeAt(relayAt);
        } else {
            // The arrived row runs the sweep to its end with 400 ms instead of freezing it at 1.0;
            // a neighbour gets its own time.
            driver.advance(relayAt >= 0 ? 400 : ownMs);
        }
        const QImage img = render();
        const QRectF fill = dest->sweep()->currentClip(QSizeF(dest->size()));
        const auto light = [](const QColor& c) { return c.red() > 110 && c.green() > 130 && c.blue() > 150; };
        // Label pixels in the resting colour on the fill and off it (the fill's edges aside), and the
        // dark label on the fill, against the unselected tab's label in the same places.
        int lightOn = 0, lightOff = 0, darkOn = 0, restingOn = 0, restingOff = 0;
        // The label's box, clear of the cut corners.
        const QRect box = img.rect().adjusted(12, 6, -12, -6);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const double cx = x + 0.5;
                if (std::abs(cx - fill.left()) < 1.5 || std::abs(cx - fill.right()) < 1.5) continue;
                // An empty fill has no inside: at relay 0.3 no pixel counts as on, and the checks
                // on the fill hold with zeros.
                const bool on = fill.width() > 0 && cx > fill.left() && cx < fill.right();
                const QColor c = img.pixelColor(x, y);
                if (on) {
                    if (light(c)) ++lightOn;
                    else if (c.red() < 40 && c.green() < 50 && c.blue() < 80) ++darkOn;
                    if (light(resting.pixelColor(x, y))) ++restingOn;
                } else {
                    if (light(c)) ++lightOff;
                    if (light(resting.pixelColor(x, y))) ++restingOff;
                }
            }
        QCOMPARE(lightOn, 0);
        // Off the fill the label must keep its resting pixels to within a tenth, with 2 to spare
        // for small counts: 100 at rest allows 90 to 112.
        QVERIFY2(lightOff >= restingOff * 9 / 10 && lightOff <= restingOff * 11 / 10 + 2,
                 qPrintable(QStringLiteral("%1 light pixels off the fill, %2 at rest").arg(lightOff).arg(restingOff)));
        // Half is enough, since blended glyph edges can be neither light nor dark by these limits.
        QVERIFY2(darkOn >= restingOn / 2, qPrintable(QStringLiteral("%1 dark label pixels on the fill, %2 at rest").arg(darkOn).arg(restingOn)));
    }

    void mainTabGlowsAtOnceUnderReducedMotion() {
        setReduceMotion(true);
        CustomTabBar bar({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 0, {});
        // No driver is stepped: with reduced motion a jump of two starts no sweep, so there is no
        // travel for the glow to wait for.
        bar.setSelectedIndex(2);
        QVERIFY(!bar.relay()->isSweeping());
        QVERIFY(bar.tabs()[2]->glowShown());
    }
};
VEXARIN_TEST(SweepTest)
#include "tst_sweep.moc"
