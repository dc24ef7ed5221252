#pragma once
// Putting a new coach build in place by renaming directories, with the old build kept as a
// rollback copy, and the repairs for a process that died between two renames.
//
// Every rename and delete of the install tree goes through CoachFs, so a test can make one fail
// with the OS error code it wants.
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A failed rename or delete, with the OS error code (errno) when there is one.
class CoachFileSystemError : public std::runtime_error {
public:
    CoachFileSystemError(const QString& message, int osError) : std::runtime_error(message.toStdString()), m_osError(osError) {}
    int osError() const { return m_osError; }
    static constexpr const char* kTypeName = "CoachFileSystemError";

private:
    int m_osError;
};

namespace CoachFs {
enum class Op { rename, removeAll };
// Returns 0 to let the call go ahead, or the OS error code it should fail with.
using FaultHook = std::function<int(Op op, const QString& path, const QString& target)>;
void setFaultHook(FaultHook hook);

// Throws CoachFileSystemError.
void rename(const QString& from, const QString& to);
// Deletes a file or a directory with all its content; a missing path is fine. Throws CoachFileSystemError.
void removeAll(const QString& path);
// removeAll with errors ignored.
void removeQuietly(const QString& path);
bool exists(const QString& path); // links are not followed
} // namespace CoachFs

struct SwapResult {
    bool ok = false;
    std::optional<QString> error;
    bool canRollback = false;
    bool currentIntact = false;
};

class CoachSwapPaths {
public:
    QString current;
    QString staging;
    QString previous;

    // The coach updater's form: the bundle directory under the install root.
    static CoachSwapPaths forUpdater(const QString& installRoot);
    // The first install's and the cached bundle's form, beside the bundle directory.
    static CoachSwapPaths forBootstrap(const QString& coachDir);

    // Rolls forward after a death between the renames (updater form).
    static bool finishInterruptedSwap(const CoachSwapPaths& paths);
    // Rolls back after a death between the renames of a first install (bootstrap form).
    static bool restoreInterruptedInstall(const CoachSwapPaths& paths);
    // Moves a bad current build to "<current>.failed" and the previous one back into place.
    static bool markFailedAndRestorePrevious(const CoachSwapPaths& paths);
};

// Never fails: every failure is in the result.
QCoro::Task<SwapResult> performCoachSwap(CoachSwapPaths paths);

// User names out of paths: Windows profile paths become "%USERPROFILE%", "/home/<name>" and
// "/Users/<name>" become "~".
QString redactUserPaths(const QString& text);
