/*
 * Restarts the coach after it dies and kills it when it stops answering. Signals of the backend
 * service, connected in attachTo, drive the state: a failure goes to scheduleRespawn, which checks
 * two restart budgets and arms a one-shot timer for respawnNow. Readiness ends the recovery and
 * starts the watchdog, whose ticks probe the coach and may call killForRespawn. That kill does not
 * restart anything itself; the resulting exit returns through onExit. The pending cause, down time
 * and attempt count span one recovery, until readiness, a pause or stop clears them.
 */
#include "core/services/coach/coach_recovery_supervisor.h"

#include "core/services/coach/coach_http_client.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/hibernation_service.h"
#include "core/utils/clock.h"
#include "core/utils/detached.h"

#include <QPointer>
#include <algorithm>
#include <csignal>
#include <exception>

namespace {
// Whole seconds, rounded down: 2999 ms prints as 2.
QString secondsText(qint64 ms) { return QString::number(ms / 1000); }

template <typename T>
QString errorText(const T& e) { return QString::fromStdString(e.what()); }

} // namespace

CoachRecoverySupervisor::CoachRecoverySupervisor(CoachLifecycleNotifier* notifier, Collaborators collaborators,
                                                 CoachRecoveryConfig config, QObject* parent)
    : QObject(parent), m_notifier(notifier), m_c(std::move(collaborators)), m_config(std::move(config)) {}

CoachRecoverySupervisor::~CoachRecoverySupervisor() = default;

qint64 CoachRecoverySupervisor::now() const { return Clock::instance().monotonicMs(); }

void CoachRecoverySupervisor::log(const QString& line) const {
    if (m_c.log) m_c.log(line);
}

void CoachRecoverySupervisor::emitStatus(const QString& text) {
    if (statusLine) statusLine(QStringLiteral("INFO - ") + text);
}

// ---------------------------------------------------------------- deciders

CrashBudgetDecision CoachRecoverySupervisor::crashBudgetDecide(std::optional<qint64> windowStartMs, qint64 nowMs, int count,
                                                               const CoachRecoveryConfig& config) {
    // The window is fixed at its first failure and does not slide. A failure later than
    // burstWindowMs after that start opens a new window with a count of 1.
    if (!windowStartMs || nowMs - *windowStartMs > config.burstWindowMs) {
        windowStartMs = nowMs;
        count = 0;
    }
    const int next = count + 1;
    // The refused failure is counted too. With a maximum of 3, failures 1 to 3 are allowed and the
    // fourth returns false with a count of 4.
    return {next <= config.burstMaxRestarts, next, *windowStartMs};
}

// A sliding window that records allowed restarts and leaves refused ones out. With a cap of 5,
// four kept entries allow the restart and give a count of 5, this one included; five kept entries
// refuse it, also with a count of 5.
HourlyCapDecision CoachRecoverySupervisor::hourlyCapDecide(QList<qint64> times, qint64 nowMs, const CoachRecoveryConfig& config) {
    HourlyCapDecision d;
    for (qint64 t : times)
        if (nowMs - t < config.hourlyWindowMs) d.kept << t;
    d.allowed = d.kept.size() < config.hourlyMaxRestarts;
    if (d.allowed) d.kept << nowMs;
    d.count = int(d.kept.size());
    return d;
}

qint64 CoachRecoverySupervisor::backoffFor(int n, const CoachRecoveryConfig& config) {
    const int last = int(config.backoffStepsMs.size()) - 1;
    // n counts from 1 and the last step repeats. With three steps, n = 1 takes index 0 and n = 5
    // takes index 2. The list needs at least one step, as clamp requires an upper bound not below
    // the lower.
    return config.backoffStepsMs.value(std::clamp(n - 1, 0, last));
}

WatchdogDecision CoachRecoverySupervisor::watchdogDecide(int count, std::optional<qint64> liveHeartbeatAtMs, qint64 tMs,
                                                         CoachProbeOutcome outcome, bool running, qint64 sinceMs,
                                                         const CoachWatchdogConfig& config) {
    // An answer of either kind, or a process that is gone, sets the failure count back to 0.
    if (!running || outcome != CoachProbeOutcome::noAnswer) return {WatchdogAction::none, 0, std::nullopt};
    if (liveHeartbeatAtMs && tMs - *liveHeartbeatAtMs <= config.freshHeartbeatWindowMs)
        return {WatchdogAction::none, 0, QStringLiteral("probe unanswered but the live-match heartbeat is fresh (load)")};
    const int n = count + 1;
    const qint64 silenceMs = tMs - sinceMs;
    // Both limits must be reached. With 3 probes and 60 s as limits, a third failure after 45 s of
    // silence is still just counted, and a fourth at 60 s kills.
    if (n >= config.maxUnansweredProbes && silenceMs >= config.silenceLimitMs)
        return {WatchdogAction::kill, n, QStringLiteral("no answer to %1 probes, silent %2s").arg(n).arg(secondsText(silenceMs))};
    return {WatchdogAction::count, n,
            QStringLiteral("no answer (%1/%2), silent %3s").arg(n).arg(config.maxUnansweredProbes).arg(secondsText(silenceMs))};
}

// ---------------------------------------------------------------- events

void CoachRecoverySupervisor::markSpawned() {
    // During a recovery the new process is shown as reconnecting with the original cause, not as a
    // first start.
    if (m_pendingCause) m_notifier->setLifecycle(CoachLifecycle::reconnecting, m_pendingCause);
    else m_notifier->setLifecycle(CoachLifecycle::starting);
}

void CoachRecoverySupervisor::markReady() {
    const qint64 t = now();
    // The report has to come before the resets below, which wipe the cause, the attempts and the
    // down time it uses.
    if (m_pendingCause) {
        const qint64 downtime = t - m_downSince.value_or(t);
        log(QStringLiteral("Coach recovered after %1 (%2 attempt(s), %3s down)")
                .arg(toString(*m_pendingCause)).arg(m_attempts).arg(secondsText(downtime)));
        if (m_c.telemetry.onRecovered) m_c.telemetry.onRecovered(m_attempts, *m_pendingCause, downtime);
    }
    m_pendingCause.reset();
    m_downSince.reset();
    m_pendingKillCause.reset();
    m_attempts = 0;
    m_hasBeenReady = true;
    // The burst budget starts afresh, but m_hourlyRestarts is left alone, so a coach that keeps
    // reaching ready and then crashing still runs into the hourly cap.
    m_burstCount = 0;
    m_burstWindowStart.reset();
    m_notifier->setLifecycle(CoachLifecycle::ready);
    startWatchdog();
}

void CoachRecoverySupervisor::onLaunchFailed() {
    // A launch that fails outside a recovery is not retried. Within one it is a further failure,
    // charged to the same budgets as a crash.
    if (!m_pendingCause) {
        m_notifier->setLifecycle(CoachLifecycle::degraded, CoachRecoveryCause::wontLaunch);
        return;
    }
    scheduleRespawn(CoachRecoveryCause::wontLaunch, QStringLiteral("launch failed"));
}

void CoachRecoverySupervisor::onExit(int exitCode, bool stopRequested) {
    // Copied before the reset because it tells our own kill from a crash. After a watchdog kill
    // the restart is scheduled as hung and no unexpected exit is reported.
    const auto killCause = m_pendingKillCause;
    m_pendingKillCause.reset();
    stopWatchdog();
    if (stopRequested) {
        m_notifier->setLifecycle(CoachLifecycle::stopped);
        return;
    }
    if (!killCause && m_c.telemetry.onUnexpectedExit) m_c.telemetry.onUnexpectedExit(exitCode);
    scheduleRespawn(killCause.value_or(CoachRecoveryCause::crashed), QStringLiteral("exit code %1").arg(exitCode));
}

void CoachRecoverySupervisor::onPluginLoop() {
    stopWatchdog();
    // The count is 0 because neither restart budget led to this pause.
    pauseRestarts(CoachRecoveryCause::pluginLoop, QStringLiteral("plugin_restart"), 0);
}

void CoachRecoverySupervisor::killForRespawn(CoachRecoveryCause cause) {
    // A kill still waiting for its exit blocks a second one, which would otherwise replace the
    // cause and signal again. onExit and stop lift the block.
    if (m_pendingKillCause || !m_c.isProcessRunning || !m_c.isProcessRunning()) return;
    m_pendingKillCause = cause;
    if (!m_pendingCause) m_pendingCause = cause;
    if (!m_downSince) m_downSince = now();
    stopWatchdog();
    emitStatus(cause == CoachRecoveryCause::hung ? QStringLiteral("Coach not responding — restarting…")
                                                 : QStringLiteral("Coach restarting…"));
    m_notifier->setLifecycle(CoachLifecycle::reconnecting, cause);
    // Comes last so that the cause and down time are in place when the exit reaches onExit.
    if (m_c.killProcess) m_c.killProcess();
}

void CoachRecoverySupervisor::noteAnswered() { m_lastAnsweredAt = now(); }

QCoro::Task<void> CoachRecoverySupervisor::retryByUser() {
    log(QStringLiteral("Coach restart retried by the user"));
    cancelRespawn();
    // A user's retry wipes both budgets, hourly included, and skips the backoff. The restart is
    // not entered in either budget.
    m_hourlyRestarts.clear();
    m_burstCount = 0;
    m_burstWindowStart.reset();
    // pauseRestarts has cleared the pending cause, but the notifier still holds it. One must be
    // set here, because respawnNow does nothing without it.
    if (!m_pendingCause) m_pendingCause = m_notifier->cause().value_or(CoachRecoveryCause::crashed);
    if (!m_downSince) m_downSince = now();
    ++m_attempts;
    m_notifier->setLifecycle(CoachLifecycle::reconnecting, m_pendingCause);
    emitStatus(QStringLiteral("Restarting the coach…"));
    co_await respawnNow();
}

bool CoachRecoverySupervisor::retryOffered() const {
    // A coach that has not been ready once in this supervisor's lifetime gets no retry offer, even
    // when degraded.
    return m_notifier->value() == CoachLifecycle::degraded && m_hasBeenReady;
}

void CoachRecoverySupervisor::stop() {
    cancelRespawn();
    stopWatchdog();
    m_pendingKillCause.reset();
    // Without a pending cause, a respawnNow that runs late returns without starting anything.
    m_pendingCause.reset();
    m_downSince.reset();
    m_attempts = 0;
    m_notifier->setLifecycle(CoachLifecycle::stopped);
}

// ---------------------------------------------------------------- restarts

void CoachRecoverySupervisor::scheduleRespawn(CoachRecoveryCause cause, const QString& reason) {
    const qint64 t = now();
    // The first cause and time stand for the whole recovery. After a crash followed by a failed
    // launch, the recovery is reported as crashed with the down time measured from the crash,
    // while the notifier shows the latest cause.
    if (!m_pendingCause) m_pendingCause = cause;
    if (!m_downSince) m_downSince = t;
    m_notifier->setLifecycle(CoachLifecycle::reconnecting, cause);

    // The burst count is stored before the hourly check, so a failure refused by the hourly cap
    // has used up burst budget as well.
    const CrashBudgetDecision burst = crashBudgetDecide(m_burstWindowStart, t, m_burstCount, m_config);
    m_burstCount = burst.count;
    m_burstWindowStart = burst.windowStartMs;
    if (!burst.allowed) {
        pauseRestarts(cause, QStringLiteral("burst"), burst.count);
        return;
    }
    const HourlyCapDecision hourly = hourlyCapDecide(m_hourlyRestarts, t, m_config);
    m_hourlyRestarts = hourly.kept;
    if (!hourly.allowed) {
        pauseRestarts(cause, QStringLiteral("hourly"), hourly.count);
        return;
    }
    // The delay follows the hourly count, not m_attempts. The third restart within the hour waits
    // for the third step even if the coach was ready in between.
    const qint64 delay = backoffFor(hourly.count, m_config);
    ++m_attempts;
    log(QStringLiteral("Coach gone (%1, %2) — respawning in %3s (%4/%5 this hour, %6/%7 burst)")
            .arg(reason, toString(cause), secondsText(delay))
            .arg(hourly.count).arg(m_config.hourlyMaxRestarts)
            .arg(burst.count).arg(m_config.burstMaxRestarts));
    emitStatus(cause == CoachRecoveryCause::hung ? QStringLiteral("Coach not responding — restarting…")
                                                 : QStringLiteral("Coach stopped unexpectedly — restarting…"));
    // Drops a timer still pending from an earlier failure, so one respawn at most is waiting.
    cancelRespawn();
    m_respawnTimer = Clock::instance().createTimer();
    m_respawnTimer->setSingleShot(true);
    connect(m_respawnTimer.get(), &ClockTimer::timeout, this, [this] {
        // The timer may not be destroyed inside its own signal.
        m_respawnTimer.release()->deleteLater();
        // m_respawnTimer is already empty here, so a cancelRespawn reached from the respawn does
        // not destroy the timer that is firing.
        detached(respawnNow());
    });
    m_respawnTimer->start(delay);
}

void CoachRecoverySupervisor::pauseRestarts(CoachRecoveryCause cause, const QString& limit, int count) {
    cancelRespawn();
    log(QStringLiteral("Coach automatic restart paused (%1 cap, cause %2, %3 restarts in window). Leaving the coach stopped.")
            .arg(limit, toString(cause)).arg(count));
    emitStatus(QStringLiteral("Coach keeps stopping — automatic restart paused."));
    m_notifier->setLifecycle(CoachLifecycle::degraded, cause);
    if (m_c.telemetry.onRestartPaused) m_c.telemetry.onRestartPaused(cause, limit, count);
    // Ends the recovery, so a later spawn shows as starting unless retryByUser sets a cause again.
    m_pendingCause.reset();
    m_downSince.reset();
    m_attempts = 0;
}

QCoro::Task<void> CoachRecoverySupervisor::respawnNow() {
    // Checked at the last moment, since a stop or another launch may have happened during the
    // backoff delay.
    if (!m_pendingCause || !m_c.respawn || (m_c.isProcessRunning && m_c.isProcessRunning())) co_return;
    // The supervisor may be destroyed while the respawn is suspended, and log reads a member. A
    // throw is just logged; a further attempt comes from onLaunchFailed or onExit.
    QPointer<CoachRecoverySupervisor> self(this);
    try {
        co_await m_c.respawn();
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("Coach respawn attempt failed: ") + errorText(e));
    } catch (...) {
        if (self) log(QStringLiteral("Coach respawn attempt failed: unknown error"));
    }
}

void CoachRecoverySupervisor::cancelRespawn() {
    if (m_respawnTimer) m_respawnTimer->stop();
    m_respawnTimer.reset();
}

// ---------------------------------------------------------------- watchdog

void CoachRecoverySupervisor::startWatchdog() {
    stopWatchdog();
    // Both times start now, so the first tick sees neither a gap nor silence left from the
    // previous process.
    m_lastTickAt = m_silenceSince = now();
    m_watchdogTimer = Clock::instance().createTimer();
    m_watchdogTimer->setSingleShot(false);
    connect(m_watchdogTimer.get(), &ClockTimer::timeout, this, [this] { detached(watchdogTick()); });
    m_watchdogTimer->start(m_config.watchdog.intervalMs);
}

void CoachRecoverySupervisor::stopWatchdog() {
    if (m_watchdogTimer) {
        m_watchdogTimer->stop();
        // Stopping may happen inside the timer's own timeout (a tick that kills).
        m_watchdogTimer.release()->deleteLater();
    }
    m_failedProbes = 0;
}

void CoachRecoverySupervisor::resetWatchdog(qint64 atMs) {
    m_failedProbes = 0;
    m_silenceSince = atMs;
}

QCoro::Task<void> CoachRecoverySupervisor::watchdogTick() {
    // A probe may outlast the interval; a tick that fires meanwhile is dropped, so two probes do
    // not count failures side by side.
    if (m_tickInFlight) co_return;
    m_tickInFlight = true;
    QPointer<CoachRecoverySupervisor> self(this);
    try {
        co_await watchdogTickInner();
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("Coach watchdog tick error (ignored): ") + errorText(e));
    } catch (...) {
        if (self) log(QStringLiteral("Coach watchdog tick error (ignored): unknown error"));
    }
    if (self) m_tickInFlight = false;
}

QCoro::Task<void> CoachRecoverySupervisor::watchdogTickInner() {
    if (!m_watchdogTimer) co_return;
    const qint64 t0 = now();
    const auto previous = m_lastTickAt;
    m_lastTickAt = t0;
    // A tick this late means the app itself was held up, so the silence says nothing about the
    // coach and is measured anew. With an interval of 15 s and a slack of 5 s, a gap of 20 s
    // passes and a longer one resets.
    if (previous && t0 - *previous > m_config.watchdog.intervalMs + m_config.watchdog.tickGapSlackMs) {
        resetWatchdog(t0);
        co_return;
    }
    // Hibernation is no evidence of a hang. Restarting the silence at each such tick gives the
    // coach the full limit after waking.
    if (m_c.isHibernating && m_c.isHibernating()) {
        resetWatchdog(t0);
        co_return;
    }
    const bool running = m_c.isProcessRunning && m_c.isProcessRunning();
    if (!running) {
        m_failedProbes = 0;
        co_return;
    }
    // An answer reported through noteAnswered within the last interval stands in for a probe, and
    // the silence then counts from that answer.
    if (m_lastAnsweredAt && t0 - *m_lastAnsweredAt < m_config.watchdog.intervalMs) {
        m_failedProbes = 0;
        m_silenceSince = m_lastAnsweredAt;
        co_return;
    }
    QPointer<CoachRecoverySupervisor> self(this);
    const CoachProbeOutcome outcome = m_c.probe ? co_await m_c.probe() : CoachProbeOutcome::noAnswer;
    // While the probe was suspended the supervisor may have been destroyed or the watchdog
    // stopped, for example by an exit; the result is then dropped.
    if (!self || !m_watchdogTimer) co_return;
    const qint64 t = now();
    if (outcome != CoachProbeOutcome::noAnswer) m_lastAnsweredAt = t;
    qint64 since = t;
    // The later time wins. With a reset at 100 s, a last answer at 90 s and now 130 s, the silence
    // is 30 s; using the answer alone would blame the coach for time before the reset.
    if (m_silenceSince && m_lastAnsweredAt) since = std::max(*m_silenceSince, *m_lastAnsweredAt);
    else if (m_silenceSince) since = *m_silenceSince;
    else if (m_lastAnsweredAt) since = *m_lastAnsweredAt;
    const auto live = m_c.lastLiveHeartbeatAtMs ? m_c.lastLiveHeartbeatAtMs() : std::nullopt;
    // The process is asked for again because it may have exited during the probe, and a dead one
    // must not be judged as hung.
    const WatchdogDecision d = watchdogDecide(m_failedProbes, live, t, outcome,
                                              m_c.isProcessRunning && m_c.isProcessRunning(), since, m_config.watchdog);
    m_failedProbes = d.count;
    if (outcome != CoachProbeOutcome::noAnswer) m_silenceSince = t;
    switch (d.action) {
    case WatchdogAction::none:
        if (d.reason) log(QStringLiteral("Coach watchdog: ") + *d.reason);
        break;
    case WatchdogAction::count:
        log(QStringLiteral("Coach health check failed: ") + d.reason.value_or(QString()));
        break;
    case WatchdogAction::kill:
        log(QStringLiteral("Coach unresponsive (%1) — killing for respawn (RC-5 hang recovery)").arg(d.reason.value_or(QString())));
        if (m_c.telemetry.onWatchdogHang) m_c.telemetry.onWatchdogHang(d.count, t - since);
        killForRespawn(CoachRecoveryCause::hung);
        break;
    }
}

// ---------------------------------------------------------------- wiring to the coach service

QCoro::Task<CoachProbeOutcome> CoachRecoverySupervisor::probeCoachHttp() {
    try {
        const CoachHttpResponse r = co_await CoachHttpClient::instance().get(QUrl(CoachPorts::coachBaseUrl() + QStringLiteral("/ready")), 5000);
        // Status 0 is treated as no reply, while other codes prove the coach alive: a 503 yields
        // answered, which clears the watchdog's count. Ready needs a 200 whose "ready" is the JSON
        // boolean true, not the string "true".
        if (r.status == 0) co_return CoachProbeOutcome::noAnswer;
        if (r.status == 200) {
            const auto j = jr::parseJsonObject(r.body);
            if (j.contains("ready") && j["ready"].is_boolean() && j["ready"].get<bool>()) co_return CoachProbeOutcome::ready;
        }
        co_return CoachProbeOutcome::answered;
    } catch (const CoachHttpError&) {
        co_return CoachProbeOutcome::noAnswer;
    } catch (const std::exception&) {
        // Errors other than a CoachHttpError are not taken as silence, so they cannot move the
        // watchdog towards a kill.
        co_return CoachProbeOutcome::answered;
    }
}


// The service must outlive the supervisor, because the collaborators hold a plain pointer to it.
// The connections use the supervisor as their context and end when it is destroyed.
std::unique_ptr<CoachRecoverySupervisor> CoachRecoverySupervisor::attachTo(VexarinBackendService& service,
                                                                           CoachLifecycleNotifier* notifier,
                                                                           std::function<std::optional<qint64>()> lastLiveHeartbeatAtMs) {
    VexarinBackendService* s = &service;
    Collaborators c;
    c.respawn = [s]() -> QCoro::Task<void> { co_await s->relaunchAfterUnexpectedExit(); };
    c.isProcessRunning = [s] { return s->hasProcess(); };
    c.killProcess = [s] {
        const qint64 pid = s->processId();
        // SIGKILL goes out at once, as a hung process may not act on SIGTERM. The pid test matters
        // because kill() with 0 would signal our own process group.
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    };
    c.probe = [] { return probeCoachHttp(); };
    c.isHibernating = [] { return HibernationService::instance().isHibernating(); };
    c.lastLiveHeartbeatAtMs = std::move(lastLiveHeartbeatAtMs);
    c.telemetry = ReporterRecoveryTelemetry::forProcessReporter();
    c.log = [s](const QString& line) { s->log(line); };

    auto sup = std::make_unique<CoachRecoverySupervisor>(notifier, std::move(c));
    CoachRecoverySupervisor* p = sup.get();
    connect(s, &VexarinBackendService::spawned, p, [p] { p->markSpawned(); });
    connect(s, &VexarinBackendService::ready, p, [p] { p->markReady(); });
    connect(s, &VexarinBackendService::launchFailed, p, [p] { p->onLaunchFailed(); });
    connect(s, &VexarinBackendService::exited, p, [p](int code, bool requested) { p->onExit(code, requested); });
    connect(s, &VexarinBackendService::pluginLoop, p, [p] { p->onPluginLoop(); });
    // Stops the probing alone; a pending respawn and the recovery state stay, whereas
    // stoppedByRequest clears them through stop.
    connect(s, &VexarinBackendService::watchdogStopRequested, p, [p] { p->stopWatchdog(); });
    connect(s, &VexarinBackendService::stoppedByRequest, p, [p] { p->stop(); });
    return sup;
}
