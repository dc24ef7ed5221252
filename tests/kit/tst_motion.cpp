#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QLabel>
#include <QTest>
#include <cmath>

namespace {
// A point of the Bezier curve at parameter s, computed independently of the solver.
QPointF bezierPoint(const CubicCurve& c, double s) {
    const double u = 1 - s;
    return {3 * u * u * s * c.x1 + 3 * u * s * s * c.x2 + s * s * s, 3 * u * u * s * c.y1 + 3 * u * s * s * c.y2 + s * s * s};
}
}  // namespace

class MotionTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AppLifecycle::instance().resetForTest(); }

    void curvesFollowTheirControlPoints_data() {
        QTest::addColumn<double>("x1");
        QTest::addColumn<double>("y1");
        QTest::addColumn<double>("x2");
        QTest::addColumn<double>("y2");
        QTest::newRow("entrance") << 0.22 << 1.0 << 0.36 << 1.0;
        QTest::newRow("accelerate") << 0.3 << 0.0 << 1.0 << 1.0;
        QTest::newRow("ease-out-cubic") << 0.215 << 0.61 << 0.355 << 1.0;
        QTest::newRow("ease-out-back") << 0.175 << 0.885 << 0.32 << 1.275;
        QTest::newRow("ease-out") << 0.0 << 0.0 << 0.58 << 1.0;
    }
    void curvesFollowTheirControlPoints() {
        QFETCH(double, x1);
        QFETCH(double, y1);
        QFETCH(double, x2);
        QFETCH(double, y2);
        const CubicCurve c{x1, y1, x2, y2};
        QCOMPARE(c.valueAt(0.0), 0.0);
        QCOMPARE(c.valueAt(1.0), 1.0);
        for (double s : {0.1, 0.25, 0.5, 0.75, 0.9}) {
            const QPointF pt = bezierPoint(c, s);
            QVERIFY2(std::abs(c.valueAt(pt.x()) - pt.y()) < 1e-6, qPrintable(QStringLiteral("s=%1").arg(s)));
        }
    }

    void namedCurvesHaveTheirShape() {
        QCOMPARE(MotionCurves::entrance.x1, 0.22);
        // The entrance is fast early: more than 80 % done at half the time.
        QVERIFY(MotionCurves::entrance.valueAt(0.5) > 0.8);
        // The flipped accelerate curve equals the cubic (0, 0, 0.7, 1).
        const CubicCurve flipped{0.0, 0.0, 0.7, 1.0};
        for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) QVERIFY(std::abs(MotionCurves::exitReverse(t) - flipped.valueAt(t)) < 1e-6);
        double peak = 0;
        for (int i = 0; i <= 100; ++i) peak = std::max(peak, MotionCurves::easeOutBack.valueAt(i / 100.0));
        QVERIFY(peak > 1.0);
        QCOMPARE(MotionCurves::swapIncoming(120.0 / 340.0), 0.0);
        QCOMPARE(MotionCurves::swapIncoming(0.2), 0.0);
        QCOMPARE(MotionCurves::swapIncoming(1.0), 1.0);
    }

    void staggerDelay_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("stagger");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");  // -1: none
        QTest::newRow("position 8, defaults") << 8 << 8 << 40 << 0 << -1;
        QTest::newRow("position 3, 60 ms after 120") << 3 << 4 << 60 << 120 << 300;
        QTest::newRow("first") << 0 << 8 << 40 << 0 << 0;
        QTest::newRow("last staggered") << 7 << 8 << 40 << 0 << 280;
        QTest::newRow("30 ms group, position 6") << 6 << 6 << 30 << 0 << -1;
    }
    void staggerDelay() {
        QFETCH(int, index);
        QFETCH(int, max);
        QFETCH(int, stagger);
        QFETCH(int, start);
        QFETCH(int, expected);
        const std::optional<int> d = Reveal::staggerDelay(index, max, stagger, start);
        QCOMPARE(d.value_or(-1), expected);
    }

    void revealPlan_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("begin");
        QTest::newRow("zero") << 0 << 0 << false << 0 << 0.0;
        QTest::newRow("page content") << 0 << 320 << false << 320 << 0.0;
        QTest::newRow("subtitle") << 60 << 320 << false << 380 << 60.0 / 380.0;
        QTest::newRow("reduced") << 60 << 320 << true << 180 << 60.0 / 180.0;
    }
    void revealPlan() {
        QFETCH(int, delay);
        QFETCH(int, duration);
        QFETCH(bool, reduce);
        QFETCH(int, total);
        QFETCH(double, begin);
        const RevealPlan p = Reveal::plan(delay, duration, reduce);
        QCOMPARE(p.totalMs, total);
        QCOMPARE(p.begin, begin);
        // Nothing shows during the delay, everything at the end.
        QCOMPARE(Reveal::presented(p, p.begin), 0.0);
        QCOMPARE(Reveal::presented(p, 1.0), 1.0);
    }

    void revealRiseAndFade() {
        const RevealPlan p = Reveal::plan(0, 320, false);
        const double r = Reveal::presented(p, 0.25);
        QCOMPARE(r, MotionCurves::entrance.valueAt(0.25));
        QCOMPARE(Reveal::riseOffset(12, 0.0), 12.0);
        QCOMPARE(Reveal::riseOffset(12, 1.0), 0.0);
        // Under reduced motion the fade is linear.
        const RevealPlan rp = Reveal::plan(0, 320, true);
        QCOMPARE(Reveal::presented(rp, 0.5), 0.5);
    }

    void playOnceKeys() {
        QVERIFY(!Reveal::markSeen(QStringLiteral("test.once")));
        QVERIFY(Reveal::markSeen(QStringLiteral("test.once")));
        Reveal::Config cfg;
        cfg.id = QStringLiteral("test.shared");
        Reveal first(new QLabel(QStringLiteral("a")), cfg);
        Reveal second(new QLabel(QStringLiteral("b")), cfg);
        QVERIFY(!first.startedAtRest());
        QVERIFY(second.startedAtRest());
        second.show();
        QCOMPARE(second.opacity(), 1.0);
        QCOMPARE(second.offset(), 0.0);
    }

    void revealInBackgroundShowsItsEnd() {
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        Reveal r(new QLabel(QStringLiteral("x")), Reveal::Config{});
        r.show();
        QVERIFY(!r.isRunning());
        QVERIFY(!r.isWatchingLifecycle());
        QCOMPARE(r.opacity(), 1.0);
        QCOMPARE(r.offset(), 0.0);
    }

    void leavingTheForegroundCompletesARunningReveal() {
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        Reveal r(new QLabel(QStringLiteral("x")), Reveal::Config{});
        r.show();
        QVERIFY(r.isRunning());
        QVERIFY(r.isWatchingLifecycle());
        QVERIFY(r.opacity() < 1.0);
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        QVERIFY(!r.isRunning());
        QVERIFY(!r.isWatchingLifecycle());
        QCOMPARE(r.opacity(), 1.0);
    }

    void pageEntranceReplaysOnlyReplayingReveals() {
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        Reveal::Config replay;
        replay.animate = false;
        replay.replayOnEntrance = true;
        Reveal::Config still;
        still.animate = false;
        auto* a = new Reveal(new QLabel(QStringLiteral("a")), replay);
        auto* b = new Reveal(new QLabel(QStringLiteral("b")), still);
        auto* box = new QWidget;
        a->setParent(box);
        b->setParent(box);
        PageEntrance page(box);
        page.show();
        QVERIFY(!a->isRunning());
        page.setGeneration(1);
        QVERIFY(a->isRunning());
        QVERIFY(!b->isRunning());
        QCOMPARE(b->opacity(), 1.0);
    }

    void groupAnimatesOnlyTheLeadingItems() {
        QList<QWidget*> children;
        for (int i = 0; i < 10; ++i) children << new QLabel(QString::number(i));
        RevealGroup g(children, RevealGroup::Config{});
        QCOMPARE(g.items().size(), 10);
        QVERIFY(!g.items()[7]->startedAtRest());
        QVERIFY(g.items()[8]->startedAtRest());
        QVERIFY(g.items()[9]->startedAtRest());
        RevealGroup::Config seen;
        seen.id = QStringLiteral("test.group");
        RevealGroup first({new QLabel}, seen);
        RevealGroup again({new QLabel}, seen);
        QVERIFY(!first.startedAtRest());
        QVERIFY(again.startedAtRest());
        QVERIFY(again.items()[0]->startedAtRest());
    }

    void mainTabCounts() {
        MainTabEntranceCounts c;
        QVERIFY(!c.onIndex(0));  // the first tab shown is not counted
        QCOMPARE(c.generationOf(0), 0);
        QVERIFY(c.onIndex(1));
        QCOMPARE(c.generationOf(1), 1);
        QVERIFY(!c.onIndex(1));
        QVERIFY(c.onIndex(0));
        QCOMPARE(c.generationOf(0), 1);
        QCOMPARE(c.generationOf(2), 0);
    }
};

VEXARIN_TEST(MotionTest)
#include "tst_motion.moc"
