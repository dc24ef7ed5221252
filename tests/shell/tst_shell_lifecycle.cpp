#include "test_registry.h"

#include "core/services/app_relaunch.h"
#include "core/services/deep_link_channel.h"
#include "core/services/tour_copy.h"
#include "core/utils/clock.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "ui/root/root_window.h"
#include "ui/root/shell_services.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString vexarinBinary() { return QStringLiteral(VEXARIN_BINARY_DIR "/vexarin"); }

class Never : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void never();
};
} // namespace

class ShellLifecycleTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { qputenv("XDG_DATA_HOME", m_dir.path().toUtf8()); }

    void tourCopyEntries() {
        TourCopy::resetForTest();
        TourCopy::load();
        TourCopy::load();
        QCOMPARE(TourCopy::decodeCount(), 1);
        const Json& map = TourCopy::copyMap();
        QCOMPARE(int(map.size()), 32); // "_meta" and 31 stops
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key() == "_meta") continue;
            const std::string label = it.value().at("primary_button_label").get<std::string>();
            if (it.key() == "goals.launch_game") QCOMPARE(label, std::string("Continue Tour"));
            else if (it.key() == "settings.delete_account") QCOMPARE(label, std::string("Got It"));
            else QCOMPARE(label, std::string("Next"));
            QVERIFY(it.value().at("title").is_string());
            QVERIFY(it.value().at("body").is_string());
        }
        const QString launch = jr::qs(map.at("goals.launch_game").at("body").get<std::string>());
        QVERIFY(launch.contains(QStringLiteral("coached match.\n\nIMPORTANT:")));
        TourCopy::resetForTest();
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, TourCopy::loadFrom("{not json"));
        QVERIFY(!TourCopy::isLoaded());
        QVERIFY(TourCopy::copyMap().empty());
    }

    void deepLinkForwardInProcess() {
        const QString path = m_dir.filePath(QStringLiteral("dl.sock"));
        QVERIFY(!DeepLinks::forwardToRunningInstance(QStringLiteral("vexarin://auth?x=1"), path, 500));
        DeepLinkServer server;
        QVERIFY(server.listen(path));
        QSignalSpy spy(&server, &DeepLinkServer::linkReceived);
        bool forwarded = false;
        // The forwarding side blocks, as it does in a process that has no event loop yet.
        QTimer::singleShot(0, [&] { forwarded = DeepLinks::forwardToRunningInstance(QStringLiteral("vexarin://auth/callback?token=s3cr3t&state=n"), path, 500); });
        QTRY_COMPARE(spy.count(), 1);
        Q_UNUSED(forwarded);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("vexarin://auth/callback?token=s3cr3t&state=n"));
        QVERIFY(!DeepLinks::isAcceptableLink(QStringLiteral("https://evil.example/")));
        QVERIFY(!DeepLinks::isAcceptableLink(QStringLiteral("vexarin://x?") + QString(9000, QLatin1Char('a'))));
        const QString logged = DeepLinks::describeForLog(QStringLiteral("vexarin://auth/callback?token=s3cr3t&state=n"));
        QVERIFY(!logged.contains(QStringLiteral("s3cr3t")));
        QVERIFY(logged.contains(QStringLiteral("token,state")));
    }

    void secondProcessHandsLinkToRunningCopy() {
        // The running copy's socket, where a second process started by the desktop file will look.
        const QString support = m_dir.filePath(QStringLiteral("Vexarin"));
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
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("vexarin://auth/callback?state=abc"));
        // It never reached start-up: no storage directory contents were created by it.
        QVERIFY(!QFile::exists(support + QStringLiteral("/app_errors.log")));
    }

    void relaunchHelperWaitsForParentExit() {
        // The "parent" is a real process; the target records whether the parent was still alive.
        QProcess parent;
        parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read _")});
        QVERIFY(parent.waitForStarted());
        const qint64 pid = parent.processId();
        const QString marker = m_dir.filePath(QStringLiteral("relaunched"));
        const QString target = m_dir.filePath(QStringLiteral("target.sh"));
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(QStringLiteral("#!/bin/sh\nif kill -0 %1 2>/dev/null; then echo alive > '%2'; else echo gone > '%2'; fi\n").arg(pid).arg(marker).toUtf8());
        t.close();
        t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QStringList lines;
        QVERIFY(relaunchAfterExit([&](const QString& l) { lines << l; }, pid, target));
        QCOMPARE(lines.value(0), QStringLiteral("[Relaunch] starting helper: relaunch \"%1\" after pid %2 exits (timeout 60s) via /bin/sh").arg(target).arg(pid));
        QCOMPARE(lines.value(1), QStringLiteral("[Relaunch] helper started"));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker)); // still waiting for the parent
        parent.write("\n");
        parent.closeWriteChannel();
        QVERIFY(parent.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QFile m(marker);
        QVERIFY(m.open(QIODevice::ReadOnly));
        QCOMPARE(m.readAll().trimmed(), QByteArray("gone"));
    }

    void relaunchFallsBackToDirectStart() {
        QList<RelaunchCommand> started;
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
        const RelaunchCommand helper = relaunchHelperCommand(77, QStringLiteral("/a b/\"x\";rm"));
        QCOMPARE(helper.arguments.value(2), QStringLiteral("vexarin-relaunch"));
        QCOMPARE(helper.arguments.value(3), QStringLiteral("/a b/\"x\";rm"));
        QVERIFY(helper.arguments.value(1).contains(QStringLiteral("kill -0 77 2>/dev/null && [ \"$i\" -lt 300 ]")));
    }

    void quitSequenceStepsAndBudgets() {
        ManualClock clock;
        Never never;
        QStringList log;
        std::optional<int> exitCode;
        QuitSequence q;
        q.scheduleRelaunch = [&]() -> QCoro::Task<void> { log << "relaunch scheduled"; co_return; };
        q.stopCoach = [&]() -> QCoro::Task<void> { co_await qCoro(&never, &Never::never); };
        q.unregisterHotkeys = [&]() -> QCoro::Task<void> { throw std::runtime_error("no display"); co_return; };
        q.logLine = [&](const QString& l) { log << l; };
        q.exitProcess = [&](std::optional<int> c) { exitCode = c.value_or(0); };
        auto t = q.run();
        clock.advance(7999);
        QVERIFY(!exitCode);
        clock.advance(1);
        clock.advance(2000);
        QCOMPARE(exitCode, std::optional<int>(0));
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
        const ShellServices saved = s;
        s.logEvent = [&](const QString& e, const QVariantMap&) { steps << e; };
        s.stopBackend = [&]() -> QCoro::Task<void> { steps << "stop"; co_return; };
        s.clearCacheKeepingQuitKeys = [&]() -> QCoro::Task<void> { steps << "clear"; co_return; };
        s.unregisterHotkeys = [&]() -> QCoro::Task<void> { steps << "hotkeys"; co_return; };
        {
            RootWindow w;
            w.sizeAndShow();
            QSignalSpy done(&w, &RootWindow::quitFinished);
            w.close();
            w.close();
            QTRY_COMPARE(done.count(), 1);
            QVERIFY(!w.isVisible());
        }
        s = saved;
        QCOMPARE(steps, (QStringList{"app_start", "app_quit", "stop", "clear", "hotkeys"}));
    }

    void lockedScreenTexts() {
        VexarinStorageLockedApp app(QStringLiteral("vexarin.lock"));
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
        if (!qEnvironmentVariableIsEmpty("VEXARIN_SHOT_DIR"))
            w->grab().save(qEnvironmentVariable("VEXARIN_SHOT_DIR") + QStringLiteral("/storage_locked.png"));
    }
};
VEXARIN_TEST(ShellLifecycleTest)
#include "tst_shell_lifecycle.moc"
