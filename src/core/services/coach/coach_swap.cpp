/*
 * Replaces the installed coach directory by renaming instead of copying. performCoachSwap checks
 * staging, deletes the old previous copy, renames current to previous and then staging to current,
 * and turns what went wrong into a SwapResult. The order matters: previous must be free before
 * current can move there, and current must be gone before staging takes its name. The
 * CoachSwapPaths helpers repair the directories from whatever state they find on disk. Renames and
 * deletes go through CoachFs, whose fault hook is one setting for the whole process.
 */
#include "core/services/coach/coach_swap.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QRegularExpression>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// A function-local static, so the hook exists before its first use whatever the initialisation
// order. It starts empty, which means real calls go straight through.
CoachFs::FaultHook& faultHook() {
    static CoachFs::FaultHook hook;
    return hook;
}

fs::path native(const QString& p) { return fs::path(p.toStdString()); }

void failWith(int code, const QString& what) {
    throw CoachFileSystemError(what + QStringLiteral(": ") + QString::fromStdString(std::generic_category().message(code)), code);
}

QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// Redacts here, so callers can pass full paths and no user name reaches the console through this
// helper.
void swapLog(const QString& line) { consoleLog(QStringLiteral("[Swap] ") + redactUserPaths(line)); }

// Clearing the old previous copy failed: no rename has happened yet.
class SwapPreparationError : public std::runtime_error {
public:
    explicit SwapPreparationError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

QString describeSwapError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoachFileSystemError& e) {
        // This handler has to stand before the std::exception one, which would also match. It
        // gives only the type and code, as in "swap: CoachFileSystemError (errno 13)", and leaves
        // the code out when it is 0.
        QString text = QStringLiteral("swap: ") + QLatin1String(CoachFileSystemError::kTypeName);
        if (e.osError() != 0) text += QStringLiteral(" (errno %1)").arg(e.osError());
        return text;
    } catch (const std::exception& e) {
        return QStringLiteral("swap: ") + redactUserPaths(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("swap: unknown error");
    }
}

// Sharing and access errors are usually brief; they get four more tries with growing waits.
QCoro::Task<void> renameWithRetry(QString from, QString to) {
    // One wait for each retry: five tries in all, with 200 + 400 + 800 + 1600 = 3000 ms of waiting
    // at most. The attempt >= 4 test below keeps the index inside this array, so the two must
    // change together.
    static constexpr qint64 kWaitsMs[] = {200, 400, 800, 1600};
    for (int attempt = 0;; ++attempt) {
        try {
            CoachFs::rename(from, to);
            co_return;
        } catch (const CoachFileSystemError& e) {
            const int code = e.osError();
            const bool transient = code == 5 || code == 32 || code == 183;
            if (!transient || attempt >= 4) throw;
        }
        // Waits outside the handler because C++ does not allow co_await inside a catch block.
        co_await Clock::instance().delay(kWaitsMs[attempt]);
    }
}

bool hasDirectEntries(const QString& dir) {
    std::error_code ec;
    fs::directory_iterator it(native(dir), ec);
    // A directory that cannot be opened counts as empty, so the swap is refused rather than
    // started on content nobody could read.
    if (ec) return false;
    return it != fs::directory_iterator();
}

// The bundle holds a folder and, in it, an executable of the same name. restoreInterruptedInstall
// uses this file as the sign of a complete build.
QString coachExecutableIn(const QString& bundle) { return bundle + QStringLiteral("/Vexarin Coach/Vexarin Coach"); }
} // namespace

void CoachFs::setFaultHook(FaultHook hook) { faultHook() = std::move(hook); }

void CoachFs::rename(const QString& from, const QString& to) {
    // The hook is asked before the disk is touched, so an injected failure leaves the tree as it
    // was.
    if (faultHook())
        if (const int code = faultHook()(Op::rename, from, to)) failWith(code, QStringLiteral("rename failed"));
    std::error_code ec;
    fs::rename(native(from), native(to), ec);
    if (ec) failWith(ec.value(), QStringLiteral("rename failed"));
}

void CoachFs::removeAll(const QString& path) {
    if (faultHook())
        if (const int code = faultHook()(Op::removeAll, path, QString())) failWith(code, QStringLiteral("delete failed"));
    std::error_code ec;
    fs::remove_all(native(path), ec);
    if (ec) failWith(ec.value(), QStringLiteral("delete failed"));
}

void CoachFs::removeQuietly(const QString& path) {
    try {
        removeAll(path);
    } catch (...) {
    }
}

bool CoachFs::exists(const QString& path) {
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link counts as existing and still gets
    // cleared or moved out of the way.
    return fs::exists(fs::symlink_status(native(path), ec));
}

CoachSwapPaths CoachSwapPaths::forUpdater(const QString& installRoot) {
    // Staging and previous are siblings of current, because a rename works only within one file
    // system.
    const QString current = installRoot + QStringLiteral("/vexarin-coach-linux");
    return {current, current + QStringLiteral(".staging"), current + QStringLiteral(".previous")};
}

CoachSwapPaths CoachSwapPaths::forBootstrap(const QString& coachDir) {
    return {coachDir, coachDir + QStringLiteral(".bootstrap.staging"), coachDir + QStringLiteral(".bootstrap.previous")};
}

bool CoachSwapPaths::finishInterruptedSwap(const CoachSwapPaths& paths) {
    const bool hasStaging = CoachFs::exists(paths.staging);
    const bool hasPrevious = CoachFs::exists(paths.previous);
    // Current missing while staging is there means the stop came after the first rename, so the
    // new build is moved in. If that rename fails, current is still missing and the next block
    // falls back to the previous build. True means that either one was put in place.
    if (!CoachFs::exists(paths.current) && hasStaging) {
        try {
            CoachFs::rename(paths.staging, paths.current);
            return true;
        } catch (...) {
        }
    }
    if (!CoachFs::exists(paths.current) && hasPrevious) {
        try {
            CoachFs::rename(paths.previous, paths.current);
            return true;
        } catch (...) {
        }
    }
    return false;
}

bool CoachSwapPaths::restoreInterruptedInstall(const CoachSwapPaths& paths) {
    // Tests for the executable and not just the directory, so a half-filled current still counts
    // as broken. False covers both "nothing to repair" and "no complete previous build to go back
    // to".
    if (CoachFs::exists(coachExecutableIn(paths.current))) return false;
    if (!CoachFs::exists(coachExecutableIn(paths.previous))) return false;
    try {
        // A directory cannot be renamed onto one that has content, so the broken current goes
        // first. This is reached only once previous is known to hold an executable.
        if (CoachFs::exists(paths.current)) CoachFs::removeAll(paths.current);
        CoachFs::rename(paths.previous, paths.current);
        return true;
    } catch (...) {
        return false;
    }
}

bool CoachSwapPaths::markFailedAndRestorePrevious(const CoachSwapPaths& paths) {
    if (!CoachFs::exists(paths.previous)) return false;
    try {
        if (CoachFs::exists(paths.current)) {
            const QString failed = paths.current + QStringLiteral(".failed");
            // Only the latest failed build is kept; an earlier one would block the rename below.
            if (CoachFs::exists(failed)) CoachFs::removeAll(failed);
            CoachFs::rename(paths.current, failed);
        }
        CoachFs::rename(paths.previous, paths.current);
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<SwapResult> performCoachSwap(CoachSwapPaths paths) {
    // Reads the disk at each call, so the log lines show the state at that moment. The reference
    // is to the coroutine's own copy of paths, which lives across the co_await.
    const auto state = [&paths] {
        return QStringLiteral("current=%1, staging=%2, previous=%3")
            .arg(b(CoachFs::exists(paths.current)), b(CoachFs::exists(paths.staging)), b(CoachFs::exists(paths.previous)));
    };
    swapLog(QStringLiteral("ENTER: ") + state());
    // Both staging checks come before any change, so a missing or empty new build costs neither
    // the current one nor the rollback copy.
    if (!CoachFs::exists(paths.staging)) {
        swapLog(QStringLiteral("FAIL: staging missing"));
        co_return SwapResult{false, QStringLiteral("staging directory missing — Phase 2 must run first"), false, false};
    }
    if (!hasDirectEntries(paths.staging)) {
        swapLog(QStringLiteral("FAIL: staging empty"));
        co_return SwapResult{false, QStringLiteral("staging directory is empty — extraction must have failed"), false, false};
    }

    std::exception_ptr error;
    try {
        if (CoachFs::exists(paths.previous)) {
            swapLog(QStringLiteral("_swapPosix: deleting old previous (%1)").arg(paths.previous));
            try {
                CoachFs::removeAll(paths.previous);
            } catch (const std::exception& e) {
                // Rethrown as the preparation type, since a plain file error would land in the
                // general handler below and be treated as a failed rename.
                throw SwapPreparationError(
                    QStringLiteral("failed to clear old previous/ before swap (filesystem may be in inconsistent state): ")
                    + QString::fromUtf8(e.what()));
            }
        } else {
            swapLog(QStringLiteral("_swapPosix: no old previous to delete"));
        }
        if (CoachFs::exists(paths.current)) {
            swapLog(QStringLiteral("_swapPosix: renaming current → previous (%1 → %2)").arg(paths.current, paths.previous));
            CoachFs::rename(paths.current, paths.previous);
            swapLog(QStringLiteral("_swapPosix: rename done; previous now exists=") + b(CoachFs::exists(paths.previous)));
        } else {
            swapLog(QStringLiteral("_swapPosix: ⚠️ paths.current did NOT exist — skipping rename to previous (NO ROLLBACK "
                                   "INSURANCE will be created)"));
        }
        swapLog(QStringLiteral("_swapPosix: renaming staging → current (%1 → %2)").arg(paths.staging, paths.current));
        CoachFs::rename(paths.staging, paths.current);
        swapLog(QStringLiteral("_swapPosix: complete — current exists=%1, previous exists=%2")
                    .arg(b(CoachFs::exists(paths.current)), b(CoachFs::exists(paths.previous))));
    } catch (const SwapPreparationError& e) {
        swapLog(QStringLiteral("EXIT preparation-failed: ") + e.message());
        co_return SwapResult{false, QStringLiteral("swap preparation failed (rollback unsafe): ") + redactUserPaths(e.message()),
                             false, CoachFs::exists(paths.current)};
    } catch (...) {
        // Only stored here; the recovery further down has to co_await, which a handler may not do.
        error = std::current_exception();
    }

    if (!error) {
        const bool canRollback = CoachFs::exists(paths.previous);
        swapLog(QStringLiteral("EXIT success: %1 (canRollback=%2)").arg(state(), b(canRollback)));
        // currentIntact describes the old build after a failure, so it stays false on success.
        co_return SwapResult{true, std::nullopt, canRollback, false};
    }

    swapLog(QStringLiteral("EXIT error: ") + exceptionText(error));
    const QString description = describeSwapError(error);
    bool intact = false;
    // This state means the first rename worked and the second did not, so the old build is moved
    // back. In the other states current either was never moved, and counts as intact if it exists,
    // or there is no copy to restore.
    if (!CoachFs::exists(paths.current) && CoachFs::exists(paths.previous)) {
        try {
            co_await renameWithRetry(paths.previous, paths.current);
            swapLog(QStringLiteral("auto-recovered: previous → current"));
            intact = true;
        } catch (...) {
            swapLog(QStringLiteral("auto-recovery FAILED: ") + exceptionText(std::current_exception()));
        }
    } else {
        intact = CoachFs::exists(paths.current);
    }
    if (intact)
        co_return SwapResult{false, QStringLiteral("swap failed mid-way but auto-recovered to previous version: ") + description,
                             false, true};
    // Reached when no current build is in place. canRollback then tells the caller whether a
    // previous copy is still there to restore.
    co_return SwapResult{false, QStringLiteral("swap failed: ") + description, CoachFs::exists(paths.previous), false};
}

QString redactUserPaths(const QString& text) {
    static const QRegularExpression windowsProfile(QStringLiteral("[A-Za-z]:[\\\\/]+Users[\\\\/]+[^\\\\/'\"\\r\\n]+"),
                                                   QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unixHome(QStringLiteral("/(?:Users|home)/[^/\\s'\"]+"));
    QString out = text;
    // The Windows form goes first: the other pattern would also match inside "C:/Users/player/a"
    // and leave "C:~/a" instead of "%USERPROFILE%/a".
    out.replace(windowsProfile, QStringLiteral("%USERPROFILE%"));
    out.replace(unixHome, QStringLiteral("~"));
    return out;
}
