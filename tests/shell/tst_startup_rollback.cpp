// The restart-loop guard as start-up wires it: a full update that crash-loops is blamed by the
// version this build reports everywhere else, in the console line and in the crash report.
#include "test_registry.h"

#include "app/startup/startup_sequence.h"
#include "core/services/error_reporting.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class StartupRollbackTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void aLoopingUpdateIsNamedByItsVersion() {
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        ManualClock clock;
        ConsoleCapture console;
        StorageService::instance().init();
        const StorageBox box = StorageService::instance().updateGuardBox();
        box.removeMany({QStringLiteral("launch_timestamps"), QStringLiteral("unclean_launch_timestamps"),
                        QStringLiteral("boot_in_progress"), QStringLiteral("loop_detected_at")});
        // Running from an AppImage that an update put in place, the one before it kept beside it. The
        // AppImage's path is a folder here, so putting the previous one back fails and this test
        // process is not replaced by a relaunch.
        const QString appImage = m_dir.filePath(QStringLiteral("apps/Vexarin.AppImage"));
        QVERIFY(QDir().mkpath(appImage));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("apps/.vexarin-update"))));
        QFile previous(m_dir.filePath(QStringLiteral("apps/.vexarin-update/previous.AppImage")));
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous build");
        previous.close();
        qputenv("APPIMAGE", appImage.toUtf8());
        QList<ErrorReport> reports;
        auto handler = setErrorReportHandler([&](const ErrorReport& r) { reports << r; });

        // Three launches, the last two after boots that never became stable.
        StartupHooks hooks = defaultStartupHooks();
        for (int launch = 0; launch < 3; ++launch) {
            bool done = false;
            auto run = [&]() -> QCoro::Task<void> {
                co_await hooks.restartLoopGuard();
                done = true;
            };
            auto t = run();
            QTRY_VERIFY(done);
        }
        setErrorReportHandler(handler);
        qunsetenv("APPIMAGE");
        RestartLoopGuard::instance().markBootStable();

        const QString version = QStringLiteral(VEXARIN_VERSION);
        QVERIFY(!version.isEmpty());
        QVERIFY2(console.contains(QStringLiteral("No code-push patch is installed; the update to ") + version + QStringLiteral(" is suspected.")),
                 qPrintable(console.lines().join('\n')));
        QStringList reasons;
        for (const ErrorReport& r : reports) reasons << r.reason;
        QVERIFY2(reasons.contains(QStringLiteral("Restart loop detected — newly installed update ") + version + QStringLiteral(" suspected")),
                 qPrintable(reasons.join('\n')));
        QVERIFY(console.contains(QStringLiteral("[RestartLoopGuard] rollback failed: cannot put the previous AppImage back")));
    }
};
VEXARIN_TEST(StartupRollbackTest)
#include "tst_startup_rollback.moc"
