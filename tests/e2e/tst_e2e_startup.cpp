// The real binary at its start and its command line: a start-up failure shows its page and the
// process stays until the player closes it; "--help", "--version", a mistyped option and a start
// without a display end before any window, store or port exists.
#include "test_registry.h"

#include "atspi_driver.h"
#include "e2e_driver.h"
#include "test_ports.h"

#include "core/utils/ui_thread_policy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRect>
#include <QRegularExpression>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <memory>
#include <thread>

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

// A player's start on the X server `x`, through the toolkit's X platform.
QProcessEnvironment playerEnvironmentOn(const XServer& x, const QString& home) {
    QProcessEnvironment e = playerEnvironment(home);
    e.insert(QStringLiteral("DISPLAY"), x.display());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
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
// Everything under `root`, relative to it, but what lies inside `except` (relative, itself kept out).
QStringList entriesUnder(const QString& root, const QString& except) {
    QStringList found;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        if (rel != except && !rel.startsWith(except + QLatin1Char('/'))) found << rel;
    }
    found.sort();
    return found;
}

// A start in a home of its own in which nothing is made yet, without this machine's display or
// session bus: `display` sets what the start is given instead. What it printed, its code, and what
// exists in that home afterwards.
struct EndedStart {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QString out, err;
    QStringList made;
};
EndedStart startInEmptyHome(const QString& home, const std::function<void(QProcessEnvironment&)>& display) {
    EndedStart ended;
    if (!QDir().mkpath(home)) return ended;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* k : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(k));
    display(env);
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
    ended.finished = app.waitForFinished(kStateMs);
    ended.status = app.exitStatus();
    ended.code = app.exitCode();
    ended.out = QString::fromLocal8Bit(app.readAllStandardOutput());
    ended.err = QString::fromLocal8Bit(app.readAllStandardError());
    ended.made = QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return ended;
}

// An X display number no server answers on: neither its socket nor its lock file exists.
QString displayWithoutServer() {
    for (int n = 3917;; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

// Whether the toolkit has a platform plugin whose file names `name` (libq<name>*.so).
bool platformPluginInstalled(const QString& name) {
    const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !dir.entryList({QStringLiteral("libq") + name + QStringLiteral("*.so")}, QDir::Files).isEmpty();
}

// A window held in a WINDOW property, as xprop names it (hexadecimal); `of` is "-root" or "-id ID".
QString windowIn(const XServer& x, const QStringList& of, const QString& property) {
    const QString text = QString::fromUtf8(x.run(QStringLiteral("xprop"), of + QStringList{property}));
    const auto m = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A window manager that says it is one: its check window on the root names itself.
bool managerRuns(const XServer& x) {
    const QString check = windowIn(x, {QStringLiteral("-root")}, QStringLiteral("_NET_SUPPORTING_WM_CHECK"));
    return !check.isEmpty() && windowIn(x, {QStringLiteral("-id"), check}, QStringLiteral("_NET_SUPPORTING_WM_CHECK")) == check;
}

// The window that has the keyboard, in decimal: the manager's active window where one runs, else the
// X input focus.
QString keyboardWindow(const XServer& x, bool windowManager) {
    if (!windowManager) return x.xdotool({QStringLiteral("getwindowfocus")});
    const QString active = windowIn(x, {QStringLiteral("-root")}, QStringLiteral("_NET_ACTIVE_WINDOW"));
    return active.isEmpty() ? QString() : QString::number(active.toULongLong(nullptr, 16));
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

        QProcessEnvironment env = playerEnvironmentOn(x, home);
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

    // A first start on a disk with no room left: the lock folder and its file can be made, the store
    // cannot. The fatal page shows, and nothing of the app exists outside its data folder, before
    // the page or after it: no picture cache, no runtime or other cache folder, no socket. The
    // start runs no other program either: on a player's desktop (outside the test harness, which
    // never reads the desktop) the desktop's settings would be read by gsettings, and dconf behind
    // it makes files under $XDG_RUNTIME_DIR; the gsettings here records that it ran and does the same.
    void aFullDiskOnTheFirstStartMakesNothingOutsideTheDataFolder_data() {
        QTest::addColumn<bool>("harness");
        QTest::addColumn<int>("bus");  // 0: none at all; 1: an address nothing answers on; 2: a running bus without a settings portal
        QTest::newRow("under the test harness") << true << 1;
        QTest::newRow("a desktop without a session bus") << false << 0;
        QTest::newRow("a desktop whose bus doesn't answer") << false << 1;
        QTest::newRow("a desktop bus without a settings portal") << false << 2;
    }
    void aFullDiskOnTheFirstStartMakesNothingOutsideTheDataFolder() {
        QFETCH(bool, harness);
        QFETCH(int, bus);
        // Plain letters only: the paths are written into a shell script.
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
        const QString home = m_dir.filePath(QStringLiteral("full-disk-") + row);
        QVERIFY(QDir().mkpath(home));
        QProcessEnvironment env = playerEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), home + QStringLiteral("/coach-runtime"));
        if (!harness) env.remove(QStringLiteral("VEXARIN_TEST_HARNESS"));
        if (bus == 0) env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        SessionBus daemon;
        if (bus == 2) {
            if (!daemon.start(QString())) QSKIP("dbus-daemon is not installed (scripts/install-deps installs it)");
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), daemon.address());
        }
        // Found first on the PATH; it writes outside the home, where the check below doesn't look.
        const QString tools = m_dir.filePath(QStringLiteral("tools-") + row);
        const QString ran = m_dir.filePath(QStringLiteral("gsettings-ran-") + row);
        QVERIFY(QDir().mkpath(tools));
        QFile gsettings(tools + QStringLiteral("/gsettings"));
        QVERIFY(gsettings.open(QIODevice::WriteOnly));
        gsettings.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nmkdir -p \"$XDG_RUNTIME_DIR/dconf\" && : > \"$XDG_RUNTIME_DIR/dconf/user\"\necho true\n")
                            .arg(ran).toUtf8());
        gsettings.close();
        QVERIFY(gsettings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        // The folders the test made, and the data folder's parent that the app makes.
        QStringList expected = entriesUnder(home, QString()) << QStringLiteral("data");
        expected.sort();

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        // A full disk for this child alone, without root: no file of it may grow past 2 KiB, and a
        // write past that writes what fits, as on a disk that fills up (the signal the kernel would
        // send instead is ignored, which the program it runs inherits).
        app.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit full{2048, 2048};
            ::setrlimit(RLIMIT_FSIZE, &full);
        });
        app.start(kVexarin, {});
        QVERIFY(app.waitForStarted());
        QString out;
        const QString shown = QStringLiteral("[main] start-up stopped; its page is shown until the player closes it");
        QDeadlineTimer deadline(kStateMs);
        while (!out.contains(shown) && app.state() == QProcess::Running && !deadline.hasExpired())
            if (app.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) out += QString::fromUtf8(app.readAll());
        QVERIFY2(out.contains(shown), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[main] storage could not be opened at ") + home + QStringLiteral("/data/Vexarin")), qPrintable(out));
        // The lock was taken before the store failed: the start got as far as a first start goes.
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/data/Vexarin/vexarin.lock")));
        QCOMPARE(entriesUnder(home, QStringLiteral("data/Vexarin")), expected);
        // No program of its own is running under it either.
        QStringList children;
        for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(app.processId())).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(QStringLiteral("/proc/%1/task/%2/children").arg(app.processId()).arg(task));
            if (list.open(QIODevice::ReadOnly)) children += QString::fromLatin1(list.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        QVERIFY2(children.isEmpty(), qPrintable(children.join(QLatin1Char(' '))));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(kStateMs));
        out += QString::fromUtf8(app.readAll());
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 1, qPrintable(out));
        QCOMPARE(entriesUnder(home, QStringLiteral("data/Vexarin")), expected);
        QFile record(ran);
        QVERIFY2(!record.exists(), qPrintable(QStringLiteral("gsettings ran: ") + QString::fromUtf8(record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray())));
    }

    // A data folder whose path is too long for a socket file: the copy listens on an abstract
    // name, which anyone on the machine may take first. Another user's process holding the name a
    // start could once have worked out (the user and a hash of the path) before the app starts
    // keeps nothing from it: a later start's link and its request for the window still reach the
    // running copy, and the squatter is sent nothing.
    void aNameTakenFirstByAnotherUserKeepsNoStartAway() {
        if (::geteuid() != 0) QSKIP("needs root, to run a process as another user");
        const QString python = QStringLiteral("/usr/bin/python3");
        if (!QFileInfo(python).isExecutable()) QSKIP("python3 is not installed (scripts/install-deps installs it)");
        const QString home = m_dir.filePath(QStringLiteral("taken-name"));
        const QString dataHome = home + QLatin1Char('/') + QString(120, QLatin1Char('d'));
        const QString dataFolder = dataHome + QStringLiteral("/Vexarin");
        QVERIFY(QDir().mkpath(dataFolder));
        QVERIFY(QFile::setPermissions(dataFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray key = QFile::encodeName(QDir(dataFolder).canonicalPath() + QStringLiteral("/deeplink.sock"));
        const QString oldName = QStringLiteral("vexarin-%1-%2").arg(::geteuid()).arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)));

        QProcess squatter;
        squatter.setWorkingDirectory(QStringLiteral("/"));
        squatter.setProcessChannelMode(QProcess::MergedChannels);
        squatter.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        squatter.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(b'\0' + sys.argv[1].encode())
s.listen(4)
print('holding', flush=True)
while True:
    c, _ = s.accept()
    print('received:', c.recv(10000), flush=True)
)"), oldName});
        QTRY_VERIFY_WITH_TIMEOUT(squatter.canReadLine() || squatter.state() == QProcess::NotRunning, kStateMs);
        QCOMPARE(squatter.readLine().trimmed(), QByteArray("holding"));

        QProcessEnvironment env = playerEnvironment(home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ChildProcess first(kVexarin, {}, env);
        QVERIFY(first.process().waitForStarted());
        QVERIFY2(!first.waitFor(QStringLiteral("^\\[main\\] (later starts reach this copy|deep-link socket not available)"), kStateMs).isEmpty(), qPrintable(first.out()));
        QVERIFY2(first.out().contains(QStringLiteral("[main] later starts reach this copy through its deep-link socket")), qPrintable(first.out()));

        const QString link = QStringLiteral("vexarin://auth/callback?state=not-asked-for");
        ChildProcess second(kVexarin, {link}, env);
        QVERIFY2(second.finish(kStateMs), qPrintable(second.out()));
        QVERIFY2(second.process().exitCode() == 0 && second.out().contains(QStringLiteral("[main] deep link handed to the running copy")),
                 qPrintable(second.out()));
        QVERIFY2(first.waitForText(QStringLiteral("[DeepLink] received vexarin://auth/callback params=[state]"), kStateMs), qPrintable(first.out()));

        // A start without a link finds the store taken, and asks the running copy for its window.
        ChildProcess third(kVexarin, {}, env);
        QVERIFY2(third.waitForText(QStringLiteral("[main] the running copy brought its window forward"), kStateMs), qPrintable(third.out()));
        QVERIFY2(first.waitForText(QStringLiteral("[DeepLink] another start asked for this window"), kStateMs), qPrintable(first.out()));

        squatter.kill();
        squatter.waitForFinished(kToolMs);
        const QByteArray heard = squatter.readAll();
        QVERIFY2(!heard.contains("received:"), heard.constData());
    }

    // The running app's UI thread (the process's first) and the X reader that wakes it ask for the
    // short slice; every other thread, and the coach it starts, keeps the system's default.
    void theUiThreadAndItsXReaderAskForAShortSlice() {
        std::uint64_t usual = 0, probe = 0;
        std::thread([&] {
            usual = UiThreadPolicy::sliceNs(0);
            UiThreadPolicy::markUiThreads();
            probe = UiThreadPolicy::sliceNs(0);
        }).join();
        if (probe != UiThreadPolicy::kSliceNs) QSKIP("this kernel takes no slice requests (Linux 6.12 and later do)");
        XServer x(QSize(1280, 800));
        QVERIFY2(x.start(), "Xvfb could not be started (scripts/install-deps installs it)");
        const QString home = m_dir.filePath(QStringLiteral("slices"));
        QVERIFY(QDir().mkpath(home));
        QProcessEnvironment env = playerEnvironmentOn(x, home);
        ChildProcess app(kVexarin, {}, env);
        QVERIFY(app.process().waitForStarted());
        QVERIFY2(app.waitForText(QStringLiteral("[main] later starts reach this copy through its deep-link socket"), kStateMs), qPrintable(app.out()));

        const qint64 pid = app.process().processId();
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        QStringList wrong;
        QStringList children;
        int marked = 0;
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (!comm.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
            const QString name = QString::fromUtf8(comm.readAll().trimmed());
            const bool ui = tid.toLongLong() == pid || name == QLatin1String("QXcbEventQueue");
            const std::uint64_t slice = UiThreadPolicy::sliceNs(pid_t(tid.toInt()));
            if (slice != (ui ? UiThreadPolicy::kSliceNs : usual)) wrong << QStringLiteral("%1 %2: %3 ns").arg(tid, name).arg(slice);
            if (ui) ++marked;
            QFile list(tasks.filePath(tid + QStringLiteral("/children")));
            if (list.open(QIODevice::ReadOnly)) children += QString::fromLatin1(list.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        QCOMPARE(marked, 2);
        for (const QString& child : children)
            QVERIFY2(UiThreadPolicy::sliceNs(pid_t(child.toInt())) == usual, qPrintable(child));

        app.signal(SIGTERM);
        QVERIFY2(app.finish(kStateMs), qPrintable(app.out()));
        QCOMPARE(app.process().exitCode(), 0);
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
        QProcessEnvironment env = playerEnvironmentOn(x, home);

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

    // A second start while the player works in another application: the running copy's window
    // ends in front with the keyboard, whatever had it, with a window manager (it is then the
    // manager's active window) and without one (it then holds the X input focus); the second
    // copy's locked page, behind it, never takes the keyboard. A few starts in a row, each from the
    // other application, since which request the server or manager meets first differs per start.
    void aSecondStartGivesTheKeyboardToTheRunningCopy_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }
    void aSecondStartGivesTheKeyboardToTheRunningCopy() {
        QFETCH(bool, windowManager);
        for (const char* tool : {"xdotool", "xprop", "xmessage"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) QSKIP("an X tool is not installed (scripts/install-deps installs them)");
        if (windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/install-deps installs it)");
        XServer x(QSize(1600, 1000));
        QVERIFY2(x.start(), "Xvfb could not be started (scripts/install-deps installs it)");
        const QString home = m_dir.filePath(QStringLiteral("keyboard-") + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')));
        QVERIFY(QDir().mkpath(home));
        QProcessEnvironment env = playerEnvironmentOn(x, home);

        std::unique_ptr<ChildProcess> manager;
        if (windowManager) {
            manager = std::make_unique<ChildProcess>(QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")}, env);
            // Up once its check window names itself on the root window; a manager that ended (or
            // said why it can't run) is told at once, with what it printed.
            QDeadlineTimer deadline(kStateMs);
            bool up = managerRuns(x);
            while (!up && manager->process().state() != QProcess::NotRunning && !deadline.hasExpired()) {
                manager->process().waitForReadyRead(50);
                manager->readOutput();
                up = managerRuns(x);
            }
            manager->readOutput();
            QVERIFY2(up, qPrintable(QStringLiteral("openbox named no check window (%1): %2")
                                        .arg(manager->process().state() == QProcess::NotRunning ? QStringLiteral("it ended") : QStringLiteral("still running"),
                                             manager->out())));
        }
        ChildProcess first(kVexarin, {}, env);
        QVERIFY(first.process().waitForStarted());
        QVERIFY2(first.waitForText(QStringLiteral("[main] later starts reach this copy through its deep-link socket"), kStartMs), qPrintable(first.out()));
        const QString mainWindow = visibleWindowOf(x, first.process().processId());
        QVERIFY2(!mainWindow.isEmpty(), qPrintable(first.out()));

        // Another application, which the player works in when starting Vexarin again.
        ChildProcess other(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("another-application"), QStringLiteral("-geometry"),
                                                        QStringLiteral("+40+40"), QStringLiteral("another application")}, env);
        bool found = false;
        const QString otherWindow = x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                               QStringLiteral("^another-application$")}, &found);
        QVERIFY2(found && !otherWindow.isEmpty() && !otherWindow.contains(QLatin1Char('\n')), qPrintable(otherWindow));

        for (int start = 1; start <= 3; ++start) {
            // The player works in the other application: the pointer rests on it, and it has the
            // keyboard (given through the manager where one runs).
            x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), otherWindow, QStringLiteral("10"), QStringLiteral("10")});
            if (windowManager) x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});
            else x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), otherWindow});
            QTRY_COMPARE_WITH_TIMEOUT(keyboardWindow(x, windowManager), otherWindow, kStateMs);

            const Mark before = first.mark();
            ChildProcess second(kVexarin, {}, env);
            QVERIFY(second.process().waitForStarted());
            QVERIFY2(second.waitForText(QStringLiteral("[main] the running copy brought its window forward"), kStateMs), qPrintable(second.out()));
            QVERIFY2(!first.waitFor(QStringLiteral("^\\[DeepLink\\] another start asked for this window"), before, kStateMs).isNull(),
                     qPrintable(first.out().mid(before.at)));
            const QString lockedWindow = visibleWindowOf(x, second.process().processId());
            QVERIFY2(!lockedWindow.isEmpty(), qPrintable(second.out()));

            QTRY_COMPARE_WITH_TIMEOUT(keyboardWindow(x, windowManager), mainWindow, kStateMs);
            // The X input focus is the running copy's under the manager too, and stays there once the
            // locked page is up in the second copy.
            QCOMPARE(x.xdotool({QStringLiteral("getwindowfocus")}), mainWindow);
            QCOMPARE(keyboardWindow(x, windowManager), mainWindow);

            second.signal(SIGTERM);
            QVERIFY2(second.finish(kStateMs), qPrintable(second.out()));
            QCOMPARE(second.process().exitCode(), 0);
        }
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
        const EndedStart ended = startInEmptyHome(
            m_dir.filePath(QStringLiteral("nodisplay-") + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))),
            [&](QProcessEnvironment& env) {
                if (platform != QLatin1String("-")) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
                if (emptyDisplays) {
                    env.insert(QStringLiteral("DISPLAY"), QString());
                    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
                }
            });
        QVERIFY(ended.finished);
        QVERIFY2(ended.status == QProcess::NormalExit, qPrintable(ended.err));
        QVERIFY2(ended.code == 1, qPrintable(ended.err));
        QCOMPARE(ended.err, QStringLiteral("Vexarin needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)\n"));
        QVERIFY2(ended.out.isEmpty(), qPrintable(ended.out));
        QVERIFY2(ended.made.isEmpty(), qPrintable(ended.made.join(QLatin1Char(' '))));
    }

    // A display named but not usable: a DISPLAY no server answers on (a session that ended), or a
    // platform whose plugin is not installed. One sentence naming the platforms and displays tried,
    // code 1, and nothing made in the player's home or data folders.
    void anUnusableDisplayEndsWithOneSentence_data() {
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; "-" for unset
        QTest::addColumn<QString>("display");   // DISPLAY; "-" for unset, "stale" for one no server answers on
        QTest::addColumn<QString>("wayland");   // WAYLAND_DISPLAY; "-" for unset
        QTest::addColumn<QString>("sentence");  // %X is the stale display
        const QString prefix = QStringLiteral("Vexarin could not open a window: tried ");
        const QString stale = QStringLiteral("platform \"xcb\" on display \"%X\" (the display could not be reached)");
        const QString noWayland = platformPluginInstalled(QStringLiteral("wayland")) ? QStringLiteral("(it could not be started)")
                                                                                     : QStringLiteral("(its plugin is not installed)");
        QTest::newRow("stale display") << QStringLiteral("-") << QStringLiteral("stale") << QStringLiteral("-") << prefix + stale;
        QTest::newRow("stale display, x11 asked for") << QStringLiteral("xcb") << QStringLiteral("stale") << QStringLiteral("-") << prefix + stale;
        QTest::newRow("wayland without its plugin")
            << QStringLiteral("wayland") << QStringLiteral("-") << QStringLiteral("vexarin-no-compositor")
            << prefix + QStringLiteral("platform \"wayland\" on display \"vexarin-no-compositor\" ") + noWayland;
        QTest::newRow("wayland without its plugin, then a stale display")
            << QStringLiteral("wayland;xcb") << QStringLiteral("stale") << QStringLiteral("-")
            << prefix + QStringLiteral("platform \"wayland\" on display \"wayland-0\" ") + noWayland + QStringLiteral(", then ") + stale;
        QTest::newRow("a platform that is not installed")
                << QStringLiteral("directfb") << QStringLiteral("-") << QStringLiteral("-")
                << prefix + QStringLiteral("platform \"directfb\" (its plugin is not installed)");
    }
    void anUnusableDisplayEndsWithOneSentence() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, sentence);
        if (platform == QLatin1String("directfb") && platformPluginInstalled(platform)) QSKIP("this machine has a directfb platform plugin");
        const QString x = displayWithoutServer();
        const EndedStart ended = startInEmptyHome(
            m_dir.filePath(QStringLiteral("unusable-") + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))),
            [&](QProcessEnvironment& env) {
                if (platform != QLatin1String("-")) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
                if (display != QLatin1String("-")) env.insert(QStringLiteral("DISPLAY"), display == QLatin1String("stale") ? x : display);
                if (wayland != QLatin1String("-")) env.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
            });
        QVERIFY(ended.finished);
        QVERIFY2(ended.status == QProcess::NormalExit, qPrintable(ended.err));
        QVERIFY2(ended.code == 1, qPrintable(ended.err));
        QCOMPARE(ended.err, QString(sentence).replace(QLatin1String("%X"), x) + QLatin1Char('\n'));
        QVERIFY2(ended.out.isEmpty(), qPrintable(ended.out));
        QVERIFY2(ended.made.isEmpty(), qPrintable(ended.made.join(QLatin1Char(' '))));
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

