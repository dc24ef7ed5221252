// The hotkey capture dialog against real X11 key events: xdotool presses keys on a private Xvfb,
// once with a US keyboard and once with a German one (where Shift+7 types "/"), and the dialog must
// name the keys as they are labelled, with the modifiers that are held. Then the dialog beside the
// app's own live role hotkeys, grabbed on that server, with the fake coach listening.
#include "settings_env.h"
#include "../session/session_env.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "ui/adapters/x11_hotkey_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
const char* kChildFlag = "VEXARIN_HOTKEY_X11_CHILD";

// The xdotool runs of one case, each a list of arguments ("key ctrl+shift+1").
QList<QStringList> runsOf(const QString& runs) {
    QList<QStringList> out;
    for (const QString& run : runs.split(QLatin1Char('|'))) out << run.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return out;
}

// Runs xdotool on the display the test runs on; false (with its output) when it fails.
bool xdotool(const QStringList& args, QString* why) {
    QProcess x;
    x.setProcessChannelMode(QProcess::MergedChannels);
    x.start(QStringLiteral("xdotool"), args);
    if (!x.waitForFinished(20000) || x.exitCode() != 0) {
        *why = args.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromUtf8(x.readAll());
        return false;
    }
    return true;
}

int linesWith(const ConsoleCapture& log, const QString& fragment) {
    int n = 0;
    for (const QString& line : log.lines()) n += line.contains(fragment) ? 1 : 0;
    return n;
}
}  // namespace

// The role hotkeys group in a window of its own, with the session started and the app's five role
// hotkeys grabbed live on this X server (the fake coach reports Dota 2 running). After open(), the
// caller checks QTest::currentTestFailed().
struct LiveGrabsWindow {
    SessionEnv env;
    AnalyticsCapture capture;
    HotkeyManagerService& hotkeys = HotkeyManagerService::instance();
    std::optional<GoalSettingProvider> goals;
    RoleHotkeysWidget* group = nullptr;
    std::unique_ptr<TestWindow> window;

    LiveGrabsWindow() { hotkeys.setBackend(std::make_unique<X11HotkeyBackend>()); }
    ~LiveGrabsWindow() {
        window.reset();
        goals.reset();
        hotkeys.setBackend(nullptr);
    }
    void open() {
        goals.emplace(env.services());
        QVERIFY(startSession(*goals));
        QTRY_COMPARE(hotkeys.registeredCount(), 5);
        group = new RoleHotkeysWidget(&*goals, &capture.analytics);
        window = std::make_unique<TestWindow>(group, QSize(640, 480));
        window->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window.get()));
    }
};

// Runs inside this test binary again, on the private X server of HotkeyCaptureX11Test.
class HotkeyCaptureX11Child : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void capture_data() {
        QTest::addColumn<QString>("runs");  // xdotool argument lists, "|" between runs
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("confirmable");
        for (int digit = 1; digit <= 5; ++digit) {
            const QString d = QString::number(digit);
            QTest::addRow("ctrl+shift+%d", digit) << QStringLiteral("key ctrl+shift+") + d << QStringLiteral("Ctrl + Shift + ") + d << d << true;
        }
        // US: "&"; German: "/".
        QTest::newRow("shift+7") << "key shift+7" << "Shift + 7" << "7" << true;
        QTest::newRow("ctrl+shift+7") << "key ctrl+shift+7" << "Ctrl + Shift + 7" << "7" << true;
        QTest::newRow("shift, then ctrl, then 3") << "keydown shift keydown ctrl key 3 keyup ctrl keyup shift" << "Shift + Ctrl + 3" << "3" << true;
        QTest::newRow("ctrl pressed and released, then k") << "key ctrl|key k" << "Ctrl + K" << "k" << true;
        // The modifiers of a combination already captured are not carried into the next one.
        QTest::newRow("ctrl+shift+7, then ctrl+alt+k") << "key ctrl+shift+7|key ctrl+alt+k" << "Ctrl + Alt + K" << "k" << true;
        QTest::newRow("shift+1, then ctrl+2") << "key shift+1|key ctrl+2" << "Ctrl + 2" << "2" << true;
        // Nor its key: a combination whose key never arrives (another client grabbed it) is no
        // combination of the earlier key, and cannot be confirmed.
        QTest::newRow("ctrl+alt+k, then ctrl+shift and no key")
            << "key ctrl+alt+k|keydown ctrl keydown shift keyup shift keyup ctrl" << "Ctrl + Shift + ?" << "" << false;
        QTest::newRow("k alone") << "key k" << "K" << "k" << false;
        // A key pressed alone after a captured combination is a combination of its own: the
        // modifiers of the earlier press are not kept for it.
        QTest::newRow("ctrl+alt+k, then j alone") << "key ctrl+alt+k|key j" << "J" << "j" << false;
        QTest::newRow("ctrl+shift+2, then tab alone") << "key ctrl+shift+2|key Tab" << "TAB" << "tab" << false;
        QTest::newRow("ctrl+alt+k, then ctrl+j") << "key ctrl+alt+k|key ctrl+j" << "Ctrl + J" << "j" << true;
    }
    void capture() {
        QFETCH(QString, runs);
        QFETCH(QString, shown);
        QFETCH(QString, key);
        QFETCH(bool, confirmable);
        // Skipped here, not in initTestCase: a skipped initTestCase would end the classes after it.
        if (qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("runs only on the private X server of HotkeyCaptureX11Test");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        TestWindow window(nullptr, QSize(640, 480));
        window.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.window.get()));
        auto* dialog = new HotkeyCaptureDialog(QStringLiteral("1"), QStringLiteral("Carry"), nullptr);
        OverlayRoute* route = window.host()->showDialog(dialog);
        dialog->setRoute(route);
        dialog->setFocus();
        QTRY_VERIFY(dialog->hasFocus());
        QString why;
        for (const QStringList& args : runsOf(runs)) QVERIFY2(xdotool(args, &why), qPrintable(why));
        // The server delivers the runs' events in order; the dialog reads them as they come in.
        QTRY_COMPARE(dialog->displayText(), shown);
        QCOMPARE(dialog->key(), key.isEmpty() ? std::nullopt : std::optional<QString>(key));
        QCOMPARE(dialog->canConfirm(), confirmable);
        QVERIFY(!dialog->keyUnusable());
    }
};

// Runs inside this test binary again, on the private X server of HotkeyCaptureX11Test: the app's
// role hotkeys grabbed on that server by the app's own X11 backend, as while Dota 2 runs, and the
// provider started against the fake coach, which records every /role_override it receives.
class HotkeyCaptureBesideGrabsChild : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void captureBesideTheAppsGrabs_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("live");      // the combination grabbed before the capture
        QTest::addColumn<QString>("pressed");   // pressed inside the dialog
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("closeBy");   // "confirm", "cancel", "escape", "outside"
        QTest::addColumn<QString>("after");     // live once the dialog has closed
        QTest::addColumn<QString>("role");      // the override that combination sends
        QTest::newRow("confirm the same") << "3" << "ctrl+shift+3" << "ctrl+shift+3" << "Ctrl + Shift + 3" << "confirm" << "ctrl+shift+3" << "Offlane";
        QTest::newRow("confirm a new one") << "1" << "ctrl+shift+1" << "ctrl+alt+k" << "Ctrl + Alt + K" << "confirm" << "ctrl+alt+k" << "Carry";
        QTest::newRow("cancel") << "3" << "ctrl+shift+3" << "ctrl+shift+3" << "Ctrl + Shift + 3" << "cancel" << "ctrl+shift+3" << "Offlane";
        QTest::newRow("escape") << "2" << "ctrl+shift+2" << "ctrl+shift+2" << "Ctrl + Shift + 2" << "escape" << "ctrl+shift+2" << "Mid";
        QTest::newRow("a tap outside") << "4" << "ctrl+shift+4" << "ctrl+shift+4" << "Ctrl + Shift + 4" << "outside" << "ctrl+shift+4" << "Soft Support";
    }
    void captureBesideTheAppsGrabs() {
        QFETCH(QString, position);
        QFETCH(QString, live);
        QFETCH(QString, pressed);
        QFETCH(QString, shown);
        QFETCH(QString, closeBy);
        QFETCH(QString, after);
        QFETCH(QString, role);
        if (qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("runs only on the private X server of HotkeyCaptureX11Test");
        LiveGrabsWindow bench;
        bench.open();
        if (QTest::currentTestFailed()) return;
        SessionEnv& env = bench.env;
        HotkeyManagerService& hotkeys = bench.hotkeys;
        GoalSettingProvider& goals = *bench.goals;
        RoleHotkeysWidget* group = bench.group;
        const QString overrideBody = QStringLiteral(R"({"role":"%1"})").arg(role);
        auto overrides = [&env] { return env.coachRequests(QStringLiteral("/role_override")).size(); };
        QString why;

        // Held live: the combination reaches the coach.
        QVERIFY2(xdotool({QStringLiteral("key"), live}, &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(overrides(), 1, 10000);
        ConsoleCapture log;

        group->edit(position);
        QVERIFY(group->dialogRoute());
        auto* dialog = qobject_cast<HotkeyCaptureDialog*>(group->dialogRoute()->content());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->hasFocus());
        QVERIFY2(xdotool({QStringLiteral("key"), pressed}, &why), qPrintable(why));
        QTRY_COMPARE(dialog->displayText(), shown);
        QVERIFY(dialog->canConfirm());

        QPointer<OverlayRoute> route = group->dialogRoute();
        if (closeBy == QLatin1String("confirm")) {
            press(dialog->confirmButton());
        } else if (closeBy == QLatin1String("cancel")) {
            press(dialog->cancelButton());
        } else if (closeBy == QLatin1String("escape")) {
            QVERIFY2(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}, &why), qPrintable(why));
        } else {
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTRY_VERIFY(!route || !route->isOpen());
        QTRY_COMPARE(hotkeys.registeredCount(), 5);
        QVERIFY(hotkeys.active());
        if (closeBy == QLatin1String("confirm"))
            QCOMPARE(goals.hotkeyBindings()->bindings().find(position)->key(), pressed.section(QLatin1Char('+'), -1));

        // Live again, with the binding as it now stands. The coach got this press and no other:
        // the press inside the dialog went to the dialog alone.
        QVERIFY2(xdotool({QStringLiteral("key"), after}, &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(overrides(), 2, 10000);
        const QList<QJsonObject> sent = env.coachRequests(QStringLiteral("/role_override"));
        QCOMPARE(sent.last().value(QStringLiteral("body")).toString(), overrideBody);
        QCOMPARE(linesWith(log, QStringLiteral("[HotkeyManager] Hotkey fired: ")), 1);
    }
};

// Runs inside this test binary again, on the private X server of HotkeyCaptureX11Test, with the
// app's role hotkeys grabbed live: a second press inside the dialog names only what it held.
class HotkeyCaptureAloneBesideGrabsChild : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setConsoleEcho(false); }

    void aKeyAloneAfterACombination_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("key");
        QTest::newRow("j alone") << "ctrl+alt+k" << "j" << "J" << "j";
        QTest::newRow("tab alone") << "ctrl+shift+2" << "Tab" << "TAB" << "tab";
    }
    void aKeyAloneAfterACombination() {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(QString, shown);
        QFETCH(QString, key);
        if (qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("runs only on the private X server of HotkeyCaptureX11Test");
        LiveGrabsWindow bench;
        bench.open();
        if (QTest::currentTestFailed()) return;
        HotkeyManagerService& hotkeys = bench.hotkeys;
        GoalSettingProvider& goals = *bench.goals;
        RoleHotkeysWidget* group = bench.group;
        group->edit(QStringLiteral("2"));
        QVERIFY(group->dialogRoute());
        auto* dialog = qobject_cast<HotkeyCaptureDialog*>(group->dialogRoute()->content());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->hasFocus());
        QString why;
        QVERIFY2(xdotool({QStringLiteral("key"), first}, &why), qPrintable(why));
        QTRY_VERIFY(dialog->canConfirm());
        QVERIFY2(xdotool({QStringLiteral("key"), then}, &why), qPrintable(why));
        QTRY_COMPARE(dialog->displayText(), shown);
        QCOMPARE(dialog->key(), std::optional<QString>(key));
        // No modifier was held: nothing that can be saved.
        QVERIFY(!dialog->canConfirm());
        QPointer<OverlayRoute> route = group->dialogRoute();
        QVERIFY2(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}, &why), qPrintable(why));
        QTRY_VERIFY(!route || !route->isOpen());
        QCOMPARE(goals.hotkeyBindings()->bindings().find(QStringLiteral("2"))->key(), QStringLiteral("2"));
        QTRY_COMPARE(hotkeys.registeredCount(), 5);
    }
};

// Starts a private X server per keyboard layout and runs HotkeyCaptureX11Child on it.
class HotkeyCaptureX11Test : public QObject {
    Q_OBJECT

    // A copy of the system's keyboard data in which the default layout is the given one, so the
    // server starts with that keyboard as its own.
    static bool writeKeyboardData(const QString& dir, const QString& layout) {
        const QDir system(QStringLiteral("/usr/share/X11/xkb"));
        if (!system.exists(QStringLiteral("symbols/") + layout)) return false;
        for (const QFileInfo& f : system.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (f.fileName() != QLatin1String("symbols") && !QFile::link(f.absoluteFilePath(), dir + QLatin1Char('/') + f.fileName())) return false;
        if (!QDir(dir).mkdir(QStringLiteral("symbols"))) return false;
        const QDir symbols(system.filePath(QStringLiteral("symbols")));
        for (const QFileInfo& f : symbols.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (f.fileName() != QLatin1String("us") && !QFile::link(f.absoluteFilePath(), dir + QStringLiteral("/symbols/") + f.fileName())) return false;
        QFile us(dir + QStringLiteral("/symbols/us"));
        if (!us.open(QIODevice::WriteOnly)) return false;
        us.write(QStringLiteral("default partial alphanumeric_keys modifier_keys\nxkb_symbols \"basic\" {\n    include \"%1(basic)\"\n};\n")
                     .arg(layout)
                     .toUtf8());
        return true;
    }

    // A display number no developer is likely to use (never :0 or :99), free of lock and socket.
    static QList<int> candidateDisplays() {
        QList<int> out;
        const int base = 300 + int(QCoreApplication::applicationPid() % 600);
        for (int i = 0; i < 40; ++i) {
            const int n = base + i * 7;
            if (n == 99) continue;
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) continue;
            out << n;
        }
        return out;
    }

    // Starts the server (with the keyboard data in `xkbDir`, if any), runs the child class on it and
    // checks it passed `mustPass` and skipped nothing.
    static void runChild(const QString& xkbDir, const QString& childClass, const QString& mustPass) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed (scripts/install-deps installs it)");
        QStringList extra;
        if (!xkbDir.isEmpty()) extra << QStringLiteral("-xkbdir") << xkbDir;
        QProcess server;
        QString display;
        for (int n : candidateDisplays()) {
            // -displayfd: the server writes the number once it takes connections.
            server.start(xvfb, QStringList{QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")}
                                   << extra);
            QVERIFY(server.waitForStarted());
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains('\n') || server.state() == QProcess::NotRunning, 15000);
            if (out.contains('\n')) {
                display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
                break;
            }
            server.waitForFinished(5000);  // the number was taken meanwhile: try the next
        }
        QVERIFY2(!display.isEmpty(), "no X server could be started");
        auto stopServer = qScopeGuard([&server] {
            server.terminate();
            if (!server.waitForFinished(5000)) server.kill();
        });
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), childClass});
        QVERIFY(child.waitForStarted());
        const bool finished = child.waitForFinished(180000);
        if (!finished) child.kill();
        const QString out = QString::fromUtf8(child.readAll());
        QVERIFY2(finished, qPrintable(out));
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("PASS   : ") + childClass + QStringLiteral("::") + mustPass), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("SKIP   : ") + childClass), qPrintable(out));
    }

private Q_SLOTS:
    void capturesOnARealXServer_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("us") << QString();
        QTest::newRow("de") << QStringLiteral("de");
    }
    void capturesOnARealXServer() {
        QFETCH(QString, layout);
        if (!qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("the child run");
        QTemporaryDir keyboard;
        if (!layout.isEmpty()) QVERIFY2(writeKeyboardData(keyboard.path(), layout), "the keyboard data could not be prepared");
        runChild(layout.isEmpty() ? QString() : keyboard.path(), QStringLiteral("HotkeyCaptureX11Child"),
                 QStringLiteral("capture(ctrl+shift+7, then ctrl+alt+k)"));
    }

    // The capture while the app holds its live role hotkeys on the same server.
    void capturesBesideTheAppsGrabs() {
        if (!qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("the child run");
        runChild({}, QStringLiteral("HotkeyCaptureBesideGrabsChild"), QStringLiteral("captureBesideTheAppsGrabs(cancel)"));
    }

    void aKeyAloneBesideTheAppsGrabs() {
        if (!qEnvironmentVariableIsEmpty(kChildFlag)) QSKIP("the child run");
        runChild({}, QStringLiteral("HotkeyCaptureAloneBesideGrabsChild"), QStringLiteral("aKeyAloneAfterACombination(tab alone)"));
    }
};

VEXARIN_TEST(HotkeyCaptureX11Child)
VEXARIN_TEST(HotkeyCaptureBesideGrabsChild)
VEXARIN_TEST(HotkeyCaptureAloneBesideGrabsChild)
VEXARIN_TEST(HotkeyCaptureX11Test)

#include "tst_hotkey_capture_x11.moc"
