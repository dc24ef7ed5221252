#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {
// A point of the Bezier curve at parameter s, computed independently of the solver.
QPointF bezierPoint(const CubicCurve& c, double s) {
    const double u = 1 - s;
    return {3 * u * u * s * c.x1 + 3 * u * s * s * c.x2 + s * s * s, 3 * u * u * s * c.y1 + 3 * u * s * s * c.y2 + s * s * s};
}
// A widget that counts its paints; filled with its colour unless it has none.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    QColor colour;
protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        if (colour.isValid()) QPainter(this).fillRect(rect(), colour);
    }
};

// A window holding a square inside a panel; the panel is revealed when a config is given, and the
// square too in a reveal of its own when nested.
struct SquareWindow {
    PaintCounter window;  // counts the window's frames
    QWidget* panel = new QWidget;
    PaintCounter* square = new PaintCounter;
    Reveal* reveal = nullptr;
    Reveal* inner = nullptr;
    explicit SquareWindow(std::optional<Reveal::Config> config, bool nested = false) {
        auto* pl = new QVBoxLayout(panel);
        pl->setContentsMargins(20, 20, 20, 20);
        square->colour = Qt::red;
        square->setMinimumSize(60, 60);
        if (config && nested) pl->addWidget(inner = new Reveal(square, *config));
        else pl->addWidget(square);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        if (config) l->addWidget(reveal = new Reveal(panel, *config));
        else l->addWidget(panel);
        window.resize(200, 140);
    }
    // The square's colour in the frame last put on screen.
    QColor shownSquare() const {
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        return shot.pixelColor((QPointF(square->mapTo(&window, square->rect().center())) * shot.devicePixelRatio()).toPoint());
    }
};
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

    // An entrance step only fades and moves the panel: it draws the panel's kept picture, and
    // renders the panel again only after the panel's own content changed. A reveal running inside
    // the panel's is a step, not a change.
    void entranceStepsKeepThePanelPicture_data() {
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rendersAgain");
        QTest::addColumn<QColor>("shown");
        for (const bool nested : {false, true}) {
            const char* n = nested ? "nested: " : "";
            QTest::addRow("%snone", n) << nested << QString() << false << QColor(Qt::red);
            QTest::addRow("%sa child repaints", n) << nested << QStringLiteral("recolour") << true << QColor(Qt::blue);
            QTest::addRow("%sthe panel is resized", n) << nested << QStringLiteral("resize") << true << QColor(Qt::red);
        }
    }
    void entranceStepsKeepThePanelPicture() {
        QFETCH(bool, nested);
        QFETCH(QString, change);
        QFETCH(bool, rendersAgain);
        QFETCH(QColor, shown);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        Reveal::Config slow;
        slow.durationMs = 10000;  // far from its end through the test, visible well before; finished by hand
        SquareWindow w(slow, nested);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.reveal->isRunning());
        // The first visible step renders the panel; the steps until it shows clearly reuse that.
        QTRY_VERIFY(w.square->paints >= 1 && w.reveal->opacity() > 0.0);
        const int first = w.square->paints;
        QTRY_VERIFY(w.reveal->opacity() > 0.25);
        if (w.inner) QVERIFY(w.inner->isRunning());
        int frames = w.window.paints;
        QTRY_VERIFY(w.window.paints >= frames + 2);
        const int renders = w.square->paints;
        QCOMPARE(renders, first);

        if (change == QLatin1String("recolour")) {
            w.square->colour = Qt::blue;
            w.square->update();
        } else if (change == QLatin1String("resize")) {
            w.window.resize(240, 170);
        }
        frames = w.window.paints;
        QTRY_VERIFY(w.window.paints >= frames + 6);
        QVERIFY(w.reveal->isRunning());
        QVERIFY(w.reveal->opacity() < 1.0);
        if (rendersAgain) QVERIFY(w.square->paints > renders);
        else QCOMPARE(w.square->paints, renders);
        // Frames after the change's render reuse its picture again.
        const int after = w.square->paints;
        frames = w.window.paints;
        QTRY_VERIFY(w.window.paints >= frames + 4);
        QCOMPARE(w.square->paints, after);
        // Faded over the window's background (twice when nested), the square's own colour still dominates.
        const QColor c = w.shownSquare();
        if (shown == QColor(Qt::blue)) QVERIFY2(c.blue() > c.red() + 15, qPrintable(c.name()));
        else QVERIFY2(c.red() > c.blue() + 15, qPrintable(c.name()));

        // Settled, the panel looks exactly as it does without a reveal.
        w.reveal->finishNow();
        if (w.inner) w.inner->finishNow();
        SquareWindow plain(std::nullopt);
        plain.square->colour = w.square->colour;
        plain.window.resize(w.window.size());
        plain.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain.window));
        QCOMPARE(w.window.grab().toImage(), plain.window.grab().toImage());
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
