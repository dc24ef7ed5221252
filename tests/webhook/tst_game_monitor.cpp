/*
 * Tests the game monitor's polling pace, the two ways of finding the game in a process list, and
 * the launcher that hands a Steam URL to an opener program. Monitor tests replace the detector and
 * move a manual clock, so minutes of polling take no real time. Scanner tests build a small
 * process tree in a temporary folder. Launcher tests run real shell scripts as the opener. The
 * monitor, the window bridge and the lifecycle are process-wide, so the fixtures restore them in
 * their destructors.
 */
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/game_monitor.h"
#include "core/services/game_process_scanner.h"
#include "ui/adapters/widget_window_bridge.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

#include <csignal>
#include <sys/types.h>

class GameMonitorTest : public QObject {
    Q_OBJECT

    struct Game {
        // Nothing passes this clock on: constructing it is enough for timers to follow advance().
        // As the first member it is destroyed last, after the monitor has been reset.
        ManualClock clock;
        bool running = false;
        bool fails = false;
        // Counts each detector call, whether it comes from a timer tick or from a direct question
        // such as busyReason().
        int checks = 0;
        GameMonitor& monitor = GameMonitor::instance();
        QList<bool> changes;
        QMetaObject::Connection conn;
        Game() {
            monitor.resetForTest();
            // The body never suspends and a QCoro task starts at once, so the answer is ready when
            // the call returns and tests can check the state right after start(). A throw is kept
            // in the task and reaches whoever awaits it. The lambda holds this, so the fixture
            // must stay in place while the detector is set.
            GameMonitor::setDetector([this]() -> QCoro::Task<bool> {
                ++checks;
                if (fails) throw std::runtime_error("pgrep missing");
                co_return running;
            });
            conn = QObject::connect(&monitor, &GameMonitor::changed, [this](bool r) { changes << r; });
        }
        // Disconnects first so that the reset can't add to the list, then puts an empty detector
        // in place of the one that points into this object.
        ~Game() {
            QObject::disconnect(conn);
            monitor.resetForTest();
            GameMonitor::setDetector({});
        }
    };

    // A process file system in a temporary folder: "<pid>/stat" with name and start time, "uptime".
    struct FakeProc {
        QString root;
        explicit FakeProc(QString r) : root(std::move(r)) {}
        // Builds a stat line with the start time as field 22. The pid, name, state and parent are
        // fields 1 to 4, the loop adds 17 zeros for fields 5 to 21, and the start time in clock
        // ticks follows. A wrong number of zeros would make the scanner read another field as the
        // start time.
        static QByteArray stat(qint64 pid, const QByteArray& name, quint64 start) {
            QByteArray fields = QByteArray::number(pid) + " (" + name + ") S 1";
            for (int i = 5; i < 22; ++i) fields += " 0";
            return fields + " " + QByteArray::number(start) + " 0 0\n";
        }
        void write(const QString& dir, qint64 pid, const QByteArray& name, quint64 start) {
            QDir().mkpath(dir);
            QFile f(dir + "/stat");
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(stat(pid, name, start));
        }
        void add(qint64 pid, const QByteArray& name, quint64 start) {
            write(root + "/" + QString::number(pid), pid, name, start);
        }
        // Changes the file inside the existing directory, so the entry keeps its inode, unlike
        // replace(). This is how a process looks after exec.
        void rewrite(qint64 pid, const QByteArray& name, quint64 start) { add(pid, name, start); }
        // A new directory entry under the same pid (created before the old one goes, so it is a new inode).
        void replace(qint64 pid, const QByteArray& name, quint64 start) {
            const QString fresh = root + "/tmp-" + QString::number(pid);
            write(fresh, pid, name, start);
            remove(pid);
            // The old directory has to be gone by now, since a rename onto a directory with
            // content fails.
            QDir().rename(fresh, root + "/" + QString::number(pid));
        }
        void remove(qint64 pid) { QDir(root + "/" + QString::number(pid)).removeRecursively(); }
        void setUptime(double seconds) {
            QFile f(root + "/uptime");
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::number(seconds, 'f', 2) + " 0.00\n");
        }
    };

    // A real offscreen window behind the app's window bridge.
    struct MinimisableWindow {
        QWidget widget;
        // Declared after the widget it points to, so it is destroyed first.
        WidgetWindowBridge bridge{&widget};
        MinimisableWindow() {
            widget.show();
            WindowBridge::setCurrent(&bridge);
        }
        ~MinimisableWindow() {
            // Clears the global pointer before the bridge itself is destroyed.
            WindowBridge::setCurrent(nullptr);
            AppLifecycle::instance().resetForTest();
        }
    };

    // An opener script that records its arguments in "args" beside it, then runs `rest`.
    static QString writeOpener(QTemporaryDir& dir, const QByteArray& rest) {
        const QString path = dir.filePath("opener.sh");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        // "$*" joins all arguments with blanks and printf adds no newline, so the "args" file can
        // be compared byte for byte and would show an extra argument.
        f.write("#!/bin/sh\nprintf '%s' \"$*\" > \"$(dirname \"$0\")/args\"\n" + rest);
        // Flushes the script and releases it for running: Linux refuses to execute a file that is
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void alreadyRunningAtStart() {
        Game g;
        g.running = true;
        g.monitor.start();
        QVERIFY(g.monitor.dotaRunning());
        QCOMPARE(g.monitor.interval(), GameMonitor::runningIntervalMs);
        QVERIFY(g.changes.isEmpty()); // the first poll only establishes the state
        g.monitor.start();            // idempotent: no second immediate poll
        QCOMPARE(g.checks, 1);
    }

    void launchFlowIntervals() {
        Game g;
        g.monitor.start();
        QCOMPARE(g.monitor.interval(), GameMonitor::idleIntervalMs);
        g.clock.advance(3000);
        g.monitor.enterFastMode();
        QCOMPARE(g.monitor.interval(), GameMonitor::fastIntervalMs);
        g.clock.advance(7000);
        g.running = true; // the game appears 10 s after the launch
        // Enough time for at least one fast poll to see the game, at most 15 s after the start of
        // the test.
        g.clock.advance(5000);
        QCOMPARE(g.changes, QList<bool>{true});
        QCOMPARE(g.monitor.interval(), GameMonitor::runningIntervalMs);
        const int checksWhileRunning = g.checks;
        // 20 minutes are 1,200,000 ms, which at 30,000 ms a poll gives 40. The part of an interval
        // that has already passed does not change the count.
        g.clock.advance(20 * 60 * 1000);
        QCOMPARE(g.checks - checksWhileRunning, 40); // every 30 s
        QVERIFY(!g.monitor.fastMode());
        g.running = false;
        // One full interval is sure to contain a poll, which sees that the game has gone.
        g.clock.advance(GameMonitor::runningIntervalMs);
        QCOMPARE(g.changes, (QList<bool>{true, false}));
        QCOMPARE(g.monitor.interval(), GameMonitor::idleIntervalMs); // fast mode has ended
    }

    void fastModeWhileRunningKeepsTheSlowPace() {
        Game g;
        g.running = true;
        g.monitor.start();
        g.monitor.enterFastMode();
        // A running game decides the pace even though fast mode is on; the flag still runs out on
        // its own time.
        QCOMPARE(g.monitor.interval(), GameMonitor::runningIntervalMs);
        QVERIFY(g.monitor.fastMode());
        g.clock.advance(GameMonitor::fastModeDurationMs);
        QVERIFY(!g.monitor.fastMode());
        QCOMPARE(g.monitor.interval(), GameMonitor::runningIntervalMs);
    }

    void fastModeEndsBackToIdlePace() {
        Game g;
        g.monitor.enterFastMode(); // starts polling at the fast pace, without an immediate poll
        g.monitor.start();
        QCOMPARE(g.monitor.interval(), GameMonitor::fastIntervalMs);
        g.clock.advance(GameMonitor::fastModeDurationMs - 1);
        // Neither call above polls at once, so the first check comes one interval in. If the
        // duration held ten intervals, checks one to nine would have run by now and the tenth
        // would be due on the last millisecond, hence the minus one.
        QCOMPARE(g.checks, int(GameMonitor::fastModeDurationMs / GameMonitor::fastIntervalMs) - 1);
        g.clock.advance(1);
        QCOMPARE(g.monitor.interval(), GameMonitor::idleIntervalMs);
        const int atEnd = g.checks;
        // The idle timer counts from the end of fast mode, so four intervals give exactly four
        // checks.
        g.clock.advance(GameMonitor::idleIntervalMs * 4);
        QCOMPARE(g.checks - atEnd, 4);
    }

    void failingCheckCountsAsNotRunning() {
        Game g;
        g.fails = true;
        g.monitor.start();
        // Many polls fail in this time; none may stop the polling, report a change or let the
        // exception out.
        g.clock.advance(10 * 60 * 1000);
        QVERIFY(!g.monitor.dotaRunning());
        QVERIFY(g.changes.isEmpty());
        QVERIFY(!QCoro::waitFor(GameMonitor::isDotaRunning()));
    }

    void busyReason() {
        Game g;
        QCOMPARE(QCoro::waitFor(g.monitor.busyReason()), std::optional<QString>());
        // No timer tick follows this, so a cached state would still say that nothing is running.
        g.running = true; // not polled yet: the reason asks afresh
        QCOMPARE(QCoro::waitFor(g.monitor.busyReason()), std::optional<QString>(QStringLiteral("Dota 2 is running")));
    }

    void processScan_data() {
        QTest::addColumn<QStringList>("entries"); // "<dir>=<comm>"
        QTest::addColumn<bool>("found");
        QTest::newRow("native") << QStringList{"1=systemd", "4242=dota2"} << true;
        QTest::newRow("proton") << QStringList{"77=wineserver", "78=dota2.exe"} << true;
        // The name must match as a whole: neither a prefix nor a suffix of it counts.
        QTest::newRow("similar names") << QStringList{"5=dota2x", "6=dota", "7=xdota2"} << false;
        QTest::newRow("not a pid dir") << QStringList{"self=dota2", "net=dota2"} << false;
        QTest::newRow("empty") << QStringList{} << false;
    }

    void processScan() {
        QFETCH(QStringList, entries);
        QFETCH(bool, found);
        QTemporaryDir root;
        for (const QString& e : entries) {
            const QString dir = e.section('=', 0, 0);
            QVERIFY(QDir(root.path()).mkpath(dir));
            // Only "comm" is written, so this scan takes the name from there, while the
            // GameProcessScanner tests supply only "stat". The newline added below is part of what
            // the kernel gives.
            QFile comm(root.filePath(dir + "/comm"));
            QVERIFY(comm.open(QIODevice::WriteOnly));
            comm.write(e.section('=', 1).toUtf8() + "\n");
        }
        QCOMPARE(GameMonitor::scanProcessList(root.path()), found);
    }

    void scannerRemembersWhatItRead() {
        QTemporaryDir root;
        FakeProc proc(root.path());
        proc.setUptime(10000);
        for (int pid = 100; pid < 140; ++pid) proc.add(pid, "worker", 100); // started long ago
        GameProcessScanner scanner(root.path());
        QVERIFY(!scanner.scan());
        // Pids 100 to 139 are 40 entries, each read once on the first scan.
        QCOMPARE(scanner.lastStats().filesRead, 40);
        QVERIFY(!scanner.scan());
        QCOMPARE(scanner.lastStats().entriesListed, 40);
        QCOMPARE(scanner.lastStats().filesRead, 0); // nothing unrelated is read again

        proc.add(200, "bash", 100);
        QVERIFY(!scanner.scan());
        // Only the new pid is read; the 40 known ones are still remembered.
        QCOMPARE(scanner.lastStats().filesRead, 1);

        // A reused pid is a new entry: it is read, and here it is the game.
        proc.replace(120, "dota2", 900000);
        QVERIFY(scanner.scan());
        // While it runs, only its own entry is looked at.
        QVERIFY(scanner.scan());
        QCOMPARE(scanner.lastStats().entriesListed, 0);
        QCOMPARE(scanner.lastStats().filesRead, 1);

        // The game gone and its pid taken by another process: a full scan, which finds nothing.
        proc.remove(120);
        // add() after remove() makes a new directory, as when the kernel gives the pid to another
        // process.
        proc.add(120, "sh", 900600);
        QVERIFY(!scanner.scan());
        // The 40 worker pids, with 120 now taken by "sh", plus pid 200.
        QCOMPARE(scanner.lastStats().entriesListed, 41);
        QCOMPARE(scanner.lastStats().filesRead, 2); // the remembered pid, then the new process
        // A game restarted under the same pid and name is told apart by its start time.
        proc.replace(120, "dota2", 900700);
        QVERIFY(scanner.scan());
        // Directory, pid and name stay the same and only the start time differs, so the shortcut
        // for the remembered game must fail and a full scan must find it again.
        proc.rewrite(120, "dota2", 900800);
        QVERIFY(scanner.scan());
        QVERIFY(scanner.lastStats().entriesListed > 0); // not taken for the remembered one
    }

    void youngProcessesAreReadAgain() {
        // A launcher script keeps its pid when it turns into the game by exec.
        QTemporaryDir root;
        FakeProc proc(root.path());
        proc.setUptime(1000);
        // Start times are in ticks, 100 to the second. 99,900 ticks are 999 s, against an uptime
        // of 1000 s. The next process started at 10 s and is 990 s old.
        proc.add(300, "dota.sh", 999 * 100); // one second old
        proc.add(301, "settled", 10 * 100);
        GameProcessScanner scanner(root.path());
        QVERIFY(!scanner.scan());
        QVERIFY(!scanner.scan());
        // Only pid 300 is read a second time; pid 301 is old enough for its name to be taken as
        // final.
        QCOMPARE(scanner.lastStats().filesRead, 1);
        // Exec keeps the start time and the directory, so nothing but the second reading can
        // reveal the new name.
        proc.rewrite(300, "dota2", 999 * 100);
        QVERIFY(scanner.scan());
    }

    void minimisedIdleTicksAreSkipped() {
        Game g;
        MinimisableWindow window;
        g.monitor.start();
        QCOMPARE(g.checks, 1);
        window.widget.showMinimized();
        g.clock.advance(GameMonitor::idleIntervalMs * 4);
        // Four idle intervals pass without a check because the window is minimised, no game runs
        // and fast mode is off.
        QCOMPARE(g.checks, 1);
        // Back in front: the skipped tick is made up at once, then the cadence goes on.
        window.widget.showNormal();
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        // The window is already shown as normal when this arrives, and the check below follows
        // without any movement of the clock.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(g.checks, 2);
        g.clock.advance(GameMonitor::idleIntervalMs);
        QCOMPARE(g.checks, 3);
    }

    void minimisedCadencesThatNeedTheScanKeepIt_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("the game runs (hibernation, held events)") << true << GameMonitor::runningIntervalMs;
        QTest::newRow("right after a launch") << false << GameMonitor::fastIntervalMs;
    }

    void minimisedCadencesThatNeedTheScanKeepIt() {
        QFETCH(bool, running);
        QFETCH(qint64, interval);
        Game g;
        MinimisableWindow window;
        g.running = running;
        g.monitor.start();
        window.widget.showMinimized();
        // Shortens the pace only in the row without a game; with one running, the interval stays
        // at the running pace.
        g.monitor.enterFastMode();
        QCOMPARE(g.monitor.interval(), interval);
        g.clock.advance(interval * 3);
        // One check from start() and three from the timer. If minimised ticks were skipped here,
        // the count would stay at 1.
        QCOMPARE(g.checks, 4);
    }

    void defaultDetectorRunsOffTheUiThread() {
        // The real /proc is refused under the harness, so the answer is false; the point is where it ran.
        QVERIFY(!QCoro::waitFor(GameMonitor::isDotaRunning()));
        // No entry listed means that the real process list was not walked.
        QCOMPARE(GameMonitor::processScanner().lastStats().entriesListed, 0);
    }

    void realProcessListIsRefusedUnderTheHarness() {
        // A real process named dota2 is running, yet the real /proc is not read under the harness.
        QTemporaryDir dir;
        const QString fake = dir.filePath("dota2");
        // The kernel takes a process's name from its executable file, so a copy of sleep called
        // "dota2" appears under that name. QFile::copy keeps the permissions, so the copy can be
        // run.
        QVERIFY(QFile::copy("/bin/sleep", fake));
        QProcess game;
        game.start(fake, {"30"});
        QVERIFY(game.waitForStarted());
        QVERIFY(!GameMonitor::scanProcessList("/proc"));
        QVERIFY(!GameMonitor::scanProcessList("/proc/"));
        // The same scan over a view of the real process list does find it.
        QVERIFY(QFile::link("/proc", dir.filePath("procview")));
        // The link leads to the same list but is spelled differently, so the refusal goes by the
        // path given and not by where it leads.
        QVERIFY(GameMonitor::scanProcessList(dir.filePath("procview")));
        game.kill();
        // Reaps the process before the temporary directory that holds its executable is removed.
        QVERIFY(game.waitForFinished(5000));
    }

    void launchWaitsForTheOpenersExit_data() {
        QTest::addColumn<QByteArray>("script"); // after the line that records the arguments
        QTest::addColumn<int>("status");         // -1: launched
        QTest::addColumn<QString>("detail");
        QTest::newRow("exit 0") << QByteArray("echo 'opened' >&2\nexit 0\n") << -1 << QString();
        // Two lines go to stderr and only the first is expected in the error text.
        QTest::newRow("exit 3") << QByteArray("echo 'no handler for steam:// URLs' >&2\necho second >&2\nexit 3\n") << 3
                                << QStringLiteral("no handler for steam:// URLs");
        QTest::newRow("exit 4, silent") << QByteArray("exit 4\n") << 4 << QString();
    }

    void launchWaitsForTheOpenersExit() {
        QFETCH(QByteArray, script);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        const QString opener = writeOpener(dir, script);
        // Turns the exception into a value that the test can inspect. The program is taken by
        // value so that the coroutine keeps its own copy while it waits for the opener.
        auto attempt = [](QString program) -> QCoro::Task<std::optional<GameLaunchError>> {
            try {
                co_await GameLauncher(program).launch();
            } catch (const GameLaunchError& e) {
                co_return e;
            }
            co_return std::nullopt;
        };
        const auto error = QCoro::waitFor(attempt(opener));
        QFile args(dir.filePath("args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The URL must be the opener's only argument. This holds for each row, since the script
        // records it before it exits.
        QCOMPARE(args.readAll(), QByteArray("steam://rungameid/570"));
        if (status < 0) {
            QVERIFY2(!error, error ? error->what() : "");
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->exitStatus(), std::optional<int>(status));
        const QString text = QString::fromUtf8(error->what());
        QVERIFY2(text.contains(QStringLiteral("exited with status %1").arg(status)), error->what());
        if (detail.isEmpty())
            QVERIFY(text.endsWith(QString::number(status)));
        else
            QVERIFY2(text.endsWith(QStringLiteral(": ") + detail), error->what());
    }

    void launchOfAHangingOpenerIsBounded() {
        ManualClock clock;
        QTemporaryDir dir;
        // The shell writes its own pid and then becomes sleep through exec, so the recorded pid is
        // that of the hanging process.
        const QString opener = writeOpener(dir, "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600\n");
        std::optional<QString> outcome;
        // Declared after outcome, so it is destroyed first and the callback can't write to a
        // variable that is gone.
        QObject context;
        auto attempt = [](QString program) -> QCoro::Task<QString> {
            try {
                co_await GameLauncher(program).launch();
            } catch (const GameLaunchError& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QStringLiteral("launched");
        };
        // Waiting for the task here would block the test, which still has to move the clock, so
        // the result arrives through a callback.
        QCoro::connect(attempt(opener), &context, [&](QString text) { outcome = text; });
        QFile pidFile(dir.filePath("pid"));
        // Real time, because a real process has to start. The size is checked too, since the shell
        // creates the file before echo fills it.
        QVERIFY(QTest::qWaitFor([&] { return pidFile.exists() && pidFile.size() > 0; }, 5000));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        clock.advance(GameLauncher::openerTimeoutMs - 1);
        // Runs the event loop for a moment so that a timeout firing one millisecond early would be
        // noticed.
        QTest::qWait(50);
        QVERIFY(!outcome);
        clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        QVERIFY2(outcome->contains(QStringLiteral("did not finish within 20 s")), qPrintable(*outcome));
        // Left running (it may be Steam starting); the test ends it.
        QCOMPARE(::kill(pid_t(pid), 0), 0);
        ::kill(pid_t(pid), SIGKILL);
    }

    void launchFailures_data() {
        QTest::addColumn<QString>("opener");
        QTest::newRow("opener missing") << QStringLiteral("/nonexistent/xdg-open");
        // A real desktop opener must not start during tests, so this name has to fail even where
        // the program is installed.
        QTest::newRow("desktop opener under the harness") << QStringLiteral("xdg-open");
    }

    void launchFailures() {
        QFETCH(QString, opener);
        // The failure is caught inside a coroutine: that is how callers meet it.
        auto attempt = [](QString program) -> QCoro::Task<QString> {
            try {
                co_await GameLauncher(program).launch();
            } catch (const GameLaunchError& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        // An empty text would mean that the launch succeeded; a failure gives its message.
        QVERIFY(!QCoro::waitFor(attempt(opener)).isEmpty());
    }
};

VEXARIN_TEST(GameMonitorTest)
#include "tst_game_monitor.moc"
