#pragma once
// Turns each coach failure the application sees into one crash-report event, enriched with what the
// coach left in its runtime directory, and relays the events (spool) and webhook posts (outbox) the
// coach could not deliver itself.
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/coach_recovery_supervisor.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class SentryService;

enum class CoachFailureClass {
    coachWontLaunch, coachWontStart, coachCrashed, coachHung, sentinelDead,
    observabilityMisconfigured, coachRecovered, coachRestartPaused
};
QString wireName(CoachFailureClass c);

class CoachFailureReporter {
public:
    static constexpr const char* kReporter = "vexarin_desktop";
    static CoachFailureReporter& instance();

    struct Options {
        std::optional<QString> coachState;
        QString faulthandlerTail;
        bool appOnly = false;
        std::optional<QVariantMap> heartbeat;
        QString level = QStringLiteral("error");
        std::optional<QString> matchId;
        QVariantMap tags;
    };
    QCoro::Task<void> report(CoachFailureClass cls, QVariantMap extras, QStringList fingerprint, QString message, Options options);

    QCoro::Task<void> reportLaunchFailure(QString binaryPath, QString error);
    QCoro::Task<void> reportWontStart(std::optional<QString> coachState, std::optional<QString> reason);
    QCoro::Task<void> reportUnexpectedExit(int exitCode);
    QCoro::Task<void> reportPreviousSessionExit();
    QCoro::Task<void> reportHung(std::optional<QString> coachState, QVariantMap extras = {},
                                 std::optional<double> heartbeatAgeSec = std::nullopt,
                                 std::optional<QString> matchId = std::nullopt,
                                 QString message = QStringLiteral("Coach hung — heartbeat stalled while a match is live"));
    QCoro::Task<void> reportSentinelDead();
    QCoro::Task<void> reportObservabilityMisconfigured(QString appRuntimeDir, std::optional<QString> coachRuntimeDir, QStringList problems);
    QCoro::Task<void> reportRecovered(int attempts, QString causeName, qint64 downtimeMs);
    QCoro::Task<void> reportRestartPaused(QString causeName, QString limit, int count);

    using OutboxSender = CoachPersistedState::EntrySender;
    QCoro::Task<void> relaySpooledEvents(std::optional<OutboxSender> outboxSender = std::nullopt);
    bool relaySpoolEvent(const Json& record);
    // Drains the "*.json" files of one folder; gives how many were delivered. A file an interrupted
    // relay left as "<name>.json.sending" is first renamed back so it is retried.
    static QCoro::Task<int> relayFolder(QString folder, OutboxSender sender);

    // The runtime directory (resolved on first use) and where already-reported endings are recorded.
    CoachRuntimeDir runtimeDir();
    void setRuntimeDirForTest(std::optional<CoachRuntimeDir> dir) { m_dir = std::move(dir); }
    static QString reportedEndingsPath();
    // The ending (heartbeat ts) last reported under `key`, and recording a new one.
    static std::optional<double> reportedEnding(const char* key);
    static void recordReportedEnding(const char* key, double ts);

private:
    CoachFailureReporter() = default;
    CoachPersistedState state() { return CoachPersistedState(runtimeDir()); }
    std::optional<CoachRuntimeDir> m_dir;
};
