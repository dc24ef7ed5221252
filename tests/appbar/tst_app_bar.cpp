/*
 * Puts the app bar in a real window and drives it with synthetic mouse, key and hover events,
 * checking routes, analytics events, tour steps and button positions. BarWindow supplies the
 * window, and its go callback turns navigation into a list of strings the tests compare. Status
 * chips are raised by pushing snapshots or lifecycle states into sources handed over through
 * AppBarConfig, and button rectangles taken before and after must be equal. The bar gets raw
 * pointers to those sources, so each test declares them ahead of the window and they are destroyed
 * after it. Settings that outlive a single test are reset in init and cleanup.
 */
#include "test_registry.h"

#include "../tour/tour_test_env.h"

#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "core/services/self_update/code_push_client.h"
#include "core/services/self_update/update_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/app_bar/coach_update_indicator.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "presentation/widgets/common/custom_button.h"
#include "stepped_animation_driver.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Fields not set here keep their AppBarConfig defaults, so a bar built from this has no update or
// health source from the test.
AppBarConfig withAnalytics(AnalyticsService* analytics, TourProvider* tour = nullptr) {
    AppBarConfig c;
    c.analytics = analytics;
    c.tour = tour;
    return c;
}

// The go callback captures this, so the object must stay where it was built. The QWidget member
// rules out copying and moving, which keeps that pointer valid. The bar is a child of the window
// and is deleted with it.
struct BarWindow {
    QWidget window;
    QStringList went;
    CustomAppBar* bar = nullptr;
    BarWindow(int width, AppBarConfig config) {
        window.resize(width, 700);
        new QVBoxLayout(&window);
        // Overwrites any go the caller put in its config. Routes are appended in order, so
        // comparing the whole list also catches a second, unwanted navigation.
        config.go = [this](const QString& to) { went << to; };
        bar = new CustomAppBar(config, &window);
        window.layout()->addWidget(bar);
        window.show();
    }
    // Where the bar's buttons stand in the window, once the events queued so far have run: what a
    // chip or icon beside them must not move.
    QList<QRect> buttonPlaces() {
        // One round may not be enough: handling a layout request can post further events, so
        // several rounds run before positions are read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        AppBarRightSection* right = bar->rightSection();
        QList<QRect> out;
        // The order is relied on by callers that index the result: 0 callouts, 1 start, 2 gear, 3
        // profile. The pointers are used unchecked, so this can't be called on a logo-only bar,
        // where these buttons are null.
        for (QWidget* b : {static_cast<QWidget*>(bar->calloutsButton()), static_cast<QWidget*>(bar->startButton()),
                           static_cast<QWidget*>(right->gear()), static_cast<QWidget*>(right->profileButton())})
            out << QRect(b->mapTo(&window, QPoint(0, 0)), b->size());
        return out;
    }
};

// Sends the hover event straight to the widget, so the result doesn't depend on where the real
// mouse pointer is. sendEvent delivers at once, and the widget has reacted by the time this
// returns.
void enter(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}
}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot with the same name plus _data
// exists. init and cleanup are the exception: they run around every row, so rows don't inherit
// each other's state.
class AppBarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        loadBuiltInTourCopy();
        setConsoleEcho(false);
        // The cue is a process-wide singleton. Without the reset, its request count would carry
        // over from an earlier test and the exact count checked after a click would be wrong.
        CoachedSessionCue::instance().resetForTest();
    }
    // Runs after a failed check too, so the reduced-motion row can't leave that global setting on
    // for later tests.
    void cleanup() {
        setReduceMotion(false);
        setConsoleEcho(true);
    }

    // Steps: h hover, l leave, p press, r release. The rotation is in turns.
    void gearTurnsWithHoverAndPress_data() {
        // The expected turns add up from two independent parts: hover gives 0.25 and a held press
        // 0.125. So "hp" is 0.25 + 0.125 = 0.375, "hpl" loses the hover part and keeps 0.125, and
        // "hplr" ends at 0.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<double>("turns");
        QTest::newRow("rest") << "" << false << 0.0;
        QTest::newRow("hovered") << "h" << false << 0.25;
        QTest::newRow("hovered and pressed") << "hp" << false << 0.375;
        QTest::newRow("released") << "hpr" << false << 0.25;
        QTest::newRow("moved off while pressed") << "hpl" << false << 0.125;
        QTest::newRow("then released off it") << "hplr" << false << 0.0;
        QTest::newRow("reduced motion") << "hp" << true << 0.0;
    }
    void gearTurnsWithHoverAndPress() {
        QFETCH(QString, steps);
        QFETCH(bool, reduce);
        QFETCH(double, turns);
        setReduceMotion(reduce);
        // Declared before the window because the gear's callback holds a reference to it, and the
        // gear lives as long as the window.
        int pressed = 0;
        QWidget window;
        window.resize(200, 100);
        auto* gear = new SettingsGearButton([&pressed] { ++pressed; }, &window);
        window.show();
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("appBar.settingsGear.rotation")));
        for (QChar s : steps) {
            if (s == 'h') enter(gear);
            if (s == 'l') leave(gear);
            if (s == 'p') QTest::mousePress(gear, Qt::LeftButton, {}, QPoint(4, 4));
            // The release is sent to the gear in both cases, as happens when a widget holds the
            // mouse after a press. Only the position differs: after a leave it is (-50, -50),
            // outside the gear's rectangle.
            if (s == 'r') QTest::mouseRelease(gear, Qt::LeftButton, {}, steps.contains('l') ? QPoint(-50, -50) : QPoint(4, 4));
        }
        // Compares the angle the gear is heading for, not the one on screen, so there is no need
        // to wait for the animation.
        QCOMPARE(gear->targetTurns(), turns);
        if (reduce) QCOMPARE(gear->currentTurns(), 0.0);
        // A release off the gear is no press.
        QCOMPARE(pressed, steps.endsWith(QLatin1String("pr")) ? 1 : 0);
    }

    void calloutsButtonFollowsTheBreakpoint_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("icon");
        // The two widths sit on either side of the switch: 1440 must give the text button and 990
        // the icon.
        QTest::newRow("desktop") << 1440 << false;
        QTest::newRow("below desktop") << 990 << true;
    }
    void calloutsButtonFollowsTheBreakpoint() {
        QFETCH(int, width);
        QFETCH(bool, icon);
        TourEnv env;
        BarWindow w(width, withAnalytics(&env.analytics));
        CoachCalloutsButton* callouts = w.bar->calloutsButton();
        QCOMPARE(callouts->objectName(), QStringLiteral("appbar_coach_callouts"));
        QCOMPARE(callouts->isIconForm(), icon);
        CustomButton* shown = callouts->button();
        QVERIFY(shown->isVisibleTo(&w.window));
        if (icon) {
            // The expected side is 36 logical units at the button's own scale. One pixel of
            // difference is accepted because both the scaled size and the size hint may be
            // rounded.
            const int side = qRound(UiMetrics::of(shown).logical(36));
            QVERIFY(qAbs(shown->sizeHint().width() - side) <= 1 && qAbs(shown->sizeHint().height() - side) <= 1);
            QCOMPARE(shown->toolTip(), QStringLiteral("Coach callouts"));
            QCOMPARE(shown->accessibleName(), QStringLiteral("Coach callouts"));
        } else {
            QCOMPARE(shown->config().text, std::optional(QStringLiteral("Coach callouts")));
            // The cast to int lets QCOMPARE print the two values when they differ.
            QCOMPARE(int(shown->config().size), int(ButtonSize::medium));
        }
        shown->click();
        // Navigation is checked straight after the click because it happens within it, while the
        // analytics event is polled for since it may arrive later.
        QCOMPARE(w.went, QStringList{QStringLiteral("/settings/coach-callouts")});
        QTRY_VERIFY(env.eventNames().contains(QStringLiteral("b_coachcallouts_appbar")));
    }

    void gearOpensSettings() {
        // An empty config is enough here: the gear must navigate with no analytics, tour or update
        // source set.
        BarWindow w(1440, AppBarConfig{});
        SettingsGearButton* gear = w.bar->rightSection()->gear();
        QTest::mouseClick(gear, Qt::LeftButton, {}, gear->rect().center());
        QCOMPARE(w.went, QStringList{QStringLiteral("/settings")});
    }

    // With the tour off nothing changes in it; at the button's own stop the tour moves on.
    void startCoachedSessionButton_data() {
        QTest::addColumn<bool>("atStop");
        QTest::newRow("tour inactive") << false;
        QTest::newRow("tour at this stop") << true;
    }
    void startCoachedSessionButton() {
        QFETCH(bool, atStop);
        TourEnv env;
        TourProvider tour(env.storage.get(), &env.analytics);
        if (atStop) {
            tour.replay();
            // Steps the tour forward to the button's own stop. The limit of 40 makes a tour that
            // no longer advances fail the next comparison instead of looping forever.
            for (int i = 0; i < 40 && tour.stopIndex() < StartCoachedSessionButton::kTourStop; ++i) tour.next();
            QCOMPARE(tour.stopIndex(), 6);
        }
        BarWindow w(1440, withAnalytics(&env.analytics, &tour));
        StartCoachedSessionButton* start = w.bar->startButton();
        // The tour finds its target by this name, so the registered widget must be the button
        // itself and not a wrapper around it.
        QCOMPARE(TourAnchors::widget(QStringLiteral("PpTour.startCoachedSession")), static_cast<QWidget*>(start));
        // The value is read as alpha, red, green, blue, so FF at the front means fully opaque.
        // fromRgba keeps that alpha, and the comparison covers it too.
        QCOMPARE(start->config().textColor, std::optional(QColor::fromRgba(0xFF0F172A)));
        // Read before the click so that the inactive case can prove the click left the tour's
        // state alone.
        const bool activeBefore = tour.isActive();
        start->click();
        QCOMPARE(CoachedSessionCue::instance().requests(), 1);
        QCOMPARE(w.went, QStringList{QStringLiteral("/goals")});
        QTRY_VERIFY(env.eventNames().contains(QStringLiteral("b_startcoachedsession_pp")));
        if (atStop) {
            // From stop 6 a single click must lead to 7. The move may come after the click
            // returns, so it is polled for.
            QTRY_COMPARE(tour.stopIndex(), 7);
        } else {
            // Proving that nothing happens needs a wait: an immediate check would pass even if a
            // delayed step were still to come.
            QTest::qWait(50);
            QCOMPARE(tour.isActive(), activeBefore);
            QCOMPARE(tour.stopIndex(), 0);
        }
    }

    // The "Coach updated" chip goes after its 8 s without moving anything beside it: a click aimed
    // at a button as the chip went lands on that button.
    void theButtonsStayPutWhenTheUpdatedChipGoes() {
        // The clock isn't passed to the bar, yet advancing it is what makes the chip expire. It is
        // created first so that it is in place when the chip starts its countdown.
        ManualClock clock;
        CoachUpdateSource source;
        CoachUpdateSnapshot done;
        done.state = CoachUpdaterState::installCompleted;
        done.installedVersion = QStringLiteral("3.1.0");
        // Set before the bar is built, so the chip is already showing in the first layout and the
        // baseline includes it.
        source.setSnapshotForTest(done);
        AppBarConfig config;
        config.coachUpdates = &source;
        BarWindow w(1440, config);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        AppBarRightSection* right = w.bar->rightSection();
        CoachUpdateIndicator* chip = right->findChild<CoachUpdateIndicator*>();
        QVERIFY(chip && chip->isShowingChip());
        const auto places = [&w] { return w.buttonPlaces(); };
        const QList<QRect> before = places();
        // Moves time by exactly the visible period. The checks that follow run without processing
        // events, so the chip must hide during this call.
        clock.advance(CoachUpdateIndicator::kCompletedVisibleMs);
        QVERIFY(!chip->isShowingChip());
        QVERIFY(!chip->chip()->isVisible());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(places(), before);
        // A notification while the updater stays where it is keeps the place as it is.
        source.setSnapshotForTest(done);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(places(), before);
    }

    // An update run at start: "Update preparing…", a percentage, "Install update", "Installing…"
    // and the done chip follow each other within a second; the buttons beside the chip stay where
    // they were when it first showed.
    void theButtonsStayPutThroughACoachUpdateRun_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1440") << 1440;
        QTest::newRow("1280") << 1280;
    }
    void theButtonsStayPutThroughACoachUpdateRun() {
        QFETCH(int, width);
        ManualClock clock;
        CoachUpdateSource source;
        // One snapshot is reused for the whole run, so the available version set here stays the
        // same in the later steps.
        CoachUpdateSnapshot s;
        s.state = CoachUpdaterState::downloading;
        s.availableVersion = QStringLiteral("3.1.0");
        source.setSnapshotForTest(s);
        AppBarConfig config;
        config.coachUpdates = &source;
        BarWindow w(width, config);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        AppBarRightSection* right = w.bar->rightSection();
        CoachUpdateIndicator* chip = right->findChild<CoachUpdateIndicator*>();
        QVERIFY(chip && chip->isShowingChip());
        const auto places = [&w] { return w.buttonPlaces(); };
        // The baseline is the first downloading state, before any progress is given. Every later
        // form is compared with it, not with the step before, so small shifts can't add up
        // unnoticed.
        const QList<QRect> first = places();
        const QList<std::pair<CoachUpdaterState, double>> run{{CoachUpdaterState::downloading, 0.42},
                                                              {CoachUpdaterState::downloading, 1.0},
                                                              {CoachUpdaterState::readyToInstall, 1.0},
                                                              {CoachUpdaterState::swappingBinaries, 1.0},
                                                              {CoachUpdaterState::installCompleted, 1.0},
                                                              {CoachUpdaterState::installRolledBack, 1.0}};
        for (const auto& [state, progress] : run) {
            s.state = state;
            s.progress = progress;
            // Only the completed state carries an installed version. The other steps clear it,
            // including the rollback that follows completion.
            s.installedVersion = state == CoachUpdaterState::installCompleted ? QStringLiteral("3.1.0") : QString();
            source.setSnapshotForTest(s);
            // The chip must still be showing at each step, since buttons that stay put beside a
            // hidden chip would prove nothing about its changing text.
            QVERIFY(chip->isShowingChip());
            QCOMPARE(places(), first);
        }
    }

    // A status chip appearing in the bar takes room kept for it: the coach health chip in each of
    // its forms, and the coach update chip coming from no update, move none of the buttons.
    void theButtonsStayPutWhenAChipAppears_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("chip");
        // Two widths times four chips gives eight rows, with names such as "coach update, 1280".
        for (const int width : {1440, 1280})
            for (const char* chip : {"coach stopped", "coach not responding", "coach unavailable", "coach update"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(chip)).arg(width))) << width << QString::fromLatin1(chip);
    }
    void theButtonsStayPutWhenAChipAppears() {
        QFETCH(int, width);
        QFETCH(QString, chip);
        CoachHealthService health(VexarinBackendService::instance());
        CoachUpdateSource updates;
        // An empty snapshot means no update. The bar is therefore built with both sources attached
        // but no chip, which the check before the baseline confirms.
        updates.setSnapshotForTest({});
        AppBarConfig config;
        config.coachHealth = &health;
        config.coachUpdates = &updates;
        BarWindow w(width, config);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        AppBarRightSection* right = w.bar->rightSection();
        QVERIFY(!right->healthIndicator()->isShowingChip() && !right->updateIndicator()->isShowingChip());
        const QList<QRect> before = w.buttonPlaces();
        // The lifecycle and its cause together choose the form: reconnecting gives different chips
        // for a crash and a hang, and degraded gives the unavailable one. A chip name that matched
        // no branch would leave the bar without a chip and fail the check after the measurement.
        if (chip == QLatin1String("coach stopped")) health.lifecycle().setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::crashed);
        if (chip == QLatin1String("coach not responding")) health.lifecycle().setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::hung);
        if (chip == QLatin1String("coach unavailable")) health.lifecycle().setLifecycle(CoachLifecycle::degraded, CoachRecoveryCause::crashed);
        if (chip == QLatin1String("coach update")) {
            CoachUpdateSnapshot s;
            s.state = CoachUpdaterState::downloading;
            updates.setSnapshotForTest(s);
        }
        const QList<QRect> after = w.buttonPlaces();
        QVERIFY(right->healthIndicator()->isShowingChip() || right->updateIndicator()->isShowingChip());
        // The chip is in the bar, whole, between the start button and the gear.
        QWidget* shown = right->healthIndicator()->isShowingChip() ? static_cast<QWidget*>(right->healthIndicator())
                                                                  : static_cast<QWidget*>(right->updateIndicator());
        const QRect at(shown->mapTo(&w.window, QPoint(0, 0)), shown->size());
        // A width at or above the size hint shows that the layout has not squeezed the chip to
        // keep the buttons in place.
        QVERIFY(shown->isVisible() && at.width() >= shown->sizeHint().width());
        // QRect's right() is left + width - 1, so strict comparisons allow touching but no
        // overlap. A start button at 900 that is 100 wide ends at 999, and the chip may begin at
        // 1000. Indexes 1 and 2 are the start button and the gear.
        QVERIFY2(at.left() > after[1].right() && at.right() < after[2].left(), qPrintable(QStringLiteral("%1..%2").arg(at.left()).arg(at.right())));
        QCOMPARE(after, before);
        // And going leaves them where they are too.
        health.lifecycle().setLifecycle(CoachLifecycle::ready);
        // Both sources go back to rest whichever one raised the chip, so one ending serves every
        // row.
        updates.setSnapshotForTest({});
        QCOMPARE(w.buttonPlaces(), before);
    }

    // The patch icon: appearing when a patch is ready, and going when "Later" closes its card,
    // moves none of the buttons; while it can be tapped it is on the Tab way between the start
    // button and the settings gear, and Enter opens its card.
    void thePatchIconKeepsItsPlaceAndTakesTab() {
        ManualClock clock;
        SteppedAnimationDriver driver;
        // The client is the unavailable kind, so the test sets the states itself through
        // setPreview instead of relying on a real patch check.
        UpdateService patches(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        patches.setPreview(UpdateState::idle, 0, std::nullopt, QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        AppBarConfig config;
        config.patchUpdates = &patches;
        BarWindow w(1440, config);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // A widget only has keyboard focus while its window is active, and the Tab walk below
        // depends on that.
        w.window.activateWindow();
        AppBarRightSection* right = w.bar->rightSection();
        auto* icon = right->findChild<UpdateStatusIndicator*>();
        QVERIFY(icon);
        const auto places = [&w] { return w.buttonPlaces(); };
        const QList<QRect> idle = places();
        patches.setPreview(UpdateState::ready, 100, QStringLiteral("1.4.2+patch1"), QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        QCOMPARE(places(), idle);

        w.bar->startButton()->setFocus(Qt::TabFocusReason);
        QStringList way;
        // Each Tab goes to whichever widget has focus at that moment, as real typing would. The
        // walk ends at the gear or after 8 steps, and the visited names are kept for the failure
        // message.
        for (int i = 0; i < 8 && !right->gear()->hasFocus(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            way << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"));
        }
        QVERIFY2(right->gear()->hasFocus(), qPrintable(way.join(QStringLiteral(", "))));
        QVERIFY2(way.contains(QStringLiteral("update-status-indicator")), qPrintable(way.join(QStringLiteral(", "))));
        QCOMPARE(icon->accessibleName(), QStringLiteral("Update ready — click to restart"));

        // The walk ended on the gear, so focus is put back on the icon before Enter is sent.
        icon->setFocus(Qt::TabFocusReason);
        QTest::keyClick(icon, Qt::Key_Return);
        QVERIFY(icon->cardOpen());
        auto* later = icon->popover()->findChild<CustomButton*>(QStringLiteral("updateCard.later"));
        QVERIFY(later);
        later->click();
        // The card closes with an exit animation that runs on the stepped driver, so time must be
        // moved for it to end. The extra 64 ms carries it past the last frame.
        driver.advance(UpdatePopover::kExitMs + 64);
        QTRY_COMPARE(patches.state(), UpdateState::idle);
        QTRY_VERIFY(!icon->cardOpen());
        QCOMPARE(places(), idle);
        // With no patch to offer, the icon keeps its space but must drop out of the Tab order, or
        // focus would land on something that can't be used.
        QCOMPARE(icon->focusPolicy(), Qt::NoFocus);
    }

    void logoOnlyBarShowsOnlyTheLogo() {
        BarWindow w(1440, AppBarConfig::logoOnlyBar());
        QVERIFY(w.bar->isLogoOnly());
        // The accessors return null in this mode, so code that takes a bar of either kind has to
        // check them before use.
        QVERIFY(!w.bar->calloutsButton() && !w.bar->startButton() && !w.bar->rightSection());
        QVERIFY(!w.window.findChild<ProfileMenuButton*>());
        // The height is 64 design units scaled for this widget and rounded to whole pixels, not a
        // fixed 64 px.
        QCOMPARE(w.bar->height(), qRound(UiMetrics::of(w.bar).px(64)));
        QCOMPARE(w.bar->leftSection()->cursor().shape(), Qt::PointingHandCursor);
    }

    // A page builds its bar before the router puts the page in the window (the sign-in pages do):
    // once shown there, the logo has the width of the window it is in, not of the page alone.
    void aBarBuiltOutsideItsWindowShowsTheWholeLogo_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void aBarBuiltOutsideItsWindowShowsTheWholeLogo() {
        QFETCH(QSize, size);
        QWidget window;
        window.resize(size);
        AppScaleShell::install(&window);
        // Created without a parent on purpose, so the bar is first measured outside any window.
        // Adding the page to the window's layout later gives it a parent, which then owns and
        // deletes it.
        auto* page = new QWidget;
        auto* col = new QVBoxLayout(page);
        auto* bar = new CustomAppBar(AppBarConfig::logoOnlyBar(), page);
        col->addWidget(bar);
        col->addStretch(1);
        (void)page->sizeHint();  // the page measured before it has its window
        new QVBoxLayout(&window);
        window.layout()->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Moving the page into the window changes the sizes it was measured with. A few rounds let
        // the new layout settle before the logo is read.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QRectF logo = bar->leftSection()->logoRect();
        // The logo may exceed its section by one pixel to allow for rounding; anything more would
        // mean it is cut off.
        QVERIFY2(logo.width() <= bar->leftSection()->width() + 1,
                 qPrintable(QStringLiteral("the logo needs %1 px, its section has %2").arg(logo.width()).arg(bar->leftSection()->width())));
    }
};

VEXARIN_TEST(AppBarTest)
#include "tst_app_bar.moc"
