// The global role hotkeys against a private X server: what the bindings register, a combination
// another client holds, real key presses (xdotool) reaching the fake coach, and no display at all.
#include "test_registry.h"

#include "coach/coach_fixture.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/console_log.h"
#include "fake_posthog.h"
#include "ui/adapters/x11_hotkey_backend.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
SingleHotkey hk(QStringList modifiers, QString key) { return SingleHotkey(std::move(modifiers), std::move(key)); }

// Builds a model holding just the listed positions, so a test can leave others unbound; the keys
// are position numbers as text, such as "1" for position 1.
HotkeyBindingModel only(std::initializer_list<std::pair<const char*, SingleHotkey>> entries) {
    HotkeyMap map;
    for (const auto& [role, hotkey] : entries) map.insert(QString::fromLatin1(role), hotkey);
    return HotkeyBindingModel(map);
}

// Counts matching lines, not occurrences: a line holding the fragment twice adds one. The tests
// use it where a message must appear an exact number of times or not at all.
int linesWith(const ConsoleCapture& log, const QString& fragment) {
    int n = 0;
    for (const QString& line : log.lines()) n += line.contains(fragment) ? 1 : 0;
    return n;
}
}  // namespace

// The tests share one Xvfb server, the hotkey manager singleton and one analytics service, all set
// up in initTestCase. A test registers bindings, presses keys through a separate process, then
// watches the log, the event list or the fake coach for the result. What it grabbed must be gone
// before the next test, which cleanup sees to.
class RoleHotkeysTest : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    // In the ":N" form, known only once Xvfb has reported its number. Backends and xdotool must
    // both be given this value, or the presses would land on a different server from the grabs.
    QString m_display;
    std::unique_ptr<FakePostHog> m_posthog;
    std::unique_ptr<AnalyticsService> m_analytics;
    QTemporaryDir m_dir;
    // The analytics service reads and writes this through the lambdas given to init, which capture
    // the test object, so it has to exist for as long as the service does.
    QString m_identity = QStringLiteral("anon_hotkeys");

    HotkeyManagerService& hotkeys() { return HotkeyManagerService::instance(); }

    // Blocks until the registration coroutine ends and hands back how many positions were
    // registered, not whether all were.
    int registerAll(const HotkeyBindingModel& bindings) { return QCoro::waitFor(hotkeys().registerRoleHotkeys(bindings)); }

    // A real key press on the private display.
    void press(const QString& combination) {
        // Returning from here means only that xdotool has sent the keys. The hotkey callback runs
        // later from the event loop, so callers wait with QTRY_ macros. A failed check leaves this
        // helper only; the calling test carries on, already marked as failed.
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        x.setProcessEnvironment(env);
        x.start(QStringLiteral("xdotool"), {QStringLiteral("key"), combination});
        QVERIFY(x.waitForFinished(10000));
        QCOMPARE(x.exitCode(), 0);
    }

    // The event log lasts for the whole run and earlier tests press keys too, so callers take the
    // size before a press and expect exactly one more. They read the new event with first().
    QList<EventEntry> firedEvents() const {
        QList<EventEntry> out;
        for (const EventEntry& e : m_analytics->eventLog())
            if (e.name == QLatin1String("b_role_override_hotkey_fired")) out << e;
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        // With "-displayfd 1" Xvfb picks a free display number itself and writes it to stdout once
        // it is ready, so parallel runs do not fight over a fixed number and no separate wait for
        // the server is needed.
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24")});
        QVERIFY2(m_xvfb.waitForStarted(10000), "Xvfb is not installed");
        // Waits for a whole line, so that a number is not read half written.
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 15000);
        // Output of "99" and a newline becomes ":99".
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine().trimmed());
        hotkeys().setBackend(std::make_unique<X11HotkeyBackend>(m_display));
        // Stops the run here if the display could not be used, rather than letting the tests fail
        // one by one for the same reason.
        QVERIFY(!hotkeys().backend()->unavailableReason());

        // Has to be listening before the analytics service is initialised, which is given its
        // host.
        m_posthog = std::make_unique<FakePostHog>();
        QVERIFY(m_posthog->start());
        TelemetryService::instance().applyConsent(true);
        m_analytics = std::make_unique<AnalyticsService>();
        // Names a program that does not exist, so the machine's real hardware has no part in the
        // test. It is set before init.
        m_analytics->gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        m_analytics->init(QStringLiteral("phc_token"), m_posthog->host(),
                          {[this] { return m_identity; }, [this](const QString& v) { m_identity = v; }}, m_dir.filePath(QStringLiteral("q.jsonl")));
        // The manager gets a raw pointer and, being a singleton, outlives the service;
        // cleanupTestCase must clear it before the service is destroyed.
        hotkeys().setAnalytics(m_analytics.get());
    }

    // The order matters: the manager lets go of the analytics pointer before the service is
    // destroyed, and of its backend before the X server it is connected to is stopped.
    void cleanupTestCase() {
        hotkeys().setAnalytics(nullptr);
        hotkeys().setBackend(nullptr);
        TelemetryService::instance().resetForTest();
        m_analytics.reset();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the test returned early, so no grab is carried over into the next one.
    void cleanup() { QCoro::waitFor(hotkeys().unregisterAll()); }

    void defaultBindingsRegisterFive() {
        ConsoleCapture log;
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 5);
        QVERIFY(hotkeys().active());
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registered position 4 (")));
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registration complete: 5/5 active=true")));
        // Registering again starts from a clean slate: the same combinations are taken again.
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 5);
        QCOMPARE(hotkeys().registeredCount(), 5);
    }

    // The modifier is dropped but the binding is kept: "Control" is not a known name, so
    // Control+shift+1 is registered as shift+1. The real press shows that the grab matches what
    // the log claims.
    void unknownModifierIsLeftOut() {
        ConsoleCapture log;
        QCOMPARE(registerAll(only({{"1", hk({QStringLiteral("Control"), QStringLiteral("shift")}, QStringLiteral("1"))}})), 1);
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Unknown modifier \"Control\" — skipping")));
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registered position 1 (shift+1)")));
        press(QStringLiteral("shift+1"));
        QTRY_VERIFY(log.contains(QStringLiteral("[HotkeyManager] Hotkey fired: position=1 role=Carry")));
    }

    // "name" is the text stored in a binding, "pressed" the X keysym name that xdotool expects;
    // Prior is X's name for Page Up. The last row binds a capital Q and presses a plain q, so the
    // case of the letter must not bring in Shift.
    void keyNamesReachTheirKeys_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("PageUp") << QStringLiteral("PageUp") << QStringLiteral("ctrl+Prior");
        QTest::newRow("arrow up") << QStringLiteral("arrow up") << QStringLiteral("ctrl+Up");
        QTest::newRow("Esc") << QStringLiteral("Esc") << QStringLiteral("ctrl+Escape");
        QTest::newRow("letter") << QStringLiteral("Q") << QStringLiteral("ctrl+q");
    }
    void keyNamesReachTheirKeys() {
        QFETCH(QString, name);
        QFETCH(QString, pressed);
        ConsoleCapture log;
        QCOMPARE(registerAll(only({{"2", hk({QStringLiteral("ctrl")}, name)}})), 1);
        press(pressed);
        QTRY_VERIFY(log.contains(QStringLiteral("[HotkeyManager] Hotkey fired: position=2 role=Mid")));
    }

    // The summary counts against the five positions, not against the bindings given: two are
    // passed, one fails, and the log says 1/5.
    void unknownKeyCostsOnlyItsPosition() {
        ConsoleCapture log;
        QCOMPARE(registerAll(only({{"1", hk({QStringLiteral("ctrl")}, QStringLiteral("numpad1"))},
                                   {"2", hk({QStringLiteral("ctrl")}, QStringLiteral("2"))}})),
                 1);
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Unknown key \"numpad1\" — cannot convert")));
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Unknown key \"numpad1\" for position 1 — skipping")));
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registration complete: 1/5 active=true")));
    }

    void missingPositionsAreSkipped() {
        ConsoleCapture log;
        const SingleHotkey one = hk({QStringLiteral("ctrl"), QStringLiteral("shift")}, QStringLiteral("1"));
        const SingleHotkey three = hk({QStringLiteral("ctrl"), QStringLiteral("shift")}, QStringLiteral("3"));
        QCOMPARE(registerAll(only({{"1", one}, {"3", three}})), 2);
        for (int p : {2, 4, 5}) QVERIFY(log.contains(QStringLiteral("[HotkeyManager] No binding for position %1, skipping").arg(p)));
        // The exact count also shows that the bound positions 1 and 3 were not reported as
        // missing.
        QCOMPARE(linesWith(log, QStringLiteral("No binding for position")), 3);
    }

    void combinationHeldByAnotherClientFailsOnlyItsPosition() {
        X11HotkeyBackend other(m_display);
        // A second backend has its own connection, so the server sees it as another client. An
        // empty result means the grab succeeded; a failure returns a reason. The combination is
        // the default one for position 3.
        QCOMPARE(other.registerHotkey(QUuid::createUuid(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, [] {}), std::nullopt);
        ConsoleCapture log;
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 4);
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Failed to register position 3: ")));
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Registration complete: 4/5 active=true")));
        // Our failed grab released nothing of the other client's: it still holds the combination.
        X11HotkeyBackend third(m_display);
        // Here a value is the expected outcome: the third client is refused because the first
        // still holds the grab.
        QVERIFY(third.registerHotkey(QUuid::createUuid(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, [] {}));
    }

    void unregisteringReleasesTheCombinations() {
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 5);
        QCoro::waitFor(hotkeys().unregisterAllAsync());
        QVERIFY(!hotkeys().active());
        X11HotkeyBackend other(m_display);
        // active() shows only the manager's own state. Another client being able to take
        // ctrl+shift+1 proves that the server released it.
        QCOMPARE(other.registerHotkey(QUuid::createUuid(), Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, [] {}), std::nullopt);
    }

    void unregisterWithNothingRegisteredIsQuiet() {
        ConsoleCapture log;
        QCoro::waitFor(hotkeys().unregisterAll());
        QVERIFY(!hotkeys().active());
        QCOMPARE(linesWith(log, QStringLiteral("[HotkeyManager]")), 0);
    }

    void pressSendsTheRoleOverrideToTheCoach() {
        CoachFixture fx;
        auto& backend = VexarinBackendService::instance();
        QCOMPARE(runToEnd(backend.startBackend()), QString());
        const int before = firedEvents().size();
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 5);
        // Capturing starts after the registration, so the log holds only what the press caused.
        ConsoleCapture log;
        press(QStringLiteral("ctrl+shift+4"));
        // The lambda is called on the spot, and the macro evaluates the whole expression again on
        // each try, so every round searches the requests received so far.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QJsonObject& r : fx.requests())
                    if (r.value(QStringLiteral("path")) == QStringLiteral("/role_override")
                        && r.value(QStringLiteral("body")).toString() == QStringLiteral(R"({"role":"Soft Support"})"))
                        return true;
                return false;
            }(),
            10000);
        // The event may arrive after the request, hence another wait.
        QTRY_COMPARE(firedEvents().size(), before + 1);
        const EventEntry e = firedEvents().first();
        // A missing property yields the default, an empty string or 0, so the comparison fails
        // cleanly instead of throwing.
        QCOMPARE(e.properties.value("role", std::string()), std::string("Soft Support"));
        QCOMPARE(e.properties.value("position", 0), 4);
        QVERIFY(log.contains(QStringLiteral("[HotkeyManager] Hotkey fired: position=4 role=Soft Support")));
        QVERIFY(!log.contains(QStringLiteral("returned non-success")));
    }

    void pressWithoutACoachStillLogsTheEvent() {
        // The backend service is a singleton that an earlier test may have started; resetting it
        // leaves the press without a coach to reach.
        VexarinBackendService::instance().resetForTest();
        const int before = firedEvents().size();
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 5);
        ConsoleCapture log;
        press(QStringLiteral("ctrl+shift+4"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[HotkeyManager] /role_override returned non-success for role=Soft Support "
                                                             "(Coach offline or pipeline not running — no action taken)")),
                                 10000);
        QTRY_COMPARE(firedEvents().size(), before + 1);
        QCOMPARE(firedEvents().first().properties.value("role", std::string()), std::string("Soft Support"));
    }

    // While a combination is recorded nothing is grabbed; what the app asks for meanwhile is what
    // stands when the recording ends: the last registration, or nothing after an unregisterAll.
    void aCaptureHoldDefersTheGrabs_data() {
        QTest::addColumn<bool>("gameLeftMeanwhile");
        QTest::newRow("registered meanwhile") << false;
        QTest::newRow("unregistered meanwhile") << true;
    }
    void aCaptureHoldDefersTheGrabs() {
        QFETCH(bool, gameLeftMeanwhile);
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 5);
        // Held by pointer so that the test decides when the recording ends, at the reset below.
        auto hold = std::make_unique<HotkeyCaptureHold>(hotkeys());
        QVERIFY(!hotkeys().active());
        const SingleHotkey k = hk({QStringLiteral("ctrl"), QStringLiteral("alt")}, QStringLiteral("k"));
        // Returns 0 because the request is only remembered while the hold lasts.
        QCOMPARE(registerAll(only({{"1", k}})), 0);
        {
            // Let go on the server: another client can take both the old and the new combination.
            X11HotkeyBackend other(m_display);
            // These grabs last only until the end of the block. If the other client still held
            // ctrl+alt+k when the hold ended, the deferred registration would be refused.
            QCOMPARE(other.registerHotkey(QUuid::createUuid(), Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, [] {}), std::nullopt);
            QCOMPARE(other.registerHotkey(QUuid::createUuid(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, [] {}), std::nullopt);
        }
        if (gameLeftMeanwhile) QCoro::waitFor(hotkeys().unregisterAll());
        ConsoleCapture log;
        hold.reset();
        // Checked without waiting, so the grabs must be in place when the hold's destructor
        // returns. A count of 1 means the remembered ctrl+alt+k binding, not the five defaults
        // from before the hold.
        QCOMPARE(hotkeys().registeredCount(), gameLeftMeanwhile ? 0 : 1);
        if (gameLeftMeanwhile) return;
        press(QStringLiteral("ctrl+alt+k"));
        QTRY_VERIFY(log.contains(QStringLiteral("[HotkeyManager] Hotkey fired: position=1 role=Carry")));
    }

    void noDisplayRegistersNothingAndSaysWhy() {
        ConsoleCapture log;
        hotkeys().setBackend(std::make_unique<X11HotkeyBackend>(QStringLiteral(":65000")));
        // The reason is logged as soon as the backend is set, before anything is registered. The
        // log is then cleared so that the counts below cover the registration alone.
        QCOMPARE(linesWith(log, QStringLiteral("Global hotkeys are off: ")), 1);
        log.clear();
        QCOMPARE(registerAll(HotkeyBindingModel::defaults()), 0);
        QVERIFY(!hotkeys().active());
        // One line stands for the whole attempt: without a display the positions are not tried
        // singly, so no "Failed to register" lines follow.
        QCOMPARE(linesWith(log, QStringLiteral("[HotkeyManager] Global hotkeys unavailable: ")), 1);
        QCOMPARE(linesWith(log, QStringLiteral("Failed to register")), 0);
        // Restores a working backend, since the manager is shared by the whole run.
        hotkeys().setBackend(std::make_unique<X11HotkeyBackend>(m_display));
    }
};
VEXARIN_TEST(RoleHotkeysTest)
#include "tst_role_hotkeys.moc"
