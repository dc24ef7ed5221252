/*
 * Checks how the shell starts, hands over links, relaunches and quits. Some tests work in this
 * process, with hooks in ShellServices or QuitSequence and a manual clock in place of real
 * services and time; others start the real program, or this test binary again as a child, and
 * judge it by its output, exit code and lock file. The child roles are registered like other tests
 * and return at once unless VEXARIN_SHELL_CHILD is set for them. Tests that replace the shared
 * ShellServices put the saved copy back once their window is gone.
 */
#include "test_registry.h"
#include "core/json/json_read.h"

#include "shell_test_support.h"

#include "core/services/app_relaunch.h"
#include "core/services/deep_link_channel.h"
#include "core/services/tour_copy.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "app/root/root_window.h"
#include "app/root/shell_services.h"
#include "app/vexarin_app.h"
#include "core/services/process_hard_exit.h"

#include <QCoroSignal>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {
QString vexarinBinary() { return QStringLiteral(VEXARIN_BINARY_DIR "/vexarin"); }

// Its signal is declared but not emitted in these tests, so a coroutine that awaits it stays
// suspended. That makes it a quit step that hangs, which nothing but a time limit can get past.
class Never : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void never();
};
} // namespace

// One temporary folder serves all the tests of this class, so each test uses its own socket,
// folder or file names in it. The rows of one test do share a name, and each row's server is gone
// before the next row listens.
class ShellLifecycleTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test calls this before each test and each data row. It keeps the tests off the user's
    // real data folder, and processes started with a copy of this environment inherit it.
    void init() { qputenv("XDG_DATA_HOME", m_dir.path().toUtf8()); }

    void tourCopyEntries() {
        // Drops whatever an earlier load left, so that the decode count below covers just the two
        // loads that follow. Two loads and a count of 1 show that the second one reuses the first
        // one's table.
        TourCopy::resetForTest();
        TourCopy::load();
        TourCopy::load();
        QCOMPARE(TourCopy::decodeCount(), 1);
        const Json& map = TourCopy::copyMap();
        QCOMPARE(int(map.size()), 32); // "_meta" and 31 stops
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Counted in the 32 above, but not a stop, so the rules for labels, titles and bodies
            // don't apply to it.
            if (it.key() == "_meta") continue;
            const std::string label = it.value().at("primary_button_label").get<std::string>();
            if (it.key() == "goals.launch_game") QCOMPARE(label, std::string("Continue Tour"));
            else if (it.key() == "settings.delete_account") QCOMPARE(label, std::string("Got It"));
            else QCOMPARE(label, std::string("Next"));
            QVERIFY(it.value().at("title").is_string());
            QVERIFY(it.value().at("body").is_string());
        }
        // Read through the JSON decoder, so the match below needs two real line breaks in the
        // text, not a backslash and a letter.
        const QString launch = jr::qs(map.at("goals.launch_game").at("body").get<std::string>());
        QVERIFY(launch.contains(QStringLiteral("coached match.\n\nIMPORTANT:")));
        // The good table is dropped first, so the two checks after the throw show what a failed
        // load leaves by itself: not loaded, and an empty map rather than a half-filled one.
        TourCopy::resetForTest();
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, TourCopy::loadFrom("{not json"));
        QVERIFY(!TourCopy::isLoaded());
        QVERIFY(TourCopy::copyMap().empty());
    }

    void deepLinkForwardInProcess() {
        const QString path = m_dir.filePath(QStringLiteral("dl.sock"));
        // No server listens on this path yet, so the sender has to report failure, which is how a
        // first copy learns that it is alone.
        QVERIFY(!DeepLinks::forwardToRunningInstance(QStringLiteral("vexarin://auth?x=1"), path, 500));
        DeepLinkServer server;
        QVERIFY(server.listen(path));
        QSignalSpy spy(&server, &DeepLinkServer::linkReceived);
        bool forwarded = false;
        // The forwarding side blocks, as it does in a process that has no event loop yet.
        QTimer::singleShot(0, [&] { forwarded = DeepLinks::forwardToRunningInstance(QStringLiteral("vexarin://auth/callback?token=s3cr3t&state=n"), path, 500); });
        QTRY_COMPARE(spy.count(), 1);
        // The result is not checked: sender and server share this thread, so the server can't
        // answer while the sender blocks. What counts is that the link arrives, as the spy shows.
        Q_UNUSED(forwarded);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("vexarin://auth/callback?token=s3cr3t&state=n"));
        QVERIFY(!DeepLinks::isAcceptableLink(QStringLiteral("https://evil.example/")));
        // 12 characters of prefix and 9000 more make 9012, above the limit of 8192 that
        // linkRuleIsSharedByBothEnds pins down.
        QVERIFY(!DeepLinks::isAcceptableLink(QStringLiteral("vexarin://x?") + QString(9000, QLatin1Char('a'))));
        // The log text keeps the names of the parameters and drops their values, because a sign-in
        // token must not end up in a log: here "token,state" stays and the token's value does not.
        const QString logged = DeepLinks::describeForLog(QStringLiteral("vexarin://auth/callback?token=s3cr3t&state=n"));
        QVERIFY(!logged.contains(QStringLiteral("s3cr3t")));
        QVERIFY(logged.contains(QStringLiteral("token,state")));
    }

    void secondProcessHandsLinkToRunningCopy() {
        // The running copy's socket, where a second process started by the desktop file will look.
        const QString support = m_dir.filePath(QStringLiteral("Vexarin"));
        // The child gets m_dir as its XDG_DATA_HOME and looks in the Vexarin folder below it, so
        // the folder and the socket in it must exist before the child starts.
        QVERIFY(QDir().mkpath(support));
        DeepLinkServer server;
        QVERIFY(server.listen(support + QStringLiteral("/deeplink.sock")));
        QSignalSpy spy(&server, &DeepLinkServer::linkReceived);
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(vexarinBinary(), {QStringLiteral("vexarin://auth/callback?state=abc")});
        QVERIFY(second.waitForStarted());
        // Waits with the event loop running, because the server in this thread needs it to take
        // the link and answer. A blocking waitForFinished() here would leave the second process
        // without its answer.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("vexarin://auth/callback?state=abc"));
        // It never reached start-up: no storage directory contents were created by it.
        QVERIFY(!QFile::exists(support + QStringLiteral("/app_errors.log")));
    }

    // A link the running copy would refuse never starts a second copy: the answer (or the
    // sender's own check, which is the receiver's rule) proves a copy runs, and the process ends
    // with status 0 without reaching start-up. The running copy never sees a cut-down link.
    void refusedLinkEndsTheSecondProcess_data() {
        // Bytes rather than a QString, since the bad UTF-8 row could not survive a trip through
        // one.
        QTest::addColumn<QByteArray>("link");
        QTest::newRow("bad escape") << QByteArray("vexarin://auth/callback?state=%zz");
        // 30 bytes of prefix and 9000 more, 9030 in all, against a limit of 8192.
        QTest::newRow("over-long") << QByteArray("vexarin://auth/callback?state=") + QByteArray(9000, 'a');
        QTest::newRow("control character") << QByteArray("vexarin://auth/callback?state=a\x01b");
        // A newline also ends a request on the socket, so a link sent with one inside could arrive
        // cut short at "state=abc". The shell's $(...) strips newlines only at the end, so this
        // one reaches the program.
        QTest::newRow("newline") << QByteArray("vexarin://auth/callback?state=abc\nvexarin://auth/callback?state=evil");
        QTest::newRow("bad UTF-8") << QByteArray("vexarin://auth/callback?state=\xff\xfe");
    }
    void refusedLinkEndsTheSecondProcess() {
        QFETCH(QByteArray, link);
        // A data folder apart from the other tests' one, so the checks at the end that no lock and
        // no store exist can't trip over files another test left.
        const QString support = m_dir.filePath(QStringLiteral("refused/Vexarin"));
        QVERIFY(QDir().mkpath(support));
        DeepLinkServer server;
        QVERIFY(server.listen(support + QStringLiteral("/deeplink.sock")));
        QSignalSpy spy(&server, &DeepLinkServer::linkReceived);
        const QString linkFile = m_dir.filePath(QStringLiteral("refused/link"));
        QFile lf(linkFile);
        QVERIFY(lf.open(QIODevice::WriteOnly));
        lf.write(link);
        // Closing writes out QFile's buffer, so the shell's cat finds the whole link.
        lf.close();
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("refused")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        // Through the shell, so the argument reaches the program as the raw bytes of the file.
        second.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(cat \"$1\")\""),
                                                 vexarinBinary(), linkFile});
        QVERIFY(second.waitForStarted());
        QElapsedTimer took;
        took.start();
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        // For information only; the limit that can fail the test is the 10 seconds above.
        qInfo("second process ended after %lld ms", static_cast<long long>(took.elapsed()));
        const QString out = QString::fromUtf8(second.readAll());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("[main] deep link refused")), qPrintable(out.right(2000)));
        // Not even a shortened link may come through, which matters most for the newline row,
        // whose first line alone looks like a proper link.
        QCOMPARE(spy.count(), 0);
        // It never reached start-up.
        QVERIFY(!QFile::exists(support + QStringLiteral("/vexarin.lock")));
        QVERIFY(!QFile::exists(support + QStringLiteral("/vexarin_store.db")));
    }

    // Both ends apply the one rule.
    void linkRuleIsSharedByBothEnds_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("callback") << QByteArray("vexarin://auth/callback?token=t&state=n") << true;
        QTest::newRow("other scheme") << QByteArray("https://evil.example/") << false;
        QTest::newRow("bad escape") << QByteArray("vexarin://auth?x=%zz") << false;
        QTest::newRow("newline") << QByteArray("vexarin://auth?x=1\nvexarin://x") << false;
        QTest::newRow("carriage return") << QByteArray("vexarin://auth?x=1\r") << false;
        QTest::newRow("blank") << QByteArray("vexarin://auth?x=1 2") << false;
        QTest::newRow("tab") << QByteArray("vexarin://auth?x=1\t") << false;
        QTest::newRow("delete") << QByteArray("vexarin://auth?x=1\x7f") << false;
        // 0xc3 opens a two-byte sequence whose second byte is absent, so decoding puts a
        // replacement character in its place.
        QTest::newRow("bad UTF-8") << QByteArray("vexarin://auth?x=\xc3") << false;
        // The prefix is 12 bytes, so 8180 more make exactly 8192, the longest link allowed; the
        // next row is one byte longer and must be refused.
        QTest::newRow("8192 bytes") << QByteArray("vexarin://x?") + QByteArray(8192 - 12, 'a') << true;
        QTest::newRow("8193 bytes") << QByteArray("vexarin://x?") + QByteArray(8193 - 12, 'a') << false;
    }
    void linkRuleIsSharedByBothEnds() {
        QFETCH(QByteArray, link);
        QFETCH(bool, acceptable);
        // What the sender sees of the bytes (bad UTF-8 arrives as replacement characters).
        QCOMPARE(DeepLinks::isAcceptableLink(QString::fromUtf8(link)), acceptable);
        // What the running copy answers to the same bytes on its socket.
        const QString path = m_dir.filePath(QStringLiteral("rule.sock"));
        DeepLinkServer server;
        QVERIFY(server.listen(path));
        QSignalSpy spy(&server, &DeepLinkServer::linkReceived);
        // A bare socket instead of forwardToRunningInstance(), because the sender's own check
        // would stop the refused rows before the server saw them.
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY(client.waitForConnected(2000));
        // The newline ends the request. In the newline row the server therefore gets two lines and
        // must still refuse the whole, and in the carriage return row it must not take "\r\n" for
        // a plain line end.
        client.write(link + '\n');
        // Polls with the event loop running, since the server answers from this same thread and a
        // blocking read would hold it up.
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 5000);
        QCOMPARE(client.readLine().trimmed(), acceptable ? QByteArray("ok") : QByteArray("rejected"));
        QCOMPARE(spy.count(), acceptable ? 1 : 0);
        // Compared as bytes: an accepted link must come out exactly as it went in, with nothing
        // trimmed or decoded.
        if (acceptable) QCOMPARE(spy.at(0).at(0).toString().toUtf8(), link);
    }

    void relaunchHelperWaitsForParentExit() {
        // The "parent" is a real process; the target records whether the parent was still alive.
        QProcess parent;
        // The shell's read blocks until it gets a line or its input closes, so this parent lives
        // exactly as long as the test wants.
        parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read _")});
        QVERIFY(parent.waitForStarted());
        const qint64 pid = parent.processId();
        const QString marker = m_dir.filePath(QStringLiteral("relaunched"));
        const QString target = m_dir.filePath(QStringLiteral("target.sh"));
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // kill -0 sends no signal and only tells whether the pid exists. %1 becomes the parent's
        // pid and %2, in both branches, the marker's path, so the marker holds "alive" or "gone"
        // as of the moment the target ran.
        t.write(QStringLiteral("#!/bin/sh\nif kill -0 %1 2>/dev/null; then echo alive > '%2'; else echo gone > '%2'; fi\n").arg(pid).arg(marker).toUtf8());
        // Must be closed before the helper runs it: Linux refuses to execute a file that is still
        // open for writing.
        t.close();
        t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QStringList lines;
        QVERIFY(relaunchAfterExit([&](const QString& l) { lines << l; }, pid, target));
        QCOMPARE(lines.value(0), QStringLiteral("[Relaunch] starting helper: relaunch \"%1\" after pid %2 exits (timeout 60s) via /bin/sh").arg(target).arg(pid));
        QCOMPARE(lines.value(1), QStringLiteral("[Relaunch] helper started"));
        // Gives a helper that does not wait the time to start the target and so be caught by the
        // next check.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker)); // still waiting for the parent
        parent.write("\n");
        parent.closeWriteChannel();
        // Also reaps the parent. Until that happens the ended process keeps its pid, kill -0 still
        // succeeds, and helper and target would both take it for alive.
        QVERIFY(parent.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QFile m(marker);
        QVERIFY(m.open(QIODevice::ReadOnly));
        QCOMPARE(m.readAll().trimmed(), QByteArray("gone"));
    }

    void relaunchFallsBackToDirectStart() {
        QList<RelaunchCommand> started;
        // Stands in for the real start: the helper, which runs through /bin/sh, fails, and any
        // other command is recorded instead of run. So nothing is started here, and 4242 need not
        // be a real process.
        setStartDetachedForTest([&](const RelaunchCommand& c) {
            if (c.executable == QLatin1String("/bin/sh")) throw std::runtime_error("No such file");
            started << c;
        });
        QStringList lines;
        QVERIFY(relaunchAfterExit([&](const QString& l) { lines << l; }, 4242, QStringLiteral("/opt/Vexarin.AppImage")));
        setStartDetachedForTest(nullptr);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].executable, QStringLiteral("/opt/Vexarin.AppImage"));
        // The direct copy waits for this one to release the lock.
        QVERIFY(started[0].environment.contains(QStringLiteral("VEXARIN_RELAUNCH_WAIT_PID=4242")));
        QCOMPARE(lines.last(), QStringLiteral("[Relaunch] direct relaunch started (may hand off to this exiting instance)"));
        // Only built, not run. After the script come the shell's $0 and then the target as an
        // argument of its own, so blanks, quotes and the semicolon in the path are not parsed as
        // shell code.
        const RelaunchCommand helper = relaunchHelperCommand(77, QStringLiteral("/a b/\"x\";rm"));
        QCOMPARE(helper.arguments.value(2), QStringLiteral("vexarin-relaunch"));
        QCOMPARE(helper.arguments.value(3), QStringLiteral("/a b/\"x\";rm"));
        // The wait has two ends: the pid is gone, or the counter has reached 300. Without the
        // second, a parent that hangs would keep the helper around forever.
        QVERIFY(helper.arguments.value(1).contains(QStringLiteral("kill -0 77 2>/dev/null && [ \"$i\" -lt 300 ]")));
    }

    void quitSequenceStepsAndBudgets() {
        ManualClock clock;
        Never never;
        QStringList log;
        std::optional<int> exitCode;
        QuitSequence q;
        q.scheduleRelaunch = [&]() -> QCoro::Task<void> { log << "relaunch scheduled"; co_return; };
        // Never completes, so the sequence can go on only through its own time limit for this
        // step.
        q.stopCoach = [&]() -> QCoro::Task<void> { co_await qCoro(&never, &Never::never); };
        // The co_return is never reached, but it makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being carried by the task to whoever
        // awaits it.
        q.unregisterHotkeys = [&]() -> QCoro::Task<void> { throw std::runtime_error("no display"); co_return; };
        q.logLine = [&](const QString& l) { log << l; };
        // A request to end without a code is recorded as 0, so an empty exitCode means just one
        // thing: the process has not been asked to end yet.
        q.exitProcess = [&](std::optional<int> c) { exitCode = c.value_or(0); };
        auto t = q.run();
        // One millisecond short of the coach step's 8000: the sequence must still be waiting.
        clock.advance(7999);
        QVERIFY(!exitCode);
        // Reaches 8000 exactly, which gives up on the coach; the 2000 after it leave room for the
        // remaining steps.
        clock.advance(1);
        clock.advance(2000);
        QCOMPARE(exitCode, std::optional<int>(0));
        // The relaunch comes first, so neither the hanging coach nor the failing hotkeys can cost
        // the player the new start. Each of the two leaves one line, and the process still ends.
        QCOMPARE(log, (QStringList{
                          "[PatchUpdateChecker] quit sequence start (relaunch: scheduled first)",
                          "relaunch scheduled",
                          "[PatchUpdateChecker] stop coach timed out after 8000 ms, continuing",
                          "[PatchUpdateChecker] unregister hotkeys failed: no display, continuing",
                          "[PatchUpdateChecker] quit sequence done, ending process",
                      }));
    }

    void closeRunsQuitStepsOnce() {
        QStringList steps;
        ShellServices& s = ShellServices::instance();
        // The services are one object shared by the whole process. Without this copy to put back,
        // later tests would call hooks that refer to this function's dead locals.
        const ShellServices saved = s;
        s.logEvent = [&](const QString& e, const QVariantMap&) { steps << e; };
        s.stopBackend = [&]() -> QCoro::Task<void> { steps << "stop"; co_return; };
        s.clearCacheKeepingQuitKeys = [&]() -> QCoro::Task<void> { steps << "clear"; co_return; };
        s.unregisterHotkeys = [&]() -> QCoro::Task<void> { steps << "hotkeys"; co_return; };
        {
            RootWindow w;
            w.logAppStart();
            // Called twice on purpose; the list at the end holds a single "app_start".
            w.logAppStart();
            w.sizeAndShow();
            QSignalSpy done(&w, &RootWindow::quitFinished);
            w.close();
            w.close();
            // The steps are coroutines, so the end of the quit is waited for with the event loop
            // running.
            QTRY_COMPARE(done.count(), 1);
            QVERIFY(!w.isVisible());
        }
        // Only after the block above has destroyed the window, which uses the hooks while it
        // closes.
        s = saved;
        QCOMPARE(steps, (QStringList{"app_start", "app_quit", "stop", "clear", "hotkeys"}));
    }

    // The quit waits for the coach's stop at most its bound, whatever the coach does: then the coach
    // is killed and the remaining steps run, and the window closes.
    void aCoachStopThatNeverEndsIsCutAtTheBound() {
        // Lets the 8 seconds of the budget pass without waiting for them.
        ManualClock clock;
        ConsoleCapture console;
        Never never;
        QStringList steps;
        ShellServices& s = ShellServices::instance();
        const ShellServices saved = s;
        // Starts from empty services, so the only hooks that can add to the list are the ones set
        // below. No logEvent is set, which is why the list has no "app_quit".
        s = ShellServices{};
        s.stopBackend = [&]() -> QCoro::Task<void> {
            steps << "stop";
            co_await qCoro(&never, &Never::never);
        };
        // Must run only when the budget is used up; its place between "stop" and "clear" in the
        // final list shows that.
        s.killBackend = [&] { steps << "kill"; };
        s.clearCacheKeepingQuitKeys = [&]() -> QCoro::Task<void> { steps << "clear"; co_return; };
        s.unregisterHotkeys = [&]() -> QCoro::Task<void> { steps << "hotkeys"; co_return; };
        {
            RootWindow w;
            w.sizeAndShow();
            QSignalSpy done(&w, &RootWindow::quitFinished);
            w.close();
            QTRY_COMPARE(steps, QStringList{"stop"});
            // The step has to be waiting on the clock before time is moved, or the advance would
            // pass without touching its limit.
            QVERIFY(clock.hasTimerDueIn(RootWindow::kCoachStopBudgetMs));
            // At 7999 of 8000 ms nothing more may have happened; the single millisecond after
            // these checks sets off the kill and the remaining steps.
            clock.advance(RootWindow::kCoachStopBudgetMs - 1);
            QCOMPARE(steps, QStringList{"stop"});
            QCOMPARE(done.count(), 0);
            clock.advance(1);
            QTRY_COMPARE(done.count(), 1);
            QVERIFY(!w.isVisible());
        }
        s = saved;
        QCOMPARE(steps, (QStringList{"stop", "kill", "clear", "hotkeys"}));
        QVERIFY(console.contains(QStringLiteral("[App] coach stop did not finish within 8000 ms on close; killing the coach")));
    }

    // A step of the close path that fails is named as itself, and the steps after it still run.
    void aFailedCloseStepIsNamed_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("line");
        // The line another step would write if it failed. It must be absent, which catches a
        // failure that is logged under the wrong step's name.
        QTest::addColumn<QString>("notLine");
        QTest::newRow("cache clear") << "clear" << "[App] cache clear on close failed: database or disk is full"
                                     << "[App] stopBackend on close failed";
        QTest::newRow("coach stop") << "stop" << "[App] stopBackend on close failed: database or disk is full"
                                    << "[App] cache clear on close failed";
        QTest::newRow("hotkeys") << "hotkeys" << "[Hotkeys] unregisterAll failed: database or disk is full"
                                 << "[App] stopBackend on close failed";
    }
    void aFailedCloseStepIsNamed() {
        QFETCH(QString, failing);
        QFETCH(QString, line);
        QFETCH(QString, notLine);
        ConsoleCapture console;
        QStringList steps;
        // Builds a hook that notes its name and then fails if it is the row's step. The name is
        // captured by value because the parameter is gone once step() returns; steps and failing
        // outlive the hooks' use and can be references.
        auto step = [&](const QString& name) -> AsyncWork {
            return [&, name]() -> QCoro::Task<void> {
                steps << name;
                if (name == failing) throw std::runtime_error("database or disk is full");
                co_return;
            };
        };
        ShellServices& s = ShellServices::instance();
        const ShellServices saved = s;
        s = ShellServices{};
        s.stopBackend = step(QStringLiteral("stop"));
        s.clearCacheKeepingQuitKeys = step(QStringLiteral("clear"));
        s.unregisterHotkeys = step(QStringLiteral("hotkeys"));
        {
            RootWindow w;
            w.sizeAndShow();
            QSignalSpy done(&w, &RootWindow::quitFinished);
            w.close();
            QTRY_COMPARE(done.count(), 1);
        }
        s = saved;
        // The failing step is in the list too, as each hook notes its name before it throws. With
        // "clear" failing, for example, "hotkeys" must still follow.
        QCOMPARE(steps, (QStringList{"stop", "clear", "hotkeys"}));
        QVERIFY2(console.contains(line), qPrintable(console.lines().join('\n')));
        QVERIFY2(!console.contains(notLine), qPrintable(console.lines().join('\n')));
    }

    void lockedScreenTexts() {
        VexarinStorageLockedApp app(QStringLiteral("vexarin.lock"));
        // createWindow() hands over a bare pointer, which this test takes charge of; declared
        // after app, the window is destroyed before it.
        std::unique_ptr<QWidget> w(app.createWindow());
        w->resize(720, 520);
        QCOMPARE(w->windowTitle(), QStringLiteral("Vexarin"));
        auto* box = w->findChild<QLabel*>(QStringLiteral("storage-locked-box"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("(box: vexarin.lock)"));
        QVERIFY(w->findChild<QPushButton*>(QStringLiteral("storage-locked-quit")));
        QStringList texts;
        for (auto* l : w->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Vexarin is already running")));
        QVERIFY(texts.contains(QStringLiteral("What to try:")));
        QVERIFY(!texts.join(' ').contains(QStringLiteral("Mac")));
        // Saves a picture only when a folder is named in the environment. grab() renders the
        // widget even though it was never shown.
        if (!qEnvironmentVariableIsEmpty("VEXARIN_SHOT_DIR"))
            w->grab().save(qEnvironmentVariable("VEXARIN_SHOT_DIR") + QStringLiteral("/storage_locked.png"));
    }
};
VEXARIN_TEST(ShellLifecycleTest)

// Runs inside a child copy of this test binary: shows the locked page and presses its Quit, with a
// click or (VEXARIN_SHELL_CHILD=key:<Qt key code>) that key on the focused control.
class LockedQuitChildRole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In an ordinary run of the whole binary the variable is empty and this returns at once;
    // otherwise pressing Quit would end the entire test run.
    void run() {
        const QString role = qEnvironmentVariable("VEXARIN_SHELL_CHILD");
        if (role.isEmpty()) return;
        VexarinStorageLockedApp app(QStringLiteral("vexarin.lock"));
        QWidget* w = app.createWindow();
        w->show();
        auto* quit = w->findChild<QPushButton*>(QStringLiteral("storage-locked-quit"));
        if (role.startsWith(QLatin1String("key:"))) {
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            // The page's one control has the keyboard as soon as the window does.
            QCOMPARE(QApplication::focusWidget(), quit);
            // Queued, so the key is pressed once the wait below runs the event loop. mid(4) cuts
            // off "key:", so "key:32" gives 32, which is Qt::Key_Space.
            QTimer::singleShot(0, [quit, key = role.mid(4).toInt()] { QTest::keyClick(quit, Qt::Key(key)); });
        } else {
            QTimer::singleShot(0, [quit] { quit->click(); });
        }
        // Quit should end the process during this wait, so the failure after it is reached only if
        // it did not. 5 seconds is well inside the parent's 15, so the parent gets a failed exit
        // code and not a timeout.
        QTest::qWait(5000);
        QFAIL("Quit did not end the process");
    }
};
VEXARIN_TEST(LockedQuitChildRole)

class LockedQuitKeysTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The locked page's Quit, focused from the start, ends the process on Enter as on Space.
    void quitTakesTheKeys_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void quitTakesTheKeys() {
        QFETCH(int, key);
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The key travels as its number: Qt::Key_Return, for instance, becomes "key:16777220".
        env.insert(QStringLiteral("VEXARIN_SHELL_CHILD"), QStringLiteral("key:%1").arg(key));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("LockedQuitChildRole")});
        QVERIFY(child.waitForFinished(15000));
        // Both are needed: a crash is not a normal exit, and a failed check in the child gives a
        // code other than 0.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().right(2000).constData());
    }
};
VEXARIN_TEST(LockedQuitKeysTest)


class SecondCopyTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Each copy gets the same data folder, which makes the second one run into the first one's
    // lock. The parent given here owns the process object.
    QProcess* startCopy(QObject* parent) {
        auto* p = new QProcess(parent);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(VEXARIN_BINARY_DIR "/vexarin"), {});
        return p;
    }

private Q_SLOTS:
    void secondCopyShowsLockedPageAndLeavesFirstAlone() {
        // Owns both processes. If a check fails and the test returns early, QProcess's destructor
        // kills a copy that is still running.
        QObject owner;
        QProcess* first = startCopy(&owner);
        QVERIFY(first->waitForStarted());
        QByteArray firstOut;
        // Output is gathered across reads, because readAll() empties the pipe and the text may
        // come in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((firstOut += first->readAll()).contains("[main] Storage directory"), 15000);
        // The second copy may start only when the first holds the lock; otherwise the two would
        // race and the wrong one could show the locked page.
        QTRY_VERIFY_WITH_TIMEOUT(lockedByAnotherProcess(m_dir.path() + QStringLiteral("/Vexarin/vexarin.lock")), 15000);

        QProcess* second = startCopy(&owner);
        QVERIFY(second->waitForStarted());
        QByteArray out;
        // The text stops at "errno=", so the test does not depend on which error number the system
        // gives.
        QTRY_VERIFY_WITH_TIMEOUT((out += second->readAll()).contains("[main] StorageLockException — StorageLockException(box=vexarin.lock, attempts=1, errno="), 15000);
        QVERIFY(!out.contains("sentry") && !out.contains("[Sentry]"));
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running); // the locked page waits for the player
        second->kill();
        second->waitForFinished();
        QCOMPARE(first->state(), QProcess::Running);
        // The end of the second copy must not release or take over the lock of the first.
        QVERIFY(lockedByAnotherProcess(m_dir.path() + QStringLiteral("/Vexarin/vexarin.lock")));
        first->terminate();
        first->waitForFinished(10000);

        // The locked page's Quit ends its process with code 0.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Any value that is not empty and does not begin with "key:" makes the role click Quit
        // instead of pressing a key.
        env.insert(QStringLiteral("VEXARIN_SHELL_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("LockedQuitChildRole")});
        QVERIFY(child.waitForFinished(15000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};
VEXARIN_TEST(SecondCopyTest)

// Runs inside a child copy of this test binary: the whole app, whose window is closed by the
// "player" once it has drawn its first frame.
class CloseAppChildRole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void run() {
        if (qEnvironmentVariable("VEXARIN_SHELL_CHILD") != QLatin1String("close")) return;
        // Set up before runVexarinApp(), which returns only when the app is over; the polling
        // timer is this role's only way to act while the app runs.
        QTimer poll;
        int closes = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* root = qobject_cast<RootWindow*>(w);
                // The count limits the whole run to one pair of requests, even if a window were
                // still found on a later tick.
                if (root && root->isVisible() && !root->isClosing() && closes < 2) {
                    root->close();
                    root->close(); // a second request during the sequence changes nothing
                    closes += 2;
                }
            }
        });
        poll.start(50);
        const int code = runVexarinApp({QStringLiteral("vexarin")});
        std::printf("CLOSE-CHILD exit=%d closes=%d\n", code, closes);
        // Standard output is buffered when it goes to a pipe, so the line is pushed out before the
        // hard exit can lose it.
        std::fflush(stdout);
        // Ends the process with the app's own code, so the parent sees that and not the test
        // runner's result.
        hardExitProcess(code);
    }
};
VEXARIN_TEST(CloseAppChildRole)

class CloseAppTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
private Q_SLOTS:
    void closingTheWindowEndsTheProcessWithZero() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_SHELL_CHILD"), QStringLiteral("close"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
        env.insert(QStringLiteral("VEXARIN_TEST_ECHO"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("CloseAppChildRole")});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // The printed line shows that the app returned by itself with 0 after both close requests.
        // The exit code alone could not show that, since a role that did nothing would end with 0
        // as well.
        QVERIFY2(out.contains("CLOSE-CHILD exit=0 closes=2"), out.constData());
        QCOMPARE(child.exitCode(), 0);
        // The lock went with the process.
        QVERIFY(!lockedByAnotherProcess(m_dir.path() + QStringLiteral("/Vexarin/vexarin.lock")));
    }
};
VEXARIN_TEST(CloseAppTest)
#include "tst_shell_lifecycle.moc"
