// The real binary at its start and its command line: a start-up failure shows its page and the
// process stays until the player closes it; "--help", "--version" and a mistyped option end before
// any window, store or port exists.
#include "test_registry.h"

#include "e2e_driver.h"
#include "test_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace vexarin::test::e2e;
using vexarin::test::processGone;

namespace {
// Safety nets only: each wait ends as soon as what it waits for happens.
constexpr int kWaitMs = 30000;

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
        QVERIFY2(app.waitForText(QStringLiteral("[main] start-up stopped; its page is shown until the player closes it"), kWaitMs), qPrintable(app.out()));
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
        QVERIFY2(app.finish(kWaitMs), qPrintable(app.out()));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.process().exitCode() == 1, qPrintable(app.out()));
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
        const QString pid = app.waitFor(QStringLiteral("coach is up \\(pid (\\d+)\\)"), kWaitMs);
        QVERIFY2(!pid.isEmpty(), qPrintable(app.out().right(4000)));
        const qint64 coach = pid.toLongLong();
        QVERIFY(coach > 0);
        app.signal(SIGTERM);
        QVERIFY2(app.finish(kWaitMs), qPrintable(app.out().right(4000)));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.process().exitCode() == 0, qPrintable(app.out().right(4000)));
        QVERIFY2(app.out().contains(QStringLiteral("[App] quit steps done, closing the window")), qPrintable(app.out().right(4000)));
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)), 10000);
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
        QVERIFY(app.waitForFinished(kWaitMs));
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

