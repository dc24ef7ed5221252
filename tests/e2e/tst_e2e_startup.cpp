// The real binary at its start and its command line: a start-up failure shows its page and the
// process stays until the player closes it; "--help", "--version", a mistyped option and a start
// without a display end before any window, store or port exists.
#include "test_registry.h"

#include "e2e_driver.h"
#include "test_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace vexarin::test::e2e;
using vexarin::test::processGone;

namespace {

// The environment of a player's start, with nothing of this machine's desktop: no display unless
// given, no session bus (so nothing is started for one), its own data folder.
QProcessEnvironment playerEnvironment(const QString& home) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* k : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"}) e.remove(QString::fromLatin1(k));
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return e;
}

// The one mapped window of a process on the X server (its id in decimal, as xdotool gives it).
QString visibleWindowOf(const XServer& x, qint64 pid) {
    bool ok = false;
    const QString ids = x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                   QString::number(pid)}, &ok);
    const QStringList all = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ok && all.size() == 1 ? all.first() : QString();
}

QRect geometryOf(const XServer& x, const QString& window) {
    const QString text = x.xdotool({QStringLiteral("getwindowgeometry"), window});
    const auto m = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                      QRegularExpression::DotMatchesEverythingOption).match(text);
    return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()) : QRect();
}

// The root window's children from the bottom of the stack to its top, in decimal.
QStringList stackingOrder(const XServer& x) {
    const QString tree = QString::fromUtf8(x.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
    QStringList top;
    for (auto it = QRegularExpression(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption).globalMatch(tree); it.hasNext();)
        top << QString::number(it.next().captured(1).toULongLong(nullptr, 16));
    // xwininfo names the top of the stack first.
    std::reverse(top.begin(), top.end());
    return top;
}
}  // namespace

class StartupEndToEndTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // A data folder that cannot be made (a file stands where it should be): the fatal page shows,
    // the process stays until the player closes it, and it then ends with 1.
    void anUncreatableDataFolderShowsTheFatalPageUntilClosed() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed (scripts/install-deps installs it)");
        XServer x(QSize(1280, 800));
        QVERIFY2(x.start(), "Xvfb could not be started (scripts/install-deps installs it)");
        const QString home = m_dir.filePath(QStringLiteral("fatal"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/data")));
        QFile blocker(home + QStringLiteral("/data/Vexarin"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcessEnvironment env = playerEnvironment(home);
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ChildProcess app(kVexarin, {}, env);
        QVERIFY(app.process().waitForStarted());
        QVERIFY2(app.waitForText(QStringLiteral("[main] start-up stopped; its page is shown until the player closes it"), kStateMs), qPrintable(app.out()));
        QVERIFY(app.out().contains(QStringLiteral("[main] storage could not be opened at ") + home + QStringLiteral("/data/Vexarin")));

        // The page is a mapped window of the X server, and the process waits with it.
        bool found = false;
        const QString window = x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QStringLiteral("^Vexarin$")}, &found);
        QVERIFY2(found && !window.isEmpty(), qPrintable(app.out()));
        QCOMPARE(window.split(QLatin1Char('\n')).size(), 1);
        app.readOutput();
        QVERIFY2(app.process().state() == QProcess::Running, qPrintable(app.out()));
        QVERIFY(!app.out().contains(QStringLiteral("QCoreApplication::exec: The event loop is already running")));

        // The player presses its Quit (the button holds the keyboard focus).
        bool focused = false;
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &focused);
        QVERIFY(focused);
        x.key(QStringLiteral("space"));
        QVERIFY2(app.finish(kStateMs), qPrintable(app.out()));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.process().exitCode() == 1, qPrintable(app.out()));
    }

    // A second start while a copy runs: its storage-locked page opens where the main window would
    // (centred on the screen), and the running copy's window comes forward over it with the
    // keyboard focus. The second copy's Quit then leaves the first running.
    void aSecondStartBringsTheRunningCopyForward() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("xdotool or xwininfo is not installed (scripts/install-deps installs them)");
        const QSize screen(1600, 1000);
        XServer x(screen);
        QVERIFY2(x.start(), "Xvfb could not be started (scripts/install-deps installs it)");
        const QString home = m_dir.filePath(QStringLiteral("second-start"));
        QVERIFY(QDir().mkpath(home));
        QProcessEnvironment env = playerEnvironment(home);
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        ChildProcess first(kVexarin, {}, env);
        QVERIFY(first.process().waitForStarted());
        QVERIFY2(first.waitForText(QStringLiteral("[main] later starts reach this copy through its deep-link socket"), kStateMs), qPrintable(first.out()));
        const QString mainWindow = visibleWindowOf(x, first.process().processId());
        QVERIFY2(!mainWindow.isEmpty(), qPrintable(first.out()));

        ChildProcess second(kVexarin, {}, env);
        QVERIFY(second.process().waitForStarted());
        QVERIFY2(second.waitForText(QStringLiteral("[main] the running copy brought its window forward"), kStateMs), qPrintable(second.out()));
        QVERIFY2(first.waitForText(QStringLiteral("[DeepLink] another start asked for this window"), kStateMs), qPrintable(first.out()));
        const QString lockedWindow = visibleWindowOf(x, second.process().processId());
        QVERIFY2(!lockedWindow.isEmpty(), qPrintable(second.out()));

        // The locked page: its own size, centred on the screen as the main window is.
        const QRect locked = geometryOf(x, lockedWindow);
        QVERIFY2(locked.width() > 0 && locked.height() > 0, qPrintable(x.xdotool({QStringLiteral("getwindowgeometry"), lockedWindow})));
        QCOMPARE(locked.topLeft(), QPoint((screen.width() - locked.width()) / 2, (screen.height() - locked.height()) / 2));
        const QRect main = geometryOf(x, mainWindow);
        QCOMPARE(main.center(), locked.center());

        // The running copy's window is in front of the locked page and holds the keyboard focus.
        QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus")}), mainWindow, kStateMs);
        const QStringList stacking = stackingOrder(x);
        QVERIFY2(stacking.contains(mainWindow) && stacking.contains(lockedWindow), qPrintable(stacking.join(QLatin1Char(' '))));
        QVERIFY2(stacking.indexOf(mainWindow) > stacking.indexOf(lockedWindow), qPrintable(stacking.join(QLatin1Char(' '))));

        // The second copy still shows its page until the player quits it, and quitting it ends only it.
        second.readOutput();
        QVERIFY(second.process().state() == QProcess::Running);
        second.signal(SIGTERM);
        QVERIFY2(second.finish(kStateMs), qPrintable(second.out()));
        QCOMPARE(second.process().exitCode(), 0);
        first.readOutput();
        QVERIFY2(first.process().state() == QProcess::Running, qPrintable(first.out()));
    }

    // One quit signal, and a coach that answers its stop but never leaves and ignores SIGTERM: the
    // app still ends by itself, with 0, and the coach is gone with it.
    void oneQuitEndsTheAppWhateverTheCoachDoes() {
        // The sandbox's ports: the child block this test process claimed, never the product's.
        Sandbox app({QStringLiteral("--signed-in")},
                    {.env = {{QStringLiteral("FAKE_COACH_IGNORE_SIGTERM"), QStringLiteral("1")}, {QStringLiteral("FAKE_COACH_IGNORE_STOP"), QStringLiteral("1")}},
                     .control = false,
                     .keep = false,
                     .ports = vexarin::test::childPortBlockFirst()});
        QVERIFY(app.process().waitForStarted());
        const QString pid = app.waitFor(QStringLiteral("coach is up \\(pid (\\d+)\\)"), kStateMs);
        QVERIFY2(!pid.isEmpty(), qPrintable(app.out().right(4000)));
        const qint64 coach = pid.toLongLong();
        QVERIFY(coach > 0);
        app.signal(SIGTERM);
        QVERIFY2(app.finish(kStateMs), qPrintable(app.out().right(4000)));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.process().exitCode() == 0, qPrintable(app.out().right(4000)));
        QVERIFY2(app.out().contains(QStringLiteral("[App] quit steps done, closing the window")), qPrintable(app.out().right(4000)));
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)), kStateMs);
    }

    // No display at all, however the toolkit's platform is asked for: one sentence on standard
    // error and code 1, and nothing made in the player's home or data folders.
    void noDisplayEndsWithOneSentence_data() {
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; "-" for unset
        QTest::addColumn<bool>("emptyDisplays"); // DISPLAY and WAYLAND_DISPLAY set, but empty
        QTest::newRow("nothing set") << QStringLiteral("-") << false;
        QTest::newRow("x11 asked for") << QStringLiteral("xcb") << false;
        QTest::newRow("wayland then x11") << QStringLiteral("wayland;xcb") << false;
        QTest::newRow("empty display variables") << QStringLiteral("-") << true;
    }
    void noDisplayEndsWithOneSentence() {
        QFETCH(QString, platform);
        QFETCH(bool, emptyDisplays);
        const QString home = m_dir.filePath(QStringLiteral("nodisplay-") + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')));
        QVERIFY(QDir().mkpath(home));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* k : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(k));
        if (platform != QLatin1String("-")) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (emptyDisplays) {
            env.insert(QStringLiteral("DISPLAY"), QString());
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
        }
        // Every folder the app writes in lies under this home, none of them made yet.
        env.insert(QStringLiteral("HOME"), home);
        for (const char* k : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(k), home + QLatin1Char('/') + QString::fromLatin1(k).toLower());
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(home);
        vexarin::test::endWithThisProcess(app);
        app.start(kVexarin, {});
        QVERIFY(app.waitForFinished(kStateMs));
        const QString out = QString::fromLocal8Bit(app.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(app.exitCode() == 1, qPrintable(err));
        QCOMPARE(err, QStringLiteral("Vexarin needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)\n"));
        QVERIFY2(out.isEmpty(), qPrintable(out));
        const QStringList made = QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(made.isEmpty(), qPrintable(made.join(QLatin1Char(' '))));
    }

    // Each form ends with its code, without a display: had the toolkit started, it would have
    // failed to reach one. Nothing of start-up ran: no data folder exists afterwards.
    void commandLineExitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stdoutText");
        QTest::addColumn<QString>("stderrText");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("Usage: vexarin [options] [vexarin://link]\n") << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringLiteral("  -v, --version  Show the version and exit.\n") << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringLiteral("Vexarin " VEXARIN_VERSION "\n") << QString();
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QString()
                                        << QStringLiteral("vexarin: Unknown option 'frobnicate'.\nUsage: vexarin [options] [vexarin://link]\n");
        QTest::newRow("unknown option beside a link") << QStringList{"vexarin://auth/callback?state=a", "--x"} << 2 << QString()
                                                      << QStringLiteral("Usage: vexarin [options] [vexarin://link]\n");
        QTest::newRow("not a link") << QStringList{"/home/player/file.txt"} << 2 << QString()
                                    << QStringLiteral("Usage: vexarin [options] [vexarin://link]\n");
    }
    void commandLineExitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stdoutText);
        QFETCH(QString, stderrText);
        const QString home = m_dir.filePath(QStringLiteral("cli-") + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')));
        QVERIFY(QDir().mkpath(home));
        QProcess app;
        QProcessEnvironment env = playerEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(env);
        vexarin::test::endWithThisProcess(app);
        app.start(kVexarin, args);
        QVERIFY(app.waitForFinished(kStateMs));
        const QString out = QString::fromLocal8Bit(app.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(app.readAllStandardError());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == code, qPrintable(out + err));
        if (!stdoutText.isEmpty()) QVERIFY2(out.contains(stdoutText), qPrintable(out));
        if (!stderrText.isEmpty()) QVERIFY2(err.contains(stderrText), qPrintable(err));
        if (code == 0) QVERIFY2(err.isEmpty(), qPrintable(err));
        else QVERIFY2(out.isEmpty(), qPrintable(out));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/data/Vexarin")));
        QVERIFY(!err.contains(QStringLiteral("[main]")) && !out.contains(QStringLiteral("[main]")));
    }
};
VEXARIN_TEST(StartupEndToEndTest)
#include "tst_e2e_startup.moc"

