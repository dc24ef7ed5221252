// The goals tab end to end on the real providers: the launch button and its flow, the screen's
// analytics, the two-mode tab host with its keys and the tour, the custom role picks and the
// suggested roles with what they ask of the backend.
#include "goals_env.h"

#include "core/services/coach/vexarin_backend_service.h"
#include "core/utils/clock.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "ui/theme/ui_scale.h"

#include "presentation/screens/goals/custom_goal_setting.h"
#include "presentation/screens/goals/goal_setting_tab.h"
#include "presentation/screens/goals/goals_screen.h"
#include "presentation/screens/goals/suggested_goal_setting.h"
#include "presentation/widgets/app_bar/launch_game_emphasis.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/widgets/goals/goal_card_group.h"
#include "presentation/widgets/goals/goal_mode_chips.h"
#include "presentation/widgets/goals/goal_setting_card.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "test_registry.h"

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Builds a GoalsScreen on the providers of a GoalsEnv and checks its widgets, log lines, analytics
// events and the requests a scripted backend receives. Statistics, tour stop and replies are
// mostly set up before the page is made, because its first build already reads them. After an
// action, settle or idle waits for the requests and pumpGoalFrames lets the page rebuild. Where
// timing matters, a ManualClock moves the delays and a SteppedAnimationDriver the animations, so
// nothing moves on until the test says so. Most tests use the scrolling Page; the two pixel tests
// use PulsePage.
Q_DECLARE_METATYPE(LaunchGameState)

using Shares = QList<std::pair<QString, double>>;

namespace {
QJsonArray heroesOf(std::initializer_list<QJsonObject> hs) {
    QJsonArray a;
    for (const auto& h : hs) a.append(h);
    return a;
}

// The goals screen in the main layout's page area, with its gutters, on the layout's dark
// scaffold, as the signed-in shell shows it; the launch pulse is played and grabbed around the
// button.
struct PulsePage {
    static constexpr int kReach = 16;  // how far around the button's box the pulse is looked for
    QWidget window;
    GoalsScreen* screen = nullptr;
    LaunchGameEmphasis* emphasis = nullptr;
    QRect box;     // the button's box in the window
    QRect around;  // the box and kReach around it
    // Builds the window, waits until it is exposed, then puts the screen in and finds the button.
    // A check that fails in here leaves only the constructor, so emphasis may still be null
    // afterwards; the tests check it again before they use it.
    PulsePage(GoalsEnv& env, QSize size) {
        // The cue is one object for the whole process, so a request left by an earlier test would
        // otherwise still be pending.
        CoachedSessionCue::instance().resetForTest();
        window.resize(size);
        window.setAutoFillBackground(true);
        QPalette scaffold = window.palette();
        scaffold.setColor(QPalette::Window, QColor::fromRgba(AppPalette::scaffold));
        window.setPalette(scaffold);
        AppScaleShell::install(&window);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* area = new MainLayoutPageArea(QStringLiteral("goals"), false, {});
        col->addWidget(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        screen = new GoalsScreen(env.deps());
        area->setPage(screen);
        // The button has its place only after the layout has run, so the boxes below are measured
        // after this.
        pumpGoalFrames();
        emphasis = screen->header()->emphasis();
        QVERIFY(emphasis);
        box = QRect(emphasis->mapTo(&window, QPoint(0, 0)), emphasis->size());
        around = box.adjusted(-kReach, -kReach, kReach, kReach);
        // The whole reach must lie in the window; a part outside it would have no page pixels to
        // compare.
        QVERIFY(window.rect().contains(around));
    }
    // The box in a grab's coordinates.
    QRect inner() const { return box.translated(-around.topLeft()); }
    // Grabs the same rectangle each time in one fixed format, so two grabs can be compared pixel
    // by pixel.
    QImage grab() { return window.grab(around).toImage().convertToFormat(QImage::Format_ARGB32); }
    // A requested pulse, `ms` into its run.
    void pulseTo(ManualClock& clock, SteppedAnimationDriver& driver, int ms) {
        // The pulse takes three steps: the request makes the button scroll into view, a delay
        // passes on the manual clock, and the pulse itself runs on the animation driver. Each has
        // to be moved on by its own means.
        CoachedSessionCue::request();
        // Shows that the request has been taken up. The clock moves only after this, since the
        // delay cannot run out before it has begun.
        QTRY_COMPARE(emphasis->lastScroll(), LaunchGameEmphasis::ScrollKind::jumped);
        clock.advance(LaunchGameEmphasis::kDelayMs);
        // Expects exactly one pulse so far, so this can be called once for each page.
        QCOMPARE(emphasis->pulseCount(), 1);
        driver.advance(ms);
        QVERIFY(emphasis->isPulsing());
    }
};

// The screen in a scrolling page, as the signed-in shell shows it.
struct Page {
    QScrollArea area;
    GoalsScreen* screen;
    // The scroll area takes the screen over and deletes it, so the end of a Page is also the
    // closing of its screen; opensAndClosesWithItsDuration relies on this.
    explicit Page(GoalsDeps deps, QSize size = {1440, 900}) {
        // Makes the screen take the area's width, so the window size given here decides whether
        // the cards stand in a row.
        area.setWidgetResizable(true);
        screen = new GoalsScreen(std::move(deps));
        area.setWidget(screen);
        area.resize(size);
        area.show();
        pumpGoalFrames();
    }
    GoalSettingTab* tabs() const { return screen->tabs(); }
    CustomGoalSetting* custom() const { return tabs()->custom(); }
    SuggestedGoalSetting* suggested() const { return tabs()->suggested(); }
    CustomButton* button() const { return screen->header()->button(); }
};

// Counts the layouts asked of a widget tree (a rebuilt or restyled part asks its parents for one).
class LayoutRequests : public QObject {
public:
    // Installed on the application and not on the root, because a filter on one object does not
    // see the events of its children.
    explicit LayoutRequests(QWidget* root) : m_root(root) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            // A widget is not its own ancestor, so the root has to be compared by itself.
            if (w == m_root || m_root->isAncestorOf(w)) ++count;
        }
        // The event is only counted and goes on to its widget, so the layout under test behaves as
        // without the counter.
        return false;
    }

private:
    QWidget* m_root;
};

// A card whose title is another kind of widget is left out, so the list can be shorter than the
// number of cards.
QStringList titlesOf(GoalCardGroup* group) {
    QStringList out;
    for (GoalSettingCard* c : group->cards())
        if (auto* t = qobject_cast<GoalCardTitle*>(c->titleWidget())) out << t->title();
    return out;
}
}  // namespace

class GoalsScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The monitor is shared by the whole process. QTest calls this after each test and each data
    // row, so no game state carries over to the next.
    void cleanup() { GameMonitor::instance().resetForTest(); }

    // ---------------------------------------------------------------- header and launch

    void buttonFollowsTheLaunchState_data() {
        QTest::addColumn<LaunchGameState>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("ready") << LaunchGameState::ready << "Launch Game" << true;
        // While a launch is under way or the game runs, the button has no press handler, so a
        // second launch cannot be started from it.
        QTest::newRow("launching") << LaunchGameState::launching << "Launching..." << false;
        QTest::newRow("running") << LaunchGameState::running << "Launched" << false;
        // A failed launch may be pressed again.
        QTest::newRow("error") << LaunchGameState::error << "Launch failed" << true;
    }
    void buttonFollowsTheLaunchState() {
        QFETCH(LaunchGameState, state);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        GoalsEnv env;
        Page page(env.deps());
        // The state is set after the page was built, so the test shows that the button follows a
        // change and not just its starting value.
        env.goals->setLaunchState(state);
        pumpGoalFrames();
        QCOMPARE(page.button()->config().text, std::optional<QString>(label));
        // Whether the button can be pressed is read from the presence of its handler.
        QCOMPARE(bool(page.button()->config().onPressed), enabled);
        // The tour points at the emphasis around the button and not at the button itself.
        QCOMPARE(GoalsTour::launchGameButton().widget(), static_cast<QWidget*>(page.screen->header()->emphasis()));
        QCOMPARE(GoalsTour::header().widget(), page.screen->headerSection());
    }

    void aLaunchThatCannotRunShowsItsNoticeAndMayBeTriedAgain() {
        QTemporaryDir dir;
        // The opener's path does not exist, so the launch fails at the step that would open the
        // game.
        GoalsEnv env(std::make_shared<GameLauncher>(dir.path() + QStringLiteral("/no-such-opener")));
        // The coach must be up first, so that the missing opener is what makes the launch fail.
        // The manual clock comes after this wait, since the coach's start waits in rounds on that
        // clock and nothing here would move them on.
        QVERIFY(settle([&] { return env.goals->isBackendReady(); }, 30000));
        ManualClock clock;
        // Stop 14 is the launch stop, the place where a player on the tour would press the button.
        env.tourAt(14);
        QCOMPARE(env.tour.stopIndex(), 14);
        Page page(env.deps());
        OverlayHost* overlay = OverlayHost::of(page.screen);

        page.screen->launch();
        // The tour pauses in the same turn, before the launch has done anything that waits.
        QVERIFY(!env.tour.isActive());
        QVERIFY(env.session.data.consoleHas(QStringLiteral("[UI] Launch button pressed")));
        QVERIFY(settle([&] { return overlay->currentSnackBar() != nullptr; }));
        QVERIFY2(overlay->currentSnackText().startsWith(QStringLiteral("Failed to launch: ")), qPrintable(overlay->currentSnackText()));
        QVERIFY(env.session.data.console.contains(QStringLiteral("[UI] Launch failed: ")));
        QVERIFY(!env.session.data.consoleHas(QStringLiteral("[UI] Launch completed successfully")));
        pumpGoalFrames();
        QCOMPARE(page.button()->config().text, std::optional<QString>(QStringLiteral("Launch failed")));
        // The notice stays up to its last millisecond and goes exactly at kFailureSnackMs, so both
        // sides of the limit are checked.
        clock.advance(GoalsScreen::kFailureSnackMs - 1);
        QVERIFY(overlay->currentSnackBar());
        clock.advance(1);
        pumpGoalFrames();
        QVERIFY(!overlay->currentSnackBar());

        // "Launch failed" launches again.
        QVERIFY(page.button()->config().onPressed);
        // The first launch called the screen directly and this one uses the button's handler. Two
        // log lines at the end show that both lead to the same flow.
        page.button()->config().onPressed();
        QVERIFY(settle([&] { return overlay->currentSnackBar() != nullptr; }));
        QCOMPARE(env.session.data.console.lines().count(QStringLiteral("[UI] Launch button pressed")), 2);
    }

    void aLaunchThatWorksLeavesNoNotice() {
        QTemporaryDir dir;
        // This opener only writes down what it is asked to open, and openedBy reads that back from
        // the same directory.
        GoalsEnv env(recordingOpener(dir.path()));
        QVERIFY(settle([&] { return env.goals->isBackendReady(); }, 30000));
        Page page(env.deps());
        page.button()->config().onPressed();
        QVERIFY(settle([&] { return env.session.data.consoleHas(QStringLiteral("[UI] Launch completed successfully")); }));
        // One entry, so a single press opens the address once.
        QCOMPARE(openedBy(dir.path()), QStringList{QString::fromLatin1(GameLauncher::steamUrl)});
        pumpGoalFrames();
        QVERIFY(!OverlayHost::of(page.screen)->currentSnackBar());
        // No game starts here, so the button stays at "Launching..." and cannot be pressed. The
        // end of the launch flow is not yet the running game.
        QCOMPARE(page.button()->config().text, std::optional<QString>(QStringLiteral("Launching...")));
        QVERIFY(!page.button()->config().onPressed);
    }

    void aCoachThatCannotStartOnlyChangesTheLabel() {
        QTemporaryDir dir;
        GoalsEnv env(recordingOpener(dir.path()));
        // The coach the provider starts at sign-in is gone; the launch has to start one that dies.
        QVERIFY(settle([&] { return env.goals->isBackendReady(); }, 30000));
        // The running coach has to go first, because the behaviour set below is meant for the
        // process the launch starts.
        runTask(env.goals->stopBackend());
        env.session.coach.behave("FAKE_COACH_NEVER_READY", "1");
        // The fake coach does not report ready and ends after 200 ms, so the provider is still
        // waiting for it when it exits.
        env.session.coach.behave("FAKE_COACH_EXIT_AFTER_MS", "200");
        Page page(env.deps());
        // Made before the launch so that an early exit of the process is not missed.
        QSignalSpy exited(&VexarinBackendService::instance(), &VexarinBackendService::exited);
        page.screen->launch();
        // The coach exits by itself on the real clock; the rounds the start then waits out before it
        // gives up run on the manual clock.
        QVERIFY(settle([&] { return exited.count() == 1; }));
        {
            ManualClock clock;
            // Each round of waiting moves the clock by another 500 ms until the start gives up and
            // the state turns to error.
            QVERIFY(settle([&] {
                clock.advance(500);
                return env.goals->launchState() == LaunchGameState::error;
            }));
        }
        pumpGoalFrames();
        QCOMPARE(page.button()->config().text, std::optional<QString>(QStringLiteral("Launch failed")));
        // The launch flow ends normally although the coach failed. The failure is told by the
        // provider's state alone, which is why the label changes and no notice appears.
        QVERIFY(env.session.data.consoleHas(QStringLiteral("[UI] Launch completed successfully")));
        QVERIFY(!OverlayHost::of(page.screen)->currentSnackBar());
        // The opener was not asked for anything: without a coach the game is not opened.
        QVERIFY(openedBy(dir.path()).isEmpty());
    }

    void opensAndClosesWithItsDuration() {
        GoalsEnv env;
        ManualClock clock;
        {
            Page page(env.deps());
            // The view is reported before the opening, and both as the very first events of the
            // page.
            QCOMPARE(env.eventNames().mid(0, 2), (QStringList{QStringLiteral("gsettings_view"), QStringLiteral("tab_gsetting_open")}));
            QCOMPARE(env.lastProperties(QStringLiteral("gsettings_view"))["$current_url"], Json("gsettings"));
            // Hiding and showing the page must count neither as a closing nor as a new opening.
            page.area.hide();
            page.area.show();
            pumpGoalFrames();
            QCOMPARE(env.countOf(QStringLiteral("tab_gsetting_open")), 1);
            QCOMPARE(env.countOf(QStringLiteral("tab_gsetting_close")), 0);
            // The page goes out of scope right after this, which reports the closing. Nothing else
            // moves the clock, so the duration is exactly 2500 ms.
            clock.advance(2500);
        }
        QCOMPARE(env.countOf(QStringLiteral("tab_gsetting_close")), 1);
        QCOMPARE(env.lastProperties(QStringLiteral("tab_gsetting_close"))["duration_ms"], Json(2500));
    }

    // A burst frame of the launch pulse, painted as the page shows it: the soft glow lights the
    // page around the button's cut-corner outline, not only the button's own box.
    void launchPulseGlowsAroundTheButton() {
        GoalsEnv env;
        ManualClock clock;
        SteppedAnimationDriver driver;
        PulsePage page(env, {1440, 900});
        LaunchGameEmphasis* emphasis = page.emphasis;
        QVERIFY(emphasis);
        // Taken before the pulse is requested, as the picture the later frames are compared with.
        const QImage still = page.grab();
        page.pulseTo(clock, driver, 300);
        // A failed check inside pulseTo returns only from there, so the test has to ask whether it
        // may go on.
        if (QTest::currentTestFailed()) return;
        // Past the swell, in the glow's plateau.
        QCOMPARE(emphasis->current().glow, 1.0);
        QCOMPARE(emphasis->current().scale, 1.0);
        const QImage burst = page.grab();
        QCOMPARE(burst.size(), still.size());
        // Pixels outside the button's box that the glow brightened.
        const QRect inner = page.inner();
        // Counts pixels outside the button's box that are at least 6 grey levels brighter than in
        // the still picture; smaller differences are not taken for glow.
        auto litOutside = [&](const QImage& frame) {
            int lit = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (!inner.contains(x, y)) lit += qGray(frame.pixel(x, y)) - qGray(still.pixel(x, y)) >= 6 ? 1 : 0;
            return lit;
        };
        const int lit = litOutside(burst);
        // The limit is 4 * 16 * 4 = 256 lit pixels, so a few stray ones at the button's edge are
        // not enough.
        QVERIFY2(lit > 4 * PulsePage::kReach * 4, qPrintable(QString::number(lit)));
        // The pulse ends without a trace.
        driver.advance(LaunchGameEmphasis::kPulseMs);
        QVERIFY(!emphasis->isPulsing());
        QCOMPARE(litOutside(page.grab()), 0);
    }

    // The button ends the header row, at the page's right edge: the pulse is drawn whole there as
    // on its other sides. The glow lights each side of the button, and the swell grows it both ways.
    void launchPulseIsWholeOnEverySide_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }
    void launchPulseIsWholeOnEverySide() {
        QFETCH(QSize, size);
        GoalsEnv env;
        ManualClock clock;
        SteppedAnimationDriver driver;
        PulsePage page(env, size);
        QVERIFY(page.emphasis);
        const QImage still = page.grab();
        const QRect inner = page.inner();
        const int r = PulsePage::kReach;
        // The strips beside each side of the button's box, as deep as the check's reach.
        const QList<std::pair<QString, QRect>> sides{
            {QStringLiteral("left"), QRect(inner.left() - r, inner.top(), r, inner.height())},
            {QStringLiteral("right"), QRect(inner.right() + 1, inner.top(), r, inner.height())},
            {QStringLiteral("above"), QRect(inner.left(), inner.top() - r, inner.width(), r)},
            {QStringLiteral("below"), QRect(inner.left(), inner.bottom() + 1, inner.width(), r)},
        };
        // Counts the pixels of a strip that pass a given test, which gets the pixel now and the
        // one in the still picture. The swell and the glow are both measured with it, each with
        // its own test.
        const auto count = [&](const QImage& frame, const QRect& strip, auto&& pixelLit) {
            int n = 0;
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x) n += pixelLit(frame.pixel(x, y), still.pixel(x, y)) ? 1 : 0;
            return n;
        };

        // At the swell's top the button is 4 % larger: its fill reaches past its box on the left
        // and on the right alike.
        page.pulseTo(clock, driver, 100);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(page.emphasis->current().scale, 1.04);
        const QImage swell = page.grab();
        // The fill, just inside the top edge's middle: above the label, clear of the cut corners.
        const int buttonGray = qGray(still.pixel(inner.center().x(), inner.top() + 3));
        // The button must differ from the page by more than 100 grey levels. The test below allows
        // 24, so it cannot take the page's background for the button.
        QVERIFY(buttonGray - qGray(still.pixel(inner.left() - r + 1, inner.top() - r + 1)) > 100);
        // Looks for the button's own grey and not for a brighter pixel, so glow of another
        // brightness is not counted as growth. The still pixel is not needed here.
        const auto filled = [&](QRgb now, QRgb) { return qAbs(qGray(now) - buttonGray) <= 24; };
        const int grownLeft = count(swell, sides[0].second, filled);
        const int grownRight = count(swell, sides[1].second, filled);
        // More pixels than the box is high, so on each side the button has grown by more than a
        // single full column.
        QVERIFY2(grownLeft > inner.height() && grownRight > inner.height(),
                 qPrintable(QStringLiteral("left %1, right %2").arg(grownLeft).arg(grownRight)));
        // Rounding may make the two sides differ a little, so a third of the larger count is
        // allowed.
        QVERIFY2(qAbs(grownLeft - grownRight) <= std::max(grownLeft, grownRight) / 3,
                 qPrintable(QStringLiteral("left %1, right %2").arg(grownLeft).arg(grownRight)));

        // In the glow's plateau every side is lit, the right one as much as the left.
        driver.advance(200);
        QCOMPARE(page.emphasis->current().glow, 1.0);
        const QImage burst = page.grab();
        const auto brighter = [](QRgb now, QRgb was) { return qGray(now) - qGray(was) >= 6; };
        QMap<QString, int> lit;
        for (const auto& [name, strip] : sides) lit[name] = count(burst, strip, brighter);
        QString said;
        // Puts the four counts into one line, so a failure on one side shows the others for
        // comparison.
        for (auto it = lit.cbegin(); it != lit.cend(); ++it) said += it.key() + QLatin1Char(' ') + QString::number(it.value()) + QLatin1Char(' ');
        // An eighth of each strip must be lit. For a strip of 16 by 48 pixels that is 96 of 768.
        for (const auto& [name, strip] : sides) QVERIFY2(lit[name] >= strip.width() * strip.height() / 8, qPrintable(said));
        QVERIFY2(qAbs(lit[QStringLiteral("left")] - lit[QStringLiteral("right")]) <= lit[QStringLiteral("left")] / 4, qPrintable(said));
    }

    // ---------------------------------------------------------------- tab host

    void reportsTheModeOnceItSettles() {
        GoalsEnv env;
        SteppedAnimationDriver driver;
        Page page(env.deps());
        pumpGoalFrames();
        QCOMPARE(env.countOf(QStringLiteral("tab_sgset_gsetting")), 1);
        QCOMPARE(page.tabs()->stack()->currentIndex(), 0);
        page.tabs()->setFocus();
        QTest::keyClick(page.tabs(), Qt::Key_Right);
        // The index changes with the key press, but the event is sent only once the move has
        // ended, so there must be none yet.
        QCOMPARE(page.tabs()->controller()->index(), 1);
        QCOMPARE(env.countOf(QStringLiteral("tab_cgset_gsetting")), 0);
        // One frame of 16 ms more than the move takes, so the last step falls safely past its end.
        driver.advance(GoalTabController::kMoveMs + 16);
        QCOMPARE(env.countOf(QStringLiteral("tab_cgset_gsetting")), 1);
        // Left twice: back to suggested, reported again; each settled switch once.
        QTest::keyClick(page.tabs(), Qt::Key_Left);
        driver.advance(GoalTabController::kMoveMs + 16);
        QTest::keyClick(page.tabs(), Qt::Key_Left);
        driver.advance(GoalTabController::kMoveMs + 16);
        QCOMPARE(page.tabs()->controller()->index(), 1);
        QTest::keyClick(page.tabs(), Qt::Key_Right);
        driver.advance(GoalTabController::kMoveMs + 16);
        QCOMPARE(page.tabs()->controller()->index(), 0);
        // Suggested is counted at the start, after the first Left and after the last Right, which
        // makes 3. Custom is counted after the first Right and after the second Left, which wraps
        // from 0 to 1, which makes 2.
        QCOMPARE(env.countOf(QStringLiteral("tab_sgset_gsetting")), 3);
        QCOMPARE(env.countOf(QStringLiteral("tab_cgset_gsetting")), 2);
        // A held key's repeats change nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(page.tabs(), &repeat);
        QCOMPARE(page.tabs()->controller()->index(), 0);
    }

    // Tab and Shift+Tab move the focus on, into the tab and out of it, and never switch the mode;
    // the arrows on a chip switch it and take the focus to the chip of the new mode.
    void tabMovesOnThroughTheTabAndOut_data() {
        // The mode shown when the walk begins; it must still be the same after each step.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("forward");
        QTest::newRow("suggested, Tab") << 0 << true;
        QTest::newRow("custom, Tab") << 1 << true;
        QTest::newRow("custom, Shift+Tab") << 1 << false;
    }
    void tabMovesOnThroughTheTabAndOut() {
        QFETCH(int, mode);
        QFETCH(bool, forward);
        GoalsEnv env;
        SteppedAnimationDriver driver;
        Page page(env.deps());
        page.area.activateWindow();
        // Keyboard focus is given only in an active window, so without this focusWidget could be
        // null.
        QVERIFY(QTest::qWaitForWindowActive(&page.area));
        page.tabs()->controller()->animateTo(mode);
        driver.advance(GoalTabController::kMoveMs + 16);
        pumpGoalFrames();
        // The tab takes the focus on its first show, on the chip of the mode shown.
        QWidget* chip = page.tabs()->chips()->chip(mode);
        chip->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), chip);
        QList<QWidget*> visited;
        // Forty steps are the limit, so a focus that goes round inside the tab ends the loop and
        // fails the check below instead of running on.
        for (int i = 0; i < 40 && page.tabs()->isAncestorOf(QApplication::focusWidget()); ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            driver.advance(GoalTabController::kMoveMs + 16);
            QCOMPARE(page.tabs()->controller()->index(), mode);
            // The last entry is already the first widget outside the tab, since the loop ends only
            // after it has been added.
            visited << QApplication::focusWidget();
        }
        QVERIFY2(!page.tabs()->isAncestorOf(QApplication::focusWidget()), "Tab never left the goal-setting tab");
        QVERIFY(QApplication::focusWidget() != chip);
        // Inside, the custom mode's role grid is on the way (forward from the chips).
        if (mode == 1 && forward) QVERIFY(visited.contains(page.custom()->roleGrid()));
        // Right on a chip switches the mode and the focus goes with it.
        chip->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(chip, Qt::Key_Right);
        driver.advance(GoalTabController::kMoveMs + 16);
        // With two modes, 1 - mode is the other one, so Right from the custom mode wraps round to
        // the suggested one.
        QCOMPARE(page.tabs()->controller()->index(), 1 - mode);
        QCOMPARE(QApplication::focusWidget(), page.tabs()->chips()->chip(1 - mode));
    }

    void downMovesIntoTheGridOnlyOnTheCustomMode() {
        GoalsEnv env;
        SteppedAnimationDriver driver;
        Page page(env.deps());
        page.area.activateWindow();
        page.tabs()->setFocus();
        // The return value tells whether the tab used the key. On the suggested mode it leaves
        // both Down and Up alone.
        QVERIFY(!page.tabs()->handleKey(Qt::Key_Down, false));
        QVERIFY(!page.tabs()->handleKey(Qt::Key_Up, false));
        page.tabs()->controller()->animateTo(1);
        driver.advance(GoalTabController::kMoveMs + 16);
        pumpGoalFrames();
        QVERIFY(page.tabs()->handleKey(Qt::Key_Down, false));
        // Asked of the tabs and not of the application, so this does not depend on the window
        // being active.
        QCOMPARE(page.tabs()->focusWidget(), static_cast<QWidget*>(page.custom()->roleGrid()));
        // Up on the grid goes back one step, out of the grid.
        QTest::keyClick(page.custom()->roleGrid(), Qt::Key_Up);
        QVERIFY(page.tabs()->focusWidget() != static_cast<QWidget*>(page.custom()->roleGrid()));
    }

    void followsTheTour_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("index");
        QTest::newRow("comfort heroes") << 9 << 0;
        QTest::newRow("carry selector") << 11 << 1;
        QTest::newRow("areas to focus") << 13 << 1;
        // The launch stop asks for no mode. The page starts on suggested, so the index stays at 0.
        QTest::newRow("launch stays") << 14 << 0;
    }
    void followsTheTour() {
        QFETCH(int, stop);
        QFETCH(int, index);
        GoalsEnv env;
        SteppedAnimationDriver driver;
        // The tour is already at its stop when the page is built, so the page has to read the stop
        // by itself and cannot wait for a change.
        env.tourAt(stop);
        Page page(env.deps());
        driver.advance(GoalTabController::kMoveMs + 16);
        QCOMPARE(page.tabs()->controller()->index(), index);
    }

    void picksSurviveASwitchAndTheHiddenModeStandsStill() {
        GoalsEnv env;
        SteppedAnimationDriver driver;
        Page page(env.deps());
        QVERIFY(page.tabs()->modeTickers(0)->isEnabledTickers());
        // The tickers of the hidden mode are off, and the next check shows that this reaches down
        // to a widget inside it.
        QVERIFY(!page.tabs()->modeTickers(1)->isEnabledTickers());
        QVERIFY(!LifecycleTickerMode::tickersEnabledFor(page.custom()->roleGrid()));
        page.tabs()->controller()->animateTo(1);
        driver.advance(GoalTabController::kMoveMs + 16);
        // The pick is made while the custom mode is shown; the two switches that follow must not
        // lose it.
        page.custom()->toggleRole(2);
        page.tabs()->controller()->animateTo(0);
        driver.advance(GoalTabController::kMoveMs + 16);
        QVERIFY(!page.tabs()->modeTickers(1)->isEnabledTickers());
        QVERIFY(LifecycleTickerMode::tickersEnabledFor(page.suggested()->cards()));
        page.tabs()->controller()->animateTo(1);
        driver.advance(GoalTabController::kMoveMs + 16);
        QCOMPARE(page.custom()->selectedRoles(), QList<int>{2});
    }

    // ---------------------------------------------------------------- custom

    void aThirdPickReplacesTheOldest() {
        GoalsEnv env;
        // Only carry and mid have statistics, so offlane, picked third, gets its card without any.
        env.loadStats(statsWith({{"carry", 50, heroesOf({heroStat(8, 10, 60)})}, {"mid", 50, {}}}));
        Page page(env.deps());
        CustomGoalSetting* custom = page.custom();
        custom->toggleRole(0);
        custom->toggleRole(2);
        QVERIFY(env.idle());
        // Counted only after the requests of the first two picks are through, so the difference
        // further down belongs to the third pick alone. Offlane is position 3.
        const int offlaneBefore = env.metaRequests(3);
        custom->toggleRole(1);
        QVERIFY(env.idle());
        // Carry was picked first and gives way when offlane comes in. The list keeps the order of
        // picking, not that of the grid.
        QCOMPARE(custom->selectedRoles(), (QList<int>{2, 1}));
        QCOMPARE(env.metaRequests(3) - offlaneBefore, 1);
        // The areas are asked for both picks together, also in the order of picking.
        QCOMPARE(env.areasRoles().last(), (QStringList{"mid", "offlane"}));
        pumpGoalFrames();
        QCOMPARE(titlesOf(custom->cards()), (QStringList{"Mid", "Offlane"}));
        // The tour points at parts of the first card. Carry's card is gone, so the anchors must
        // have moved on to Mid's.
        QCOMPARE(GoalsTour::metaPicks().widget(), static_cast<QWidget*>(custom->cards()->cards().first()->metaPickSection()));
        QCOMPARE(GoalsTour::areasToFocus().widget(), custom->cards()->cards().first()->areasSection());
    }

    void removingTheLastPickShowsTheEmptyStrategy() {
        GoalsEnv env;
        Page page(env.deps());
        CustomGoalSetting* custom = page.custom();
        custom->tapTile(3);
        QVERIFY(env.idle());
        // Counted while one role is picked, to show at the end that an empty selection asks for no
        // areas.
        const int areas = env.areasRequests();
        QCOMPARE(custom->cards()->cards().size(), 1);
        // A second tap on the same tile takes the pick away again.
        custom->tapTile(3);
        QVERIFY(env.idle());
        QVERIFY(custom->selectedRoles().isEmpty());
        QVERIFY(!custom->emptyStrategy()->isHidden());
        QVERIFY(custom->cards()->isHidden());
        QCOMPARE(env.areasRequests(), areas);
    }

    void oneCardWidth_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("row");
        QTest::newRow("desktop") << QSize(1440, 900) << true;
        QTest::newRow("narrow") << QSize(1000, 800) << false;
    }
    void oneCardWidth() {
        QFETCH(QSize, window);
        QFETCH(bool, row);
        GoalsEnv env;
        SteppedAnimationDriver driver;
        Page page(env.deps(), window);
        page.tabs()->controller()->animateTo(1);
        driver.advance(GoalTabController::kMoveMs + 16);
        page.custom()->toggleRole(0);
        pumpGoalFrames();
        GoalCardGroup* group = page.custom()->cards();
        QCOMPARE(group->isRow(), row);
        GoalSettingCard* card = group->cards().first();
        // In a row, a card is 40 % of the window wide, which is 576 pixels at 1440. In the narrow
        // window it takes the full width of its group.
        if (row) QCOMPARE(card->width(), qRound(page.area.width() * 0.4));
        else QCOMPARE(card->width(), group->width());
    }

    void keysMoveTheFocusAndToggle() {
        GoalsEnv env;
        Page page(env.deps());
        CustomGoalSetting* custom = page.custom();
        RoleGrid* grid = custom->roleGrid();
        // The focus starts on tile 0, so Left wraps to 4 and the next Right wraps back to 0.
        QTest::keyClick(grid, Qt::Key_Left);
        QCOMPARE(custom->focusedIndex(), 4);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(custom->focusedIndex(), 0);
        // Moves to tile 1, which Space picks. The next Right goes to 2, which Return picks, and so
        // the list ends as 1, 2.
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Space);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(custom->selectedRoles(), (QList<int>{1, 2}));
        // The focus is still on tile 2, so Enter takes that pick away again.
        QTest::keyClick(grid, Qt::Key_Enter);
        QCOMPARE(custom->selectedRoles(), QList<int>{1});
    }

    // The tiles read as check boxes a reader can tick, and the one the arrows move to is told
    // focused while the row keeps the focus.
    void tilesReadAsCheckBoxesAndTheMovedToOneIsFocused() {
        GoalsEnv env;
        Page page(env.deps());
        CustomGoalSetting* custom = page.custom();
        RoleGrid* grid = custom->roleGrid();
        const QList<RoleTile*> tiles = grid->tiles();
        QList<QObject*> told;
        // The witness below captures nothing, so it finds the list through a static pointer.
        static QList<QObject*>* g_told = nullptr;
        g_told = &told;
        kit_a11y::setChangeWitnessForTest([](QAccessibleEvent* e) {
            if (g_told && e->type() == QAccessible::Focus) g_told->append(e->object());
        });
        page.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.area));
        // Giving the row the focus must announce tile 0 at once, which is the first entry expected
        // in the list.
        grid->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QTest::keyClick(grid, Qt::Key_Right);
        QCoreApplication::processEvents();
        // Space ticks tile 1 without moving the focus, so it must add no further entry.
        QTest::keyClick(grid, Qt::Key_Space);
        QCoreApplication::processEvents();
        kit_a11y::setChangeWitnessForTest(nullptr);
        // The pointer outlives this call and the list does not, so it is cleared before the list
        // goes away.
        g_told = nullptr;
        QCOMPARE(told, (QList<QObject*>{tiles[0], tiles[1]}));
        QAccessibleInterface* second = QAccessible::queryAccessibleInterface(tiles[1]);
        QCOMPARE(second->role(), QAccessible::CheckBox);
        // The spoken name joins the role, the games and the win rate; without statistics both
        // numbers are zero.
        QCOMPARE(second->text(QAccessible::Name), QStringLiteral("Offlane, 0 games, win rate 0%"));
        QVERIFY(second->state().focused);
        QVERIFY(second->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(tiles[0])->state().focused);
        QVERIFY(!QAccessible::queryAccessibleInterface(tiles[0])->state().checked);
    }

    void withoutStatisticsTilesReadZero() {
        GoalsEnv env;
        Page page(env.deps());
        CustomGoalSetting* custom = page.custom();
        for (RoleTile* t : custom->roleGrid()->tiles()) QCOMPARE(t->statsText(), QStringLiteral("0G  0%"));
        QCOMPARE(custom->roleGrid()->tiles()[3]->nameText(), QStringLiteral("Soft support"));
        custom->toggleRole(4);
        QVERIFY(env.idle());
        // The pick still gets a card, with empty content, so a role without statistics is not an
        // error.
        const GoalSettingCardConfig& cfg = custom->cards()->cards().first()->config();
        QVERIFY(cfg.heroes.empty());
        QCOMPARE(cfg.totalMatches, 0);
        QVERIFY(cfg.focusAreas.isEmpty());
        // Tile 4 is position 5. The meta heroes are asked for although the player has no
        // statistics.
        QCOMPARE(env.metaRequests(5), 1);
    }

    void anInvalidIndexSelectsNothing() {
        GoalsEnv env;
        Page page(env.deps());
        // The grid's indexes run from 0 to 4. The refusal ends as a log line here and does not
        // leave toggleRole as an exception.
        page.custom()->toggleRole(7);
        QVERIFY(env.session.data.consoleHas(QStringLiteral("Invalid role index: 7")));
        QVERIFY(page.custom()->selectedRoles().isEmpty());
    }

    void theCarryStopPicksCarryOnce() {
        GoalsEnv env;
        SteppedAnimationDriver driver;
        env.tourAt(11);
        Page page(env.deps());
        pumpGoalFrames();
        QCOMPARE(page.custom()->selectedRoles(), QList<int>{0});
        // The same stop is announced a second time. A plain toggle would take carry away again, so
        // the check below shows that the stop picks it only once.
        Q_EMIT env.tour.changed();
        pumpGoalFrames();
        QCOMPARE(page.custom()->selectedRoles(), QList<int>{0});
        QCOMPARE(GoalsTour::customCarrySelector().widget(), static_cast<QWidget*>(page.custom()->roleGrid()->tiles().first()));
    }

    // ---------------------------------------------------------------- suggested

    void suggestsTheMostPlayedRoles_data() {
        QTest::addColumn<Shares>("shares");
        QTest::addColumn<QStringList>("keys");
        // Carry and mid are equal at 40, so the role order puts carry first although the list
        // names mid before it. Offlane falls out because two roles are the limit.
        QTest::newRow("tie keeps the role order") << Shares{{"offlane", 20}, {"mid", 40}, {"carry", 40}}
                                                  << QStringList{"carry", "mid"};
        QTest::newRow("by share") << Shares{{"mid", 50}, {"hard_support", 30}, {"carry", 20}}
                                  << QStringList{"mid", "hard_support"};
        // A single role is not filled up with a second one.
        QTest::newRow("one role") << Shares{{"soft_support", 100}} << QStringList{"soft_support"};
    }
    void suggestsTheMostPlayedRoles() {
        QFETCH(Shares, shares);
        QFETCH(QStringList, keys);
        Json dist = Json::object();
        // The games are 3 for each role, so only the percentage can decide the order.
        for (const auto& [k, p] : shares) dist[k.toStdString()] = Json{{"games", 3}, {"percentage", p}, {"heroes", Json::array()}};
        QStringList got;
        for (const SuggestedRole& r : SuggestedGoalSetting::suggestedRoles(RoleDistributionModel::fromJson(dist))) got << r.key;
        QCOMPARE(got, keys);
    }

    void showsCardsAndKeepsTheProviderSupplied() {
        GoalsEnv env;
        // The two answers are given in turn, and each holds just one of the two roles asked for.
        // This forces the second request the test is about.
        env.backend.script("POST", kGoalsAreasPath,
                           {FakeBackend::json(200, areasWith({{"carry", {"Farm faster - stack camps"}}})),
                            FakeBackend::json(200, areasWith({{"mid", {"Rune control"}}}))});
        env.loadStats(statsWith({{"carry", 60, heroesOf({heroStat(8, 10, 60)})}, {"mid", 40, heroesOf({heroStat(12, 3, 40)})}}));
        Page page(env.deps());
        QVERIFY(env.idle());
        SuggestedGoalSetting* s = page.suggested();
        QVERIFY(!s->showsPreview());
        // The signature joins the role keys in the order shown.
        QCOMPARE(s->lastSignature(), QStringLiteral("carry|mid"));
        QCOMPARE(env.areasRoles().first(), (QStringList{"carry", "mid"}));
        QCOMPARE(env.metaRequests(1), 1);
        QCOMPARE(env.metaRequests(2), 1);
        pumpGoalFrames();
        QCOMPARE(titlesOf(s->cards()), (QStringList{"Carry suggestions", "Mid suggestions"}));
        QCOMPARE(GoalsTour::comfortHeroes().widget(), s->cards()->cards().first()->comfortSection());
        // The first answer lacked mid: the next statistics notifications ask again (for mid only,
        // carry is cached); once both are there nothing more is asked.
        const int asked = env.areasRequests();
        env.reloadStats();
        QVERIFY(env.idle());
        const int reasked = env.areasRequests();
        // The areas for mid were still missing, so the reload asks again; the next check shows
        // that carry is left out this time.
        QVERIFY(reasked > asked);
        QCOMPARE(env.areasRoles().last(), QStringList{"mid"});
        env.reloadStats();
        QVERIFY(env.idle());
        // Both roles now have their areas, so the count stays as it was.
        QCOMPARE(env.areasRequests(), reasked);
        // The second card belongs to mid and shows what the second answer brought.
        QCOMPARE(s->cards()->cards()[1]->config().focusAreas, QStringList{"Rune control"});
    }

    // A reload notifies twice (the statistics, then the mini-goals): areas still on their way are
    // not asked for again.
    void areasOnTheirWayAreNotAskedAgain() {
        GoalsEnv env;
        // The reply is held back, so the first request stays open for as long as the test needs
        // it.
        env.backend.reply("POST", kGoalsAreasPath, FakeBackend::held());
        env.loadStats(statsWith({{"carry", 60, heroesOf({heroStat(8, 10, 60)})}, {"mid", 40, heroesOf({heroStat(12, 3, 40)})}}));
        Page page(env.deps());
        // Waits for the request to arrive and not for it to finish, since a held reply would not
        // let it end.
        QVERIFY(settle([&] { return env.areasRequests() == 1; }));
        env.reloadStats();
        pumpGoalFrames();
        QCOMPARE(env.areasRequests(), 1);
        // Lets the open request end before the environment is taken down.
        env.backend.releaseHeld();
    }

    void previewWhenLocked_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("not public") << 15;
        QTest::newRow("nothing played") << 16;
    }
    void previewWhenLocked() {
        QFETCH(int, status);
        GoalsEnv env;
        // There are statistics for carry here, so the preview can only come from the profile's
        // status and not from missing data.
        env.loadStats(statsWith({{"carry", 60, heroesOf({heroStat(8, 10, 60)})}}));
        env.checkProfile(status);
        Page page(env.deps());
        QVERIFY(env.idle());
        SuggestedGoalSetting* s = page.suggested();
        QVERIFY(s->showsPreview());
        // The preview shows carry and mid whatever was played; these statistics know nothing of
        // mid.
        QCOMPARE(titlesOf(s->cards()), (QStringList{"Carry suggestions", "Mid suggestions"}));
        for (GoalSettingCard* c : s->cards()->cards()) {
            // The cards hold the built-in goals and no heroes, and are disabled so that they read
            // as a preview.
            QCOMPARE(c->config().focusAreas, SuggestedGoalSetting::defaultGoals());
            QVERIFY(c->config().heroes.empty());
            QVERIFY(!c->isEnabled());
        }
    }

    // The goals tab under another page of the window (the session summary after a session end)
    // builds nothing from a reload or a match start: its cards wait, and catch up once as it is
    // shown again, before its first frame, with what the providers hold by then.
    void aCoveredPageCatchesUpWhenShownAgain() {
        GoalsEnv env;
        env.loadStats(statsWith({{"carry", 60, heroesOf({heroStat(8, 10, 60)})}, {"mid", 40, heroesOf({heroStat(12, 3, 40)})}}));
        Page page(env.deps());
        // Carry is picked while the suggested mode is shown, so there are cards in both modes to
        // watch.
        page.custom()->toggleRole(0);
        QVERIFY(env.idle());
        pumpGoalFrames();
        QCOMPARE(titlesOf(page.suggested()->cards()), (QStringList{"Carry suggestions", "Mid suggestions"}));
        QCOMPARE(page.custom()->cards()->cards().size(), 1);
        QCOMPARE(page.custom()->cards()->cards().first()->config().heroes.size(), size_t(1));
        page.screen->hide();
        pumpGoalFrames();

        // A QPointer turns null when its card is deleted, so a rebuilt card is noticed even if the
        // new one had the same address.
        QList<QPointer<GoalSettingCard>> held;
        for (GoalSettingCard* card : page.suggested()->cards()->cards()) held << card;
        for (GoalSettingCard* card : page.custom()->cards()->cards()) held << card;
        // The new statistics hold two other roles and no carry, so any rebuild would change the
        // titles or the heroes.
        env.loadStats(statsWith({{"offlane", 70, heroesOf({heroStat(8, 10, 60), heroStat(12, 3, 40)})}, {"hard_support", 30, {}}}));
        env.goals->handleMatchStarted(QStringLiteral("8100000003"));
        QVERIFY(env.idle());
        pumpGoalFrames();
        // Nothing of the covered page was built again: the same cards, still the old roles.
        QList<QPointer<GoalSettingCard>> now;
        for (GoalSettingCard* card : page.suggested()->cards()->cards()) now << card;
        for (GoalSettingCard* card : page.custom()->cards()->cards()) now << card;
        QCOMPARE(now, held);
        QCOMPARE(titlesOf(page.suggested()->cards()), (QStringList{"Carry suggestions", "Mid suggestions"}));
        // Both parts know that they have something to catch up with, so the change was put off and
        // not lost.
        QVERIFY(page.suggested()->rebuildWhenShown()->behind());
        QVERIFY(page.custom()->rebuildWhenShown()->behind());

        // Shown again, the page is whole before anything is painted: the new roles suggested. The
        // player's own picks, a mode not shown, catch up as that mode is: the carry pick with the
        // carry heroes of the new statistics (none).
        page.screen->show();
        // Compared straight after show(), with no frames run in between, so the rebuild must have
        // happened inside that call.
        QCOMPARE(titlesOf(page.suggested()->cards()), (QStringList{"Offlane suggestions", "Hard support suggestions"}));
        QVERIFY(!page.suggested()->rebuildWhenShown()->behind());
        QVERIFY(page.custom()->rebuildWhenShown()->behind());
        page.tabs()->controller()->animateTo(1);
        // Ends the move at once; this test has no animation driver to step it.
        page.tabs()->controller()->finish();
        QVERIFY(!page.custom()->rebuildWhenShown()->behind());
        // The pick itself survives the catching up. Only its heroes change, because the new
        // statistics hold none for carry.
        QCOMPARE(page.custom()->selectedRoles(), QList<int>{0});
        QCOMPARE(page.custom()->cards()->cards().size(), 1);
        QVERIFY(page.custom()->cards()->cards().first()->config().heroes.empty());
    }

    // ---------------------------------------------------------------- match starts

    // A match start changes the coached session in nothing this page shows: the page keeps its
    // cards, their meta picks and the row they sit in as built, and nothing of it is laid out again.
    void aMatchStartLeavesThePageAsBuilt_data() {
        QTest::addColumn<bool>("ownPicks");
        QTest::newRow("suggested roles") << false;
        QTest::newRow("the player's own picks") << true;
    }
    void aMatchStartLeavesThePageAsBuilt() {
        QFETCH(bool, ownPicks);
        WindowStaysOpenDuringMatches windowStaysOpen;
        GoalsEnv env;
        // Gives each role meta heroes, so the cards have tiles whose survival can be checked.
        env.backend.reply("GET", kGoalsMetaPath, FakeBackend::json(200, metaWith({"1", "2"})));
        env.loadStats(statsWith({{"carry", 60, heroesOf({heroStat(8, 10, 60)})}, {"mid", 40, heroesOf({heroStat(12, 3, 40)})}}));
        Page page(env.deps());
        if (ownPicks) {
            page.tabs()->controller()->animateTo(1);
            page.tabs()->controller()->finish();
            page.custom()->toggleRole(0);
        }
        QVERIFY(env.idle());
        pumpGoalFrames();
        GoalCardGroup* group = ownPicks ? page.custom()->cards() : page.suggested()->cards();
        QVERIFY(!group->cards().isEmpty());
        QList<QPointer<QWidget>> built;
        for (GoalSettingCard* card : group->cards()) {
            built << card;
            // Without any tiles the comparison at the end would pass with nothing compared.
            QVERIFY(!card->metaPickSection()->tiles().isEmpty());
            for (GoalHeroTile* tile : card->metaPickSection()->tiles()) built << tile;
        }
        // The items of the layout are kept as well, since a row could be laid out anew around the
        // same cards.
        QList<QLayoutItem*> row;
        for (int i = 0; i < group->layout()->count(); ++i) row << group->layout()->itemAt(i);
        // The page's own settling first (the card row sized to its cards).
        LayoutRequests layouts(page.screen);
        // Starting at -1 makes sure that at least one round runs. The loop ends when a whole round
        // adds no layout request, so what is counted afterwards comes from the match starts.
        for (int settled = -1; settled != layouts.count;) {
            settled = layouts.count;
            pumpGoalFrames();
        }
        layouts.count = 0;

        env.goals->handleMatchStarted(QStringLiteral("8100000001"));
        // A second start with another id makes the current match change while one is already
        // running.
        env.goals->handleMatchStarted(QStringLiteral("8100000002"));
        pumpGoalFrames();

        // Proves that the starts did arrive; otherwise an unchanged page would say nothing.
        QCOMPARE(env.goals->currentMatchId(), std::optional<QString>(QStringLiteral("8100000002")));
        QList<QPointer<QWidget>> now;
        for (GoalSettingCard* card : group->cards()) {
            now << card;
            for (GoalHeroTile* tile : card->metaPickSection()->tiles()) now << tile;
        }
        QCOMPARE(now, built);
        for (int i = 0; i < row.size(); ++i) QCOMPARE(group->layout()->itemAt(i), row[i]);
        QCOMPARE(layouts.count, 0);
    }

    // Statistics that could not be loaded read as an error with a way to try again, not as a
    // player with nothing played; the launch button stays, and a retry that works brings the plan.
    void aFailingBackendShowsTheErrorAndTryAgain_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray("{}");
        // The status is a success, so this failure shows only when the body is read.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>gateway</html>");
    }
    void aFailingBackendShowsTheErrorAndTryAgain() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        GoalsEnv env;
        env.backend.reply("GET", playerPath(""), FakeBackend::json(status, body.toStdString()));
        runTask(env.performance.loadPlayerStats(kSteam));
        // The state is already an error before the page exists, so its first build has to show it.
        QCOMPARE(env.performance.state(), PlayerStatsState::error);
        Page page(env.deps());
        QVERIFY(env.idle());
        // Looks for an error panel that can be seen and not just one that exists, since a hidden
        // one may stay in the tree.
        const auto shownError = [&]() -> QWidget* {
            for (QWidget* w : page.screen->findChildren<QWidget*>(QStringLiteral("goals_error")))
                if (w->isVisibleTo(page.screen)) return w;
            return nullptr;
        };
        QWidget* error = shownError();
        QVERIFY(error);
        QVERIFY(!page.screen->tabsSection()->isVisibleTo(page.screen));
        // Only the tabs give way to the error; the header with the launch button stays usable.
        QVERIFY(page.screen->headerSection()->isVisibleTo(page.screen));
        QVERIFY(page.button()->isEnabled());
        QStringList texts;
        for (KitText* t : error->findChildren<KitText*>()) texts << t->text();
        QVERIFY2(texts.contains(QStringLiteral("Unable to load data")), qPrintable(texts.join(" | ")));
        // Guards against the failure being shown as a player who has no heroes.
        QVERIFY(!texts.join(" ").contains(QStringLiteral("No heroes")));
        auto* retry = error->findChild<CustomButton*>();
        QVERIFY(retry);

        // The reply is changed before the click, so the retry is the first request to get the good
        // answer.
        env.backend.reply("GET", playerPath(""), FakeBackend::json(200, statsWith({{"carry", 60, heroesOf({heroStat(8, 10, 60)})}})));
        retry->click();
        QVERIFY(settle([&] { return env.performance.state() == PlayerStatsState::loaded; }));
        QVERIFY(env.idle());
        pumpGoalFrames();
        QVERIFY(!shownError());
        QVERIFY(page.screen->tabsSection()->isVisibleTo(page.screen));
        QVERIFY(!page.suggested()->showsPreview());
        // One role was played, so one card is suggested. The preview would have shown two.
        QCOMPARE(titlesOf(page.suggested()->cards()), QStringList{"Carry suggestions"});
    }

    void previewWithoutStatistics() {
        GoalsEnv env;
        Page page(env.deps());
        QVERIFY(env.idle());
        QVERIFY(page.suggested()->showsPreview());
        // The preview asks for the meta heroes of carry and mid, positions 1 and 2. The total of 2
        // shows that the custom mode asks for nothing while no role is picked.
        QCOMPARE(env.metaRequests(1), 1);
        QCOMPARE(env.metaRequests(2), 1);
        QCOMPARE(env.metaRequestsTotal(), 2);
        // No areas are requested, since the preview cards show the built-in goals.
        QCOMPARE(env.areasRequests(), 0);
    }
};

VEXARIN_TEST(GoalsScreenTest)
#include "tst_goals_screen.moc"
