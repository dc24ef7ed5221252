/*
 * Starts one fake coach process that hangs and checks, on a manual clock, that named calls to it
 * end at their limit and not a millisecond earlier. A data row picks a call from a map by name,
 * starts it as a coroutine, waits until its request is recorded and a timer is armed, then moves
 * the clock to just before the limit and onto it. The rows share the process, its port and the
 * fixture's growing request record. The process must therefore be listening before the first row
 * and gone before the fixture is released.
 */
#include "coach_fixture.h"
#include "test_ports.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QProcess>
#include <QTest>
#include <map>

// Every named call to the coach has a limit: a hung coach (it accepts and never answers) cannot
// hold any flow longer than that.
class CoachHttpTimeoutTest : public QObject {
    Q_OBJECT
    using Call = std::function<QCoro::Task<void>()>;
    // The keys must match the names in the data table exactly, because the test looks them up with
    // at(), which throws for an unknown key. Building the map calls nothing; a call is made when
    // its closure is invoked.
    std::map<QString, Call> calls() {
        auto& s = VexarinBackendService::instance();
        // Takes the task by value, so the wrapping coroutine owns it while it waits, and turns
        // differing result types into one Task<void> that fits the map. Exceptions are dropped: a
        // call that ends by throwing counts as ended, like one that returns.
        auto swallow = [](auto task) -> QCoro::Task<void> {
            try { co_await std::move(task); } catch (...) {}
        };
        // Capturing s by reference refers to the singleton itself, so the closures stay valid
        // after calls() has returned.
        return {
            {QStringLiteral("isBackendReady"), [&s, swallow] { return swallow(s.isBackendReady()); }},
            {QStringLiteral("pushHotkeyConfig"), [&s, swallow] { return swallow(s.pushHotkeyConfig(Json::object())); }},
            {QStringLiteral("setTtsVolume"), [&s, swallow] { return swallow(s.setTtsVolume(40)); }},
            {QStringLiteral("callRoleOverride"), [&s, swallow] { return swallow(s.callRoleOverride(QStringLiteral("mid"))); }},
            {QStringLiteral("getPlayerInfo"), [&s, swallow] { return swallow(s.getPlayerInfo()); }},
            {QStringLiteral("setVoice"), [&s, swallow] { return swallow(s.setVoice(QStringLiteral("af"))); }},
            {QStringLiteral("previewVoice"), [&s, swallow] { return swallow(s.previewVoice(QStringLiteral("af"))); }},
            {QStringLiteral("setTtsEnabled"), [&s, swallow] { return swallow(s.setTtsEnabled(true)); }},
            {QStringLiteral("getWatcherDotaDetected"), [&s, swallow] { return swallow(s.getWatcherDotaDetected()); }},
            {QStringLiteral("getDotaKeybinds"), [&s, swallow] { return swallow(s.getDotaKeybinds()); }},
            {QStringLiteral("getVoice"), [&s, swallow] { return swallow(s.getVoice()); }},
            {QStringLiteral("getVoiceList"), [&s, swallow] { return swallow(s.getVoiceList()); }},
            {QStringLiteral("getTtsStatus"), [&s, swallow] { return swallow(s.getTtsStatus()); }},
            {QStringLiteral("getTtsVolume"), [&s, swallow] { return swallow(s.getTtsVolume()); }},
            {QStringLiteral("stop"), [swallow] { return swallow(CoachHttpClient::instance().stop(CoachPorts::coachBaseUrl(), true, 0, 2000)); }},
        };
    }

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        m_fx = std::make_unique<CoachFixture>();
        // A hung coach started by the test itself, on a port of its own.
        m_port = vexarin::test::freeSparePorts();
        // Begins with the system environment so the child keeps the usual variables; the additions
        // apply to the child alone and leave the test process unchanged.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKE_COACH_HANG"), QStringLiteral("1"));
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(m_port));
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), m_fx->runtimeDir());
        m_coach.setProcessEnvironment(env);
        m_coach.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), {});
        // A started process has not necessarily opened its port yet, so the wait for its first
        // output must follow, or the first row could meet a refused connection instead of a hang.
        QVERIFY(m_coach.waitForStarted());
        QVERIFY(m_coach.waitForReadyRead(10000));  // it prints once it listens
    }
    void cleanupTestCase() {
        // kill() only asks for the end; waitForFinished() waits for it. The fixture goes last
        // because the child was given its runtime directory.
        m_coach.kill();
        m_coach.waitForFinished();
        QVERIFY(!isPidAlive(m_coach.processId()));
        m_fx.reset();
    }

    // The limits are written out here as expected values, so a changed limit in the service needs
    // a change here too. The 2000 for stop repeats the last argument passed in calls().
    void eachCallEndsAtItsLimit_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("ready") << QStringLiteral("isBackendReady") << 3000;
        QTest::newRow("hotkeys") << QStringLiteral("pushHotkeyConfig") << 5000;
        QTest::newRow("volume set") << QStringLiteral("setTtsVolume") << 3000;
        QTest::newRow("role override") << QStringLiteral("callRoleOverride") << 3000;
        QTest::newRow("player info") << QStringLiteral("getPlayerInfo") << 3000;
        QTest::newRow("voice set") << QStringLiteral("setVoice") << 10000;
        QTest::newRow("voice sample") << QStringLiteral("previewVoice") << 10000;
        QTest::newRow("tts toggle") << QStringLiteral("setTtsEnabled") << 5000;
        QTest::newRow("watcher status") << QStringLiteral("getWatcherDotaDetected") << 5000;
        QTest::newRow("keybinds") << QStringLiteral("getDotaKeybinds") << 5000;
        QTest::newRow("voice get") << QStringLiteral("getVoice") << 5000;
        QTest::newRow("voice list") << QStringLiteral("getVoiceList") << 5000;
        QTest::newRow("tts status") << QStringLiteral("getTtsStatus") << 5000;
        QTest::newRow("volume get") << QStringLiteral("getTtsVolume") << 3000;
        QTest::newRow("stop") << QStringLiteral("stop") << 2000;
    }
    void eachCallEndsAtItsLimit() {
        QFETCH(QString, call);
        QFETCH(int, limitMs);
        // Must be set before the closure runs: the stop closure asks for coachBaseUrl() at that
        // moment.
        CoachPorts::coachHttp = m_port;
        ManualClock clock;
        bool done = false;
        // The closure is a by-value parameter and so lives in the coroutine frame; the map it
        // comes from is a temporary that dies at the end of the starting statement.
        auto run = [&](Call c) -> QCoro::Task<void> {
            co_await c();
            done = true;
        };
        // Counted before the call starts: the request is sent from the network thread and may reach
        // the coach before this thread runs again.
        const int before = requestCount();
        auto task = run(calls().at(call));
        // The request has reached the hung coach and its limit is running on the manual clock.
        QTRY_VERIFY_WITH_TIMEOUT(requestCount() > before && clock.activeTimerCount() > 0, 10000);
        // For a limit of 3000 this moves to 2999. Processing events then lets a timer that fired
        // too early finish the call, which the check on done would catch.
        clock.advance(limitMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        clock.advance(1);
        // The 5000 is real time, not clock time: it leaves room for the end of the call to travel
        // back to this thread.
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        CoachPorts::resetToDefaults();
    }

private:
    // Reads the record afresh on each poll. One coach serves the rows in turn, so a row compares
    // with the count taken before its call, not with zero.
    int requestCount() const { return m_fx->requests().size(); }
    std::unique_ptr<CoachFixture> m_fx;
    QProcess m_coach;
    int m_port = 0;
};

VEXARIN_TEST(CoachHttpTimeoutTest)
#include "tst_coach_http_timeouts.moc"
