#pragma once
// A file-based second opinion next to the HTTP watchdog: every 5 s while a coach process exists it
// reads the coach's heartbeat and decides whether the coach is alive and progressing. It catches a
// heartbeat frozen during a live match (stall) and a coach that never finishes starting (stuckInit).
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/live_match_gate.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class CoachLifecycleNotifier;
class CoachRecoverySupervisor;
class VexarinBackendService;

enum class CoachLivenessFailure { none, stall, stuckInit };

struct CoachLivenessVerdict {
    CoachLivenessFailure failure = CoachLivenessFailure::none;
    QString reason;
    double heartbeatAgeSec = 0;
    std::optional<QString> coachState;
    std::optional<QString> matchId;
};

bool isStartupGameState(const std::optional<QString>& state);

// Times are milliseconds since the epoch; `pid` 0 means unknown.
CoachLivenessVerdict judgeCoachLiveness(qint64 pid, bool firstHeartbeatSeen, const std::optional<CoachHeartbeat>& heartbeat,
                                        qint64 lastProgressAtMs, std::optional<qint64> previousTickAtMs, qint64 nowMs,
                                        qint64 spawnedAtMs);

class CoachHeartbeatMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kIntervalMs = 5000;

    CoachHeartbeatMonitor(VexarinBackendService& service, CoachRecoverySupervisor* supervisor, CoachLifecycleNotifier* notifier,
                          QObject* parent = nullptr);
    ~CoachHeartbeatMonitor() override;

    // Resets the per-spawn state and starts the 5 s timer (the service's spawned signal does this).
    void onSpawned(qint64 pid);
    void cancel();
    QCoro::Task<void> tick();

    // The last heartbeat of this spawn that showed a live match, on the monotonic clock the watchdog uses.
    std::optional<qint64> lastLiveHeartbeatAtMonotonicMs() const;
    bool running() const { return m_timer != nullptr; }

private:
    QCoro::Task<void> tickInner();

    VexarinBackendService& m_service;
    CoachRecoverySupervisor* m_supervisor;
    CoachLifecycleNotifier* m_notifier;
    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_pid = 0;
    qint64 m_spawnedAt = 0;
    std::optional<qint64> m_lastMonitorTickAt;
    qint64 m_lastProgressAt = 0;
    bool m_firstHeartbeatSeen = false;
    bool m_livenessActed = false;
    bool m_sentinelSeen = false;
    bool m_sentinelDeadReported = false;
    bool m_contractChecked = false;
    std::optional<qint64> m_lastLiveHeartbeatAt;
};
