/*
 * Tests how the coach process is watched, restarted and reported on after it fails. In the
 * supervisor tests a driver starts real fake-coach processes and passes their exits to the
 * supervisor, which schedules a respawn on a virtual clock and calls back into the driver when it
 * is due. The liveness and restart-limit tests call the decision functions directly with made-up
 * times. The forensics and relay tests plant files in a runtime directory and check the markers
 * left or the events that reach a fake Sentry. Several services are singletons, so cleanup() has
 * to undo what a test set in them.
 */
#include "test_registry.h"

#include "test_files.h"
#include "coach_fixture.h"
#include "fake_sentry.h"

#include "core/services/app_error_log.h"
#include "core/services/coach/boot_forensics.h"
#include "core/services/coach/coach_failure_reporter.h"
#include "core/services/coach/coach_heartbeat_monitor.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/coach_recovery_supervisor.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"

#include <memory>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Spawns real fake-coach processes for the supervisor and hands their exits back to it, the way
// the coach service does.
class CoachProcessDriver : public QObject {
public:
    explicit CoachProcessDriver(const QString& exe) : m_exe(exe), m_env(QProcessEnvironment::systemEnvironment()) {}
    // Not owned. It is set after construction because the supervisor's callbacks already refer to
    // the driver, and it must be set before the first spawn(), which calls into it.
    CoachRecoverySupervisor* sup = nullptr;
    // Null means that no coach is running; the supervisor's isProcessRunning callback reads just
    // this.
    QProcess* proc = nullptr;
    // Counts successful starts, including the first one a test makes itself, so it is one ahead of
    // the number of respawns.
    int spawns = 0;
    // Takes effect at the next spawn(), as a running process keeps the environment it was started
    // with.
    void setEnv(const QString& k, const QString& v) { m_env.insert(k, v); }
    void unsetEnv(const QString& k) { m_env.remove(k); }
    void spawn() {
        proc = new QProcess(this);
        proc->setProcessEnvironment(m_env);
        // The handler needs its own pointer, because the member may already name a newer process
        // when this one's exit is delivered.
        QProcess* p = proc;
        connect(p, &QProcess::finished, this, [this, p](int code) {
            // Cleared before onExit(), so that a supervisor asking whether a coach is running does
            // not get the dead one. The object is still emitting its signal, hence deleteLater()
            // and not delete.
            if (proc == p) proc = nullptr;
            p->deleteLater();
            sup->onExit(code, false);
        });
        proc->start(m_exe, {});
        // On failure QVERIFY leaves spawn() here, and the start is neither counted nor announced
        // to the supervisor.
        QVERIFY(proc->waitForStarted());
        ++spawns;
        sup->markSpawned();
    }
    // Does not wait. The exit arrives later through the finished handler, on the same path as a
    // crash.
    void kill() {
        if (proc) proc->kill();
    }
    ~CoachProcessDriver() override {
        if (proc) {
            // The tests declare the supervisor after the driver, so it is already destroyed at
            // this point. Without the disconnect, the exit awaited below would call onExit() on
            // it.
            proc->disconnect(this);
            proc->kill();
            proc->waitForFinished(5000);
        }
    }

private:
    QString m_exe;
    QProcessEnvironment m_env;
};

// Port 0 lets the system choose. The server closes on return, which leaves the number for the fake
// coach to listen on.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QByteArray obj(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// The heartbeat time is in seconds and may have a fraction, while the clocks in these tests count
// milliseconds.
CoachHeartbeat beat(double ts, std::optional<qint64> pid, std::optional<QString> state) {
    CoachHeartbeat hb;
    hb.ts = ts;
    hb.pid = pid;
    hb.state = state;
    return hb;
}
} // namespace

class CoachHealthTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after a failed test too, so a planted secret, a changed port or a runtime directory
    // that no longer exists does not reach the next one.
    void cleanup() {
        CoachFailureReporter::instance().setRuntimeDirForTest(std::nullopt);
        BootForensicsService::instance().setRuntimeDirForTest(std::nullopt);
        TelemetryService::instance().resetForTest();
        SecretRedactor::clearKnownSecrets();
        CoachPorts::resetToDefaults();
    }

    void notifierKeepsCauseOnlyWhileRecovering() {
        CoachLifecycleNotifier n;
        QSignalSpy spy(&n, &CoachLifecycleNotifier::changed);
        n.setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::crashed);
        n.setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::hung);
        // Repeats the call before it exactly and so sends no signal: three calls, two changes. A
        // new cause with the same state does count as a change.
        n.setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::hung);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(n.cause(), std::optional(CoachRecoveryCause::hung));
        // A cause is passed along with ready, but it is dropped, since nothing is being recovered
        // from.
        n.setLifecycle(CoachLifecycle::ready, CoachRecoveryCause::hung);
        QCOMPARE(toString(n.value()), toString(CoachLifecycle::ready));
        QVERIFY(!n.cause());
        QCOMPARE(spy.count(), 3);
    }

    // A coach that dies before it is ever ready walks the back-off ranks and, at the sixth crash
    // inside the burst window, is left degraded; the player's retry brings it back.
    void crashLoopEndsDegradedAndRetryRecovers() {
        // The five delays add up to 221 s, which pass on this clock without real waiting. Process
        // starts and exits still take real time, so those are awaited with QTRY.
        ManualClock clock;
        CoachFixture fx;
        CoachLifecycleNotifier notifier;
        CoachProcessDriver driver(fx.executable());
        driver.setEnv("VEXARIN_COACH_HTTP_PORT", QString::number(freePort()));
        driver.setEnv("FAKE_COACH_EXIT_AFTER_MS", "1");
        driver.setEnv("FAKE_COACH_EXIT_CODE", "3");
        // The callbacks write to these by reference, so they are declared before the supervisor
        // and outlive it.
        QStringList log;
        int crashReports = 0;
        QStringList paused;
        CoachRecoverySupervisor::Collaborators c;
        // Has no suspension point, so the process is started within the call and the spawn count
        // can be checked straight after the clock is advanced.
        c.respawn = [&]() -> QCoro::Task<void> { driver.spawn(); co_return; };
        c.isProcessRunning = [&] { return driver.proc != nullptr; };
        c.killProcess = [&] { driver.kill(); };
        c.log = [&](const QString& l) { log << l; };
        c.telemetry.onUnexpectedExit = [&](int code) { QCOMPARE(code, 3); ++crashReports; };
        c.telemetry.onRestartPaused = [&](CoachRecoveryCause cause, const QString& limit, int count) {
            paused << QStringLiteral("%1 %2 %3").arg(coachRecoveryCauseName(cause), limit).arg(count);
        };
        CoachRecoverySupervisor sup(&notifier, c);
        driver.sup = &sup;
        QStringList status;
        sup.statusLine = [&](const QString& s) { status << s; };

        driver.spawn();
        QCOMPARE(toString(notifier.value()), toString(CoachLifecycle::starting));
        // One delay for each of the first five crashes. The sixth exit, from the fifth respawn,
        // gets none.
        const QList<int> delays{1, 10, 30, 60, 120};
        for (int i = 0; i < delays.size(); ++i) {
            // The exit of the real process has to be seen before the clock may move, otherwise
            // there would be no timer to advance.
            QTRY_VERIFY(sup.respawnScheduled());
            QCOMPARE(toString(notifier.value()), toString(CoachLifecycle::reconnecting));
            // The second arg() fills both %2 markers, as the two counters run alike here: the
            // first crash gives "1/6 this hour, 1/5 burst" after a delay of 1 s, the fifth "5/6"
            // and "5/5" after 120 s.
            QCOMPARE(log.last(), QStringLiteral("Coach gone (exit code 3, CoachRecoveryCause.crashed) — respawning in %1s (%2/6 this hour, %2/5 burst)")
                                     .arg(delays[i]).arg(i + 1));
            clock.advance(delays[i] * 1000 - 1);
            QCOMPARE(driver.spawns, i + 1);  // not a millisecond early
            clock.advance(1);
            QCOMPARE(driver.spawns, i + 2);
            // The advance lets the loop run, and the coach just spawned lives a millisecond: on a busy
            // machine its exit may be seen already, and after the last spawn that is the sixth crash.
            const CoachLifecycle now = notifier.value();
            QVERIFY2(now == CoachLifecycle::reconnecting || (i + 1 == delays.size() && now == CoachLifecycle::degraded),
                     qPrintable(toString(now)));
        }
        QTRY_COMPARE(toString(notifier.value()), toString(CoachLifecycle::degraded));
        QCOMPARE(notifier.cause(), std::optional(CoachRecoveryCause::crashed));
        QCOMPARE(log.last(), QStringLiteral("Coach automatic restart paused (burst cap, cause CoachRecoveryCause.crashed, 6 restarts in window). Leaving the coach stopped."));
        QCOMPARE(paused, QStringList{"crashed burst 6"});
        // One start by the test and five respawns, each ending with code 3.
        QCOMPARE(crashReports, 6);
        QCOMPARE(status.last(), QStringLiteral("INFO - Coach keeps stopping — automatic restart paused."));
        QVERIFY(!sup.respawnScheduled());
        QVERIFY(!sup.retryOffered());  // never ready in this run
        // Ten more minutes bring no seventh start: the restart is given up, not just put off for
        // longer.
        clock.advance(600000);
        QCOMPARE(driver.spawns, 6);

        // The player retries with a coach that now stays up.
        driver.unsetEnv("FAKE_COACH_EXIT_AFTER_MS");
        // The retry gets past the pause and starts a process at once, but the state stays
        // reconnecting, with the old cause, until the coach is reported ready.
        QCoro::waitFor(sup.retryByUser());
        QCOMPARE(driver.spawns, 7);
        QCOMPARE(toString(notifier.value()), toString(CoachLifecycle::reconnecting));
        QCOMPARE(notifier.cause(), std::optional(CoachRecoveryCause::crashed));
        // The test reports readiness itself. The log then speaks of one attempt, so the six
        // crashes before the pause are not added to the retry.
        sup.markReady();
        QCOMPARE(toString(notifier.value()), toString(CoachLifecycle::ready));
        QVERIFY(sup.watchdogRunning());
        QCOMPARE(log.last(), QStringLiteral("Coach recovered after CoachRecoveryCause.crashed (1 attempt(s), 0s down)"));
        sup.stop();
        QCOMPARE(toString(notifier.value()), toString(CoachLifecycle::stopped));
    }

    // A coach that accepts connections but never answers, with no fresh live-match heartbeat, is
    // killed by the HTTP watchdog and respawned with the cause hung, without a crash report.
    void hungCoachIsKilledAndRespawned() {
        ManualClock clock;
        CoachFixture fx;
        CoachLifecycleNotifier notifier;
        const int port = freePort();
        // Both sides need the same number: the coach takes its port from the environment, and the
        // probe is called without one. cleanup() puts the default back.
        CoachPorts::coachHttp = port;
        CoachProcessDriver driver(fx.executable());
        driver.setEnv("VEXARIN_COACH_HTTP_PORT", QString::number(port));
        driver.setEnv("FAKE_COACH_HANG", "1");
        QStringList log;
        int crashReports = 0;
        QList<QPair<int, qint64>> hangs;
        CoachRecoverySupervisor::Collaborators c;
        c.respawn = [&]() -> QCoro::Task<void> { driver.spawn(); co_return; };
        c.isProcessRunning = [&] { return driver.proc != nullptr; };
        c.killProcess = [&] { driver.kill(); };
        c.probe = [] { return CoachRecoverySupervisor::probeCoachHttp(); };
        c.isHibernating = [] { return false; };
        // The last live-match heartbeat is 40 s old at the start: too old to vouch for the coach.
        c.lastLiveHeartbeatAtMs = [&] { return std::optional<qint64>(-40000); };
        c.log = [&](const QString& l) { log << l; };
        c.telemetry.onUnexpectedExit = [&](int) { ++crashReports; };
        c.telemetry.onWatchdogHang = [&](int probes, qint64 silence) { hangs << qMakePair(probes, silence); };
        CoachRecoverySupervisor sup(&notifier, c);
        driver.sup = &sup;

        driver.spawn();
        // The coach comes up in real time, while the watchdog runs on the virtual clock. Waiting
        // for an open port makes sure the probes meet a coach that accepts but stays silent, not
        // one that is not listening yet.
        QTRY_VERIFY([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            return s.waitForConnected(200);
        }());
        // Being ready is what starts the watchdog, so the silence is counted from here.
        sup.markReady();
        // Each probe waits out its 5 s limit on the virtual clock.
        for (int s = 0; s < 105 && driver.spawns == 1 && !sup.pendingCause(); ++s) {
            clock.advance(1000);
            QCoreApplication::processEvents();
        }
        // Set before the process has exited, so that the coming exit is put down to the hang.
        QCOMPARE(sup.pendingCause(), std::optional(CoachRecoveryCause::hung));
        QVERIFY(log.contains(QStringLiteral("Coach health check failed: no answer (1/3), silent 25s")));
        // The first failure comes at 25 s and the fourth at 85 s, which is 20 s apart, so the
        // fifth falls at 105 s, the silence reported with the kill. The count runs past the three
        // in the message before that happens.
        QVERIFY(log.contains(QStringLiteral("Coach health check failed: no answer (4/3), silent 85s")));
        QVERIFY(log.contains(QStringLiteral("Coach unresponsive (no answer to 5 probes, silent 105s) — killing for respawn (RC-5 hang recovery)")));
        QCOMPARE(hangs, (QList<QPair<int, qint64>>{{5, 105000}}));
        QCOMPARE(toString(notifier.value()), toString(CoachLifecycle::reconnecting));
        QCOMPARE(notifier.cause(), std::optional(CoachRecoveryCause::hung));
        // The kill is real, so its exit takes real time to come in; only then is the respawn
        // scheduled.
        QTRY_VERIFY(sup.respawnScheduled());
        // Compares the end of the line only, because the exit code of a killed process stands in
        // front of it and is left open.
        QVERIFY(log.last().contains(QStringLiteral("CoachRecoveryCause.hung) — respawning in 1s (1/6 this hour, 1/5 burst)")));
        // The exit went through onExit() like a crash, but with hung as the pending cause it is
        // reported as a hang alone.
        QCOMPARE(crashReports, 0);
        clock.advance(1000);
        QCOMPARE(driver.spawns, 2);
        sup.stop();
    }

    void hourlyCapAndBackoff() {
        // Crashes every 9 minutes after a recovery each time: the 7th finds 6 restarts in the hour.
        QList<qint64> times;
        std::optional<qint64> windowStart;
        int burst = 0;
        QList<qint64> backoffs;
        HourlyCapDecision h;
        for (int i = 0; i < 7; ++i) {
            // Nine minutes apart, the seventh crash comes at 54 minutes, when the six earlier
            // restarts all still lie within the hour.
            const qint64 now = i * 540000LL;
            burst = 0;  // each recovery clears the burst window
            windowStart.reset();
            const auto b = CoachRecoverySupervisor::crashBudgetDecide(windowStart, now, burst);
            QVERIFY(b.allowed);
            h = CoachRecoverySupervisor::hourlyCapDecide(times, now);
            // The decision function is given its history and returns the new one, so the list has
            // to be carried from call to call.
            times = h.kept;
            if (h.allowed) backoffs << CoachRecoverySupervisor::backoffFor(h.count);
        }
        QVERIFY(!h.allowed);
        QCOMPARE(h.count, 6);
        // The delay stops growing at 120 s. There are six entries because the seventh crash was
        // refused and so got no delay.
        QCOMPARE(backoffs, (QList<qint64>{1000, 10000, 30000, 60000, 120000, 120000}));
        // Ten minutes apart the oldest restart has left the hour.
        times.clear();
        // At i = 6 the time is 3600000 ms and six restarts are on record unless the one at 0 has
        // dropped out. As the call must be allowed, a restart exactly one hour old no longer
        // counts.
        for (int i = 0; i < 10; ++i) {
            h = CoachRecoverySupervisor::hourlyCapDecide(times, i * 600000LL);
            QVERIFY(h.allowed);
            times = h.kept;
        }
    }

    void liveness_data() {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<int>("hbAgeSec");  // -1: no heartbeat
        QTest::addColumn<qint64>("hbPid");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("sinceSpawnSec");
        QTest::addColumn<int>("previousTickAgoSec");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("reason");
        const QString live = QStringLiteral("DOTA_GAMERULES_STATE_GAME_IN_PROGRESS");
        QTest::newRow("frozen live match") << 5678LL << 95 << 5678LL << live << 400 << 5 << int(CoachLivenessFailure::stall)
                                           << "heartbeat frozen 95s while " + live + " (live match)";
        // The same frozen heartbeat as above, but the monitor's own last tick was 40 s ago instead
        // of 5. After such a gap the age of the heartbeat is not held against the coach.
        QTest::newRow("after a tick gap") << 5678LL << 95 << 5678LL << live << 400 << 40 << int(CoachLivenessFailure::none) << "";
        // 9000 s after the spawn is far beyond the startup cap, which does not apply to a coach in
        // a live match.
        QTest::newRow("live and fresh") << 5678LL << 10 << 5678LL << live << 9000 << 5 << int(CoachLivenessFailure::none) << "";
        // Two times matter here: the spawn is 500 s ago, past the cap of 480, and the last sign of
        // progress is the heartbeat of 150 s ago, which is the figure in the reason.
        QTest::newRow("loading models stopped") << 5678LL << 150 << 5678LL << "loading_models" << 500 << 5
                                                << int(CoachLivenessFailure::stuckInit)
                                                << "no startup progress for 150s past the 480s cap (firstHeartbeatSeen=true)";
        // One second past the cap. With no heartbeat at all, progress is counted from the spawn.
        QTest::newRow("no heartbeat at 481 s") << 5678LL << -1 << 0LL << "" << 481 << 5 << int(CoachLivenessFailure::stuckInit)
                                               << "no startup progress for 481s past the 480s cap (firstHeartbeatSeen=false)";
        // The heartbeat is a second old but carries another process id, so it does not vouch for
        // this coach and the 490 s since the spawn count.
        QTest::newRow("another coach's heartbeat") << 5678LL << 1 << 1234LL << "" << 490 << 5 << int(CoachLivenessFailure::stuckInit)
                                                   << "no startup progress for 490s past the 480s cap (firstHeartbeatSeen=false)";
        // A heartbeat of its own that names no state is neither a live match nor a startup phase,
        // so even 300 s of silence gives no failure.
        QTest::newRow("own heartbeat without state") << 5678LL << 300 << 5678LL << "" << 5000 << 5 << int(CoachLivenessFailure::none) << "";
    }
    void liveness() {
        QFETCH(qint64, pid);
        QFETCH(int, hbAgeSec);
        QFETCH(qint64, hbPid);
        QFETCH(QString, state);
        QFETCH(int, sinceSpawnSec);
        QFETCH(int, previousTickAgoSec);
        QFETCH(int, failure);
        QFETCH(QString, reason);
        const qint64 now = 1'800'000'000'000LL;
        const qint64 spawnedAt = now - sinceSpawnSec * 1000LL;
        std::optional<CoachHeartbeat> hb;
        if (hbAgeSec >= 0)
            hb = beat((now - hbAgeSec * 1000LL) / 1000.0, hbPid ? std::optional(hbPid) : std::nullopt,
                      state.isEmpty() ? std::nullopt : std::optional(state));
        // Does the monitor's bookkeeping by hand: a heartbeat counts as seen, and as progress,
        // only when its process id is the coach's own. Otherwise progress stays at the spawn time.
        const bool seen = hb && hbPid == pid;
        const qint64 progress = seen ? now - hbAgeSec * 1000LL : spawnedAt;
        const auto v = judgeCoachLiveness(pid, seen, hb, progress, now - previousTickAgoSec * 1000LL, now, spawnedAt);
        QCOMPARE(int(v.failure), failure);
        QCOMPARE(v.reason, reason);
        if (v.failure == CoachLivenessFailure::stall) QCOMPARE(v.heartbeatAgeSec, 95.0);
        // Without a state of its own to report, the coach is given as "startup"; another process's
        // state must not show up here.
        if (v.failure == CoachLivenessFailure::stuckInit)
            QCOMPARE(v.coachState, std::optional<QString>(state.isEmpty() || hbPid != pid ? QStringLiteral("startup") : state));
    }

    void bootForensics_data() {
        QTest::addColumn<int>("heartbeatAgeSec");  // -1: none; 0: a heartbeat without a time
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("cleanExit");
        QTest::addColumn<int>("shutdownExpectedBeforeHbSec");  // -1: no marker
        QTest::addColumn<bool>("classified");
        QTest::newRow("coach never ran") << -1 << false << false << -1 << false;
        // A heartbeat this recent leads to no verdict, although there is no marker of a clean
        // exit.
        QTest::newRow("heartbeat 60 s old") << 60 << true << false << -1 << false;
        QTest::newRow("clean exit") << 7200 << true << true << -1 << false;
        // The marker's time is compared with the last heartbeat. Announced 30 s before it, the
        // stop explains the ending; announced 600 s before it, as in the next row, it does not.
        QTest::newRow("stop was announced") << 7200 << true << false << 30 << false;
        QTest::newRow("old announcement") << 7200 << true << false << 600 << true;
        // The heartbeat file exists but its time is 0, so its age says nothing. The session file
        // is what shows that a coach had run.
        QTest::newRow("session, heartbeat without time") << 0 << true << false << -1 << true;
    }
    void bootForensics() {
        QFETCH(int, heartbeatAgeSec);
        QFETCH(bool, session);
        QFETCH(bool, cleanExit);
        QFETCH(int, shutdownExpectedBeforeHbSec);
        QFETCH(bool, classified);
        ManualClock clock;
        // Fixes the wall clock, which both the heartbeat ages and the time in the written marker
        // are measured by.
        clock.setWallTime(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
        CoachFixture fx;
        QDir().mkpath(fx.runtimeDir());
        const CoachRuntimeDir dir(fx.runtimeDir());
        BootForensicsService::instance().setRuntimeDirForTest(dir);
        const double hbTs = heartbeatAgeSec > 0 ? 1'800'000'000.0 - heartbeatAgeSec : 0;
        if (heartbeatAgeSec >= 0) writeTestFile(dir.heartbeat(), obj({{"ts", hbTs}, {"pid", 77}, {"state", "starting"}}));
        if (session) writeTestFile(dir.session(), obj({{"session_id", "s-1"}}));
        if (cleanExit) writeTestFile(dir.cleanExitMarker(), "1");
        if (shutdownExpectedBeforeHbSec >= 0) writeTestFile(dir.shutdownExpectedMarker(), obj({{"ts", hbTs - shutdownExpectedBeforeHbSec}}));

        const auto reason = QCoro::waitFor(BootForensicsService::instance().run());
        QCOMPARE(reason.has_value(), classified);
        // The marker file is written only with a verdict; the other rows must leave the directory
        // without one.
        QCOMPARE(QFile::exists(dir.forensicsDone()), classified);
        if (!classified) return;
        QCOMPARE(toString(*reason), toString(ShutdownReason::abnormalExit));
        const auto marker = CoachPersistedState::readJsonObjectFile(dir.forensicsDone());
        QVERIFY(marker);
        QCOMPARE(QString::fromStdString(marker->dump()),
                 QStringLiteral("{\"boot_time\":null,\"done_by\":\"vexarin_desktop\",\"ts\":1800000000.0}"));
        // The same ending is not classified again at the next start.
        QFile::remove(dir.forensicsDone());
        QVERIFY(!QCoro::waitFor(BootForensicsService::instance().run()));
        QVERIFY(!QFile::exists(dir.forensicsDone()));
        // A newer ending is.
        writeTestFile(dir.heartbeat(), obj({{"ts", 1'800'000'000.0 - 3600}, {"pid", 78}}));
        QCOMPARE(QCoro::waitFor(BootForensicsService::instance().run()), std::optional(ShutdownReason::abnormalExit));
    }

    // Spooled coach events reach Sentry exactly once, including one an interrupted relay left
    // half-sent; coach-written secrets and player ids do not travel.
    void spooledEventsReachSentryOnce() {
        FakeSentry fake;
        QVERIFY(fake.start());
        QTemporaryDir queue;
        CoachFixture fx;
        const CoachRuntimeDir dir(fx.runtimeDir());
        CoachFailureReporter::instance().setRuntimeDirForTest(dir);
        const QString secret = QStringLiteral("vx_live_planted_coach_key_42");
        SecretRedactor::registerSecret(secret);
        TelemetryService::instance().applyConsent(true);
        CrashReportingOptions o;
        o.dsn = fake.dsn();
        o.release = QStringLiteral("vexarin-linux@1.0.0+1");
        o.queueDir = queue.path();
        QVERIFY(SentryService::instance().start(o));

        // The player id stands in a tag value and a key in extra bears its name, while the secret
        // is embedded in longer text. So redaction has to work on names and on parts of values.
        writeTestFile(dir.spool() + "/a.json", obj({{"failure_class", "coach_hung"}, {"message", "x"}, {"level", "fatal"}, {"id", "a1"}, {"ts", 12.5},
                                                {"tags", {{"steam_id", "76561198000000001"}, {"gpu", "rtx"}}},
                                                {"extra", {{"token", "key " + secret.toStdString()}, {"SteamID", "7656"}}}}));
        // The name an entry has while it is being sent. Left over from an interrupted relay, it
        // must be picked up again; having just an id, it also tests the default texts.
        writeTestFile(dir.spool() + "/b.json.sending", obj({{"id", "b1"}}));
        // Valid JSON but not an object: it yields no event and is still removed, as the count of 2
        // and the empty spool show.
        writeTestFile(dir.spool() + "/c.json", "[1, 2]");
        writeTestFile(dir.outbox() + "/m.json", obj({{"event", "match_end"}}));

        QCoro::waitFor(CoachFailureReporter::instance().relaySpooledEvents());
        QTRY_COMPARE(fake.count(), 2);
        QVERIFY(QDir(dir.spool()).isEmpty());
        QVERIFY(QFile::exists(dir.outbox() + "/m.json"));  // only replayed with a sender

        Json a, b;
        for (const auto& env : fake.envelopes()) {
            // The order of arrival is not relied on; the message text decides which of the two
            // events this is.
            const Json ev = env.event();
            QVERIFY(!env.body.contains(secret.toUtf8()));
            QVERIFY(!env.body.contains("76561198000000001"));
            QVERIFY(!env.body.toLower().contains("steamid"));
            (ev["message"]["formatted"] == "x" ? a : b) = ev;
        }
        QCOMPARE(QString::fromStdString(a["level"].dump()), QStringLiteral("\"fatal\""));
        QCOMPARE(QString::fromStdString(a["fingerprint"].dump()), QStringLiteral("[\"coach_spooled\",\"coach_hung\"]"));
        QCOMPARE(QString::fromStdString(a["contexts"]["coach_incident"]["spooled_id"].dump()), QStringLiteral("\"a1\""));
        QCOMPARE(QString::fromStdString(a["contexts"]["coach_incident"]["spooled_ts"].dump()), QStringLiteral("12.5"));
        QCOMPARE(QString::fromStdString(a["tags"]["relayed_by"].dump()), QStringLiteral("\"frontend_monitor\""));
        QCOMPARE(QString::fromStdString(a["tags"]["gpu"].dump()), QStringLiteral("\"rtx\""));
        QCOMPARE(QString::fromStdString(b["message"]["formatted"].dump()), QStringLiteral("\"Relayed coach event (spooled)\""));
        // With no failure class in the entry, the second part falls back to "event"; the first
        // event has "coach_hung" there.
        QCOMPARE(QString::fromStdString(b["fingerprint"].dump()), QStringLiteral("[\"coach_spooled\",\"event\"]"));

        // A second relay sends nothing again; the outbox entry the sender rejects stays for the next one.
        // The sender owns a share of something: the relay's copies of it must each give it back once.
        int offered = 0;
        auto held = std::make_shared<int>(0);
        // Declines each entry with false, which tells the relay that it was not delivered and that
        // the file must stay.
        auto reject = [&offered, held](const Json&) -> QCoro::Task<bool> { ++offered; co_return false; };
        QCoro::waitFor(CoachFailureReporter::instance().relaySpooledEvents(CoachFailureReporter::OutboxSender(reject)));
        QCOMPARE(offered, 1);
        // One share is held here and one by the lambda's capture. A higher count would mean that a
        // copy of the sender outlived the relay, a lower one that a share was released twice.
        QCOMPARE(held.use_count(), 2);
        QVERIFY(QFile::exists(dir.outbox() + "/m.json"));
        // A total of 3 after this one also proves that the relay before it sent nothing to Sentry.
        writeTestFile(dir.spool() + "/d.json", obj({{"message", "later"}}));
        QCoro::waitFor(CoachFailureReporter::instance().relaySpooledEvents());
        QTRY_COMPARE(fake.count(), 3);
        QCOMPARE(QString::fromStdString(fake.envelopes().last().event()["message"]["formatted"].dump()), QStringLiteral("\"later\""));

        // The previous session's unclean ending is reported once, not at every start.
        writeTestFile(dir.heartbeat(), obj({{"ts", QDateTime::currentSecsSinceEpoch() - 7200.0}, {"pid", 5}, {"state", "loading_models"}}));
        QCoro::waitFor(CoachFailureReporter::instance().reportPreviousSessionExit());
        QTRY_COMPARE(fake.count(), 4);
        QCoro::waitFor(CoachFailureReporter::instance().reportPreviousSessionExit());
        // That nothing was sent cannot be waited for. This later event serves as a fence: when it
        // arrives as the fifth, the second report just before it has added none.
        writeTestFile(dir.spool() + "/e.json", obj({{"message", "marker"}}));
        QCoro::waitFor(CoachFailureReporter::instance().relaySpooledEvents());
        QTRY_COMPARE(fake.count(), 5);
        int previous = 0;
        for (const auto& env : fake.envelopes())
            if (env.event()["message"]["formatted"] == "Coach from a previous session exited without a clean marker") {
                ++previous;
                QCOMPARE(QString::fromStdString(env.event()["tags"]["coach_state"].dump()), QStringLiteral("\"loading_models\""));
            }
        QCOMPARE(previous, 1);
        // Starts the service again with default options, so that it does not go on with the fake
        // server and queue directory, which are destroyed when the test ends.
        SentryService::instance().start(CrashReportingOptions{});
    }

    void lifecycleLogAppendsAndRotates() {
        CoachFixture fx;
        QDir().mkpath(QFileInfo(appErrorLogPath()).absolutePath());
        // One byte over the limit, the smallest size that must cause a rotation.
        writeTestFile(appErrorLogPath(), QByteArray(CoachLifecycleLog::kSizeLimit + 1, 'x'));
        CoachLifecycleLog::instance().record(QStringLiteral("[Backend] first"));
        CoachLifecycleLog::instance().record(QStringLiteral("Quit step"), QStringLiteral("quit"));
        QCOMPARE(CoachLifecycleLog::instance().pendingCount(), 2);  // written later, not by the caller
        QTRY_COMPARE(CoachLifecycleLog::instance().pendingCount(), 0);
        // The old content moved over whole and unchanged, so the new lines went into a new file
        // and not onto the end of the old one.
        QCOMPARE(QFileInfo(appErrorLogPath() + ".1").size(), CoachLifecycleLog::kSizeLimit + 1);
        QFile f(appErrorLogPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The time has milliseconds and may have three more digits, which form group 1. Group 2 is
        // the area, "coach" when the caller names none, and group 3 the text. The pattern is
        // anchored, so the bracketed "[Backend]" in the first text is not taken for the area.
        const QRegularExpression re(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] \[(coach|quit)\] (.*)$)"));
        QVERIFY2(re.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QCOMPARE(re.match(lines[0]).captured(3), QStringLiteral("[Backend] first"));
        QCOMPARE(re.match(lines[1]).captured(2), QStringLiteral("quit"));
    }
};

VEXARIN_TEST(CoachHealthTest)
#include "tst_coach_health.moc"
