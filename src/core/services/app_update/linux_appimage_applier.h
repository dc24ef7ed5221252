#pragma once
// LinuxAppImageApplier: swaps the running AppImage for a verified download through a small
// /bin/sh helper written beside it. The helper waits for this process to end, moves the staged
// file over the AppImage and starts the AppImage again (the new one, or the old one when the move
// failed), appending its progress to "apply-update.log".
//
// The staging folder ".vexarin-update" lies beside the AppImage, wherever that is, and holds the
// file that is made executable and the script /bin/sh runs. So it is created 0700, refused when it
// is a symbolic link, not a directory or owned by another user, and the script is written to a
// private temporary file and renamed into place.
#include "core/services/app_relaunch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ApplyOutcome {
    bool ok = false;
    std::optional<QString> message;

    static ApplyOutcome success(std::optional<QString> message = std::nullopt) { return {true, std::move(message)}; }
    static ApplyOutcome failed(const QString& message) { return {false, message}; }
    // "ok" plus a blank and the message, trimmed; or "failed: " + message.
    QString toString() const;
};

// The text as one single-quoted shell word: every ' becomes '\''.
QString shellQuote(const QString& text);

// The helper script, line by line. pollLimit and pauseSeconds set how long it waits for the
// application to end (600 tests 0.5 s apart by default).
QString applyUpdateScript(qint64 pid, const QString& target, const QString& staged, const QString& logPath,
                          int pollLimit = 600, const QString& pauseSeconds = QStringLiteral("0.5"));

// The variables an AppImage runtime points into its bundle; the helper starts without them so the
// system's sh, chmod, mv and nohup never load the bundle's libraries.
QStringList bundleEnvironmentVariables();

class LinuxAppImageApplier {
public:
    static constexpr const char* kUnavailable = "not running from an AppImage";
    static constexpr const char* kStagingFolder = ".vexarin-update";
    static constexpr const char* kScriptName = "apply-update.sh";
    static constexpr const char* kLogName = "apply-update.log";
    static constexpr const char* kLaunchFailedPrefix = "could not start the update helper: ";

    // Starts a program with arguments, detached and not through a shell; throws on failure.
    using DetachedStart = std::function<void(const RelaunchCommand&)>;

    // The process's own values: "APPIMAGE", its pid, the foundation's startDetached.
    LinuxAppImageApplier();
    LinuxAppImageApplier(DetachedStart start, std::optional<QString> appImagePath, qint64 processId);

    std::optional<QString> unavailableReason() const;
    // The AppImage's folder + "/.vexarin-update"; nothing when unavailable. Writes nothing.
    std::optional<QString> stagingDirectory() const;
    // ok, or failed with the unavailability reason or the staging folder's fault.
    ApplyOutcome prepare() const;
    // Writes the helper and starts it; the caller ends the process right after an ok.
    ApplyOutcome launch(const QString& stagedFile) const;

    // The helper's wait (tests shorten it).
    void setHelperWait(int pollLimit, const QString& pauseSeconds) {
        m_pollLimit = pollLimit;
        m_pauseSeconds = pauseSeconds;
    }

private:
    DetachedStart m_start;
    std::optional<QString> m_appImagePath;
    qint64 m_processId = 0;
    int m_pollLimit = 600;
    QString m_pauseSeconds = QStringLiteral("0.5");
};

// Creates `path` 0700 when missing (parents as needed); the fault's text when it is a symbolic
// link, not a directory or owned by another user, or cannot be created. A folder of ours with
// looser permissions is tightened to 0700.
std::optional<QString> ensurePrivateStagingDirectory(const QString& path);
