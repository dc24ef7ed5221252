/*
 * Posts lifecycle states to AppLifecycle and checks three helpers that follow it: TickersEnabled,
 * which turns animation ticking off, FocusGatedPeriodic, which holds back a repeating job, and
 * ForegroundAnimationGate, which calls a stop and a resume function. They share the one lifecycle
 * singleton, reset before each test, and time passes only when the ManualClock is advanced.
 */
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"

#include <QTest>

class LifecycleHelpersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { AppLifecycle::instance().resetForTest(); }

    void tickersMuteRules() {
        ManualClock clock;
        TickersEnabled& t = TickersEnabled::instance();
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(t.value());
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        // One millisecond short of the 500 ms that inactive is given. Resuming drops the pending
        // mute: without that, the further 10 ms would reach 509 and tickers would go off.
        clock.advance(499);
        QVERIFY(t.value());
        AppLifecycle::instance().post(AppLifecycleState::resumed); // back in front within the delay
        clock.advance(10);
        QVERIFY(t.value());
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        clock.advance(500);
        QVERIFY(!t.value());
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(t.value());
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QVERIFY(!t.value()); // at once
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        // The rule for paused is read from decide alone, without posting the state.
        QCOMPARE(TickersEnabled::decisionText(TickersEnabled::decide(AppLifecycleState::paused)), QStringLiteral("_Decision.muteNow"));
    }

    void periodicPausesAndCatchesUp() {
        ManualClock clock;
        int ticks = 0;
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        FocusGatedPeriodic p(QStringLiteral("pga_poll"), 30000, [&] { ++ticks; });
        // A second start must not add a second timer, or the tick counts below would double; stop
        // may be repeated as well.
        p.start();
        p.start();
        clock.advance(120000);
        QCOMPARE(ticks, 0); // started in the background: no timer
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(ticks, 1); // one catch-up tick at once
        // Two periods of 30 s after the catch-up tick: 1 + 2 = 3. The four periods missed in the
        // background are made up by one tick, not four.
        clock.advance(60000);
        QCOMPARE(ticks, 3);
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        clock.advance(90000);
        QCOMPARE(ticks, 3);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(ticks, 4);
        p.stop();
        p.stop();
        clock.advance(90000);
        QCOMPARE(ticks, 4);
    }

    void gateStopsAndResumes() {
        int stops = 0, resumes = 0;
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        ForegroundAnimationGate gate([&] { ++stops; }, [&] { ++resumes; });
        // Going from inactive to hidden stays in the background, so stop is called once for the
        // whole absence and resume once at its end.
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QCOMPARE(stops, 1);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(resumes, 1);
        QVERIFY(ForegroundGateDiagnostics::line().startsWith(QStringLiteral("lifecycle=resumed focus=none tickers=")));
    }
};
VEXARIN_TEST(LifecycleHelpersTest)
#include "tst_lifecycle_helpers.moc"
