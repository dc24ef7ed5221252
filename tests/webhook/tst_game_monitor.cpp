#include "test_registry.h"

#include "core/services/game_monitor.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class GameMonitorTest : public QObject {
    Q_OBJECT

    struct Game {
        ManualClock clock;
        bool running = false;
        bool fails = false;
        int checks = 0;
        GameMonitor& monitor = GameMonitor::instance();
        QList<bool> changes;
        QMetaObject::Connection conn;
        Game() {
            monitor.resetForTest();
            GameMonitor::setDetector([this]() -> QCoro::Task<bool> {
                ++checks;
                if (fails) throw std::runtime_error("pgrep missing");
                co_return running;
            });
            conn = QObject::connect(&monitor, &GameMonitor::changed, [this](bool r) { changes << r; });
        }
        ~Game() {
            QObject::disconnect(conn);
            monitor.resetForTest();
            GameMonitor::setDetector({});
        }
    };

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
        g.clock.advance(5000);
        QCOMPARE(g.changes, QList<bool>{true});
        QCOMPARE(g.monitor.interval(), GameMonitor::runningIntervalMs);
        const int checksWhileRunning = g.checks;
        g.clock.advance(20 * 60 * 1000);
        QCOMPARE(g.checks - checksWhileRunning, 40); // every 30 s
        QVERIFY(!g.monitor.fastMode());
        g.running = false;
        g.clock.advance(GameMonitor::runningIntervalMs);
        QCOMPARE(g.changes, (QList<bool>{true, false}));
        QCOMPARE(g.monitor.interval(), GameMonitor::idleIntervalMs); // fast mode has ended
    }

    void fastModeWhileRunningKeepsTheSlowPace() {
        Game g;
        g.running = true;
        g.monitor.start();
        g.monitor.enterFastMode();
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
        QCOMPARE(g.checks, int(GameMonitor::fastModeDurationMs / GameMonitor::fastIntervalMs) - 1);
        g.clock.advance(1);
        QCOMPARE(g.monitor.interval(), GameMonitor::idleIntervalMs);
        const int atEnd = g.checks;
        g.clock.advance(GameMonitor::idleIntervalMs * 4);
        QCOMPARE(g.checks - atEnd, 4);
    }

    void failingCheckCountsAsNotRunning() {
        Game g;
        g.fails = true;
        g.monitor.start();
        g.clock.advance(10 * 60 * 1000);
        QVERIFY(!g.monitor.dotaRunning());
        QVERIFY(g.changes.isEmpty());
        QVERIFY(!QCoro::waitFor(GameMonitor::isDotaRunning()));
    }

    void busyReason() {
        Game g;
        QCOMPARE(QCoro::waitFor(g.monitor.busyReason()), std::optional<QString>());
        g.running = true; // not polled yet: the reason asks afresh
        QCOMPARE(QCoro::waitFor(g.monitor.busyReason()), std::optional<QString>(QStringLiteral("Dota 2 is running")));
    }

    void processScan_data() {
        QTest::addColumn<QStringList>("entries"); // "<dir>=<comm>"
        QTest::addColumn<bool>("found");
        QTest::newRow("native") << QStringList{"1=systemd", "4242=dota2"} << true;
        QTest::newRow("proton") << QStringList{"77=wineserver", "78=dota2.exe"} << true;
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
            QFile comm(root.filePath(dir + "/comm"));
            QVERIFY(comm.open(QIODevice::WriteOnly));
            comm.write(e.section('=', 1).toUtf8() + "\n");
        }
        QCOMPARE(GameMonitor::scanProcessList(root.path()), found);
    }

    void realProcessListIsRefusedUnderTheHarness() {
        // A real process named dota2 is running, yet the real /proc is not read under the harness.
        QTemporaryDir dir;
        const QString fake = dir.filePath("dota2");
        QVERIFY(QFile::copy("/bin/sleep", fake));
        QProcess game;
        game.start(fake, {"30"});
        QVERIFY(game.waitForStarted());
        QVERIFY(!GameMonitor::scanProcessList("/proc"));
        QVERIFY(!GameMonitor::scanProcessList("/proc/"));
        // The same scan over a view of the real process list does find it.
        QVERIFY(QFile::link("/proc", dir.filePath("procview")));
        QVERIFY(GameMonitor::scanProcessList(dir.filePath("procview")));
        game.kill();
        QVERIFY(game.waitForFinished(5000));
    }

    void launchHandsTheSteamUrlToTheOpener() {
        QTemporaryDir dir;
        const QString script = dir.filePath("opener.sh");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s' \"$*\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCoro::waitFor(GameLauncher(script).launch()); // its exit status is not looked at
        QFile args(dir.filePath("args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("steam://rungameid/570"));
    }

    void launchFailures_data() {
        QTest::addColumn<QString>("opener");
        QTest::newRow("opener missing") << QStringLiteral("/nonexistent/xdg-open");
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
        QVERIFY(!QCoro::waitFor(attempt(opener)).isEmpty());
    }
};

VEXARIN_TEST(GameMonitorTest)
#include "tst_game_monitor.moc"
