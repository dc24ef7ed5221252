/*
 * Tests three widgets: the emphasis around the launch button, the locked card and the refresh
 * action with its countdown. The emphasis tests mix two kinds of time: the real event loop carries
 * requests, frames and scrolling, while ManualClock decides when a pulse is due. The card and
 * refresh tests build a widget from a config, tap or click it, and check its texts and what its
 * callbacks received. The pending request and the reduced motion setting outlast a single test, so
 * init() and cleanup() put them back.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/widgets/app_bar/launch_game_emphasis.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/app_bar/refresh_profile_action.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A goals-like page: a tall scroll area with the launch button near its top.
struct GoalsPage {
    QScrollArea area;
    // Becomes the property of area through setWidget(), so it needs no delete here.
    QWidget* content = new QWidget;
    LaunchGameEmphasis* emphasis = nullptr;
    // Counts the calls of the location callback, which lets a test work out how many frames the
    // emphasis waited.
    int locationReads = 0;
    // The callback reads this member on each call, so a test can change the location after the
    // page is built.
    QString location = QStringLiteral("/goals");
    GoalsPage() {
        area.resize(600, 400);
        area.setWidgetResizable(true);
        // 3000 px of content in a view 400 px high leaves a scroll range well beyond the 1200 set
        // at the end.
        content->setMinimumHeight(3000);
        auto* col = new QVBoxLayout(content);
        CustomButtonConfig launch;
        launch.text = QStringLiteral("Launch");
        emphasis = new LaunchGameEmphasis(new CustomButton(launch), [this] {
            ++locationReads;
            return location;
        });
        col->addWidget(emphasis);
        // The stretch takes up the spare height, so the button stays at the top instead of being
        // spread over the page.
        col->addStretch(1);
        area.setWidget(content);
        area.show();
        // A scroll bar clamps its value to its range, and the range is known only once the content
        // is set and laid out, so this comes last. Starting away from 0 makes a scroll to the top
        // visible to the tests.
        area.verticalScrollBar()->setValue(1200);
    }
    int scroll() const { return area.verticalScrollBar()->value(); }
};

// Finds a pill by its exact label and gives null when there is none, which the tests use to prove
// absence. The card rebuilds its pills, so look one up again after a tap that changes the card
// instead of keeping the pointer.
LockedPill* pill(LockedCtaCard& card, const QString& label) {
    for (LockedPill* p : card.pills())
        if (p->label() == label) return p;
    return nullptr;
}
}  // namespace

class LaunchAndLockedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The cue is shared by the whole process: a request left over from one test would be taken by
    // the next page that is built.
    void init() { CoachedSessionCue::instance().resetForTest(); }
    // Runs after a failed test too, so reduced motion cannot leak into tests that expect a pulse.
    void cleanup() { setReduceMotion(false); }

    // ---- launch emphasis ------------------------------------------------------------------------

    void noRequestNoPulse() {
        ManualClock clock;
        GoalsPage page;
        // The wait lets the event loop deliver anything the page has posted. The 2000 ms on the
        // manual clock then go far past the pulse delay, so a pulse scheduled by mistake would
        // show up.
        QTest::qWait(50);
        clock.advance(2000);
        QCOMPARE(page.emphasis->pulseCount(), 0);
        QCOMPARE(page.scroll(), 1200);
        QVERIFY(!CoachedSessionCue::takePending());
    }

    // A request made before the goals page exists is taken when it is built: the page jumps to its
    // top and the button pulses 320 ms later.
    void pendingRequestPulsesOnceTheScreenIsBuilt() {
        // The manual clock comes before the page in these tests, so that the page's timers run on
        // it and are gone before it is.
        ManualClock clock;
        CoachedSessionCue::request();
        GoalsPage page;
        // Reaching the jump takes turns of the real event loop, which QTRY_COMPARE provides. The
        // clock stands still meanwhile, so the delay is measured in full from here.
        QTRY_COMPARE(page.emphasis->lastScroll(), LaunchGameEmphasis::ScrollKind::jumped);
        QCOMPARE(page.scroll(), 0);
        // Checks both sides of the limit: no pulse at 319 ms, one at 320 ms.
        clock.advance(LaunchGameEmphasis::kDelayMs - 1);
        QCOMPARE(page.emphasis->pulseCount(), 0);
        clock.advance(1);
        QCOMPARE(page.emphasis->pulseCount(), 1);
        QVERIFY(page.emphasis->isPulsing());
        QVERIFY(page.emphasis->findChild<QObject*>(QStringLiteral("launch-emphasis-glow")));
        QVERIFY(page.emphasis->findChild<QWidget*>(QStringLiteral("launch-emphasis-scale")));
        // The request was taken: a second page stays still.
        GoalsPage second;
        QTest::qWait(50);
        clock.advance(1000);
        QCOMPARE(second.emphasis->pulseCount(), 0);
    }

    // On the goals page already: the scroll to the top is animated and the pulse follows at once.
    void requestOnTheGoalsPageScrollsThenPulses() {
        ManualClock clock;
        GoalsPage page;
        // Lets the finished page settle first, so the request reaches a page that is already up
        // instead of waiting for one to be built.
        QTest::qWait(20);
        CoachedSessionCue::request();
        QTRY_COMPARE(page.emphasis->lastScroll(), LaunchGameEmphasis::ScrollKind::animated);
        // The glide runs in real time, hence the generous limit.
        QTRY_COMPARE_WITH_TIMEOUT(page.scroll(), 0, 5000);
        // The pulse is started by a timer that has to exist before the clock is moved; advancing
        // too early would fire nothing.
        QTRY_VERIFY(clock.activeTimerCount() > 0);
        // The two steps add up to 1 ms, far below kDelayMs, so a pulse here proves that the delay
        // after a jump does not apply to a glide.
        clock.advance(0);
        clock.advance(1);
        QCOMPARE(page.emphasis->pulseCount(), 1);
    }

    void twoQuickRequestsGiveOnePulse() {
        ManualClock clock;
        GoalsPage page;
        QTest::qWait(20);
        // Both requests are made before the event loop runs again. Each raises the generation,
        // which ends at 2, but the pulse of the first must not play as well.
        CoachedSessionCue::request();
        CoachedSessionCue::request();
        QTRY_COMPARE_WITH_TIMEOUT(page.scroll(), 0, 5000);
        QTest::qWait(50);
        // Long enough for a second pulse to be counted if one were still scheduled.
        clock.advance(1000);
        QCOMPARE(page.emphasis->pulseCount(), 1);
        QCOMPARE(page.emphasis->generation(), 2);
    }

    void reducedMotionJumpsAndNeverPulses() {
        ManualClock clock;
        // Set before the page is built, so the page never sees the normal setting.
        setReduceMotion(true);
        GoalsPage page;
        QTest::qWait(20);
        CoachedSessionCue::request();
        QTRY_COMPARE(page.emphasis->lastScroll(), LaunchGameEmphasis::ScrollKind::jumped);
        QCOMPARE(page.scroll(), 0);
        // The jump alone does not prove that no pulse follows. Both the event loop and the clock
        // get time in which one could start.
        QTest::qWait(50);
        clock.advance(2000);
        QCOMPARE(page.emphasis->pulseCount(), 0);
        QVERIFY(!page.emphasis->isPulsing());
    }

    // Elsewhere the emphasis waits up to 10 frames for "/goals", then plays anyway.
    void locationNeverReachingGoalsStillPulses() {
        ManualClock clock;
        GoalsPage page;
        page.location = QStringLiteral("/performance-profile");
        QTest::qWait(20);
        CoachedSessionCue::request();
        // The scroll kind leaves none only when the waiting is over, so the number of reads is
        // final by then.
        QTRY_VERIFY_WITH_TIMEOUT(page.emphasis->lastScroll() != LaunchGameEmphasis::ScrollKind::none, 5000);
        // One read for the request, one per frame: the first and ten retries.
        QCOMPARE(page.locationReads, 1 + 1 + LaunchGameEmphasis::kFrameRetries);
        QCOMPARE(page.emphasis->lastScroll(), LaunchGameEmphasis::ScrollKind::jumped);  // not on the goals page: no glide
        clock.advance(LaunchGameEmphasis::kDelayMs);
        QCOMPARE(page.emphasis->pulseCount(), 1);
    }

    // valuesAt() maps elapsed milliseconds to scale and glow, so the curve is checked without a
    // widget or a clock. The scale is at 1.04 by 100 ms and back at 1 by 400 ms, where the glow is
    // full; the glow then fades. QCOMPARE allows doubles a relative tolerance, which is nothing at
    // zero, so the final glow must be exactly 0.
    void pulseShape() {
        QCOMPARE(LaunchGameEmphasis::valuesAt(0).scale, 1.0);
        QCOMPARE(LaunchGameEmphasis::valuesAt(100).scale, 1.04);
        QCOMPARE(LaunchGameEmphasis::valuesAt(400).scale, 1.0);
        QCOMPARE(LaunchGameEmphasis::valuesAt(400).glow, 1.0);
        QVERIFY(LaunchGameEmphasis::valuesAt(700).glow < 1.0);
        QCOMPARE(LaunchGameEmphasis::valuesAt(LaunchGameEmphasis::kPulseMs).glow, 0.0);
    }

    // ---- locked card ----------------------------------------------------------------------------

    void notPublicVariantOffersOnlyTheRefreshAndSteam() {
        int steam = 0;
        QStringList launched;
        LockedCtaCardConfig config;
        config.status = 15;
        config.onRefresh = [] {};
        // A launch action is supplied, yet the card shows no role picker and no launch pill: with
        // status 15 the status decides, not the presence of the callback.
        config.onLaunchCoachedSession = [&launched](const QString& r) { launched << r; };
        config.onOpenSteamSettings = [&steam] { ++steam; };
        LockedCtaCard card(config);
        QVERIFY(!card.rolePicker());
        QVERIFY(!pill(card, QStringLiteral("Launch Coached Session →")));
        QVERIFY(!pill(card, QStringLiteral("View supported modes")));
        QCOMPARE(card.findChild<KitText*>(QStringLiteral("locked-cta-title"))->text(), QStringLiteral("Unlock your post-game analysis"));
        // With no launch pill beside it, the refresh button is the filled one. In the other
        // variant it drops to outlined as soon as a launch action is offered.
        QCOMPARE(int(card.refreshAction()->button()->config().variant), int(ButtonVariant::filled));
        QCOMPARE(card.refreshAction()->guidance()->text(), QStringLiteral("Made your Dota profile public? Refresh to check again."));
        LockedPill* open = pill(card, QStringLiteral("Open Steam Settings"));
        QVERIFY(open && !open->isEmphasised());
        open->tap();
        QCOMPARE(steam, 1);
        QVERIFY(launched.isEmpty());
    }

    void noEligibleMatchVariant_data() {
        QTest::addColumn<bool>("withLaunch");
        QTest::newRow("without a launch action") << false;
        QTest::newRow("with a launch action") << true;
    }
    // With status 16 the launch action is optional. Its presence decides three things together:
    // whether the role picker shows, whether the launch pill shows, and whether the refresh button
    // is outlined or filled.
    void noEligibleMatchVariant() {
        QFETCH(bool, withLaunch);
        QStringList launched;
        LockedCtaCardConfig config;
        config.status = 16;
        config.onRefresh = [] {};
        if (withLaunch) config.onLaunchCoachedSession = [&launched](const QString& r) { launched << r; };
        LockedCtaCard card(config);
        QCOMPARE(card.findChild<KitText*>(QStringLiteral("locked-cta-title"))->text(), QStringLiteral("Play to unlock match analysis"));
        QCOMPARE(bool(card.rolePicker()), withLaunch);
        QCOMPARE(int(card.refreshAction()->button()->config().variant), int(withLaunch ? ButtonVariant::outlined : ButtonVariant::filled));
        QCOMPARE(card.refreshAction()->guidance()->text(), QStringLiteral("Played an eligible match? Refresh to check again."));
        QVERIFY(!pill(card, QStringLiteral("Open Steam Settings")));
        // The line with the modes is not merely hidden before the tap; it does not exist, and the
        // tap creates it.
        QVERIFY(!card.findChild<KitText*>(QStringLiteral("locked-cta-supported")));
        pill(card, QStringLiteral("View supported modes"))->tap();
        QCOMPARE(card.findChild<KitText*>(QStringLiteral("locked-cta-supported"))->text(), QStringLiteral("Supported: All Pick · Ranked All Pick · Turbo"));
        QVERIFY(pill(card, QStringLiteral("Hide supported modes")));
        // Looked up after the toggle, since the tap on the modes pill rebuilds the card.
        LockedPill* launch = pill(card, QStringLiteral("Launch Coached Session →"));
        QCOMPARE(bool(launch), withLaunch);
        // The checks above hold for both rows; the rest needs a launch pill.
        if (!withLaunch) return;
        QVERIFY(launch->isEmphasised());
        launch->tap();
        // No role has been picked yet, so this is the picker's initial choice.
        QCOMPARE(launched, QStringList{QStringLiteral("Carry")});
        // The label is passed on as shown.
        QTest::mouseClick(card.rolePicker()->findChild<QWidget*>(QStringLiteral("locked-cta-role.Soft Support")), Qt::LeftButton);
        QCOMPARE(card.selectedRole(), QStringLiteral("Soft Support"));
        // The pill is fetched anew because picking a role may have replaced it. The list now holds
        // "Carry" and "Soft Support", so the newest entry is the one to check.
        pill(card, QStringLiteral("Launch Coached Session →"))->tap();
        QCOMPARE(launched.last(), QStringLiteral("Soft Support"));
        QVERIFY(card.showsSupportedModes());  // the toggle survives the rebuild
    }

    void steamSettingsAreNeverOpenedUnderTheHarness() { QVERIFY(!SteamSettings::open()); }

    // ---- refresh action -------------------------------------------------------------------------

    void countdownRoundsUp_data() {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("spoken");
        // The label rounds up to whole seconds: 59200 ms gives 60, exactly 59000 gives 59, and 1
        // ms still gives 1 instead of 0. The spoken text does not simply repeat the label: at
        // 59000 ms it says 60 seconds while the label shows 59.
        QTest::newRow("59.2 s") << qint64(59200) << "Refresh in 60s" << "Refresh profile, available in 60 seconds";
        QTest::newRow("59.0 s") << qint64(59000) << "Refresh in 59s" << "Refresh profile, available in 60 seconds";
        QTest::newRow("1 ms") << qint64(1) << "Refresh in 1s" << "Refresh profile, available in 1 seconds";
    }
    void countdownRoundsUp() {
        QFETCH(qint64, leftMs);
        QFETCH(QString, label);
        QFETCH(QString, spoken);
        ManualClock clock;
        int refreshes = 0;
        // The end is an absolute time taken from the manual clock. That clock does not move
        // between this line and the checks, so exactly leftMs remain.
        RefreshProfileAction action(RefreshProfileActionConfig{[&refreshes] { ++refreshes; }, QStringLiteral("hint"),
                                                               clock.nowUtc().addMSecs(leftMs), false, false, true});
        QCOMPARE(action.button()->config().text, std::optional(label));
        QCOMPARE(action.button()->accessibleName(), spoken);
        QVERIFY(!action.button()->isEnabled());
        QVERIFY(action.hasTimer());
        // The button is disabled during the countdown, so this click must not reach the callback.
        action.button()->click();
        QCOMPARE(refreshes, 0);
    }

    void countdownTicksToTheEndAndStops() {
        ManualClock clock;
        int refreshes = 0;
        // 2500 ms round up to 3 s. After 1000 ms, 1500 remain and show as 2 s; after 2000 more the
        // end is 500 ms past and the plain label returns.
        RefreshProfileAction action(RefreshProfileActionConfig{[&refreshes] { ++refreshes; }, QStringLiteral("hint"),
                                                               clock.nowUtc().addMSecs(2500), false, false, true});
        QCOMPARE(action.button()->config().text, std::optional(QStringLiteral("Refresh in 3s")));
        clock.advance(1000);
        QCOMPARE(action.button()->config().text, std::optional(QStringLiteral("Refresh in 2s")));
        clock.advance(2000);
        QCOMPARE(action.button()->config().text, std::optional(QStringLiteral("Refresh profile")));
        // A deleteLater() takes effect only when deferred deletes are processed, and this test
        // does not go back to the event loop. Sending them by hand lets the finished timer go
        // before it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!action.hasTimer());
        QCOMPARE(clock.activeTimerCount(), 0);
        QVERIFY(action.button()->isEnabled());
        action.button()->click();
        QCOMPARE(refreshes, 1);
    }

    void busyAndVerdictLines_data() {
        QTest::addColumn<qint64>("endOffsetMs");  // from now; 0: no end
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("noVerdict");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("guidance");
        QTest::addColumn<bool>("enabled");
        // The rows fix the precedence: busy wins over everything and disables the button, then a
        // missing verdict replaces the hint, and otherwise the hint shows. An end in the past acts
        // like no end.
        QTest::newRow("busy after the cooldown") << qint64(-5000) << true << false << "Checking…" << "Checking your profile…" << false;
        QTest::newRow("end in the past") << qint64(-5000) << false << false << "Refresh profile" << "hint" << true;
        QTest::newRow("no end") << qint64(0) << false << false << "Refresh profile" << "hint" << true;
        QTest::newRow("no verdict") << qint64(0) << false << true << "Refresh profile"
                                    << "We could not check your profile. Try again when the timer ends." << true;
        QTest::newRow("no verdict, still checking") << qint64(0) << true << true << "Checking…" << "Checking your profile…" << false;
    }
    void busyAndVerdictLines() {
        QFETCH(qint64, endOffsetMs);
        QFETCH(bool, busy);
        QFETCH(bool, noVerdict);
        QFETCH(QString, label);
        QFETCH(QString, guidance);
        QFETCH(bool, enabled);
        ManualClock clock;
        std::optional<QDateTime> end;
        // Offset 0 leaves end empty rather than setting it to now, so "no end" and "already over"
        // are separate cases.
        if (endOffsetMs != 0) end = clock.nowUtc().addMSecs(endOffsetMs);
        RefreshProfileAction action(RefreshProfileActionConfig{[] {}, QStringLiteral("hint"), end, busy, noVerdict, false});
        QCOMPARE(action.button()->config().text, std::optional(label));
        QCOMPARE(action.guidance()->text(), guidance);
        QCOMPARE(action.button()->isEnabled(), enabled);
        // None of these rows has an end still to come, so there is nothing to count down and no
        // timer may be left running, not even while busy.
        QVERIFY(!action.hasTimer());
        QCOMPARE(clock.activeTimerCount(), 0);
        QCOMPARE(int(action.button()->config().variant), int(ButtonVariant::outlined));
    }
};

VEXARIN_TEST(LaunchAndLockedTest)
#include "tst_launch_and_locked.moc"
