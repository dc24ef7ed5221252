/*
 * Watches one coach process through the heartbeat and sentinel files in its runtime directory. The
 * service's spawned signal resets the per-spawn state and starts a timer; a tick reads the files,
 * updates that state and hands it to judgeCoachLiveness, which decides from its arguments alone. A
 * failure verdict is reported first, then the timer is stopped and the supervisor is asked to kill
 * the coach for a respawn. The next spawned signal starts the watch afresh, while an exit, a
 * failed launch or a requested stop ends it.
 */
#include "core/services/coach/coach_heartbeat_monitor.h"

#include "core/services/coach/coach_failure_reporter.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_process_sweep.h"
#include "core/services/coach/coach_recovery_supervisor.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/live_match_gate.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/clock.h"
#include "core/utils/detached.h"

#include <QPointer>
#include <cmath>

namespace {
// Ticks are due every 5 s, so a gap above 30 s means this application itself did not run, for
// example during a system sleep, and the heartbeat's age then proves nothing about the coach.
constexpr qint64 kTickGapMs = 30000;
constexpr qint64 kStallMs = 90000;
constexpr qint64 kStartupCapMs = 480000;
constexpr qint64 kProgressWindowMs = 120000;
constexpr double kSentinelStaleSec = 30.0;

// The negated test also turns away NaN. Seconds become whole milliseconds: 12.3456 gives 12346.
std::optional<qint64> heartbeatTimeMs(const CoachHeartbeat& hb) {
    if (!(hb.ts > 0)) return std::nullopt;
    return static_cast<qint64>(std::llround(hb.ts * 1000.0));
}

} // namespace

bool isStartupGameState(const std::optional<QString>& s) {
    return s && (*s == QLatin1String("starting") || *s == QLatin1String("loading_models"));
}

CoachLivenessVerdict judgeCoachLiveness(qint64 pid, bool firstHeartbeatSeen, const std::optional<CoachHeartbeat>& heartbeat,
                                        qint64 lastProgressAtMs, std::optional<qint64> previousTickAtMs, qint64 nowMs,
                                        qint64 spawnedAtMs) {
    CoachLivenessVerdict v;
    if (previousTickAtMs && nowMs - *previousTickAtMs > kTickGapMs) return v;
    std::optional<CoachHeartbeat> hb = heartbeat;
    if (hb) {
        const auto at = heartbeatTimeMs(*hb);
        // A file left by another process or written before this spawn says nothing about this
        // coach. An unknown pid on either side skips the pid test, but the time test still
        // applies.
        if ((pid != 0 && hb->pid && *hb->pid != pid) || (at && *at < spawnedAtMs)) hb.reset();
    }
    const std::optional<qint64> hbAt = hb ? heartbeatTimeMs(*hb) : std::nullopt;
    if (hb && hbAt && isLiveGameState(hb->state) && nowMs - *hbAt > kStallMs) {
        const double age = (nowMs - *hbAt) / 1000.0;
        v.failure = CoachLivenessFailure::stall;
        v.reason = QStringLiteral("heartbeat frozen %1s while %2 (live match)").arg(QString::number(age, 'f', 0), *hb->state);
        v.heartbeatAgeSec = std::round(age * 10.0) / 10.0;
        v.coachState = hb->state;
        v.matchId = hb->matchId;
        return v;
    }
    // A coach whose heartbeat is past the startup states has finished starting, so an old
    // heartbeat outside a live match gives no verdict.
    if (hb && hbAt && !isStartupGameState(hb->state)) return v;
    qint64 progress = lastProgressAtMs > spawnedAtMs ? lastProgressAtMs : spawnedAtMs;
    if (hbAt && *hbAt > progress) progress = *hbAt;
    // Both limits must be passed. With the spawn at 0 and now at 500000, progress at 400000 is 100
    // s old and gives no failure, while progress at 370000 is 130 s old and gives stuckInit.
    if (nowMs - spawnedAtMs <= kStartupCapMs || nowMs - progress <= kProgressWindowMs) return v;
    v.failure = CoachLivenessFailure::stuckInit;
    v.reason = QStringLiteral("no startup progress for %1s past the 480s cap (firstHeartbeatSeen=%2)")
                   .arg((nowMs - progress) / 1000)
                   .arg(firstHeartbeatSeen ? QStringLiteral("true") : QStringLiteral("false"));
    v.coachState = hb && hb->state ? hb->state : std::optional<QString>(QStringLiteral("startup"));
    return v;
}

CoachHeartbeatMonitor::CoachHeartbeatMonitor(VexarinBackendService& service, CoachRecoverySupervisor* supervisor,
                                             CoachLifecycleNotifier* notifier, QObject* parent)
    : QObject(parent), m_service(service), m_supervisor(supervisor), m_notifier(notifier) {
    connect(&service, &VexarinBackendService::spawned, this, &CoachHeartbeatMonitor::onSpawned);
    connect(&service, &VexarinBackendService::exited, this, [this] { cancel(); });
    connect(&service, &VexarinBackendService::launchFailed, this, [this] { cancel(); });
    connect(&service, &VexarinBackendService::stoppedByRequest, this, [this] { cancel(); });
}

CoachHeartbeatMonitor::~CoachHeartbeatMonitor() = default;

void CoachHeartbeatMonitor::onSpawned(qint64 pid) {
    cancel();
    m_pid = pid;
    m_spawnedAt = Clock::instance().nowMsSinceEpoch();
    // Without this reset the first tick would measure its gap from a tick of the previous spawn.
    m_lastMonitorTickAt.reset();
    m_lastProgressAt = m_spawnedAt;
    m_firstHeartbeatSeen = m_livenessActed = m_sentinelSeen = m_sentinelDeadReported = m_contractChecked = false;
    m_lastLiveHeartbeatAt.reset();
    m_timer = Clock::instance().createTimer();
    m_timer->setSingleShot(false);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { detached(tick()); });
    m_timer->start(kIntervalMs);
}

void CoachHeartbeatMonitor::cancel() {
    // Several paths can call this for one spawn, so a second call does nothing. The timer is
    // deleted later, not here, because tick() can arrive from inside the timer's own timeout
    // signal.
    if (!m_timer) return;
    m_timer->stop();
    m_timer.release()->deleteLater();
}

std::optional<qint64> CoachHeartbeatMonitor::lastLiveHeartbeatAtMonotonicMs() const {
    if (!m_lastLiveHeartbeatAt) return std::nullopt;
    // The age carries the wall-clock time over to the monotonic clock: a heartbeat 3000 ms old,
    // with the monotonic clock at 50000, gives 47000.
    const qint64 age = Clock::instance().nowMsSinceEpoch() - *m_lastLiveHeartbeatAt;
    return Clock::instance().monotonicMs() - age;
}

QCoro::Task<void> CoachHeartbeatMonitor::tick() {
    QPointer<CoachHeartbeatMonitor> self(this);
    try {
        co_await tickInner();
    } catch (const std::exception& e) {
        if (self) m_service.log(QStringLiteral("Heartbeat monitor tick error (ignored): ") + QString::fromStdString(e.what()));
    } catch (...) {
        if (self) m_service.log(QStringLiteral("Heartbeat monitor tick error (ignored): unknown error"));
    }
}

QCoro::Task<void> CoachHeartbeatMonitor::tickInner() {
    if (m_service.stopRequested() || !m_service.hasProcess()) co_return;
    const qint64 now = Clock::instance().nowMsSinceEpoch();
    // Kept before the overwrite, because the verdict below needs the gap to the tick before this
    // one.
    const auto previousTickAt = m_lastMonitorTickAt;
    m_lastMonitorTickAt = now;
    const CoachPersistedState state(m_service.runtimeDir());
    const auto hb = state.readHeartbeat();
    // The performance monitor attributes child CPU to live or idle play from this state. Waking the
    // live-match gate of the webhook server is left to its owner: it exposes no hook yet.
    if (m_notifier && m_notifier->value() == CoachLifecycle::ready)
        PerfMonitor::instance().setCoachState(hb ? hb->state : std::nullopt);

    const bool belongs = hb && (m_pid == 0 || !hb->pid || *hb->pid == m_pid);
    if (belongs) {
        const auto at = heartbeatTimeMs(*hb);
        if (at && *at >= m_spawnedAt) {
            m_firstHeartbeatSeen = true;
            if (isLiveGameState(hb->state)) m_lastLiveHeartbeatAt = at;
            m_lastProgressAt = std::max(m_lastProgressAt, *at);
        }
    }

    if (!m_contractChecked && m_firstHeartbeatSeen) {
        // Set before the read, so a session file that is absent or fails to read uses up the
        // single check of this spawn.
        m_contractChecked = true;
        try {
            if (const auto session = state.readSession()) {
                const QString appDir = m_service.runtimeDir().path();
                const QStringList problems = session->contractProblems(appDir);
                if (!problems.isEmpty())
                    detached(CoachFailureReporter::instance().reportObservabilityMisconfigured(appDir, session->runtimeDir, problems));
            }
        } catch (...) {
        }
    }

    const auto sentinel = state.readSentinel();
    if (sentinel) m_sentinelSeen = true;
    // A sentinel not yet seen in this spawn is not reported. Once seen, a vanished file counts as
    // stale, but a report also needs its process to be gone, and a missing pid counts as gone.
    if (m_sentinelSeen && !m_sentinelDeadReported && hb && isLiveGameState(hb->state)) {
        const bool stale = !sentinel || !(sentinel->ts > 0) || now / 1000.0 - sentinel->ts > kSentinelStaleSec;
        if (stale) {
            const auto spid = sentinel ? sentinel->sentinelPid : std::nullopt;
            const bool alive = spid && *spid >= 1 && isPidAlive(*spid);
            if (!alive && !m_sentinelDeadReported) {
                m_sentinelDeadReported = true;
                detached(CoachFailureReporter::instance().reportSentinelDead());
            }
        }
    }

    const CoachLivenessVerdict v = judgeCoachLiveness(m_pid, m_firstHeartbeatSeen, hb, m_lastProgressAt, previousTickAt, now, m_spawnedAt);
    if (v.failure == CoachLivenessFailure::none) {
        m_livenessActed = false;
        co_return;
    }
    if (m_livenessActed) co_return;
    m_livenessActed = true;
    if (v.failure == CoachLivenessFailure::stuckInit) {
        m_service.log(QStringLiteral("Coach won't become ready (%1) — reporting + killing for respawn (dual-monitor c)").arg(v.reason));
        detached(CoachFailureReporter::instance().reportWontStart(v.coachState, v.reason));
    } else {
        m_service.log(QStringLiteral("Coach heartbeat stalled (%1) — reporting + killing for respawn (dual-monitor b2)").arg(v.reason));
        detached(CoachFailureReporter::instance().reportHung(v.coachState, {}, v.heartbeatAgeSec, v.matchId));
    }
    // The watch ends before the kill, so no further timer tick judges the dying process.
    cancel();
    if (m_supervisor)
        m_supervisor->killForRespawn(v.failure == CoachLivenessFailure::stuckInit ? CoachRecoveryCause::wontStart : CoachRecoveryCause::hung);
}
