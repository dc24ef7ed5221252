/*
 * Checks the coach chips of the app bar and the start button that depends on the coach, by their
 * labels, tooltips and reactions to clicks. Health cases either run the real backend service on a
 * fake coach process or set the lifecycle by hand where only the display matters. Update cases
 * push handmade snapshots into a source and read the chip back. Where time matters, a ManualClock
 * is created before the objects under test and stepped explicitly. Ports and console echo are
 * global state, so they are set and restored around each case.
 */
#include "test_registry.h"

#include "coach/coach_fixture.h"

#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_ports.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "presentation/widgets/app_bar/coach_update_indicator.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Port 0 lets the system pick a free one. The socket closes on return, which leaves the number for
// the coach to bind. If listen() fails the result is 0.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// One connection attempt that blocks for up to 200 ms; a refused or timed-out attempt gives false.
// The probe connection closes on return.
bool listening(int port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}

// Starts the real coach service on the fake coach and walks its readiness poll on the clock.
class CoachStart {
public:
    // Keeps only a reference, so the clock has to be declared before this object.
    explicit CoachStart(ManualClock& clock) : m_clock(clock) {}
    // Works in stages: wait for the process, wait for its port, then step the clock until the
    // start coroutine ends. False means no spawn within 20 s, no open port within 10 s, an error,
    // or no end after 40 steps. Good for one start per object, because m_done is never reset.
    bool toReady(CoachFixture& fx) {
        auto& s = VexarinBackendService::instance();
        // Has to be set before run(), which starts the service. The port is global; cleanup() puts
        // the default back.
        CoachPorts::coachHttp = freePort();
        // Connected before run(), because a QCoro task runs at once up to its first suspension and
        // could emit the signal inside that call.
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);
        m_task = run();
        // m_done ends the wait early when the start gives up before a process exists; that counts
        // as failure, not as ready.
        if (!QTest::qWaitFor([&] { return spawned.count() == 1 || m_done; }, 20000) || m_done) return false;
        m_pid = s.processId();
        // The process needs real time to open its port. Moving the clock earlier would spend steps
        // of the readiness poll on a port nobody listens on.
        if (!QTest::qWaitFor([] { return listening(CoachPorts::coachHttp); }, 10000)) return false;
        // At most 40 x 500 ms = 20 s of app time.
        for (int i = 0; i < 40 && !m_done; ++i) {
            // Counted before the clock moves, so that a request caused by this step can be told
            // from older ones.
            const qsizetype before = fx.requests(m_pid).size();
            m_clock.advance(500);
            (void)QTest::qWaitFor([&] { return m_done || fx.requests(m_pid).size() > before; }, 5000);
            (void)QTest::qWaitFor([&] { return m_done; }, 200);
        }
        // m_done alone is not enough, since a failed start sets it as well.
        return m_done && m_error.isEmpty();
    }
    qint64 pid() const { return m_pid; }

private:
    // Nobody awaits this task, so an exception would stay inside it unseen; it is turned into text
    // instead. m_done is set last on both paths, so m_error is final once m_done is true.
    QCoro::Task<void> run() {
        try {
            co_await VexarinBackendService::instance().startBackend();
        } catch (const std::exception& e) {
            m_error = QString::fromStdString(e.what());
        }
        m_done = true;
    }
    ManualClock& m_clock;
    // Held but never awaited; toReady() follows the progress through m_done.
    QCoro::Task<void> m_task;
    bool m_done = false;
    QString m_error;
    // 0 until the process has been spawned.
    qint64 m_pid = 0;
};

// An empty string stands for no chip, so comparing with an expected label fails cleanly when
// nothing is shown.
QString chipLabel(const CoachHealthIndicator& i) { return i.isShowingChip() ? i.chip()->label() : QString(); }

// The defaults suit states without a download. The installed version is fixed at 3.1.0, which the
// tooltip of the completed update repeats.
CoachUpdateSnapshot snapshot(CoachUpdaterState state, double progress = 0.0, qint64 received = 0, qint64 total = 0, QString available = {}) {
    CoachUpdateSnapshot s;
    s.state = state;
    s.progress = progress;
    s.bytesReceived = received;
    s.bytesTotal = total;
    s.availableVersion = std::move(available);
    s.installedVersion = QStringLiteral("3.1.0");
    return s;
}
}  // namespace

class StatusChipsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    // Qt Test runs this after a failed case too, so a changed port does not leak into the next
    // one.
    void cleanup() {
        CoachPorts::resetToDefaults();
        setConsoleEcho(true);
    }

    // ---- coach health ---------------------------------------------------------------------------

    // The real coach dies under the real service: the chip says it is being restarted.
    void crashedCoachShowsTheRestartingChip() {
        // Starts an hour back. toReady() adds at most 20 s, so app time stays behind real time
        // throughout.
        ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(-3600));
        CoachFixture fx;
        CoachHealthService health(VexarinBackendService::instance());
        QWidget window;
        new QVBoxLayout(&window);
        // Created before the coach starts, so it has to follow the lifecycle as it changes. The
        // first argument switches the chip on; with false it stays hidden whatever the state.
        auto* indicator = new CoachHealthIndicator(true, &health, &window);
        window.layout()->addWidget(indicator);
        window.show();
        CoachStart start(clock);
        QVERIFY(start.toReady(fx));
        QVERIFY(!indicator->isShowingChip());  // running normally: no chip at all
        ::kill(pid_t(start.pid()), SIGKILL);
        // The death is noticed through the event loop, in real time, so this polls. Comparing the
        // names instead of the enum values makes a failure readable.
        QTRY_COMPARE_WITH_TIMEOUT(toString(health.lifecycle().value()), toString(CoachLifecycle::reconnecting), 10000);
        QCOMPARE(chipLabel(*indicator), QStringLiteral("Coach stopped — restarting…"));
        QVERIFY(indicator->isVisibleTo(&window));
        // The service is already restarting the coach by itself, so there is nothing to retry.
        QVERIFY(!indicator->retryButton()->isVisibleTo(&window));
    }

    // Causes travel as int, with -1 turned into an empty optional by the test. A crash is covered
    // by the case above and has the same label as no cause at all.
    void reconnectingLabelFollowsTheCause_data() {
        QTest::addColumn<int>("cause");  // -1: none
        QTest::addColumn<QString>("label");
        QTest::newRow("hung") << int(CoachRecoveryCause::hung) << "Coach not responding — restarting…";
        QTest::newRow("won't start") << int(CoachRecoveryCause::wontStart) << "Coach restarting…";
        QTest::newRow("plugin loop") << int(CoachRecoveryCause::pluginLoop) << "Coach restarting…";
        QTest::newRow("no cause") << -1 << "Coach stopped — restarting…";
    }
    void reconnectingLabelFollowsTheCause() {
        QFETCH(int, cause);
        QFETCH(QString, label);
        CoachFixture fx;
        CoachHealthService health(VexarinBackendService::instance());
        CoachHealthIndicator indicator(true, &health);
        // A new cause while still reconnecting rebuilds the chip too.
        health.lifecycle().setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::crashed);
        // The state stays reconnecting and only the cause differs. If the chip were rebuilt on
        // state changes alone, "hung" would still read "Coach stopped — restarting…".
        health.lifecycle().setLifecycle(CoachLifecycle::reconnecting,
                                        cause < 0 ? std::nullopt : std::optional(CoachRecoveryCause(cause)));
        QCOMPARE(chipLabel(indicator), label);
        // The tooltip is the same for every cause; only the label varies.
        QCOMPARE(indicator.chip()->toolTip(),
                 QStringLiteral("The in-game coach stopped unexpectedly. Vexarin is restarting it automatically; your settings are re-applied."));
        // Built while the lifecycle is already reconnecting, so the false flag alone keeps the
        // chip away.
        CoachHealthIndicator hidden(false, &health);
        QVERIFY(!hidden.isShowingChip());
    }

    // No coach is started here, so the health service has never seen a ready one. That is what
    // separates this case from the later one where Retry is offered in the same degraded state.
    void degradedBeforeAnyReadyOffersNoRetry() {
        CoachFixture fx;
        CoachHealthService health(VexarinBackendService::instance());
        QWidget window;
        new QVBoxLayout(&window);
        auto* indicator = new CoachHealthIndicator(true, &health, &window);
        window.layout()->addWidget(indicator);
        health.lifecycle().setLifecycle(CoachLifecycle::degraded, CoachRecoveryCause::wontStart);
        window.show();
        QCOMPARE(chipLabel(*indicator), QStringLiteral("Coach unavailable"));
        QCOMPARE(indicator->chip()->toolTip(), QStringLiteral("The coach could not be started. Restart Vexarin to try again."));
        QVERIFY(!indicator->retryButton()->isVisibleTo(&window));
        // The button is dereferenced without a null check: it exists in the window even while it
        // is not offered, merely hidden.
        QVERIFY(!window.findChild<CustomButton*>(QStringLiteral("coach-health-retry"))->isVisibleTo(&window));
    }

    // While the coach is unavailable the start button is inert and says why; it comes back with
    // the coach.
    void startButtonFollowsTheCoach() {
        CoachFixture fx;
        CoachHealthService health(VexarinBackendService::instance());
        QWidget window;
        new QVBoxLayout(&window);
        int presses = 0;
        auto* start = new StartCoachedSessionButton([&presses](const QString&) { ++presses; }, nullptr, nullptr, &window, &health);
        window.layout()->addWidget(start);
        window.show();
        // Offered before any lifecycle change, although no coach has become ready.
        QVERIFY(start->isOffered());
        QCOMPARE(start->paintOpacity(), 1.0);
        health.lifecycle().setLifecycle(CoachLifecycle::degraded, CoachRecoveryCause::wontStart);
        QVERIFY(!start->isOffered());
        QCOMPARE(start->paintOpacity(), 0.45);
        QCOMPARE(start->toolTip(), QStringLiteral("The coach could not be started. Restart Vexarin to try again."));
        // The click still reaches the widget, but the callback must not run.
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(presses, 0);
        // Reconnecting is enough to bring the button back; it does not wait for ready. The count
        // of 1 at the end also shows that the click made while it was inert was not saved up and
        // delivered later.
        health.lifecycle().setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::crashed);
        QVERIFY(start->isOffered());
        QVERIFY(start->toolTip().isEmpty());
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(presses, 1);
    }

    // Once the coach had been ready, a given-up coach offers Retry, which respawns it.
    void retryMovesToReconnecting() {
        ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(-3600));
        CoachFixture fx;
        CoachHealthService health(VexarinBackendService::instance());
        QWidget window;
        new QVBoxLayout(&window);
        auto* indicator = new CoachHealthIndicator(true, &health, &window);
        window.layout()->addWidget(indicator);
        window.show();
        CoachStart start(clock);
        // Retry depends on the coach having been ready once, so a full start is needed before the
        // lifecycle is set to degraded.
        QVERIFY(start.toReady(fx));
        // Set by hand, so the given-up state is reached without crashing the coach again and
        // again.
        health.lifecycle().setLifecycle(CoachLifecycle::degraded, CoachRecoveryCause::crashed);
        QVERIFY(health.recoveryRetryOffered());
        QCOMPARE(chipLabel(*indicator), QStringLiteral("Coach unavailable"));
        // Differs from the tooltip of a coach that never started, which mentions no Retry.
        QCOMPARE(indicator->chip()->toolTip(), QStringLiteral("The coach kept stopping, so automatic restart is paused. Click Retry, or restart Vexarin."));
        CustomButton* retry = window.findChild<CustomButton*>(QStringLiteral("coach-health-retry"));
        QVERIFY(retry && retry->isVisibleTo(&window));
        retry->click();
        // The click only starts the respawn; the state changes later, through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(toString(health.lifecycle().value()), toString(CoachLifecycle::reconnecting), 10000);
        // Only the ending is compared, because the words before it depend on the cause. Each
        // reconnecting label in the table above ends this way.
        QVERIFY(chipLabel(*indicator).endsWith(QStringLiteral("restarting…")));
        QVERIFY(!retry->isVisibleTo(&window));
    }

    // ---- coach update ---------------------------------------------------------------------------

    void downloadChipShowsProgressAndSize_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("spinning");
        // Sizes are in units of 1048576 bytes: 26214400 / 1048576 = 25.0 and 52428800 / 1048576 =
        // 50.0. The next row's 13107200 gives 12.5.
        QTest::newRow("half") << 0.5 << qint64(26214400) << qint64(52428800) << "Update 50%" << "Coach update downloading (25.0 / 50.0 MB)" << false;
        QTest::newRow("quarter of 50 MB") << 0.25 << qint64(13107200) << qint64(52428800) << "Update 25%"
                                          << "Coach update downloading (12.5 / 50.0 MB)" << false;
        // Zero progress reads as preparing with a spinning ring, not as "Update 0%".
        QTest::newRow("not started") << 0.0 << qint64(0) << qint64(0) << "Update preparing…" << "Coach update downloading" << true;
        // With a total of 0 the tooltip leaves the sizes out. The percentage comes from
        // `progress`, not from the byte counts, so it is still shown.
        QTest::newRow("size unknown") << 0.4 << qint64(1000) << qint64(0) << "Update 40%" << "Coach update downloading" << false;
    }
    void downloadChipShowsProgressAndSize() {
        QFETCH(double, progress);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        QFETCH(bool, spinning);
        CoachUpdateSource source;
        source.setSnapshotForTest(snapshot(CoachUpdaterState::downloading, progress, received, total));
        QWidget window;
        new QVBoxLayout(&window);
        auto* indicator = new CoachUpdateIndicator(&source, &window);
        window.layout()->addWidget(indicator);
        window.show();
        QCOMPARE(indicator->chip()->label(), label);
        QCOMPARE(indicator->chip()->toolTip(), tooltip);
        QVERIFY(indicator->chip()->content().ring);
        // The ring is there in both forms. One without a progress value spins; one with a value is
        // drawn as a still arc.
        QCOMPARE(indicator->chip()->content().ring->progress.has_value(), !spinning);
        QCOMPARE(indicator->chip()->isSpinning(), spinning);
    }

    // The empty label doubles as the expectation that no chip is shown. A failed fetch stays
    // silent like idle, while a rolled-back install is reported.
    void chipFollowsTheUpdaterState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("label");  // empty: nothing shown
        QTest::newRow("idle") << int(CoachUpdaterState::idle) << "";
        QTest::newRow("fetch error") << int(CoachUpdaterState::fetchError) << "";
        QTest::newRow("verifying") << int(CoachUpdaterState::verifying) << "Update preparing…";
        QTest::newRow("ready") << int(CoachUpdaterState::readyToInstall) << "Install update";
        QTest::newRow("swapping") << int(CoachUpdaterState::swappingBinaries) << "Installing…";
        QTest::newRow("rolled back") << int(CoachUpdaterState::installRolledBack) << "Update failed";
    }
    void chipFollowsTheUpdaterState() {
        QFETCH(int, state);
        QFETCH(QString, label);
        CoachUpdateSource source;
        source.setSnapshotForTest(snapshot(CoachUpdaterState(state)));
        CoachUpdateIndicator indicator(&source);
        QCOMPARE(indicator.isShowingChip(), !label.isEmpty());
        if (!label.isEmpty()) QCOMPARE(indicator.chip()->label(), label);
        // Only the ready chip is a menu button, with a tooltip of its own over the chip's (and its
        // name for a screen reader).
        const QString menuTip = CoachUpdaterState(state) == CoachUpdaterState::readyToInstall ? QStringLiteral("Coach update ready to install") : QString();
        QCOMPARE(indicator.toolTip(), menuTip);
        // Read for the hidden states as well, so chip() has to return an object even when nothing
        // is shown.
        QCOMPARE(indicator.chip()->accessibleName(), menuTip);
    }

    void failedChipCarriesTheError() {
        CoachUpdateSource source;
        CoachUpdateSnapshot s = snapshot(CoachUpdaterState::downloadFailed);
        // The tags have to appear in the tooltip string exactly as given, neither removed nor
        // escaped.
        s.lastError = QStringLiteral("<b>disk full</b>");
        source.setSnapshotForTest(s);
        CoachUpdateIndicator indicator(&source);
        QCOMPARE(indicator.chip()->toolTip(), QStringLiteral("Coach update failed: <b>disk full</b>\n(Will retry on next app launch.)"));
        // Without an error text the colon goes too, so the first line does not end in "failed: ".
        s.lastError.clear();
        source.setSnapshotForTest(s);
        QCOMPARE(indicator.chip()->toolTip(), QStringLiteral("Coach update failed\n(Will retry on next app launch.)"));
    }

    void readyMenuInstallsNowOrDefers_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("nowLabel");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("known") << "3.2.0" << "Install Coach update v3.2.0 now" << "Coach update v3.2.0 ready — click to install or defer";
        // The two texts treat a missing version differently: the menu entry puts "?" in its place,
        // the tooltip drops the number altogether.
        QTest::newRow("unknown") << "" << "Install Coach update v? now" << "Coach update ready — click to install or defer";
    }
    void readyMenuInstallsNowOrDefers() {
        QFETCH(QString, version);
        QFETCH(QString, nowLabel);
        QFETCH(QString, tooltip);
        CoachUpdateSource source;
        source.setSnapshotForTest(snapshot(CoachUpdaterState::readyToInstall, 1.0, 0, 0, version));
        QWidget window;
        window.resize(800, 400);
        new QVBoxLayout(&window);
        auto* indicator = new CoachUpdateIndicator(&source, &window);
        window.layout()->addWidget(indicator);
        window.show();
        QCOMPARE(indicator->chip()->toolTip(), tooltip);

        // Deferring installs nothing and the chip stays until the updater moves on.
        QTest::mouseClick(indicator->chip(), Qt::LeftButton);
        // The menu is an overlay route of the window, so its entries are looked up below the route
        // and not below the indicator.
        OverlayRoute* menu = OverlayHost::of(&window)->topRoute();
        QVERIFY(menu);
        auto* later = menu->findChild<QWidget*>(QStringLiteral("coach-update-install-later"));
        QVERIFY(later);
        QTest::mouseClick(later, Qt::LeftButton);
        QVERIFY(!menu->isOpen());
        QCOMPARE(source.deferInstallCallsForTest(), 1);
        QCOMPARE(source.installNowCallsForTest(), 0);
        // Deferring marks the snapshot but leaves the state at ready, so the label checked next is
        // unchanged and the menu can be opened again.
        QVERIFY(source.snapshot().installDeferred);
        QCOMPARE(indicator->chip()->label(), QStringLiteral("Install update"));

        QTest::mouseClick(indicator->chip(), Qt::LeftButton);
        // The second click opens a menu anew, so the route is fetched again; the earlier pointer
        // belongs to the closed one.
        menu = OverlayHost::of(&window)->topRoute();
        QVERIFY(menu);
        auto* now = menu->findChild<QWidget*>(QStringLiteral("coach-update-install-now"));
        QVERIFY(now);
        QCOMPARE(now->accessibleName(), nowLabel);
        QTest::keyClick(now, Qt::Key_Return);
        QCOMPARE(source.installNowCallsForTest(), 1);
        // Choosing "now" asks for the install with force set, even though the snapshot was marked
        // as deferred a moment ago.
        QVERIFY(source.lastInstallForceForTest());
    }

    // The completed chip goes 8 s after it appears, on the app clock, and stays gone.
    void updatedChipHidesAfterEightSeconds() {
        // Never passed to anything: creating it is what puts the app clock under the test's
        // control, so it comes before the indicator that starts its timer.
        ManualClock clock;
        CoachUpdateSource source;
        source.setSnapshotForTest(snapshot(CoachUpdaterState::installCompleted));
        CoachUpdateIndicator indicator(&source);
        QCOMPARE(indicator.chip()->label(), QStringLiteral("Coach updated"));
        QCOMPARE(indicator.chip()->toolTip(), QStringLiteral("Coach updated to v3.1.0"));
        // One millisecond short of the limit, so the chip must still be there.
        clock.advance(7999);
        QVERIFY(indicator.isShowingChip());
        // Repeats the same state at 7999 ms. If this restarted the countdown, the chip would last
        // until 15999 ms and the check after one more millisecond would fail.
        source.setSnapshotForTest(snapshot(CoachUpdaterState::installCompleted));  // a notification changes nothing
        clock.advance(1);
        QVERIFY(!indicator.isShowingChip());
        clock.advance(60000);
        QVERIFY(!indicator.isShowingChip());
        // A later update's completion starts its own 8 s.
        source.setSnapshotForTest(snapshot(CoachUpdaterState::downloading, 0.5));
        // The state left installCompleted in between, which is what makes this a new completion.
        // The repeated snapshot above had no such change before it.
        source.setSnapshotForTest(snapshot(CoachUpdaterState::installCompleted));
        QVERIFY(indicator.isShowingChip());
        clock.advance(8000);
        QVERIFY(!indicator.isShowingChip());
    }
};

VEXARIN_TEST(StatusChipsTest)
#include "tst_status_chips.moc"
