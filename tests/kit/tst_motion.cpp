#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QEasingCurve>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QBoxLayout>
#include <QScreen>
#include "stepped_animation_driver.h"
#include "presentation/widgets/common/custom_badge.h"
#include <QTest>
#include <cmath>

namespace {
// The exact value of the curve at progress t, found without the app's code: x(s) is increasing for
// inner x in [0, 1], so bisection on s pins x(s) = t to double precision, and y(s) is then exact.
double exactValue(const CubicCurve& c, double t) {
    const auto coord = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200 && hi - lo > 1e-16; ++i) {
        const double mid = (lo + hi) / 2;
        (coord(c.x1, c.x2, mid) < t ? lo : hi) = mid;
    }
    return coord(c.y1, c.y2, (lo + hi) / 2);
}

// What may an eased value be off by? The error times the longest travel the curve drives must stay
// under half a pixel (or half a step of an 8-bit opacity), so no frame draws a different pixel
// than the exact curve would. The travels are generous: sweeps and the app bar's indicator across a
// 1440-px layout at zoom 1.4, a page scroll of 10,000 px, the tour's spotlight across a 4K screen,
// fades over 255 levels of alpha.
constexpr double kHalfPixel = 0.5;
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
        QTest::addColumn<double>("travel");  // the longest distance this curve moves anything, in px
        QTest::newRow("entrance") << 0.22 << 1.0 << 0.36 << 1.0 << 2000.0;
        QTest::newRow("accelerate") << 0.3 << 0.0 << 1.0 << 1.0 << 2000.0;
        QTest::newRow("accelerate-flipped") << 0.0 << 0.0 << 0.7 << 1.0 << 2000.0;
        QTest::newRow("ease-out-cubic") << 0.215 << 0.61 << 0.355 << 1.0 << 10000.0;
        QTest::newRow("ease-out-back") << 0.175 << 0.885 << 0.32 << 1.275 << 2000.0;
        QTest::newRow("ease-out") << 0.0 << 0.0 << 0.58 << 1.0 << 255.0;
        QTest::newRow("overlay-exit") << 0.42 << 0.0 << 1.0 << 1.0 << 255.0;
        QTest::newRow("tour-ease-in-out") << 0.42 << 0.0 << 0.58 << 1.0 << 3840.0;
        QTest::newRow("app-bar-overshoot") << 0.34 << 1.56 << 0.64 << 1.0 << 2000.0;
        QTest::newRow("web-breath") << 0.445 << 0.05 << 0.55 << 0.95 << 255.0;
        QTest::newRow("goal-tab-ease") << 0.25 << 0.1 << 0.25 << 1.0 << 2000.0;
    }
    void curvesFollowTheirControlPoints() {
        QFETCH(double, x1);
        QFETCH(double, y1);
        QFETCH(double, x2);
        QFETCH(double, y2);
        QFETCH(double, travel);
        const CubicCurve c{x1, y1, x2, y2};
        QCOMPARE(c.valueAt(0.0), 0.0);
        QCOMPARE(c.valueAt(1.0), 1.0);
        const QEasingCurve qt = c.easing();
        for (int i = 0; i <= 100; ++i) {
            const double t = i / 100.0;
            const double exact = exactValue(c, t);
            QVERIFY2(std::abs(c.valueAt(t) - exact) * travel < kHalfPixel,
                     qPrintable(QStringLiteral("t=%1: %2, exactly %3").arg(t).arg(c.valueAt(t), 0, 'g', 10).arg(exact, 0, 'g', 10)));
            // The curve handed to Qt's animations is the one the painters read.
            QCOMPARE(qt.valueForProgress(t), c.valueAt(t));
        }
    }

    void namedCurvesHaveTheirShape() {
        QCOMPARE(MotionCurves::entrance.x1, 0.22);
        // The entrance is fast early: more than 80 % done at half the time.
        QVERIFY(MotionCurves::entrance.valueAt(0.5) > 0.8);
        // The flipped accelerate curve equals the cubic (0, 0, 0.7, 1), within half a pixel of a sweep.
        const CubicCurve flipped{0.0, 0.0, 0.7, 1.0};
        for (int i = 0; i <= 100; ++i)
            QVERIFY(std::abs(MotionCurves::exitReverse(i / 100.0) - exactValue(flipped, i / 100.0)) * 2000.0 < kHalfPixel);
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

    // Branches put in place under the counts after they were built, as the shell places its tabs:
    // each switch gives a new generation to the tab switched to and to no other.
    void branchesTakeTheirTabsCount() {
        QStackedWidget* stack = new QStackedWidget;
        MainTabEntrances entrances(stack);
        QList<PageEntranceBranch*> branches;
        QList<QSignalSpy*> heard;
        for (int i = 0; i < 3; ++i) {
            auto* b = new PageEntranceBranch(i, new QLabel(QString::number(i)));
            QCOMPARE(b->generation(), 0);
            stack->addWidget(b);
            branches << b;
            heard << new QSignalSpy(b, &PageEntrance::generationChanged);
        }
        const auto generations = [&] { return QList<int>{branches[0]->generation(), branches[1]->generation(), branches[2]->generation()}; };
        entrances.setIndex(0);  // the first tab shown
        QCOMPARE(generations(), (QList<int>{0, 0, 0}));
        entrances.setIndex(0);
        entrances.setIndex(2);
        QCOMPARE(generations(), (QList<int>{0, 0, 1}));
        QCOMPARE(heard[0]->count() + heard[1]->count(), 0);
        entrances.setIndex(-1);  // no tab: no switch
        entrances.setIndex(0);
        QCOMPARE(generations(), (QList<int>{1, 0, 1}));
        QCOMPARE(heard[2]->count(), 1);
        entrances.setIndex(2);
        QCOMPARE(generations(), (QList<int>{1, 0, 2}));
        QCOMPARE(heard[1]->count(), 0);
        qDeleteAll(heard);
        // Outside any counts a branch stays at 0.
        PageEntranceBranch loose(1, new QLabel);
        QCOMPARE(loose.generation(), 0);
    }

    // A picture with a shadow of its own inside a panel that fades in: mid-entrance it stands where
    // it stands at rest (moved by the rise only), on screen and in a grab.
    void nestedEffectStaysInPlaceDuringAnEntrance() {
        SteppedAnimationDriver driver;
        QWidget window;
        auto* wl = new QVBoxLayout(&window);
        wl->setContentsMargins(0, 0, 0, 0);
        auto* card = new QWidget;
        auto* cl = new QHBoxLayout(card);
        cl->setContentsMargins(30, 30, 30, 30);
        cl->addWidget(new CustomProfileImage(QString(), 56, 56, false));
        cl->addStretch(1);
        Reveal::Config rc;
        rc.rise = 12;
        rc.durationMs = 320;
        auto* reveal = new Reveal(card, rc);
        wl->addWidget(reveal);
        wl->addStretch(1);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The placeholder's slate fill: where the picture is drawn.
        const auto pictureBox = [](const QImage& img) {
            QRect box;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (const QColor c = img.pixelColor(x, y); std::abs(c.red() - 0x1E) + std::abs(c.green() - 0x29) + std::abs(c.blue() - 0x3B) < 16)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        const auto frames = [&] {
            window.repaint();
            return QList<QImage>{window.grab().toImage().convertToFormat(QImage::Format_RGB32),
                                 window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32)};
        };
        driver.advance(240);
        QVERIFY(reveal->isRunning());
        QVERIFY(reveal->opacity() > 0.95);
        const int dy = qRound(reveal->offset());
        const QList<QImage> entering = frames();
        driver.advance(1000);
        QVERIFY(!reveal->isRunning());
        const QList<QImage> rest = frames();
        for (int i = 0; i < 2; ++i) {
            const QRect atRest = pictureBox(rest[i]);
            QVERIFY(!atRest.isEmpty());
            QCOMPARE(pictureBox(entering[i]), atRest.translated(0, dy));
        }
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
