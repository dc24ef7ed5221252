#pragma once
// The coach's plug-in patches as the application sees them: it reads the coach's patch state
// files and /patch_status, asks the running coach to check for a patch and restart, switches it
// between the production and beta patch channels and resets it to its bundled code. The
// application never downloads a patch itself.
#include "core/services/coach/coach_lifecycle.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

enum class CoachPatchState { idle, checking, switching, resetting, restarting, failed };
enum class CoachPatchCheckOutcome { none, upToDate, updated, unauthorized, failed, notChecked };
enum class CoachUpdateReply { current, restarting, unauthorized, busy, unavailable, killSwitch, skipped, fault, error };

// The answer to POST /update_and_restart, by its status code and body.
CoachUpdateReply classifyUpdateReply(int status, const QByteArray& body);
// White space runs made one space, trimmed, at most 160 characters (157 and "...").
QString compactText(const QString& text);
// The member's text when the body is a JSON object whose member is a text, else empty.
QString replyText(const QByteArray& body, const char* key);
// "<type>: <text>", the type alone for an empty text, the text alone when it starts with the type.
QString describeError(std::exception_ptr error);
QString notCheckedMessage(CoachUpdateReply reply, const QString& reason);
QString faultMessage(const QString& fault, const QString& detail);
// The note shown when the patch release and the code build are numbered differently.
std::optional<QString> patchNumberingNote(const std::optional<QString>& patchVersion, const std::optional<QString>& patchMarker);
// "Just now", "5m ago", "Yesterday", "MMM d, yyyy" ... relative to `now`.
QString formatPatchTime(const std::optional<QDateTime>& moment, const QDateTime& now = QDateTime::currentDateTime());
// The plugins cache folder: an absolute XDG_CACHE_HOME, else an absolute HOME's ".cache", else the
// account's home from the password database; then "vexarin/plugins".
QString defaultPluginsCacheDir();

class CoachPatchService : public QObject {
    Q_OBJECT
public:
    static CoachPatchService& instance();

    // Replaceable operations (tests, and the coach service's wiring).
    std::function<CoachLifecycle()> lifecycleProbe;
    std::function<std::optional<QDateTime>()> spawnTimeProbe;
    std::function<void(const QString&)> log;
    std::function<QCoro::Task<bool>()> waitForCoachReady;
    std::function<QCoro::Task<void>()> refreshStatus;
    std::function<QString()> pluginsCacheDir;
    std::function<QString()> pluginEnvFile;
    std::function<QCoro::Task<void>()> restartCoachOp;
    qint64 readyWaitMs = 120000;
    qint64 restartPauseMs = 3000;

    QCoro::Task<void> fetchStatus();
    QCoro::Task<void> checkForPatch();
    QCoro::Task<void> switchEnv(QString channel);
    QCoro::Task<void> resetPatches();
    QCoro::Task<bool> defaultWaitForCoachReady();
    bool inRestartGrace() const;

    CoachPatchState state() const { return m_state; }
    const std::optional<QString>& binaryVersion() const { return m_binaryVersion; }
    const std::optional<QString>& patchVersion() const { return m_patchVersion; }
    const std::optional<QString>& env() const { return m_env; }
    const std::optional<QString>& lastCheck() const { return m_lastCheck; }
    const std::optional<QString>& patchSha256() const { return m_patchSha256; }
    const std::optional<QDateTime>& installedAt() const { return m_installedAt; }
    const std::optional<QString>& patchMarker() const { return m_patchMarker; }
    const std::optional<bool>& killSwitchActive() const { return m_killSwitchActive; }
    bool hasPluginState() const { return m_hasPluginState; }
    bool statusReachable() const { return m_statusReachable; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    CoachPatchCheckOutcome lastCheckOutcome() const { return m_lastCheckOutcome; }
    const std::optional<QString>& checkOutcomeMessage() const { return m_checkOutcomeMessage; }
    bool waitingForRestart() const { return m_waitingForRestart; }
    // Taken by the card once shown; not notified.
    void clearCheckOutcome() { m_lastCheckOutcome = CoachPatchCheckOutcome::none; }

    void resetForTest();

Q_SIGNALS:
    void changed();

private:
    CoachPatchService();
    void setPatchState(CoachPatchState s);
    void clearStatus();
    bool canStartAction() const { return m_state == CoachPatchState::idle || m_state == CoachPatchState::failed; }
    QCoro::Task<void> queryPatchStatus();
    QCoro::Task<void> restartCoach();
    // An error the caller must handle (the POST failed other than by its limit), or none.
    struct RequestError {
        std::exception_ptr error;
    };
    QCoro::Task<RequestError> requestUpdateAndRestart();
    QCoro::Task<void> waitRestartThenRetry(std::exception_ptr error);
    void reportUnreachable(std::exception_ptr error);

    CoachPatchState m_state = CoachPatchState::idle;
    std::optional<QString> m_binaryVersion, m_patchVersion, m_env, m_lastCheck, m_patchSha256, m_patchMarker;
    std::optional<QDateTime> m_installedAt;
    std::optional<bool> m_killSwitchActive;
    bool m_hasPluginState = false;
    bool m_statusReachable = false;
    std::optional<QString> m_lastError;
    CoachPatchCheckOutcome m_lastCheckOutcome = CoachPatchCheckOutcome::none;
    std::optional<QString> m_checkOutcomeMessage;
    std::optional<QDateTime> m_lastActionAt;
    bool m_waitingForRestart = false;
    // An action (check, switch, reset) is under way: a status refresh then leaves the state alone.
    bool m_actionRunning = false;
    QMap<QString, QDateTime> m_unreachableReportedAt;
};
