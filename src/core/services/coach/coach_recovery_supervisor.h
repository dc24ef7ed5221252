/*
 * Keeps the limits, the decisions and the running state of coach recovery apart. The config
 * structs carry the limits, and the static deciders take times, counts and a config as arguments
 * and hand back small decision structs, so they can be tested without a process or a clock. The
 * supervisor's members hold the counts and times that have to survive from one event to the next.
 * The coach process itself is reached through the callbacks in Collaborators, and two owned timers
 * stand for a pending respawn and a running watchdog.
 */
#pragma once
// Turns coach process events and watchdog findings into restarts with back-off, gives up (degraded)
// when the coach keeps dying, runs the HTTP watchdog that detects a hung coach, and accepts the
// player's retry. It never spawns by itself: `respawn` calls back into the coach service.
#include "core/services/coach/coach_lifecycle.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class VexarinBackendService;

// Times are in milliseconds. With the defaults, three probes at 20 s intervals span about 60 s,
// which is shorter than the 90 s silence limit, so changing one value shifts the balance between
// the two.
struct CoachWatchdogConfig {
    qint64 intervalMs = 20000;
    int maxUnansweredProbes = 3;
    qint64 silenceLimitMs = 90000;
    qint64 freshHeartbeatWindowMs = 30000;
    qint64 tickGapSlackMs = 30000;
};

// Two limits of different length: 5 restarts per 300000 ms (five minutes) and 6 per 3600000 ms
// (one hour).
struct CoachRecoveryConfig {
    int burstMaxRestarts = 5;
    qint64 burstWindowMs = 300000;
    int hourlyMaxRestarts = 6;
    qint64 hourlyWindowMs = 3600000;
    // The five waits add up to 221 s, so a full run through them still fits inside the 300 s burst
    // window, not counting the time the coach itself runs.
    QList<qint64> backoffStepsMs{1000, 10000, 30000, 60000, 120000};
    CoachWatchdogConfig watchdog;
};

// Three values rather than a yes or no, because a coach that answers without being ready is a
// different case from one that does not answer.
enum class CoachProbeOutcome { ready, answered, noAnswer };
enum class WatchdogAction { none, count, kill };

struct CrashBudgetDecision {
    bool allowed = false;
    int count = 0;
    qint64 windowStartMs = 0;
};
// The decider receives its list of times by value and cannot change the caller's, so the list to
// carry forward comes back in kept.
struct HourlyCapDecision {
    bool allowed = false;
    QList<qint64> kept;
    int count = 0;
};
struct WatchdogDecision {
    WatchdogAction action = WatchdogAction::none;
    int count = 0;
    std::optional<QString> reason;
};

// The failure reporter's view of recovery events (a no-op when a field is empty).
struct ReporterRecoveryTelemetry {
    std::function<void(CoachRecoveryCause, const QString& limit, int count)> onRestartPaused;
    std::function<void(int attempts, CoachRecoveryCause, qint64 downtimeMs)> onRecovered;
    std::function<void(int failedProbes, qint64 silenceMs)> onWatchdogHang;
    std::function<void(int exitCode)> onUnexpectedExit;
    static ReporterRecoveryTelemetry forProcessReporter();
};

class CoachRecoverySupervisor : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        std::function<QCoro::Task<void>()> respawn;
        std::function<bool()> isProcessRunning;
        std::function<void()> killProcess;
        std::function<QCoro::Task<CoachProbeOutcome>()> probe;
        std::function<bool()> isHibernating;
        std::function<std::optional<qint64>()> lastLiveHeartbeatAtMs;  // monotonic ms
        ReporterRecoveryTelemetry telemetry;
        std::function<void(const QString&)> log;
    };

    CoachRecoverySupervisor(CoachLifecycleNotifier* notifier, Collaborators collaborators,
                            CoachRecoveryConfig config = {}, QObject* parent = nullptr);
    // Defined out of line because ClockTimer is only forward-declared here, and unique_ptr needs
    // the complete type to delete the timers.
    ~CoachRecoverySupervisor() override;

    // Wires the supervisor to the coach service's signals and calls (exit, ready, launch failure).
    static std::unique_ptr<CoachRecoverySupervisor> attachTo(VexarinBackendService& service, CoachLifecycleNotifier* notifier,
                                                             std::function<std::optional<qint64>()> lastLiveHeartbeatAtMs = {});

    // GET "/ready" with a 5 s limit: ready, answered (any other HTTP answer) or no answer.
    static QCoro::Task<CoachProbeOutcome> probeCoachHttp();

    std::function<void(const QString&)> statusLine;

    void markSpawned();
    void markReady();
    void onLaunchFailed();
    void onExit(int exitCode, bool stopRequested);
    void onPluginLoop();
    void killForRespawn(CoachRecoveryCause cause);
    void noteAnswered();
    QCoro::Task<void> retryByUser();
    bool retryOffered() const;
    void stop();

    // The three deciders (pure).
    static CrashBudgetDecision crashBudgetDecide(std::optional<qint64> windowStartMs, qint64 nowMs, int count,
                                                 const CoachRecoveryConfig& config = {});
    static HourlyCapDecision hourlyCapDecide(QList<qint64> times, qint64 nowMs, const CoachRecoveryConfig& config = {});
    static qint64 backoffFor(int n, const CoachRecoveryConfig& config = {});
    // The current time arrives as tMs instead of being read inside, so the same arguments give the
    // same decision.
    static WatchdogDecision watchdogDecide(int count, std::optional<qint64> liveHeartbeatAtMs, qint64 tMs,
                                           CoachProbeOutcome outcome, bool running, qint64 sinceMs,
                                           const CoachWatchdogConfig& config = {});

    // State read by the coach service and tests.
    int attempts() const { return m_attempts; }
    int failedProbes() const { return m_failedProbes; }
    bool watchdogRunning() const { return m_watchdogTimer != nullptr; }
    bool respawnScheduled() const { return m_respawnTimer != nullptr; }
    std::optional<CoachRecoveryCause> pendingCause() const { return m_pendingCause; }

private:
    void scheduleRespawn(CoachRecoveryCause cause, const QString& reason);
    void pauseRestarts(CoachRecoveryCause cause, const QString& limit, int count);
    QCoro::Task<void> respawnNow();
    void emitStatus(const QString& text);
    void startWatchdog();
    void stopWatchdog();
    void cancelRespawn();
    void resetWatchdog(qint64 atMs);
    QCoro::Task<void> watchdogTick();
    QCoro::Task<void> watchdogTickInner();
    void log(const QString& line) const;
    qint64 now() const;

    // A raw pointer: holding it does not keep the notifier alive.
    CoachLifecycleNotifier* m_notifier;
    Collaborators m_c;
    CoachRecoveryConfig m_config;

    // Empty means that there is no such cause or time. The times are optional for the same reason,
    // as 0 can be a real value on a monotonic clock.
    std::optional<CoachRecoveryCause> m_pendingCause;
    std::optional<CoachRecoveryCause> m_pendingKillCause;
    std::optional<qint64> m_downSince;
    int m_attempts = 0;
    bool m_hasBeenReady = false;

    int m_burstCount = 0;
    std::optional<qint64> m_burstWindowStart;
    QList<qint64> m_hourlyRestarts;

    // A non-null pointer is itself the state that respawnScheduled() and watchdogRunning() report,
    // so ending a timer has to reset the pointer as well, or those two keep answering true.
    std::unique_ptr<ClockTimer> m_respawnTimer;
    std::unique_ptr<ClockTimer> m_watchdogTimer;

    int m_failedProbes = 0;
    std::optional<qint64> m_lastTickAt;
    std::optional<qint64> m_silenceSince;
    std::optional<qint64> m_lastAnsweredAt;
    // A tick is a coroutine and can be suspended while the event loop runs on, so the timer may
    // fire again before it ends. This records that one is under way.
    bool m_tickInFlight = false;
};
