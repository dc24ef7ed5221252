#pragma once
// The process-wide owner of the coach child process: spawn, readiness, output and backend log,
// exit handling, stop and sweep, and the named calls of the coach's HTTP API.
//
// Start-up wires the hooks below (storage settings, the webhook server, the coach bundle, GSI
// token provisioning, secret redaction); the recovery supervisor, heartbeat monitor and failure
// reporter listen to the signals.
#include "core/services/hotkeys/hotkey_binding_model.h"
#include "core/services/coach/coach_http_client.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_output.h"
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/coach_runtime_dir.h"
#include "core/services/coach/calibration_cache.h"
#include "core/json/json_read.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class ClockTimer;

class BackendConcurrentSpawnTimeoutException : public std::runtime_error {
public:
    static constexpr const char* kMessage = "/ready never returned 200 within 350s during concurrent-spawn wait";
    BackendConcurrentSpawnTimeoutException() : std::runtime_error(kMessage) {}
    QString toString() const { return QStringLiteral("BackendConcurrentSpawnTimeoutException: ") + QString::fromLatin1(kMessage); }
};

// Any other failure of a start (a launch failure, an exit before readiness, no webhook port).
class CoachStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ClearPlayerOutcome { cleared, notRunning, unsupported, superseded, unreachable, busy, failed };
QString toString(ClearPlayerOutcome o);

struct VoiceWarmupProgress {
    QString state;
    qint64 done = 0;
    qint64 total = 0;
    bool operator==(const VoiceWarmupProgress&) const = default;
    QString toString() const { return QStringLiteral("VoiceWarmupProgress(%1, %2/%3)").arg(state).arg(done).arg(total); }
};


// A one-time result that several waiters can await.
class CoachCompletion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void complete(std::exception_ptr error = nullptr, int value = 0);
    QCoro::Task<int> wait();

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    std::exception_ptr m_error;
    int m_value = 0;
};

class VexarinBackendService : public QObject {
    Q_OBJECT
public:
    using StatusLineFn = std::function<void(const QString&)>;

    static VexarinBackendService& instance();

    // ---- hooks wired by start-up ----
    // The coach executable chosen by the coach updater; wins over every other location.
    std::optional<QString> customBinaryPath;
    // The installed bundle's coach executable (installing a cached bundle first), or none; never fails.
    std::function<QCoro::Task<std::optional<QString>>()> prepareCachedBundle;
    // What the coached session learns of an install: the download's start and end, its progress
    // (a fraction of 1 and a text), and a failed upgrade after which the installed coach is kept.
    struct InstallCallbacks {
        std::function<void()> downloadStarted;
        std::function<void(double fraction, const QString& text)> progress;
        std::function<void()> downloadEnded;
        std::function<void(std::exception_ptr error)> keptInstalled;
    };
    // Checks the installed coach before a coached session and installs one when needed. Throws
    // when no usable coach is left.
    std::function<QCoro::Task<void>(InstallCallbacks callbacks)> installCoachIfNeeded;
    // Whether the last install check said the installed coach needs an upgrade.
    bool coachUpgradePending = false;
    // The folder the coach bundle is installed in; sweeps only touch coaches inside it.
    std::function<QString()> coachBundleDir;
    // StorageService::getCoachInBotLobbies.
    std::function<bool()> coachInBotLobbies;
    // The GSI auth token of this installation for the given GSI port, or none.
    std::function<QCoro::Task<std::optional<QString>>(int gsiPort)> provisionGsiToken;
    // Binds the webhook server when not bound yet and sets CoachPorts::webhook; throws when no port is free.
    std::function<void()> bindWebhookServer;
    // The coach's version text and the webhook token policy for it.
    std::function<std::optional<QString>(const QString& executable)> readCoachVersionText;
    std::function<WebhookTokenPolicy(const std::optional<QString>& versionText)> webhookTokenPolicyFor;
    // Scrubs a backend-log line (the secret redactor); the service always masks its own secrets too.
    std::function<QString(const QString&)> secretRedactor;
    // Whether a match is being played; the coached session answers. The hardware-check step of each
    // spawn asks it (the check itself never runs on this platform, so the answer changes nothing).
    std::function<bool()> isMatchInProgress;
    // The stored hardware-check record; without it the record is neither read nor corrected.
    std::optional<CalibrationCache> calibrationCache;
    // Relays the dead coach's spooled events; given the outbox sender when the outbox should be replayed.
    std::function<void(std::optional<CoachPersistedState::EntrySender>)> relaySpooledEvents;

    // ---- start and stop ----
    QCoro::Task<void> startBackend(bool isRespawn = false, StatusLineFn onStatusLine = {});
    QCoro::Task<void> relaunchAfterUnexpectedExit();
    QCoro::Task<void> stopBackend();
    QCoro::Task<void> killExistingBackendProcess();

    // ---- backend log ----
    void log(const QString& line);
    void logQuitStep(const QString& message) { log(message); }
    QString backendLogPath() const;

    // ---- named coach calls ----
    QCoro::Task<bool> isBackendReady();
    // `bindings`: the JSON form of the binding model ({"hotkey_bindings": {...}}), sent as it is.
    QCoro::Task<bool> pushHotkeyConfig(Json bindings);
    QCoro::Task<void> setTtsVolume(int volume);
    QCoro::Task<bool> callRoleOverride(QString role);
    QCoro::Task<std::optional<Json>> getPlayerInfo();
    // Whether the coach took the voice (a 200); a failed request throws.
    QCoro::Task<bool> setVoice(QString voice);
    QCoro::Task<bool> previewVoice(QString voice);
    // Asks the running coach to speak text now; true only for a 200. Never throws.
    QCoro::Task<bool> previewCallout(QString text);
    static constexpr qint64 kCalloutPreviewTimeoutMs = 5000;
    // The "enabled" of a 200 reply (the wanted value when absent); none for any other reply or error.
    QCoro::Task<std::optional<bool>> setTtsEnabled(bool enabled);
    QCoro::Task<bool> getWatcherDotaDetected();
    QCoro::Task<std::optional<QList<DotaBinding>>> getDotaKeybinds();
    QCoro::Task<std::optional<QString>> getVoice();
    QCoro::Task<std::optional<Json>> getVoiceList();
    QCoro::Task<std::optional<bool>> getTtsStatus();
    QCoro::Task<std::optional<qint64>> getTtsVolume();

    // ---- player configuration ----
    QCoro::Task<Json> configurePlayer(QString apiKey, bool matchLogAutoUpload, QString steamId,
                                      std::optional<QString> firebaseUid = std::nullopt, bool force = false,
                                      std::optional<QStringList> selectedRoles = std::nullopt);
    QCoro::Task<CoachHttpResponse> setPlayer(QByteArray body);
    void forgetPlayerSettings();
    QCoro::Task<ClearPlayerOutcome> clearPlayer();
    void setVoiceWarmup(const Json& value);
    // The coach said its voice runs on a graphics processor (`provider`): a stored record that
    // keeps the voice on the CPU is dropped, so the next launch checks again.
    void reconcileCalibration(const QString& provider);
    std::optional<VoiceWarmupProgress> voiceWarmup() const { return m_voiceWarmup; }

    // Hands a text of the recovery supervisor to the status callback of the last start (and the
    // statusLine signal), the way the service's own texts travel.
    void emitStoredStatus(const QString& text) { emitStatus(m_statusLineCallback, text); }

    // Re-delivers one outbox entry of the runtime directory to our own webhook server.
    QCoro::Task<bool> sendOutboxEntry(Json entry);

    // ---- state read by others ----
    bool hasProcess() const { return m_process != nullptr; }
    qint64 processId() const;
    bool stopRequested() const { return m_stopRequested; }
    bool readyOnce() const { return m_readyOnce; }
    qint64 spawnedAtMs() const { return m_spawnedAtMs; }
    // Counts the coach processes launched in this run: the current one's number, 0 before the first.
    quint64 spawnSerial() const { return m_spawnSerial; }
    qint64 lastOutputAtMs() const { return m_lastOutputAtMs; }
    const CoachRuntimeDir& runtimeDir();
    std::optional<Json> lastPlayerPayload() const { return m_lastPlayerPayload; }

    // Limits of the calls that carry none of their own elsewhere.
    static constexpr qint64 kStopKillAfterMs = 5000;

    void resetForTest();

Q_SIGNALS:
    // Hook points for the recovery supervisor, heartbeat monitor and failure reporter.
    void watchdogStopRequested();
    void spawned(qint64 pid);
    void ready();
    void launchFailed(const QString& executable, const QString& error);
    void exited(int code, bool requested);
    void pluginLoop();
    void stoppedByRequest();
    void statusLine(const QString& text);
    // The coach gave an HTTP answer (any status) to "/ready" or "/watcher_status": it is alive.
    void coachAnswered();
    void outputChunk(const QString& text);
    void voiceWarmupChanged();
    void ttsOnGpuReported(const QString& provider);

private:
    explicit VexarinBackendService(QObject* parent = nullptr);
    struct Child;

    QCoro::Task<void> startBackendInner(bool isRespawn, StatusLineFn onStatusLine);
    QCoro::Task<void> joinRunningSpawn();
    QCoro::Task<void> readinessWait(StatusLineFn onStatusLine);
    void releaseStartInFlight(std::exception_ptr error);
    void openBackendLog();
    void closeBackendLog();
    void handleOutput(Child* child, bool isStdErr);
    void handleExit(Child* child, int code);
    void emitStatus(const StatusLineFn& fn, const QString& text);
    QString redact(const QString& line) const;
    QCoro::Task<bool> waitForProcessEnd(QPointer<QProcess> proc, qint64 limitMs);
    QCoro::Task<void> sweepByName();
    QCoro::Task<bool> reapPort(int port, std::optional<qint64> coachPid, bool stopAnswered);
    QCoro::Task<void> afterReady();
    QCoro::Task<void> settlePendingClear();
    QCoro::Task<ClearPlayerOutcome> clearPlayerNow();
    QCoro::Task<void> clearWithOutcome(std::shared_ptr<CoachCompletion> done, int watermark);
    QCoro::Task<ClearPlayerOutcome> sendClearPlayer(int watermark);
    void scheduleDeferredClearRetry();
    void cancelDeferredClearRetry();
    QCoro::Task<CoachHttpResponse> coachGet(const QString& path, qint64 timeoutMs);
    QCoro::Task<CoachHttpResponse> coachPost(const QString& path, const Json& body, qint64 timeoutMs);

    std::shared_ptr<Child> m_child;
    QProcess* m_process = nullptr;
    std::shared_ptr<CoachCompletion> m_startInFlight;
    bool m_stopRequested = false;
    StatusLineFn m_statusLineCallback;
    int m_pluginRestartCount = 0;
    std::optional<qint64> m_pluginRestartWindowStartMs;
    std::optional<CoachRuntimeDir> m_runtimeDir;
    qint64 m_spawnedAtMs = 0;
    quint64 m_spawnSerial = 0;
    // The spawn whose readiness was announced (ready, the supervisor, the settings re-applied).
    quint64 m_readyAnnouncedSerial = 0;
    qint64 m_lastOutputAtMs = 0;
    bool m_ttsProviderSeen = false;
    bool m_readyOnce = false;
    BackendLog m_backendLog;

    std::optional<Json> m_lastPlayerPayload;
    std::optional<QString> m_lastRoleOverride;
    std::optional<int> m_lastTtsVolume;
    std::optional<Json> m_lastHotkeyBindings;
    QString m_lastApiKey;
    int m_configureGeneration = 0;
    int m_setPlayerSeq = 0;
    int m_lastAckedSetPlayerSeq = 0;
    std::shared_ptr<CoachCompletion> m_pendingSetPlayer;
    int m_clearWatermark = 0;
    std::shared_ptr<CoachCompletion> m_clearInFlight;
    bool m_clearDeferred = false;
    std::unique_ptr<ClockTimer> m_deferredClearTimer;
    int m_deferredClearAttempt = 0;
    bool m_clearUnsupportedLogged = false;
    std::optional<VoiceWarmupProgress> m_voiceWarmup;
};
