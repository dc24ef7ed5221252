/*
 * Finds, restores or deletes the AppImage kept from before the last update, and hooks these steps
 * into the restart-loop guard. The kept file itself is the only state: while it exists the running
 * build counts as a recent update, and both a rollback and a stable boot make it disappear. The
 * guard reads the version on probation first, then calls either the rollback or the stable-boot
 * hook.
 */
#include "core/services/app_update/appimage_rollback.h"

#include "core/services/app_update/linux_appimage_applier.h"
#include "core/services/restart_loop_guard.h"
#include "core/utils/console_log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

AppImageRollback::AppImageRollback(std::optional<QString> appImagePath) : m_appImagePath(std::move(appImagePath)) {}

AppImageRollback AppImageRollback::forThisProcess() {
    return AppImageRollback(qEnvironmentVariableIsSet("APPIMAGE") ? std::optional<QString>(qEnvironmentVariable("APPIMAGE"))
                                                                  : std::nullopt);
}

std::optional<QString> AppImageRollback::previousPath() const {
    // This applier is built just to ask for its staging folder, so the path rule lives in one
    // place. Without a folder there is nothing to roll back to.
    const auto staging = LinuxAppImageApplier(nullptr, m_appImagePath, 0).stagingDirectory();
    if (!staging) return std::nullopt;
    return *staging + QLatin1Char('/') + QLatin1String(kPreviousName);
}

bool AppImageRollback::hasPrevious() const {
    const auto path = previousPath();
    return path && QFileInfo(*path).isFile();
}

std::optional<QString> AppImageRollback::restorePrevious() const {
    const auto previous = previousPath();
    if (!previous || !QFileInfo(*previous).isFile()) return QStringLiteral("no previous AppImage was kept");
    // A rename on the same file system: the AppImage is either the new build or the previous one,
    // never half of either. The running build keeps its own (now unlinked) file until it ends.
    if (std::rename(QFile::encodeName(*previous).constData(), QFile::encodeName(*m_appImagePath).constData()) != 0)
        return QStringLiteral("cannot put the previous AppImage back: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

void AppImageRollback::dropPrevious() const {
    if (const auto previous = previousPath(); previous && QFileInfo::exists(*previous)) {
        if (QFile::remove(*previous)) consoleLog(QStringLiteral("[AppUpdate] booted stably; the previous AppImage is no longer kept"));
    }
}

void attachAppImageRollback(RestartLoopGuard& guard, AppImageRollback rollback, std::function<QString()> runningVersion,
                            std::function<void()> relaunch) {
    // The hooks hold copies of the rollback and the callbacks, so they stay valid after this
    // function returns. An empty version text still means a recent update; none means there is no
    // kept file.
    guard.recentUpdateReader = [rollback, runningVersion]() -> std::optional<QString> {
        if (!rollback.hasPrevious()) return std::nullopt;
        return runningVersion ? runningVersion() : QString();
    };
    guard.rollBack = [rollback, relaunch]() -> bool {
        if (!rollback.hasPrevious()) return false;
        if (const auto fault = rollback.restorePrevious()) {
            consoleLog(QStringLiteral("[RestartLoopGuard] rollback failed: ") + *fault);
            return false;
        }
        consoleLog(QStringLiteral("[RestartLoopGuard] put the previous AppImage back; starting it"));
        // Relaunching may end this process, so the file is restored and the log line written
        // before it.
        if (relaunch) relaunch();
        return true;
    };
    guard.onBootStable = [rollback] { rollback.dropPrevious(); };
}
