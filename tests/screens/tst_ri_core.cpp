// The centre of the role-insights webs: its breath curve and still value, the sizes it paints from,
// the breathing following reduced motion and the app's foreground, the monitor's reader, and the logo
// baked once per core from the SVG on a worker.
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/off_thread.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/role_insights/ri_web_core.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <cmath>
#include <memory>

namespace {
// Gives back the path, or an empty string if the file cannot be opened. The QFile closes on
// return, so the content is written out before the caller hands the path on.
QString writeSvg(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(body);
    return path;
}

// A 20 x 10 drawing with one opaque 6 x 3 block at (4, 2).
const QByteArray kBlockSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10"><rect x="4" y="2" width="6" height="3" fill="#ffffff"/></svg>)";
// Drawn, but every pixel's alpha stays at or under 8.
const QByteArray kFaintSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10"><rect x="0" y="0" width="20" height="10" fill="#ffffff" fill-opacity="0.02"/></svg>)";

// A new QImage has undefined pixels. Without the transparent fill, two grabs of the same look
// could differ and the comparisons between grabs would mean nothing.
QImage grabRiCore(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

// Call this before any events are processed after creating the core: the spy only sees signals
// sent from now on, and a bake that has already reported would leave it waiting the full ten
// seconds. The signal also comes for a logo that cannot be read, so true means finished, not
// baked; logoBaked() tells which.
bool waitForBake(RiWebCore& core) {
    QSignalSpy spy(&core, &RiWebCore::logoBakeFinished);
    return spy.count() > 0 || spy.wait(10000);
}

// Section -1 is the text after the last space, so a line ending in " breath=held" gives
// "breath=held".
QString lineEnd() { return ForegroundGateDiagnostics::line().section(QLatin1Char(' '), -1); }
}  // namespace

// These tests share state that belongs to the whole application: the reduced motion setting, the
// lifecycle state, the monitor's reader and the worker pool. init() and cleanup() put the first
// two back, so a test that ends early on a failed check does not change the next one.
class RiCoreTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        setReduceMotion(false);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
    }
    void cleanup() {
        setReduceMotion(false);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        // The order matters: finished bakes post their answers to this thread, so the workers are
        // waited for first and the events handled after. The other way round, a late answer could
        // arrive during the next test.
        off_thread::workers()->waitForDone();
        QCoreApplication::processEvents();
    }

    void stillValueGivesTheStillLook() {
        const double t = riBreathStillT();
        // The still level is 0.8 on a range from 0.15 to 1.0, so the curve has to give (0.8 -
        // 0.15) / 0.85 = 0.7647. The still t is the point where it does, about 0.6644.
        QVERIFY(std::abs(RiBreathTween::curve.valueAt(t) - 0.7647058823529412) < 1e-9);
        QVERIFY(std::abs(RiBreathTween::levelAt(t) - 0.8) < 1e-9);
        QVERIFY(std::abs(t - 0.6644) < 1e-3);
        // The ends of the tween.
        QCOMPARE(RiBreathTween::levelAt(0.0), 0.15);
        QCOMPARE(RiBreathTween::levelAt(1.0), 1.0);
    }

    // Each row breaks one condition and the answer must be no metrics at all, rather than metrics
    // with zero or non-finite sizes.
    void metricsNeedRoomToPaint_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("inner");
        QTest::addColumn<QSizeF>("paint");
        const double nan = std::nan("");
        QTest::newRow("zero web") << 0.0 << 0.0 << QSizeF(336, 336);
        QTest::newRow("zero canvas") << 336.0 << 56.0 << QSizeF(0, 0);
        QTest::newRow("canvas without height") << 336.0 << 56.0 << QSizeF(336, 0);
        QTest::newRow("canvas not finite") << 336.0 << 56.0 << QSizeF(nan, 336);
        // The spoke is half the web less the inner radius: 168 - 168 leaves 0, where the usual
        // inner radius of 56 leaves 112.
        QTest::newRow("no spoke length") << 336.0 << 168.0 << QSizeF(336, 336);
        QTest::newRow("web not finite") << nan << 56.0 << QSizeF(336, 336);
    }
    void metricsNeedRoomToPaint() {
        QFETCH(double, size);
        QFETCH(double, inner);
        QFETCH(QSizeF, paint);
        // The logo size passed here is a usable one, so an empty result can only come from the web
        // or the canvas.
        QVERIFY(!PerfCoreMetrics::compute({size, inner}, QSizeF(200, 100), std::nullopt, paint, false, 0.5));
        // Nothing painted either.
        PerfCorePainter painter;
        painter.geometry = {size, inner};
        QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        painter.paint(p, paint);
        p.end();
        // The expected image is filled as well, since a fresh one would hold undefined pixels.
        QCOMPARE(img, [] { QImage e(64, 64, QImage::Format_ARGB32_Premultiplied); e.fill(Qt::transparent); return e; }());
    }

    void metricsAtTheDesignSpokeLength_data() {
        QTest::addColumn<bool>("still");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("intensity");
        QTest::addColumn<double>("g");
        // Still has values of its own: the breathing formula at level 0.8 would give an intensity
        // of about 0.859 and a g of about 1.058, not 0.8 and 1.0.
        QTest::newRow("still") << true << 0.8 << 0.8 << 0.8 << 1.0;
        QTest::newRow("exhaled") << false << 0.15 << 0.15 << 0.4 << 0.92;
        QTest::newRow("inhaled") << false << 1.0 << 1.0 << 1.0 << 1.10;
        // A value that is not finite falls back to level 0.8 but stays on the breathing formula.
        // The fraction 0.65 / 0.85 is how far 0.8 lies between 0.15 and 1.0.
        QTest::newRow("not finite") << false << std::nan("") << 0.8 << 0.4 + 0.6 * (0.65 / 0.85) << 0.92 + 0.18 * (0.65 / 0.85);
        // Values above the range are clamped, so 3.0 gives the same look as 1.0.
        QTest::newRow("over the top") << false << 3.0 << 1.0 << 1.0 << 1.10;
    }
    void metricsAtTheDesignSpokeLength() {
        QFETCH(bool, still);
        QFETCH(double, value);
        QFETCH(double, level);
        QFETCH(double, intensity);
        QFETCH(double, g);
        // A 336 web has a spoke of 112: one unit is one pixel.
        const auto m = PerfCoreMetrics::compute(RiCoreGeometry::forSize(336), std::nullopt, std::nullopt, QSizeF(336, 336), still, value);
        QVERIFY(m);
        QCOMPARE(m->centre, QPointF(168, 168));
        QVERIFY(std::abs(m->level - level) < 1e-12);
        QVERIFY(std::abs(m->intensity - intensity) < 1e-12);
        QVERIFY(std::abs(m->g - g) < 1e-12);
        QVERIFY(std::abs(m->coreRadius - 33.6) < 1e-9);
        QVERIFY(std::abs(m->discRadius - 29.1) < 1e-9);
        QVERIFY(std::abs(m->ringRadius - 30.1) < 1e-9);
        // The glow sizes follow g: the width goes from 12.88 when exhaled to 15.4 when inhaled.
        QVERIFY(std::abs(m->glowWidth - 14.0 * g) < 1e-9);
        QVERIFY(std::abs(m->glowBlur - 22.0 * g) < 1e-9);
        QVERIFY(std::abs(m->innerGlowRadius - 0.72 * 29.1 * g) < 1e-9);
        // The halo and the ring do not breathe, so they are the same for each row.
        QCOMPARE(m->haloWidth, 6.0);
        QCOMPARE(m->haloBlur, 10.0);
        QCOMPARE(m->ringWidth, 1.25);
        // No image size was passed, so the logo and the two rects derived from it are all absent,
        // while the rings still get their sizes.
        QVERIFY(!m->logoRect);
        QVERIFY(!m->logoGlowRect);
        QVERIFY(!m->sheenRect);
    }

    // The height is fixed at 38 and the width follows the shape of the source: 200 x 100 gives 76,
    // a 30 x 30 cut gives 38. A width of -1 marks the row where no logo rect may come out.
    void logoRectFollowsTheSourceShape_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<std::optional<QRectF>>("source");
        QTest::addColumn<double>("width");
        QTest::newRow("whole image without bounds") << QSizeF(200, 100) << std::optional<QRectF>() << 76.0;
        QTest::newRow("trimmed to a square") << QSizeF(200, 100) << std::optional<QRectF>(QRectF(40, 20, 30, 30)) << 38.0;
        QTest::newRow("empty bounds") << QSizeF(200, 100) << std::optional<QRectF>(QRectF(40, 20, 0, 30)) << -1.0;
    }
    void logoRectFollowsTheSourceShape() {
        QFETCH(QSizeF, image);
        QFETCH(std::optional<QRectF>, source);
        QFETCH(double, width);
        const auto m = PerfCoreMetrics::compute(RiCoreGeometry::forSize(336), image, source, QSizeF(336, 336), true, 0.8);
        QVERIFY(m);
        if (width < 0) {
            QVERIFY(!m->logoRect);
            return;
        }
        QVERIFY(m->logoRect);
        QCOMPARE(m->logoRect->size(), QSizeF(width, 38));
        QCOMPARE(m->logoRect->center(), QPointF(168, 168));
        // Both margins go on each side, so for the 76 x 38 logo the glow rect is 112 x 74 and the
        // sheen rect 80 x 42.
        QCOMPARE(*m->logoGlowRect, m->logoRect->adjusted(-18, -18, 18, 18));
        QCOMPARE(*m->sheenRect, m->logoRect->adjusted(-2, -2, 2, 2));
        QCOMPARE(m->shadowOffset, 0.5);
    }

    void painterRepaintsOnlyForAnotherSource_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("repaint");
        QTest::newRow("same") << 0 << false;
        // The breath value is left out of the comparison; on its own it does not ask for a
        // repaint.
        QTest::newRow("another value only") << 1 << false;
        QTest::newRow("another geometry") << 2 << true;
        QTest::newRow("another logo image") << 3 << true;
        QTest::newRow("another animation") << 4 << true;
        QTest::newRow("another source rect") << 5 << true;
        QTest::newRow("still flag") << 6 << true;
    }
    void painterRepaintsOnlyForAnotherSource() {
        QFETCH(int, change);
        QFETCH(bool, repaint);
        // Only the addresses of these two matter: they stand for two different animations.
        static int animationA = 0, animationB = 0;
        PerfCorePainter old;
        old.geometry = RiCoreGeometry::forSize(680);
        old.logo = QImage(20, 10, QImage::Format_ARGB32_Premultiplied);
        old.logoSource = QRectF(1, 1, 5, 5);
        old.animation = &animationA;
        old.value = 0.5;
        // The copy shares the old logo's pixel data, so unchanged it still counts as the same
        // image. Case 3 allocates another of equal size and format, which must count as a
        // different one.
        PerfCorePainter now = old;
        switch (change) {
        case 1: now.value = 0.9; break;
        case 2: now.geometry = RiCoreGeometry::forSize(440); break;
        case 3: now.logo = QImage(20, 10, QImage::Format_ARGB32_Premultiplied); break;
        case 4: now.animation = &animationB; break;
        case 5: now.logoSource = QRectF(1, 1, 5, 6); break;
        case 6: now.still = true; break;
        default: break;
        }
        QCOMPARE(now.shouldRepaint(old), repaint);
    }

    void reducedMotionHoldsTheStillLook() {
        // Set before the core is constructed, so it is still from the start and needs no refresh.
        setReduceMotion(true);
        RiWebCore core;
        QVERIFY(core.isStill());
        QCOMPARE(core.breathState(), QStringLiteral("still"));
        QCOMPARE(core.currentLevel(), 0.8);
        QVERIFY(!core.breathController()->isAnimating());
        // The core's own flag and level are passed on, which ties its state to the still look.
        // With the flag false, level 0.8 would give a different intensity and g.
        const auto m = PerfCoreMetrics::compute(RiCoreGeometry::forSize(680), std::nullopt, std::nullopt, QSizeF(680, 680), core.isStill(),
                                                core.currentLevel());
        QCOMPARE(m->level, 0.8);
        QCOMPARE(m->intensity, 0.8);
        QCOMPARE(m->g, 1.0);
        QCOMPARE(lineEnd(), QStringLiteral("breath=still"));
        // The gate never restarts a still core.
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(!core.breathController()->isAnimating());
        QCOMPARE(lineEnd(), QStringLiteral("breath=still"));
    }

    void motionBackOnStartsFromTheStillLook() {
        // Declared before the core so that it is in place when the core starts breathing and is
        // destroyed after it.
        ManualClock clock;
        setReduceMotion(true);
        RiWebCore core;
        setReduceMotion(false);
        core.refreshMotionSetting();
        QCOMPARE(core.breathState(), QStringLiteral("animating"));
        // Breathing starts at the t whose level is the still one, so there is no visible jump when
        // motion returns.
        QVERIFY(std::abs(core.currentLevel() - 0.8) < 1e-9);
        // One way of the breath lasts 1800 ms, so 160 ms moves t from about 0.664 to 0.753. The
        // level has to rise, which shows that the breath starts forward.
        clock.advance(160);
        QVERIFY(core.currentLevel() > 0.8);
    }

    void breathingPausesInTheBackgroundAndContinues() {
        ManualClock clock;
        RiWebCore core;
        core.show();
        QCOMPARE(core.breathState(), QStringLiteral("animating"));
        QCOMPARE(lineEnd(), QStringLiteral("breath=animating"));
        const double start = core.breathController()->value();
        clock.advance(400);
        // The tolerance of 0.02 is 36 ms of breathing, which leaves room for steps of whole
        // frames.
        QVERIFY(std::abs(core.breathController()->value() - (start + 400.0 / 1800.0)) < 0.02);

        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QCOMPARE(core.breathState(), QStringLiteral("held"));
        QCOMPARE(lineEnd(), QStringLiteral("breath=held"));
        const double held = core.breathController()->value();
        clock.advance(5000);
        // Exact equality is meant: a held breath does not move at all, however long the time away.
        QCOMPARE(core.breathController()->value(), held);

        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(core.breathState(), QStringLiteral("animating"));
        QCOMPARE(lineEnd(), QStringLiteral("breath=animating"));
        clock.advance(32);
        const double after = core.breathController()->value();
        // Continued from the held value, the time away not counted.
        QVERIFY(after != held);
        // At most the 32 ms since the resume may count, about 0.018. Had the five seconds been
        // included, the value would be far from the held one.
        QVERIFY(std::abs(after - held) <= 32.0 / 1800.0 + 1e-9);
    }

    void breathTurnsAtEitherEnd() {
        ManualClock clock;
        RiWebCore core;
        core.show();
        // Stopped first, so the value set by hand is where the resume below starts from.
        core.breathController()->stop();
        core.breathController()->setValue(0.9);
        core.resumeGatedAnimations();
        QVERIFY(core.breathController()->isForward());
        clock.advance(720);  // 0.4 of the way: to 1 and 0.3 back
        QVERIFY(!core.breathController()->isForward());
        QVERIFY(std::abs(core.breathController()->value() - 0.7) < 0.02);
        // A resume while running leaves it alone.
        const double v = core.breathController()->value();
        core.resumeGatedAnimations();
        QCOMPARE(core.breathController()->value(), v);
    }

    // The monitor's line has one reader for the whole application, and the latest core provides
    // it. An earlier core that goes away must not clear a reader it no longer owns. The first core
    // is still and the second breathes, so the last word tells whose state is read.
    void disposingAnEarlierCoreKeepsTheLaterReader() {
        setReduceMotion(true);
        auto first = std::make_unique<RiWebCore>();
        setReduceMotion(false);
        auto second = std::make_unique<RiWebCore>();
        QCOMPARE(lineEnd(), QStringLiteral("breath=animating"));
        first.reset();
        QCOMPARE(lineEnd(), QStringLiteral("breath=animating"));
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        // The reader is not just left in place: it still follows the second core's state.
        QCOMPARE(lineEnd(), QStringLiteral("breath=held"));
        second.reset();
        QCOMPARE(lineEnd(), QStringLiteral("breath=none"));
    }

    void bakeFindsTheOpaqueBounds_data() {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<QRect>>("bounds");
        // The bake is ten times the drawing's size, so the block at (4, 2) of 6 x 3 is found at
        // (40, 20) with 60 x 30.
        QTest::newRow("one opaque block") << kBlockSvg << true << std::optional<QRect>(QRect(40, 20, 60, 30));
        // An opacity of 0.02 is an alpha of about 5 out of 255. The file bakes, but has no bounds,
        // which differs from a file that cannot be read.
        QTest::newRow("nothing above alpha 8") << kFaintSvg << true << std::optional<QRect>();
        QTest::newRow("not an svg") << QByteArray("<html>nope</html>") << false << std::optional<QRect>();
    }
    void bakeFindsTheOpaqueBounds() {
        QFETCH(QByteArray, svg);
        QFETCH(bool, readable);
        QFETCH(std::optional<QRect>, bounds);
        QTemporaryDir dir;
        // Called directly on this thread, so the result is there on return and no event loop is
        // needed.
        const auto baked = riBakeLogo(writeSvg(dir, QStringLiteral("logo.svg"), svg));
        QCOMPARE(bool(baked), readable);
        if (!baked) return;
        // Ten times the natural 20 x 10.
        QCOMPARE(baked->image.size(), QSize(200, 100));
        QCOMPARE(baked->bounds, bounds);
    }

    void theAppLogoBakes() {
        RiWebCore core;
        QVERIFY(waitForBake(core));
        QVERIFY(core.logoBaked());
        QVERIFY(core.logoSourceRect());
        QVERIFY(!core.logoSourceRect()->isEmpty());
        QCOMPARE(core.logoBakeCount(), 1);
    }

    void beforeTheBakeOnlyTheRingsAreDrawn() {
        // The images below are compared pixel by pixel, so the cores must hold the same look; two
        // breathing cores could differ by phase alone.
        setReduceMotion(true);
        QTemporaryDir dir;
        // Capturing starts before the first core exists, so its message about the missing logo is
        // among the lines counted at the end.
        ConsoleCapture log;
        const QString missing = dir.filePath(QStringLiteral("missing.svg"));
        // A core whose logo can never arrive gives the reference picture of the rings alone.
        RiWebCore unreadable(nullptr, missing);
        unreadable.setWebGeometry(RiCoreGeometry::forSize(336));
        unreadable.resize(336, 336);
        QVERIFY(waitForBake(unreadable));
        QVERIFY(!unreadable.logoBaked());
        const QImage rings = grabRiCore(unreadable);

        RiWebCore core(nullptr, writeSvg(dir, QStringLiteral("logo.svg"), kBlockSvg));
        core.setWebGeometry(RiCoreGeometry::forSize(336));
        core.resize(336, 336);
        // The bake's answer is delivered through the event loop, so nothing has arrived yet.
        QVERIFY(!core.logoBaked());
        QCOMPARE(grabRiCore(core), rings);
        QVERIFY(waitForBake(core));
        QVERIFY(core.logoBaked());
        QVERIFY(grabRiCore(core) != rings);
        // The ring is there either way: opaque accent at the ring radius (30.1) right of the centre.
        QVERIFY(rings.pixelColor(168 + 30, 168).blue() >= 240);

        // A missing logo is logged once, however many cores meet it.
        RiWebCore again(nullptr, missing);
        QVERIFY(waitForBake(again));
        QCOMPARE(log.lines().filter(QStringLiteral("[RoleInsights] web core logo could not be read")).size(), 1);
    }

    // A core scrolled out of sight holds its breath (the monitor reads "held") and goes on from the
    // same value once part of it is back.
    // Scrolled away, or on a page under another (the profile tab while settings shows), a core
    // breathes for nobody: it holds, and goes on from the same phase once part of it shows again.
    void aCoreNobodySeesHoldsItsBreath_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("scrolled out of sight") << false;
        QTest::newRow("on a hidden page") << true;
    }
    void aCoreNobodySeesHoldsItsBreath() {
        QFETCH(bool, hidden);
        ManualClock clock;
        QWidget window;
        window.resize(400, 400);
        auto* content = new QWidget(&window);
        // The parent is moved or hidden, not the core itself, so the core has to notice that it
        // went out of sight through its surroundings.
        content->setGeometry(0, 0, 400, 400);
        auto* core = new RiWebCore(content);
        core->setWebGeometry(RiCoreGeometry::forSize(336));
        core->setGeometry(0, 0, 336, 336);
        window.show();
        QCOMPARE(core->breathState(), QStringLiteral("animating"));
        // Moving up by 1000 takes the whole 336 web out of the window.
        if (hidden) content->hide();
        else content->move(0, -1000);
        // Two frames are allowed for the core to notice that it is out of sight. Coming back is
        // checked below without moving the clock.
        clock.advance(2 * RiBreathController::kFrameMs);
        QCOMPARE(core->breathState(), QStringLiteral("held"));
        const double held = core->breathController()->value();
        clock.advance(500);
        QCOMPARE(core->breathController()->value(), held);
        // Back: shown again, or in part (the bottom edge of the web shows).
        if (hidden) content->show();
        else content->move(0, -300);
        // Moved up by 300, the web still shows its lowest 36 pixels, and that is enough to breathe
        // again.
        QCOMPARE(core->breathState(), QStringLiteral("animating"));
        clock.advance(2 * RiBreathController::kFrameMs);
        QVERIFY(core->breathController()->value() != held);
        // Only the two frames since the return may count, not the 500 ms spent out of sight.
        QVERIFY(std::abs(core->breathController()->value() - held) <= 2.0 * RiBreathController::kFrameMs / 1800.0 + 1e-9);
    }

    void movingTheCoreKeepsItsPhaseAndLogo() {
        ManualClock clock;
        QWidget perfView, allStatsView;
        auto* core = new RiWebCore(&perfView);
        // The bake has to be finished before the move, or the logo compared below would still be
        // empty.
        QVERIFY(waitForBake(*core));
        perfView.show();
        clock.advance(300);
        const double phase = core->breathController()->value();
        const QImage logo = core->logoImage();

        core->setParent(&allStatsView);
        allStatsView.show();
        // setParent() hides a widget even when its new parent is visible, so the core must be
        // shown again.
        core->show();
        QCOMPARE(core->breathController()->value(), phase);
        // Equal cache keys mean the very same image data, so the logo was neither baked again nor
        // copied pixel by pixel.
        QCOMPARE(core->logoImage().cacheKey(), logo.cacheKey());
        QCOMPARE(core->logoBakeCount(), 1);
        QCOMPARE(core->breathState(), QStringLiteral("animating"));
        clock.advance(100);
        QVERIFY(core->breathController()->value() != phase);
    }

    // Each core is destroyed right after its bake was asked for. Eight rounds give the worker a
    // chance to be at different stages when its core goes.
    void aBakeOutlivingItsCoreIsDropped() {
        QTemporaryDir dir;
        const QString path = writeSvg(dir, QStringLiteral("logo.svg"), kBlockSvg);
        for (int i = 0; i < 8; ++i) {
            auto core = std::make_unique<RiWebCore>(nullptr, path);
            core.reset();
        }
        // First the bakes run to their end, then their answers are handled here, inside the test,
        // so one that still reached for its core would do so now.
        off_thread::workers()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(lineEnd(), QStringLiteral("breath=none"));
    }
};

VEXARIN_TEST(RiCoreTest)
#include "tst_ri_core.moc"
