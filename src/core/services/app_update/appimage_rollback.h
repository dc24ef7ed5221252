#pragma once
// The way back from a full update that does not boot: the swap helper keeps the AppImage it
// replaces as "previous.AppImage" in the staging folder beside it, until the new one has booted
// stably. When the restart-loop guard sees the new build crash-looping, the previous one is put back
// over the AppImage and started instead.
#include <QString>

#include <functional>
#include <optional>

class RestartLoopGuard;

class AppImageRollback {
public:
    static constexpr const char* kPreviousName = "previous.AppImage";

    // The running AppImage ("APPIMAGE"), none when not running from one.
    explicit AppImageRollback(std::optional<QString> appImagePath);
    static AppImageRollback forThisProcess();

    // "<staging folder>/previous.AppImage", none when not running from an AppImage.
    std::optional<QString> previousPath() const;
    bool hasPrevious() const;
    // Moves the kept copy back over the AppImage (one rename); the text of the fault, or none.
    std::optional<QString> restorePrevious() const;
    // The new build booted stably: the kept copy is not needed any more.
    void dropPrevious() const;

private:
    std::optional<QString> m_appImagePath;
};

// Gives the guard its way back: `runningVersion` names the build on probation in its report, and
// `relaunch` starts the put-back AppImage (and ends this process) after a rollback.
void attachAppImageRollback(RestartLoopGuard& guard, AppImageRollback rollback, std::function<QString()> runningVersion,
                            std::function<void()> relaunch);
