/*
 * Runs the coach service against a fake coach process and checks what its health watchdog,
 * heartbeat monitor and start-up hooks do: kills, respawns, lifecycle states, log lines and the
 * reports that reach a fake Sentry. Tests with a running coach set up a manual clock and a fixture
 * first, then the helpers and the health service, and launch last. Two kinds of time are mixed
 * throughout: process start, loopback traffic and process exit take real time and are waited for
 * with the event loop, while polls, probes and back-off delays move only when the test advances
 * the clock. The services are process-wide singletons and the coach port is a global, so the
 * helpers' destructors and cleanup() restore them between tests.
 */
#include "test_registry.h"

#include "test_files.h"
#include "coach_fixture.h"
#include "fake_sentry.h"

#include "core/services/coach/boot_forensics.h"
#include "core/services/coach/coach_failure_reporter.h"
#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "app/startup/startup_sequence.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Used both as the heartbeat state that marks a live match and as the text expected back in the
// log line and the event tag, so the two cannot drift apart.
const char* kLive = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS";

// Binding to port 0 lets the system choose an unused port. The server is closed when the function
// returns, so nothing listens on the returned port until the coach is started there.
int ephemeralPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A completed TCP connection is enough: no request is sent, so the probe leaves nothing in the
// fixture's request list that toReady() counts. Blocks for up to 200 ms per call.
bool listening(int port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}

QByteArray dumped(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// Reads the program's clock, not the system's, so timestamps written to heartbeat files stay
// consistent with a manual clock. With that clock standing still, two calls give the same value.
double wallSec() { return Clock::instance().nowMsSinceEpoch() / 1000.0; }

// Crash reports of the coach go to a fake Sentry on 127.0.0.1 with consent given.
class SentryWorld {
public:
    // Returns false when the fake server or the Sentry service does not start, so callers must
    // check it. The reporter and the forensics service are both pointed at the fixture's runtime
    // directory, where the tests write heartbeat, session and spool files.
    bool start(const QString& runtimeDir) {
        if (!fake.start()) return false;
        CoachFailureReporter::instance().setRuntimeDirForTest(CoachRuntimeDir(runtimeDir));
        BootForensicsService::instance().setRuntimeDirForTest(CoachRuntimeDir(runtimeDir));
        TelemetryService::instance().applyConsent(true);
        CrashReportingOptions o;
        o.dsn = fake.dsn();
        o.release = QStringLiteral("vexarin-linux@1.0.0+1");
        o.queueDir = m_queue.path();
        return SentryService::instance().start(o);
    }
    // Members are destroyed after this body, so the service is restarted with empty options while
    // the fake server and the queue directory still exist. The remaining calls take back the
    // consent and the directory overrides, which would otherwise leak into the next test through
    // the singletons.
    ~SentryWorld() {
        SentryService::instance().start(CrashReportingOptions{});
        TelemetryService::instance().resetForTest();
        CoachFailureReporter::instance().setRuntimeDirForTest(std::nullopt);
        BootForensicsService::instance().setRuntimeDirForTest(std::nullopt);
    }
    // Lists the failure classes in the order the fake holds the envelopes. An event without the
    // tag shows up as "-" instead of being dropped, so an unexpected report still makes a
    // comparison fail.
    QStringList classes() const {
        QStringList out;
        for (const auto& e : fake.envelopes()) out << QString::fromStdString(e.event()["tags"].value("failure_class", std::string("-")));
        return out;
    }
    // Returns the first event with that class, or a null Json if there is none. Callers compare
    // classes() first, so that they index into an event that is there.
    Json eventOf(const QString& failureClass) const {
        for (const auto& e : fake.envelopes())
            if (QString::fromStdString(e.event()["tags"].value("failure_class", std::string())) == failureClass) return e.event();
        return Json();
    }
    FakeSentry fake;

private:
    QTemporaryDir m_queue;
};

// The fake coach stops answering while this file exists; it is removed however the test ends, so
// the fixture's stop is answered.
class HangSwitch {
public:
    explicit HangSwitch(CoachFixture& fx) : m_path(fx.root() + QStringLiteral("/hang")) {
        fx.behave("FAKE_COACH_HANG_FILE", m_path.toUtf8());
    }
    ~HangSwitch() { off(); }
    void on() { writeTestFile(m_path, "1"); }
    void off() { QFile::remove(m_path); }

private:
    QString m_path;
};

// Starts the coach through the service on the manual clock. The clock only moves while the
// service waits on it: real work (the child's start-up, loopback answers) is waited for first.
class CoachStart {
public:
    explicit CoachStart(ManualClock& clock) : m_clock(clock) {}
    // Until the coach process listens on its port.
    bool launch() {
        auto& s = VexarinBackendService::instance();
        // The sweep before a spawn asks whatever listens on the last coach port to stop: aim it at nothing.
        CoachPorts::coachHttp = ephemeralPort();
        // The spy must exist before the start is begun, or an early spawned signal would be
        // missed.
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);
        // A QCoro task begins running at once, so the start is already under way when this
        // assignment is done. Its result arrives through m_done and m_error.
        m_task = run();
        if (!QTest::qWaitFor([&] { return spawned.count() == 1 || m_done; }, 20000) || m_done) return false;
        // Kept from the first spawn, because the service's own process id changes after a respawn
        // and tests compare the two.
        m_pid = s.processId();
        return QTest::qWaitFor([] { return listening(CoachPorts::coachHttp); }, 10000);
    }
    // Until the readiness poll succeeded (its 500 ms pauses run on the clock).
    bool toReady(CoachFixture& fx) {
        for (int i = 0; i < 40 && !m_done; ++i) {
            const qsizetype before = fx.requests(m_pid).size();
            m_clock.advance(500);
            QTest::qWaitFor([&] { return m_done || fx.requests(m_pid).size() > before; }, 5000);
            QTest::qWaitFor([&] { return m_done; }, 200);
        }
        return m_done && m_error.isEmpty();
    }
    bool done() const { return m_done; }
    qint64 pid() const { return m_pid; }

private:
    // An exception is turned into m_error so that it does not vanish in the unawaited task. m_done
    // is set last on both paths, so whoever sees it true can rely on m_error.
    QCoro::Task<void> run() {
        try {
            co_await VexarinBackendService::instance().startBackend();
        } catch (const std::exception& e) {
            m_error = QString::fromStdString(e.what());
        }
        m_done = true;
    }
    ManualClock& m_clock;
    QCoro::Task<void> m_task;
    bool m_done = false;
    QString m_error;
    qint64 m_pid = 0;
};
} // namespace

class CoachHealthServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    // launch() overwrites the global coach port, so it is put back after every test, including one
    // that failed halfway.
    void cleanup() { CoachPorts::resetToDefaults(); }

    // A ready coach whose HTTP server stops answering while its process lives, with no live-match
    // heartbeat to vouch for it: the watchdog kills it, the service respawns it, and it recovers.
    void hungCoachIsKilledAndRespawned() {
        ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(-3600));
        CoachFixture fx;
        HangSwitch hang(fx);
        SentryWorld sentry;
        QVERIFY(sentry.start(fx.runtimeDir()));
        auto& s = VexarinBackendService::instance();
        CoachHealthService health(s);
        QSignalSpy status(&s, &VexarinBackendService::statusLine);
        // Counts from before the launch, so the first start is spawn 1 and the respawn further
        // down is spawn 2.
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);

        CoachStart start(clock);
        QVERIFY(start.launch());
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle::starting));
        QVERIFY(start.toReady(fx));
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle::ready));
        QVERIFY(health.recovery().watchdogRunning());
        const qint64 firstPid = start.pid();

        hang.on();
        // Stops at the first second in which a cause is pending. Advancing further could already
        // run out the 1 s respawn delay, and the scheduled state checked below would be missed.
        // The limit of 200 s leaves room for three failed probes and 90 s of silence.
        for (int i = 0; i < 200 && !health.recovery().pendingCause(); ++i) clock.advance(1000);
        QCOMPARE(health.recovery().pendingCause(), std::optional(CoachRecoveryCause::hung));
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle::reconnecting));
        QCOMPARE(health.lifecycle().cause(), std::optional(CoachRecoveryCause::hung));
        // The exit of the killed process arrives in real time, and the respawn is scheduled only
        // after it. The clock stands still meanwhile, so the respawn cannot start yet.
        QTRY_VERIFY_WITH_TIMEOUT(!isPidAlive(firstPid) && health.recovery().respawnScheduled(), 10000);
        const QString log = fx.readBackendLog();
        QVERIFY(log.contains(QStringLiteral("Coach health check failed: no answer (1/3)")));
        QVERIFY2(log.contains(QStringLiteral("— killing for respawn (RC-5 hang recovery)")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Coach gone (exit code -1, CoachRecoveryCause.hung) — respawning in 1s (1/6 this hour, 1/5 burst)")));
        bool toldPlayer = false;
        for (const auto& args : status) toldPlayer = toldPlayer || args.at(0).toString() == QStringLiteral("INFO - Coach not responding — restarting…");
        QVERIFY(toldPlayer);

        // The next coach answers again.
        hang.off();
        // Runs out the 1 s delay named in the log line. The hang file has to be gone before this,
        // or the new coach would not answer its readiness polls either.
        clock.advance(1000);
        QTRY_VERIFY_WITH_TIMEOUT(spawned.count() == 2, 20000);
        const qint64 secondPid = s.processId();
        QVERIFY(secondPid != firstPid);
        QTRY_VERIFY_WITH_TIMEOUT(listening(CoachPorts::coachHttp), 10000);
        // Same stepping as CoachStart::toReady(), but it watches the lifecycle, since the task in
        // CoachStart covers only the first start and finished long ago.
        for (int i = 0; i < 40 && health.lifecycle().value() != CoachLifecycle::ready; ++i) {
            const qsizetype before = fx.requests(secondPid).size();
            clock.advance(500);
            QTest::qWaitFor([&] { return health.lifecycle().value() == CoachLifecycle::ready || fx.requests(secondPid).size() > before; }, 5000);
            QTest::qWaitFor([&] { return health.lifecycle().value() == CoachLifecycle::ready; }, 200);
        }
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle::ready));
        QVERIFY(fx.readBackendLog(true).contains(QStringLiteral("Coach recovered after CoachRecoveryCause.hung (1 attempt(s), ")));

        // One hang report from the watchdog and one recovery, no crash report.
        QTRY_COMPARE_WITH_TIMEOUT(sentry.fake.count(), 2, 10000);
        // The order matters too: the hang is reported before the recovery.
        QCOMPARE(sentry.classes(), (QStringList{"coach_hung", "coach_recovered"}));
        const Json hung = sentry.eventOf(QStringLiteral("coach_hung"));
        QCOMPARE(QString::fromStdString(hung["message"]["formatted"].get<std::string>()),
                 QStringLiteral("Coach hung — HTTP server unresponsive while the process is alive"));
        QVERIFY(hung["contexts"]["coach_incident"]["detector"] == "http_watchdog");
        QVERIFY(hung["contexts"]["coach_incident"]["failed_probes"].get<int>() >= 3);
        QVERIFY(hung["contexts"]["coach_incident"]["silent_sec"].get<int>() >= 90);
        QVERIFY(sentry.eventOf(QStringLiteral("coach_recovered"))["tags"]["recovery_cause"] == "hung");
    }

    // One heartbeat-monitor tick after the situation was set up (time jumps on the wall clock only,
    // so no other timer runs in between).
    void heartbeatTickActs_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reported");      // failure class of the one event, "" for none
        QTest::addColumn<int>("lifecycle");
        QTest::addColumn<QString>("logLine");       // "" for none
        QTest::newRow("heartbeat frozen in a live match")
            << "stall" << "coach_hung" << int(CoachLifecycle::reconnecting)
            << QStringLiteral("Coach heartbeat stalled (heartbeat frozen 95s while %1 (live match)) — reporting + killing for respawn (dual-monitor b2)").arg(kLive);
        QTest::newRow("start-up never progresses")
            << "stuck" << "coach_wont_start" << int(CoachLifecycle::reconnecting)
            << QStringLiteral("Coach won't become ready (no startup progress for 481s past the 480s cap (firstHeartbeatSeen=true)) — reporting + killing for respawn (dual-monitor c)");
        QTest::newRow("frozen heartbeat of another coach") << "foreign" << "" << int(CoachLifecycle::ready) << "";
        QTest::newRow("sentinel gone in a live match") << "sentinel gone" << "sentinel_dead" << int(CoachLifecycle::ready) << "";
        QTest::newRow("sentinel stale but alive") << "sentinel alive" << "" << int(CoachLifecycle::ready) << "";
        QTest::newRow("runtime directory disagreement") << "contract" << "observability_misconfigured" << int(CoachLifecycle::ready) << "";
    }
    void heartbeatTickActs() {
        QFETCH(QString, situation);
        QFETCH(QString, reported);
        QFETCH(int, lifecycle);
        QFETCH(QString, logLine);
        ManualClock clock(QDateTime::currentDateTimeUtc());
        CoachFixture fx;
        // Has to be set before the launch. This coach never becomes ready, so the wait for
        // readiness is left out for it below.
        if (situation == QLatin1String("stuck")) fx.behave("FAKE_COACH_NEVER_READY", "1");
        SentryWorld sentry;
        QVERIFY(sentry.start(fx.runtimeDir()));
        auto& s = VexarinBackendService::instance();
        CoachHealthService health(s);
        CoachStart start(clock);
        QVERIFY(start.launch());
        if (situation != QLatin1String("stuck")) QVERIFY(start.toReady(fx));
        QVERIFY(health.heartbeatMonitor().running());
        const CoachRuntimeDir dir(fx.runtimeDir());
        const qint64 pid = start.pid();
        const double spawnedSec = s.spawnedAtMs() / 1000.0;
        // Runs one tick directly and processes events until it has finished, so the result does
        // not depend on the monitor's own timer.
        auto tick = [&] { QCoro::waitFor(health.heartbeatMonitor().tick()); };

        if (situation == QLatin1String("stall") || situation == QLatin1String("foreign")) {
            // The foreign row differs from the stall row only in the owner's pid, which shows that
            // a frozen heartbeat counts only if it belongs to the running coach.
            const qint64 owner = situation == QLatin1String("stall") ? pid : 1;
            // With T as the current time, the heartbeat is stamped T + 0.5 s and the clock is then
            // set to T + 95.5 s. That gives an age of exactly 95.0 s, the value expected in the
            // log line and in hb_age_sec.
            writeTestFile(dir.heartbeat(), dumped({{"ts", wallSec() + 0.5}, {"pid", owner}, {"state", kLive}, {"match_id", "m-7"}}));
            clock.setWallTime(clock.nowUtc().addMSecs(95500));
            tick();
        } else if (situation == QLatin1String("stuck")) {
            writeTestFile(dir.heartbeat(), dumped({{"ts", spawnedSec}, {"pid", pid}, {"state", "loading_models"}}));
            // 481 s after the spawn is one second past the 480 s cap. The heartbeat stamped with
            // the spawn time is what makes the log line say firstHeartbeatSeen=true, although the
            // state never gets beyond loading.
            clock.setWallTime(QDateTime::fromMSecsSinceEpoch(s.spawnedAtMs() + 481000, Qt::UTC));
            tick();
        } else if (situation.startsWith(QLatin1String("sentinel"))) {
            writeTestFile(dir.heartbeat(), dumped({{"ts", wallSec()}, {"pid", pid}, {"state", kLive}}));
            writeTestFile(dir.sentinel(), dumped({{"ts", wallSec()}, {"sentinel_pid", 999999}}));
            tick();  // seen and fresh
            // One row removes the file, the other leaves it 60 s old but names this test process
            // as the sentinel, a pid that is certainly alive. Age alone must therefore not be
            // reported as a death.
            if (situation == QLatin1String("sentinel gone")) QFile::remove(dir.sentinel());
            else writeTestFile(dir.sentinel(), dumped({{"ts", wallSec() - 60}, {"sentinel_pid", qint64(QCoreApplication::applicationPid())}}));
            tick();
            tick();  // reported once, not at every tick
        } else if (situation == QLatin1String("contract")) {
            // The session file names a runtime directory other than the fixture's, and this
            // mismatch is what gets reported. The heartbeat is fresh and idle, so no other check
            // has a reason to act, and the second tick must not report again.
            writeTestFile(dir.session(), dumped({{"session_id", "s-1"}, {"runtime_dir", "/elsewhere"}, {"runtime_dir_injected", true}}));
            writeTestFile(dir.heartbeat(), dumped({{"ts", wallSec()}, {"pid", pid}, {"state", "idle"}}));
            tick();
            tick();
        }

        if (!reported.isEmpty()) QTRY_COMPARE_WITH_TIMEOUT(sentry.fake.count(), 1, 10000);
        // Lets events that are already queued be handled before the comparison, which matters for
        // the rows that expect no report and so have not waited for one.
        QCoreApplication::processEvents();
        QCOMPARE(sentry.classes(), reported.isEmpty() ? QStringList() : QStringList{reported});
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle(lifecycle)));
        const QString log = fx.readBackendLog();
        if (!logLine.isEmpty()) QVERIFY2(log.contains(logLine), qPrintable(log));
        QCOMPARE(log.contains(QStringLiteral("dual-monitor")), !logLine.isEmpty());

        if (reported == QLatin1String("coach_hung")) {
            const Json e = sentry.eventOf(reported);
            QVERIFY(e["contexts"]["coach_incident"]["hb_age_sec"] == 95.0);
            QVERIFY(e["tags"]["coach_match_id"] == "m-7");
            QVERIFY(e["tags"]["coach_state"] == kLive);
            QCOMPARE(health.lifecycle().cause(), std::optional(CoachRecoveryCause::hung));
        }
        if (reported == QLatin1String("coach_wont_start")) QCOMPARE(health.lifecycle().cause(), std::optional(CoachRecoveryCause::wontStart));
        if (lifecycle == int(CoachLifecycle::reconnecting)) {
            // The monitor stops until the next spawn; the kill's exit schedules the respawn.
            QVERIFY(!health.heartbeatMonitor().running());
            QTRY_VERIFY_WITH_TIMEOUT(!isPidAlive(pid) && health.recovery().respawnScheduled(), 10000);
            QCOMPARE(sentry.fake.count(), 1);  // a kill of our own is no crash report
        }
    }

    // The watchdog probes only when nothing has heard from the coach for 20 s: an answer to the
    // session flow's "/watcher_status" poll counts, and resets the count of unanswered probes.
    void watchdogSkipsTheProbeAfterAnAnswer() {
        ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(-3600));
        CoachFixture fx;
        HangSwitch hang(fx);
        auto& s = VexarinBackendService::instance();
        CoachHealthService health(s);
        CoachStart start(clock);
        QVERIFY(start.launch());
        QVERIFY(start.toReady(fx));
        hang.on();
        // Ticks at 20 and 40 s go unanswered (each probe waits out its 5 s).
        for (int i = 0; i < 46; ++i) clock.advance(1000);
        QCOMPARE(health.recovery().failedProbes(), 2);
        hang.off();
        // The coach must answer for real here, so the hang is lifted just for this call. The
        // answer comes at 46 s, only 14 s before the tick at 60 s and so under the 20 s limit.
        QVERIFY(QCoro::waitFor(s.getWatcherDotaDetected()));
        hang.on();
        const QString before = fx.readBackendLog();
        for (int i = 0; i < 15; ++i) clock.advance(1000);  // the tick at 60 s
        QCOMPARE(health.recovery().failedProbes(), 0);
        QCOMPARE(fx.readBackendLog().count(QStringLiteral("Coach health check failed")), before.count(QStringLiteral("Coach health check failed")));
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle::ready));
        hang.off();
    }

    // During a live match a busy coach may not answer; a live heartbeat younger than 30 s vouches.
    void watchdogExcusesABusyCoachInALiveMatch() {
        ManualClock clock(QDateTime::currentDateTimeUtc());
        CoachFixture fx;
        HangSwitch hang(fx);
        auto& s = VexarinBackendService::instance();
        CoachHealthService health(s);
        CoachStart start(clock);
        QVERIFY(start.launch());
        QVERIFY(start.toReady(fx));
        hang.on();
        const CoachRuntimeDir dir(fx.runtimeDir());
        // 70 s cover the ticks at 20, 40 and 60 s together with their 5 s waits. Rewriting the
        // heartbeat before each step keeps its age at about a second, far below the 30 s limit,
        // and the live state is needed for the excuse to apply.
        for (int i = 0; i < 70; ++i) {
            // The coach keeps beating during the match.
            writeTestFile(dir.heartbeat(), dumped({{"ts", wallSec()}, {"pid", start.pid()}, {"state", kLive}}));
            clock.advance(1000);
        }
        QCOMPARE(health.recovery().failedProbes(), 0);
        const QString log = fx.readBackendLog();
        QVERIFY(log.count(QStringLiteral("Coach watchdog: probe unanswered but the live-match heartbeat is fresh (load)")) >= 2);
        QVERIFY(!log.contains(QStringLiteral("Coach health check failed")));
        QCOMPARE(toString(health.lifecycle().value()), toString(CoachLifecycle::ready));
        hang.off();
    }

    // Start-up's two coach steps: the previous session's ending and the spool reach Sentry once,
    // however often start-up runs them, and forensics leave their marker.
    void startupHooksReportOnce() {
        CoachFixture fx;
        SentryWorld sentry;
        QVERIFY(sentry.start(fx.runtimeDir()));
        const CoachRuntimeDir dir(fx.runtimeDir());
        // No manual clock is used in this test, so the heartbeat is dated from the system time. It
        // is two hours old, still shows a live match and has no clean marker beside it, which
        // makes the ending unclean.
        writeTestFile(dir.heartbeat(), dumped({{"ts", QDateTime::currentSecsSinceEpoch() - 7200.0}, {"pid", 5}, {"state", kLive}}));
        writeTestFile(dir.spool() + "/a.json", dumped({{"failure_class", "coach_hung"}, {"message", "spooled"}, {"id", "a1"}, {"ts", 1.5}}));
        // This entry has only a message, so a spooled report must be relayed without a class, id
        // or timestamp.
        writeTestFile(dir.spool() + "/b.json", dumped({{"message", "also spooled"}}));

        const StartupHooks hooks = defaultStartupHooks();
        QVERIFY(hooks.coachFailureRelay && hooks.bootForensics);
        hooks.coachFailureRelay();
        hooks.bootForensics();
        // Two spooled reports and one for the previous session's ending make three.
        QTRY_COMPARE_WITH_TIMEOUT(sentry.fake.count(), 3, 10000);
        QTRY_VERIFY(QFile::exists(dir.forensicsDone()));
        QTRY_VERIFY(QDir(dir.spool()).isEmpty());

        // The spool is empty at this point, so this call must add nothing. Only c.json, written
        // afterwards, raises the total from three to four.
        hooks.coachFailureRelay();
        writeTestFile(dir.spool() + "/c.json", dumped({{"message", "after"}}));
        hooks.coachFailureRelay();
        QTRY_COMPARE_WITH_TIMEOUT(sentry.fake.count(), 4, 10000);
        QStringList messages;
        for (const auto& e : sentry.fake.envelopes()) messages << QString::fromStdString(e.event()["message"]["formatted"].get<std::string>());
        // The order of arrival is not part of what is tested, so the list is sorted. The sort is
        // case-sensitive, which puts the capital "C" before the lower-case messages.
        messages.sort();
        QCOMPARE(messages, (QStringList{"Coach from a previous session exited without a clean marker", "after", "also spooled", "spooled"}));
    }
};

// The moc output is included after it because the Q_OBJECT class is defined in a source file and
// has to be complete before the generated code is compiled.
VEXARIN_TEST(CoachHealthServiceTest)
#include "tst_coach_health_service.moc"
