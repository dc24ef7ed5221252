// The real binary at its start and its command line: a start-up failure shows its page and the
// process stays until the player closes it; "--help", "--version" and a mistyped option end before
// any window, store or port exists.
#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"
#include "test_ports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using vexarin::test::processGone;

namespace {
const QString kVexarin = QStringLiteral(VEXARIN_BINARY_DIR "/vexarin");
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

// A private X server for one test; it picks a free display itself.
class XServer {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        vexarin::test::endWithThisProcess(m_proc);
        m_proc.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
        if (!m_proc.waitForStarted()) return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < kWaitMs && m_proc.waitForReadyRead(kWaitMs)) out += m_proc.readAllStandardOutput();
        m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }
    ~XServer() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) m_proc.kill();
    }
    QString display() const { return m_display; }

    // xdotool against this server; its standard output.
    QString xdotool(const QStringList& args, bool* ok = nullptr) const {
        QProcess x;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), m_display);
        x.setProcessEnvironment(e);
        x.start(QStringLiteral("xdotool"), args);
        const bool done = x.waitForFinished(kWaitMs);
        if (!done) x.kill();
        if (ok) *ok = done && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
        return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    }

private:
    QProcess m_proc;
    QString m_display;
};

// Reads the child's output until `text` shows up or it ends.
bool waitForOutput(QProcess& p, QByteArray& out, const QByteArray& text) {
    QElapsedTimer t;
    t.start();
    while (!out.contains(text)) {
        if (p.state() == QProcess::NotRunning || t.elapsed() > kWaitMs) return false;
        p.waitForReadyRead(200);
        out += p.readAll();
    }
    return true;
}
} // namespace


class StartupEndToEndTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // A data folder that cannot be made (a file stands where it should be): the fatal page shows,
    // the process stays until the player closes it, and it then ends with 1.
    void anUncreatableDataFolderShowsTheFatalPageUntilClosed() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed (scripts/install-deps installs it)");
        XServer x;
        QVERIFY2(x.start(), "Xvfb could not be started (scripts/install-deps installs it)");
        const QString home = m_dir.filePath(QStringLiteral("fatal"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/data")));
        QFile blocker(home + QStringLiteral("/data/Vexarin"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcess app;
        QProcessEnvironment env = playerEnvironment(home);
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        vexarin::test::endWithThisProcess(app);
        app.start(kVexarin, {});
        QVERIFY(app.waitForStarted());
        QByteArray out;
        QVERIFY2(waitForOutput(app, out, "[main] start-up stopped; its page is shown until the player closes it"), out.constData());
        QVERIFY(out.contains("[main] storage could not be opened at " + QFile::encodeName(home) + "/data/Vexarin"));

        // The page is a mapped window of the X server, and the process waits with it.
        bool found = false;
        const QString window = x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QStringLiteral("^Vexarin$")}, &found);
        QVERIFY2(found && !window.isEmpty(), out.constData());
        QCOMPARE(window.split(QLatin1Char('\n')).size(), 1);
        out += app.readAll();
        QVERIFY2(app.state() == QProcess::Running, out.constData());
        QVERIFY(!out.contains("QCoreApplication::exec: The event loop is already running"));

        // The player presses its Quit (the button holds the keyboard focus).
        bool focused = false;
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &focused);
        QVERIFY(focused);
        x.xdotool({QStringLiteral("key"), QStringLiteral("space")});
        QVERIFY2(app.waitForFinished(kWaitMs), out.constData());
        out += app.readAll();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 1, out.constData());
    }

    // One quit signal, and a coach that answers its stop but never leaves and ignores SIGTERM: the
    // app still ends by itself, with 0, and the coach is gone with it.
    void oneQuitEndsTheAppWhateverTheCoachDoes() {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FAKE_COACH_IGNORE_SIGTERM"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKE_COACH_IGNORE_STOP"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        vexarin::test::endWithThisProcess(app);
        // The sandbox's ports: the child block this test process claimed, never the product's.
        app.start(QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox"),
                  {QStringLiteral("--signed-in"), QStringLiteral("--ports"), QString::number(vexarin::test::childPortBlockFirst())});
        QVERIFY(app.waitForStarted());
        QByteArray out;
        QVERIFY2(waitForOutput(app, out, "coach is up (pid "), out.right(4000).constData());
        const qsizetype at = out.indexOf("coach is up (pid ") + 17;
        const qint64 coach = out.mid(at, out.indexOf(')', at) - at).toLongLong();
        QVERIFY(coach > 0);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY2(app.waitForFinished(kWaitMs), out.right(4000).constData());
        out += app.readAll();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, out.right(4000).constData());
        QVERIFY2(out.contains("[App] quit steps done, closing the window"), out.right(4000).constData());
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

