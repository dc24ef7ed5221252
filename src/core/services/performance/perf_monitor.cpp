/*
 * Turns frame timings, timer ticks, CPU and memory readings, and route, phase and operation
 * reports into counters, bounded event and sample rings, alerts and periodic summaries. A
 * repeating timer drives tick(), which spots stalls and sleep gaps, charges CPU time to the
 * current phase and, at slower intervals, samples child processes and flushes a summary. Frames
 * arrive in batches after they were drawn, so changes of phase, route and hibernation are kept
 * with a frame-clock stamp and each frame is matched to the values in force when it began. start()
 * wires the sources up, stopRunning() unhooks them, and shutdown() adds a last flush.
 */
#include "core/services/performance/perf_monitor.h"

#include "core/services/performance/perf_report.h"
#include "core/services/performance/perf_session_log.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/live_match_gate.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/utils/side_effect_guard.h"
#include "core/utils/test_harness.h"
#include "core/json/json_read.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {
const QString kArrow = QStringLiteral(" \u2192 ");
const QString kOther = QStringLiteral("(other)");

// Operations never throw and never report their own failures: one debug line is all they leave.
void debugFailure(const char* operation) {
    // exceptionText() is given no exception, so this has to run inside a catch block, while the
    // exception being handled is still current.
    qDebug().noquote() << QString::fromLatin1(operation) + QStringLiteral(" failed: ") + exceptionText();
}

// The enum value is the index into the per-phase arrays, so a new phase also needs a slot in each
// of them.
int phaseIndex(PerfPhase phase) { return static_cast<int>(phase); }

// Lifecycle states collapse into three phases: hidden, paused and detached all count as hidden,
// since the monitor only tells apart focused, visible without focus, and not visible.
PerfPhase phaseOfLifecycle(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed: return PerfPhase::focused;
    case AppLifecycleState::inactive: return PerfPhase::unfocusedVisible;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached: return PerfPhase::hidden;
    }
    return PerfPhase::hidden;
}

// Relies on the queue being in ascending order, because it stops at the first entry it keeps. An
// entry equal to the cutoff stays: 10, 20, 30 with cutoff 20 leaves 20, 30.
template <typename T>
void dropOlderThan(std::deque<T>& queue, qint64 cutoff) {
    while (!queue.empty() && queue.front() < cutoff) queue.pop_front();
}

// The limit must be at least 1, because a limit of 0 would pop from an empty queue. One entry
// leaves for each one added at the limit, so the size never passes it.
template <typename T>
void pushBounded(std::deque<T>& queue, T value, int limit) {
    if (static_cast<int>(queue.size()) >= limit) queue.pop_front();
    queue.push_back(std::move(value));
}

// Walks a history from the newest entry: every change stamped at or after the frame's start
// happened after the frame began, so the frame belongs to the value before it.
template <typename T>
T valueAtFrame(T current, const std::deque<std::pair<T, qint64>>& history, qint64 vsyncUs) {
    // Each entry pairs the old value with the stamp of the change that ended it. With the current
    // value hidden and entries (focused, 500) and (unfocusedVisible, 900), a frame at 1000 is
    // hidden, one at 700 is unfocusedVisible and one at 400 is focused.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->second < vsyncUs) break;
        current = it->first;
    }
    return current;
}

// Entries stamped exactly at lastVsyncUs go too, since only a frame starting at or before that
// moment could still need them.
template <typename T>
void trimHistory(std::deque<std::pair<T, qint64>>& history, qint64 lastVsyncUs) {
    while (!history.empty() && history.front().second <= lastVsyncUs) history.pop_front();
}
} // namespace

QString perfEventKindName(PerfEventKind kind) {
    switch (kind) {
    case PerfEventKind::route: return QStringLiteral("route");
    case PerfEventKind::phase: return QStringLiteral("phase");
    case PerfEventKind::stall: return QStringLiteral("stall");
    case PerfEventKind::freeze: return QStringLiteral("freeze");
    case PerfEventKind::operation: return QStringLiteral("operation");
    case PerfEventKind::mark: return QStringLiteral("mark");
    case PerfEventKind::alert: return QStringLiteral("alert");
    case PerfEventKind::sleepGap: return QStringLiteral("sleepGap");
    }
    return QStringLiteral("mark");
}

// The instance is built on the first call, so its uptime counts from the first use of the monitor
// and not from process start.
PerfMonitor& PerfMonitor::instance() {
    static PerfMonitor monitor;
    return monitor;
}

PerfMonitor::PerfMonitor() : m_startMono(Clock::instance().monotonicMs()), m_rootPid(static_cast<qint64>(::getpid())) {
    setCores(QThread::idealThreadCount());
}

// Milliseconds since m_startMono, the time base for ticks, events and samples. Frame stamps are a
// different scale, in microseconds, and must not be compared with it. The clamp keeps a clock
// reading below the origin from giving a negative uptime.
qint64 PerfMonitor::uptimeMs() const { return std::max<qint64>(0, Clock::instance().monotonicMs() - m_startMono); }

// Swaps the source, also while running. The old source is called once more to drop its timings
// callback, so it must still be alive at this point. Its persistent callback cannot be removed and
// keeps pointing at this monitor. While the monitor is stopped only the pointer is stored, and
// start() does the wiring.
void PerfMonitor::setFrameSource(PerfFrameSource* source) {
    if (m_frameSource == source) return;
    if (m_frameSource && m_running) m_frameSource->setFrameTimingsCallback({});
    m_frameSource = source;
    // A new toolkit binding gets its own persistent callback.
    m_frameCallbackAdded = false;
    if (m_frameSource && m_running) {
        m_frameSource->setFrameTimingsCallback([this](const QList<PerfFrameTiming>& batch) { handleFrameTimings(batch); });
        m_frameCallbackAdded = true;
        m_frameSource->addPersistentFrameCallback([this] { onFrameDriven(); });
    }
}

void PerfMonitor::start() {
    if (m_running) return;
    // Set before the wiring, because setPhase() below looks at it to decide whether to read CPU
    // time and start the tick timer.
    m_running = true;
    try {
        if (m_frameSource) {
            m_frameSource->setFrameTimingsCallback([this](const QList<PerfFrameTiming>& batch) { handleFrameTimings(batch); });
            // The persistent callback outlives a stop, so a later start() with the same source
            // must not add it again, or every unfocused frame would be recorded twice by
            // onFrameDriven().
            if (!m_frameCallbackAdded) {
                m_frameCallbackAdded = true;
                m_frameSource->addPersistentFrameCallback([this] { onFrameDriven(); });
            }
        }
        if (!m_observer) m_observer = std::make_unique<QObject>();
        // The observer object is the connection's context, so the lambda cannot be called after
        // the observer is destroyed. The signal's argument is ignored, and onLifecycle() reads the
        // current state afresh.
        m_lifecycleConnection = QObject::connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, m_observer.get(),
                                                 [this](AppLifecycleState) { onLifecycle(); });
        // The time while stopped is no sleep gap: the phase change below must not read it as one.
        m_lastTickMs = uptimeMs();
        if (const auto state = AppLifecycle::instance().current()) setPhase(phaseOfLifecycle(*state));
        attachRouter();
        // If setPhase() has already started the timer with the right period, restartTickTimer()
        // returns early without touching this reference, so it is set here as well.
        m_lastTickMs = uptimeMs();
        const auto cpu = readOwnCpuTime(m_procRoot);
        // Both baselines start from one reading but move at different rates: the phase baseline
        // with each attribution of CPU time, the app baseline only when a resource sample is
        // taken.
        m_phaseCpuBaselineUs = cpu;
        m_appCpuBaselineUs = cpu;
        m_resourceWallMs = 0;
        restartTickTimer();
        openSessionLog();
    } catch (...) {
        debugFailure("start");
    }
}

void PerfMonitor::openSessionLog() {
    // Keeps a nested call from opening a second log while the first call is still at work.
    if (m_sessionLogOpening) return;
    m_sessionLogOpening = true;
    try {
        const QString dir = AppPaths::appSupportDir();
        // A test run keeps its hands off the real application-support directory.
        const bool allowed = !isTestHarness() ||
                             SideEffectGuard::normalForm(dir).startsWith(SideEffectGuard::normalForm(QDir::tempPath()) + QLatin1Char('/'));
        // An existing log is kept, so a stop and a new start go on writing to the same one. The
        // order of the conditions matters: ensurePrivateDir() is reached only when the directory
        // is allowed. The slash added to the temp path above keeps a sibling such as /tmp2 from
        // passing as part of /tmp.
        if (!m_sessionLog && allowed && AppPaths::ensurePrivateDir(dir)) m_sessionLog = std::make_shared<PerfSessionLog>(dir);
    } catch (...) {
        debugFailure("openSessionLog");
    }
    // Also reached after a failure, so a later start() can try again.
    m_sessionLogOpening = false;
}

void PerfMonitor::onLifecycle() {
    try {
        if (const auto state = AppLifecycle::instance().current()) setPhase(phaseOfLifecycle(*state));
    } catch (...) {
        debugFailure("lifecycle");
    }
}

// Makes the timer fit the current phase. A timer already running at the right period is left
// alone, otherwise a fresh one replaces it and the time since the last tick is carried over.
void PerfMonitor::restartTickTimer() {
    const qint64 period = m_phase == PerfPhase::focused ? kFocusedPeriodMs : kUnfocusedPeriodMs;
    const bool active = m_tickTimer && m_tickTimer->isActive();
    if (active && m_tickPeriodMs == period) return;
    if (m_tickTimer) {
        m_tickTimer->stop();
        // The restart may come from inside a slot of the old timer.
        m_tickTimer.release()->deleteLater();
    }
    m_tickPeriodMs = period;
    const qint64 now = uptimeMs();
    // `active` was read before the old timer was released. Only a timer that was running has a
    // partly used period, so a first start skips this block and credits nothing.
    if (active) {
        if (m_running && now - m_lastTickMs > kSleepGapMs) {
            handleSleepGap(now - m_lastTickMs, now, readOwnCpuTime(m_procRoot));
            m_lastTickMs = now;
        }
        // The part of the old period already spent still counts toward the next sample and flush.
        const qint64 credit = now - m_lastTickMs;
        // The reference moves to now below, so the next tick will not see this stretch. With the
        // last tick at 10000 and now at 10300, 300 ms go to each of the three counters. After a
        // sleep gap the credit is 0.
        if (credit > 0) {
            m_resourceWallMs += credit;
            m_childWallMs += credit;
            m_flushWallMs += credit;
        }
    }
    m_lastTickMs = now;
    m_tickTimer = Clock::instance().createTimer();
    // tick() reads lateness as a blocked thread, so slack in the timer itself would blur the stall
    // figures.
    m_tickTimer->setPrecise(true);
    // The timer is both sender and context of the connection, so the connection goes away with it
    // when it is replaced.
    ClockTimer* timer = m_tickTimer.get();
    QObject::connect(timer, &ClockTimer::timeout, timer, [this] { tick(); });
    timer->start(period);
}

// Takes an interval of sleep out of the books. Phase and route are credited only up to the last
// tick, and CPU baselines, accumulated wall time and the child CPU tracker start over together,
// since a reading from before the gap set against time from after it would give a false
// percentage. With no CPU reading the phase baseline becomes empty, and the next good reading only
// sets it again.
void PerfMonitor::handleSleepGap(qint64 gapMs, qint64 nowMs, std::optional<qint64> cpuUs) {
    m_phaseCpuBaselineUs = cpuUs;
    m_appCpuBaselineUs = cpuUs;
    m_resourceWallMs = 0;
    m_childWallMs = 0;
    m_cpuTracker.clear();
    const qint64 gapStart = nowMs - gapMs;
    // For a phase begun at 1000, a last tick at 5000 and a wake-up at 65000, the gap is 60000 and
    // gapStart is 5000, so 4000 ms are added. A phase that began at or after gapStart adds
    // nothing, which keeps the sum from going backwards.
    if (m_phaseSinceMs < gapStart) m_phaseWallMs[phaseIndex(m_phase)] += gapStart - m_phaseSinceMs;
    m_phaseSinceMs = nowMs;
    if (m_routeSinceMs < gapStart) routeStatsFor(m_route).timeOnRouteMs += gapStart - m_routeSinceMs;
    m_routeSinceMs = nowMs;
    addEvent(PerfEventKind::sleepGap,
             QStringLiteral("sleep_gap ") + perfRoundedText(double(gapMs) / 1000.0) + QStringLiteral(" s (machine asleep or process frozen)"),
             std::nullopt, nowMs, double(gapMs));
}

// Charges the CPU time used since the last reading to the current phase, so it must run before
// m_phase changes. A reading of 2150000 after 2000000 microseconds adds 150 ms.
void PerfMonitor::attributeCpu(std::optional<qint64> cpuUs) {
    // A failed reading leaves the baseline in place, so the next good one covers the whole
    // stretch.
    if (!cpuUs) return;
    const auto previous = m_phaseCpuBaselineUs;
    m_phaseCpuBaselineUs = cpuUs;
    // The first reading only sets the baseline, as there is nothing to measure it against yet.
    if (!previous) return;
    const double delta = double(*cpuUs - *previous) / 1000.0;
    // A counter that went down adds nothing, and the baseline has already moved to the lower
    // value.
    if (delta < 0) return;
    m_phaseCpuMs[phaseIndex(m_phase)] += delta;
    m_phaseCpuKnown = true;
}

std::optional<double> PerfMonitor::readOwnRssMb() const {
    QFile file(m_procRoot + QStringLiteral("/self/statm"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The second field of statm is the resident size in pages. With 4096-byte pages, 5000 pages
    // make 5000 * 4096 / 1048576, about 19.5 MB. A missing, unparsable or negative field gives no
    // value instead of 0.
    const QList<QByteArray> fields = file.read(256).simplified().split(' ');
    if (fields.size() < 2) return std::nullopt;
    bool ok = false;
    const qint64 pages = fields.at(1).toLongLong(&ok);
    if (!ok || pages < 0) return std::nullopt;
    return double(pages) * double(pageSizeBytes()) / 1048576.0;
}

void PerfMonitor::tick() {
    // This is called from a timer slot, and Qt does not support exceptions passing through its
    // event loop, so they all end here. The copy is refreshed after the tick's work, also when
    // tickInner() returns early, but not when it throws.
    try {
        tickInner();
        refreshSentryCopy();
    } catch (...) {
        debugFailure("tick");
    }
}

void PerfMonitor::tickInner() {
    const qint64 now = uptimeMs();
    const qint64 elapsed = now - m_lastTickMs;
    // Moved forward before any early return, so the next tick measures only its own interval.
    m_lastTickMs = now;
    const qint64 period = m_tickPeriodMs;
    const auto cpu = readOwnCpuTime(m_procRoot);
    const auto rss = readOwnRssMb();
    if (!rss) return;
    // A tick this late means sleep and not a stall, so the rest of the tick is given up. The
    // interval counts toward neither the sampling nor the flush interval.
    if (elapsed > kSleepGapMs) {
        handleSleepGap(elapsed, now, cpu);
        return;
    }
    checkStall(elapsed, period);
    attributeCpu(cpu);
    if (*rss > 0) {
        m_rssMb = *rss;
        m_rssMaxMb = std::max(m_rssMaxMb, *rss);
        dispatchAlert(m_alertPolicy.checkMemory(m_phase, m_route, *rss));
    }
    const qint64 credit = elapsed < 1 ? 0 : elapsed;
    m_resourceWallMs += credit;
    m_childWallMs += credit;
    m_flushWallMs += credit;
    if (m_resourceWallMs >= kResourceEveryMs) {
        // The percentage needs the old baseline and the wall time gathered since, so both are
        // replaced only after it has been computed.
        const auto cpuPct = cpuPercentOfAllCores(m_cores, cpu, m_appCpuBaselineUs, m_resourceWallMs);
        // m_appCpuPct keeps the last known figure when no percentage can be formed, while the ring
        // sample below records the missing value as missing.
        if (cpuPct) m_appCpuPct = cpuPct;
        if (cpu) m_appCpuBaselineUs = cpu;
        m_resourceWallMs = 0;
        m_resourceRing.add(ResourceSample{now, m_rssMb, m_phase, cpuPct});
        sampleChildProcesses(now);
    }
    if (m_flushWallMs >= kFlushEveryMs) {
        // Cleared before the flush, so the next one is counted from here even if this one fails.
        m_flushWallMs = 0;
        // The task is not awaited. A QCoro task starts running at once and carries on by itself if
        // the log append suspends it.
        flushSnapshot();
    }
}

// A tick that comes late shows how long the thread was blocked. In the focused phase a 1000 ms
// period that took 1300 ms is 300 late and counts, as the limit there is 250. In the other phases
// it would pass, because there the limit is 1000.
void PerfMonitor::checkStall(qint64 elapsedMs, qint64 periodMs) {
    if (elapsedMs < 1 || periodMs < 1 || elapsedMs > kSleepGapMs) return;
    const double lateness = double(elapsedMs - periodMs);
    if (lateness < (m_phase == PerfPhase::focused ? 250.0 : 1000.0)) return;
    ++m_stallCount;
    m_worstStallMs = std::max(m_worstStallMs, lateness);
    routeStatsFor(m_route).addStall(lateness);
    addEvent(PerfEventKind::stall,
             QStringLiteral("main isolate blocked ") + perfRoundedText(lateness) + QStringLiteral(" ms (") + perfPhaseText(m_phase) +
                 QLatin1Char(')'),
             std::nullopt, uptimeMs(), lateness);
    dispatchAlert(m_alertPolicy.checkStall(m_phase, m_route, lateness));
}

// Closes the books on the old phase before opening the new one. Wall time, CPU time and the
// history entry are all charged while m_phase still holds the old value, since attributeCpu()
// reads that field.
void PerfMonitor::setPhase(PerfPhase phase) {
    if (phase == m_phase) return;
    try {
        const qint64 now = uptimeMs();
        std::optional<qint64> cpu;
        if (m_running) cpu = readOwnCpuTime(m_procRoot);
        // A wake-up may change the phase before the late tick arrives, so the gap is taken out
        // here first. It leaves both the open phase interval and the CPU delta at zero, and moving
        // m_lastTickMs keeps restartTickTimer() from reporting the same gap again.
        if (m_running && now - m_lastTickMs > kSleepGapMs) {
            handleSleepGap(now - m_lastTickMs, now, cpu);
            m_lastTickMs = now;
        }
        const PerfPhase old = m_phase;
        m_phaseWallMs[phaseIndex(old)] += now - m_phaseSinceMs;
        if (m_running) attributeCpu(cpu);
        pushHistory(m_phaseHistory, old, frameClockStampUs());
        m_phase = phase;
        m_phaseSinceMs = now;
        addEvent(PerfEventKind::phase, perfPhaseText(old) + kArrow + perfPhaseText(phase), std::nullopt, now);
        // The tick period depends on the phase, so this has to come after m_phase has been
        // changed.
        if (m_running) restartTickTimer();
    } catch (...) {
        debugFailure("setPhase");
    }
}

void PerfMonitor::bindRouter(PerfLocationSource* router) {
    try {
        // Unsubscribes while m_router still points at the old source, because the subscription id
        // belongs to that source. A null router simply leaves the monitor unbound.
        detachRouter();
        m_router = router;
        attachRouter();
    } catch (...) {
        debugFailure("bindRouter");
    }
}

void PerfMonitor::attachRouter() {
    // Also makes a repeated call harmless: bindRouter() may have subscribed before start() gets
    // here.
    if (!m_router || m_routerListening) return;
    m_routerSubscription = m_router->subscribe([this] { onRouterChanged(); });
    m_routerListening = true;
    // The subscription reports only later changes, so the location in force now is read once by
    // hand.
    onRouterChanged();
}

// The pointer is kept, so a later start() can subscribe to the same router again.
void PerfMonitor::detachRouter() {
    if (m_router && m_routerListening) m_router->unsubscribe(m_routerSubscription);
    m_routerListening = false;
}

void PerfMonitor::onRouterChanged() {
    try {
        if (!m_router) return;
        const QString location = m_router->currentLocation();
        // A null string means there is no location and leaves the route as it is. An empty but
        // non-null string is still passed on.
        if (!location.isNull()) setRoute(location);
    } catch (...) {
        debugFailure("routerChanged");
    }
}

// Compares normalized keys, so moving between locations that share a key is no route change: no
// event is written and the time on the route runs on.
void PerfMonitor::setRoute(const QString& location) {
    const QString key = normalizeRoute(location);
    if (key == m_route) return;
    const qint64 now = uptimeMs();
    routeStatsFor(m_route).timeOnRouteMs += now - m_routeSinceMs;
    const QString old = m_route;
    // Stamped and stored before m_route changes, so frames already begun but not yet reported
    // still count for the old route.
    pushHistory(m_routeHistory, old, frameClockStampUs());
    m_route = key;
    m_routeSinceMs = now;
    addEvent(PerfEventKind::route, old + kArrow + key, std::nullopt, now);
}

// Finds or creates the statistics of a route. Once kMaxRouteKeys entries exist, unknown routes
// share "(other)", which may itself be one entry more. The index stores positions, so single
// entries must not be removed from m_routeStats, or later positions would point at the wrong
// route.
RouteStats& PerfMonitor::routeStatsFor(const QString& key) {
    auto it = m_routeIndex.constFind(key);
    if (it != m_routeIndex.constEnd()) return m_routeStats[static_cast<std::size_t>(*it)];
    QString folded = key;
    if (static_cast<int>(m_routeStats.size()) >= kMaxRouteKeys) {
        folded = kOther;
        it = m_routeIndex.constFind(folded);
        if (it != m_routeIndex.constEnd()) return m_routeStats[static_cast<std::size_t>(*it)];
    }
    m_routeIndex.insert(folded, static_cast<int>(m_routeStats.size()));
    m_routeStats.emplace_back(folded);
    return m_routeStats.back();
}

// Stamps a change with the newest frame start known, either reported or just begun. A change made
// during a frame begun at 900 gets the stamp 900, so that frame keeps the old value and a frame at
// 916 gets the new one. Without a source the last reported start is used.
qint64 PerfMonitor::frameClockStampUs() const {
    const qint64 begun = m_frameSource ? m_frameSource->currentFrameStartUs() : 0;
    return std::max(m_lastVsyncUs, begun);
}

// A missing route means the current one and a missing time means now. Frame events pass both,
// since they are reported after the fact and the route may have changed since.
void PerfMonitor::addEvent(PerfEventKind kind, const QString& message, std::optional<QString> route, std::optional<qint64> tMs,
                           std::optional<double> valueMs) {
    m_eventRing.add(PerfEvent{tMs ? *tMs : uptimeMs(), kind, route ? *route : m_route, message, valueMs});
}

void PerfMonitor::mark(const QString& name) {
    try {
        const qint64 now = uptimeMs();
        // The list keeps the earliest marks and takes no more once full, but later marks still
        // reach the event ring. A repeated name is stored again each time.
        if (m_marks.size() < kMaxMarks) m_marks.append(PerfMark{name, now});
        addEvent(PerfEventKind::mark, name, std::nullopt, now, double(now));
    } catch (...) {
        debugFailure("mark");
    }
}

void PerfMonitor::recordOperation(const QString& name, double durationMs, bool failed) {
    try {
        QString key = name;
        auto it = m_operationIndex.constFind(key);
        // New names share "(other)" once the table is full, while names already known keep their
        // own entry.
        if (it == m_operationIndex.constEnd() && static_cast<int>(m_operationStats.size()) >= kMaxOperationNames) {
            key = kOther;
            it = m_operationIndex.constFind(key);
        }
        if (it == m_operationIndex.constEnd()) {
            it = m_operationIndex.insert(key, static_cast<int>(m_operationStats.size()));
            m_operationStats.emplace_back(key);
        }
        m_operationStats[static_cast<std::size_t>(*it)].add(durationMs, failed);
        // Each operation counts in the statistics, but only those of 500 ms or more write an
        // event, which leaves room in the ring for events that matter. A folded operation shows up
        // in the event as "(other)".
        if (durationMs >= 500.0)
            addEvent(PerfEventKind::operation, failed ? key + QStringLiteral(" (failed)") : key, std::nullopt, std::nullopt, durationMs);
    } catch (...) {
        debugFailure("recordOperation");
    }
}

// A name that was folded into "(other)" gives 0 here, although its runs were counted.
int PerfMonitor::operationCount(const QString& name) const {
    const auto it = m_operationIndex.constFind(name);
    return it == m_operationIndex.constEnd() ? 0 : m_operationStats[static_cast<std::size_t>(*it)].count();
}

void PerfMonitor::setCoachState(const std::optional<QString>& state) {
    try {
        // The exact state is stored on every call for coachContext(), but an event is written only
        // when the live flag flips.
        m_coachState = state;
        const bool live = isLiveGameState(state);
        if (live == m_coachLive) return;
        m_coachLive = live;
        addEvent(PerfEventKind::phase, live ? QStringLiteral("coach live: ") + state.value_or(QString()) : QStringLiteral("coach idle"));
    } catch (...) {
        debugFailure("setCoachState");
    }
}

void PerfMonitor::setCoachReady(bool ready, const QString& lifecycleName) {
    try {
        // Stored even when readiness has not changed, because the alert context reports the latest
        // lifecycle name.
        m_coachLifecycle = lifecycleName;
        if (ready == m_coachReady) return;
        m_coachReady = ready;
        addEvent(PerfEventKind::phase, ready ? QStringLiteral("coach ready") : QStringLiteral("coach starting"));
    } catch (...) {
        debugFailure("setCoachReady");
    }
}

void PerfMonitor::setHibernating(bool hibernating) {
    try {
        if (hibernating == m_hibernating) return;
        // The old value goes into the history first, so frames drawn before the switch but
        // reported later are counted correctly.
        pushHistory(m_hibernationHistory, m_hibernating, frameClockStampUs());
        m_hibernating = hibernating;
        addEvent(PerfEventKind::phase, hibernating ? QStringLiteral("hibernating") : QStringLiteral("awake from hibernation"));
    } catch (...) {
        debugFailure("setHibernating");
    }
}

void PerfMonitor::notePollerTick(const QString& name) {
    try {
        // Poller ticks serve only to explain frames drawn out of focus, in frameDriverSummary(),
        // so those from the focused phase are not kept.
        if (m_phase == PerfPhase::focused) return;
        pushBounded(m_pollerTicks, std::make_pair(uptimeMs(), name), kMaxPollerTicks);
    } catch (...) {
        debugFailure("notePollerTick");
    }
}

void PerfMonitor::handleFrameTimings(const QList<PerfFrameTiming>& batch) {
    try {
        const qint64 now = uptimeMs();
        QString statsRoute = m_route;
        // Looked up once and then again only when the route differs from that of the frame before,
        // as most frames of a batch tend to share one.
        RouteStats* stats = &routeStatsFor(m_route);
        for (const PerfFrameTiming& timing : batch) {
            const qint64 vsync = timing.vsyncStartUs;
            m_lastVsyncUs = std::max(m_lastVsyncUs, vsync);
            // The frame may have begun before the latest change, so phase, route and hibernation
            // are taken as of its start and not as of now.
            const PerfPhase phase = valueAtFrame(m_phase, m_phaseHistory, vsync);
            const QString route = valueAtFrame(m_route, m_routeHistory, vsync);
            const bool hibernating = valueAtFrame(m_hibernating, m_hibernationHistory, vsync);
            if (route != statsRoute) {
                stats = &routeStatsFor(route);
                statsRoute = route;
            }
            FrameSample sample;
            sample.tMs = now;
            sample.vsyncUs = vsync;
            sample.buildMs = double(timing.buildFinishUs - timing.buildStartUs) / 1000.0;
            sample.rasterMs = double(timing.rasterFinishUs - timing.rasterStartUs) / 1000.0;
            // The span runs from vsync to the end of raster and so includes waiting. With vsync at
            // 0, build from 2000 to 10000 and raster from 12000 to 20000, build and raster are 8
            // ms each but the span is 20 ms.
            sample.spanMs = double(timing.rasterFinishUs - vsync) / 1000.0;
            m_frameRing.add(sample);
            stats->addFrame(sample);
            ++m_framesTotal;
            ++m_phaseFrames[phaseIndex(phase)];
            if (hibernating) ++m_framesHibernating;
            const double work = sample.workMs();
            switch (classifyFrame(work, sample.spanMs)) {
            case FrameClass::smooth: break;
            case FrameClass::jank: ++m_framesJank; break;
            case FrameClass::severe: ++m_framesSevere; break;
            case FrameClass::freeze:
                ++m_framesFreeze;
                addEvent(PerfEventKind::freeze,
                         QStringLiteral("frame work ") + perfRoundedText(work) + QStringLiteral(" ms, span ") + perfRoundedText(sample.spanMs) +
                             QStringLiteral(" ms"),
                         route, now, sample.spanMs);
                break;
            }
            // Looks at the span alone, separately from the class above, which is chosen from both
            // work and span.
            if (sample.spanMs >= PerfAlertPolicy::kFreezeFrameMs) dispatchAlert(m_alertPolicy.checkFreezeFrame(phase, route, sample.spanMs));
            // Everything below concerns frames drawn without focus. Hidden frames are counted in
            // both totals, so m_framesHidden is a part of m_framesUnfocused.
            if (phase == PerfPhase::focused) continue;
            ++m_framesUnfocused;
            if (phase == PerfPhase::hidden) ++m_framesHidden;
            dropOlderThan(m_unfocusedFrameTimes, now - kFrameWindowMs);
            // The times are those of the batch's arrival, not of the frames. The queue's size is
            // the count the leak check sees, so kMaxFrameTimes must not be lower than
            // kAnimationLeakFrames.
            pushBounded(m_unfocusedFrameTimes, now, kMaxFrameTimes);
            dispatchAlert(m_alertPolicy.checkAnimationLeak(static_cast<int>(m_unfocusedFrameTimes.size()),
                                                           [this, now] { return frameDriverSummary(now); }, phase, route));
        }
        // No later frame can start before the newest one seen, so older changes are settled.
        trimHistory(m_phaseHistory, m_lastVsyncUs);
        trimHistory(m_routeHistory, m_lastVsyncUs);
        trimHistory(m_hibernationHistory, m_lastVsyncUs);
    } catch (...) {
        debugFailure("handleFrameTimings");
    }
}

void PerfMonitor::onFrameDriven() {
    try {
        // This callback cannot be removed from its source and goes on firing after a stop, so the
        // running flag has to be checked here.
        if (!m_running || m_phase == PerfPhase::focused) return;
        // If an animation has already asked for the next frame, this one is put down to a ticker,
        // otherwise to a rebuild.
        const bool ticker = m_frameSource && m_frameSource->animationsScheduled();
        pushBounded(ticker ? m_tickerFrameTimes : m_rebuildFrameTimes, uptimeMs(), kMaxFrameTimes);
    } catch (...) {
        debugFailure("frameDriver");
    }
}

// Explains what kept frames coming during the last window. It prunes the three queues as it goes,
// which is why it is not const.
QVariantMap PerfMonitor::frameDriverSummary(qint64 nowMs) {
    const qint64 cutoff = nowMs - kFrameWindowMs;
    dropOlderThan(m_tickerFrameTimes, cutoff);
    dropOlderThan(m_rebuildFrameTimes, cutoff);
    while (!m_pollerTicks.empty() && m_pollerTicks.front().first < cutoff) m_pollerTicks.pop_front();
    const int ticker = static_cast<int>(m_tickerFrameTimes.size());
    const int rebuild = static_cast<int>(m_rebuildFrameTimes.size());
    QVariantMap out;
    out.insert(QStringLiteral("ticker_frames"), ticker);
    out.insert(QStringLiteral("rebuild_frames"), rebuild);
    // The larger count names the driver and a tie goes to the ticker: 200 ticker and 120 rebuild
    // frames give "ticker". With no frames at all the key is left out.
    if (ticker + rebuild > 0) out.insert(QStringLiteral("driver"), ticker < rebuild ? QStringLiteral("rebuild") : QStringLiteral("ticker"));
    std::vector<std::pair<QString, int>> counts;
    for (const auto& [t, name] : m_pollerTicks) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
        if (it == counts.end()) counts.emplace_back(name, 1);
        else ++it->second;
    }
    if (!counts.empty()) {
        // The stable sort keeps names with equal counts in the order they were first seen, so
        // ticks a, b, b, c read "b x2, a x1, c x1".
        std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList parts;
        for (const auto& [name, count] : counts) parts << name + QStringLiteral(" x") + QString::number(count);
        out.insert(QStringLiteral("sources"), parts.join(QStringLiteral(", ")));
    }
    return out;
}

QVariantMap PerfMonitor::coachContext() const {
    QVariantMap out;
    // A known state always wins. Without one, the ready flag decides between "unknown" and
    // "not_ready".
    out.insert(QStringLiteral("coach_state"),
               m_coachState ? *m_coachState : (m_coachReady ? QStringLiteral("unknown") : QStringLiteral("not_ready")));
    out.insert(QStringLiteral("coach_ready"), m_coachReady);
    if (m_coachLifecycle) out.insert(QStringLiteral("coach_lifecycle"), *m_coachLifecycle);
    return out;
}

// The alert is listed and written to the event ring before the sink is called, so it stays on
// record when the sink throws.
void PerfMonitor::dispatchAlert(const std::optional<PerfAlert>& alert) {
    if (!alert) return;
    m_alerts << perfAlertWireName(alert->kind);
    addEvent(PerfEventKind::alert, alert->message, alert->route, std::nullopt, alert->value);
    if (!alertSink) return;
    try {
        alertSink(*alert);
    } catch (...) {
    }
}

// Builds a report without closing the intervals still running: their elapsed part is added to
// copies only. If something throws midway, whatever was filled in by then is returned.
PerfSnapshot PerfMonitor::snapshot(bool includeSeries, const std::function<bool(const QString&)>& processFilter) {
    PerfSnapshot s;
    try {
        const qint64 now = uptimeMs();
        s.takenAt = Clock::instance().nowUtc().toLocalTime();
        s.uptimeMs = now;
        s.phase = m_phase;
        s.hibernating = m_hibernating;
        s.route = m_route;
        s.cores = m_cores;
        s.framesTotal = m_framesTotal;
        s.framesJank = m_framesJank;
        s.framesSevere = m_framesSevere;
        s.framesFreeze = m_framesFreeze;
        s.framesUnfocused = m_framesUnfocused;
        s.framesHidden = m_framesHidden;
        s.framesHibernating = m_framesHibernating;
        s.stallCount = m_stallCount;
        s.worstStallMs = m_worstStallMs;
        s.rssMb = m_rssMb;
        s.rssMaxMb = m_rssMaxMb;
        s.cpuPct = m_appCpuPct;
        s.coachLive = m_coachLive;
        for (PerfPhase p : {PerfPhase::focused, PerfPhase::unfocusedVisible, PerfPhase::hidden}) {
            PhaseSnapshot ps;
            ps.phase = p;
            // Adds the open stretch of the current phase: 4000 ms stored, begun at 9000 and now at
            // 9500 gives 4500.
            ps.wallMs = m_phaseWallMs[phaseIndex(p)] + (p == m_phase ? now - m_phaseSinceMs : 0);
            ps.frames = m_phaseFrames[phaseIndex(p)];
            // Left unset until CPU time has been attributed at least once, so an unmeasured phase
            // is not shown as one that used no CPU.
            if (m_phaseCpuKnown) ps.cpuMs = m_phaseCpuMs[phaseIndex(p)];
            s.phases << ps;
        }
        std::vector<RouteStats> routes(m_routeStats.begin(), m_routeStats.end());
        for (auto& r : routes) {
            if (r.route == m_route) r.timeOnRouteMs += now - m_routeSinceMs;
        }
        std::stable_sort(routes.begin(), routes.end(),
                         [](const RouteStats& a, const RouteStats& b) { return RouteStats::compareBySeverity(a, b) < 0; });
        for (const auto& r : routes) s.routes << RouteSnapshot::from(r);
        for (const auto& o : m_operationStats) s.operations << OperationSnapshot::from(o);
        s.marks = m_marks;
        s.alerts = m_alerts;
        s.processes = processSnapshots();
        // Counted against the cutoff and not taken from the queue's size, because old entries are
        // dropped only when another unfocused frame arrives.
        s.unfocusedFramesLastMinute = static_cast<int>(
            std::count_if(m_unfocusedFrameTimes.begin(), m_unfocusedFrameTimes.end(), [&](qint64 t) { return t >= now - kFrameWindowMs; }));
        // The periodic flush ends here, which spares it from copying the rings and sorting for
        // percentiles.
        if (!includeSeries) return s;
        s.events = m_eventRing.toList();
        s.resourceSamples = m_resourceRing.toList();
        s.frameSamples = m_frameRing.toList();
        for (const auto& [pid, ring] : m_processRings) {
            if (ring->isEmpty()) continue;
            // The filter is asked once per ring, with the name in its newest sample, so a ring is
            // taken whole or not at all. Without a filter all rings are taken.
            if (processFilter && !processFilter(ring->last().name)) continue;
            for (const auto& sample : *ring) s.processSamples << sample;
        }
        std::stable_sort(s.processSamples.begin(), s.processSamples.end(), [](const ProcessSample& a, const ProcessSample& b) {
            return a.tMs != b.tMs ? a.tMs < b.tMs : a.pid < b.pid;
        });
        // Sorting four lists is the costly part, so the percentiles are reused until another frame
        // has been counted. reset() sets the stored count to -1, which matches no total and forces
        // a new computation.
        if (m_recentStatsFrameCount != m_framesTotal) {
            QList<double> spans, builds, rasters, works;
            for (const FrameSample& f : m_frameRing) {
                spans << f.spanMs;
                builds << f.buildMs;
                rasters << f.rasterMs;
                works << f.workMs();
            }
            for (auto* list : {&spans, &builds, &rasters, &works}) std::sort(list->begin(), list->end());
            m_recentFrameStats = RecentFrameStats{percentile(builds, 95), percentile(spans, 50), percentile(spans, 95),
                                                  percentile(rasters, 95), percentile(works, 95)};
            m_recentStatsFrameCount = m_framesTotal;
        }
        s.recentP50Ms = m_recentFrameStats.spanP50;
        s.recentP95Ms = m_recentFrameStats.spanP95;
        s.recentBuildP95Ms = m_recentFrameStats.buildP95;
        s.recentRasterP95Ms = m_recentFrameStats.rasterP95;
        s.recentWorkP95Ms = m_recentFrameStats.workP95;
        if (!m_frameRing.isEmpty()) {
            const FrameSample& newest = m_frameRing.last();
            // A rate is given only while the newest frame is at most 2000 ms old, otherwise the
            // field keeps its initial value.
            if (now - newest.tMs < 2001) {
                int count = 0;
                // The two seconds end at the newest frame's start: with that at 10000000, frames
                // from 8000000 on count, and 120 of them give 60 fps. When the newest frame has no
                // vsync time, arrival times up to now are used.
                if (newest.vsyncUs != 0) {
                    for (const FrameSample& f : m_frameRing) count += f.vsyncUs >= newest.vsyncUs - 2000000 ? 1 : 0;
                } else {
                    for (const FrameSample& f : m_frameRing) count += f.tMs >= now - 2000 ? 1 : 0;
                }
                s.recentFps = double(count) / 2.0;
            }
        }
    } catch (...) {
        debugFailure("snapshot");
    }
    return s;
}

// Takes the snapshot before the first suspension, so the summary shows a single moment. If
// building it fails, nothing is sent or logged.
QCoro::Task<void> PerfMonitor::flushSnapshot() {
    Json summary;
    try {
        summary = snapshot(false).toSummary();
        if (gateLineReader) summary["fg_gate"] = gateLineReader().toStdString();
    } catch (...) {
        debugFailure("flushSnapshot");
        co_return;
    }
    if (diagnosticSink) {
        try {
            // With the replace handler, invalid UTF-8 in a route or process name becomes a
            // replacement character instead of making dump() throw. A failing sink is ignored, so
            // the log still gets its entry.
            diagnosticSink(QStringLiteral("[perf] ") + QString::fromStdString(summary.dump(-1, ' ', false, Json::error_handler_t::replace)));
        } catch (...) {
        }
    }
    // The log lives as long as the monitor; holding it here keeps it through a reset in between.
    if (const std::shared_ptr<PerfSessionLog> log = m_sessionLog) {
        QCoro::Task<void> append = log->append(std::move(summary));
        co_await append;
    }
}

// Forgets what was measured but not where the app stands: phase, route, coach flags, the timer and
// subscriptions all stay. Alerts can be raised again afterwards.
void PerfMonitor::reset() {
    try {
        m_frameRing.clear();
        m_resourceRing.clear();
        m_eventRing.clear();
        m_marks.clear();
        m_routeStats.clear();
        m_routeIndex.clear();
        m_operationStats.clear();
        m_operationIndex.clear();
        m_alertPolicy.clear();
        m_alerts.clear();
        m_unfocusedFrameTimes.clear();
        m_tickerFrameTimes.clear();
        m_rebuildFrameTimes.clear();
        m_pollerTicks.clear();
        m_phaseHistory.clear();
        m_routeHistory.clear();
        m_hibernationHistory.clear();
        m_processRings.clear();
        m_cpuTracker.clear();
        m_childStats.clear();
        m_recentStatsFrameCount = -1;
        m_childWallMs = 0;
        m_framesTotal = m_framesJank = m_framesSevere = m_framesFreeze = 0;
        m_framesUnfocused = m_framesHidden = m_framesHibernating = 0;
        m_stallCount = 0;
        m_worstStallMs = 0;
        // The peak starts over from the last memory reading, not from 0, as that memory is still
        // in use.
        m_rssMaxMb = m_rssMb;
        m_appCpuPct.reset();
        m_phaseWallMs = {};
        m_phaseFrames = {};
        m_phaseCpuMs = {};
        m_phaseCpuKnown = false;
        // Takes over the newest CPU reading held, so the next percentage does not include CPU time
        // from before the reset while its wall time starts at 0.
        m_appCpuBaselineUs = m_phaseCpuBaselineUs;
        m_resourceWallMs = 0;
        m_flushWallMs = 0;
        const qint64 now = uptimeMs();
        // Phase and route go on, but their time counts from now.
        m_phaseSinceMs = now;
        m_routeSinceMs = now;
    } catch (...) {
        debugFailure("reset");
    }
}

void PerfMonitor::stopRunning() {
    if (!m_running) return;
    try {
        m_running = false;
        if (m_tickTimer) {
            m_tickTimer->stop();
            // Deletion is deferred because the stop may be called from inside one of the timer's
            // own slots.
            m_tickTimer.release()->deleteLater();
        }
        m_tickPeriodMs = 0;
        if (m_frameSource) m_frameSource->setFrameTimingsCallback({});
        QObject::disconnect(m_lifecycleConnection);
        detachRouter();
    } catch (...) {
        debugFailure("shutdown");
    }
}

QCoro::Task<void> PerfMonitor::shutdown() {
    if (!m_running) co_return;
    // Stops first, so no tick can start another flush beside the last one. The flag it clears also
    // makes a second shutdown() return at once.
    stopRunning();
    co_await flushSnapshot();
}

void PerfMonitor::resetForTest() {
    if (m_tickTimer) m_tickTimer->stop();
    // Deletes the timer right away, unlike stopRunning(), so this must not be called from a slot
    // of that timer.
    m_tickTimer.reset();
    m_running = false;
    m_tickPeriodMs = 0;
    QObject::disconnect(m_lifecycleConnection);
    detachRouter();
    m_router = nullptr;
    diagnosticSink = nullptr;
    gateLineReader = nullptr;
    alertSink = nullptr;
    m_sessionLog.reset();
    {
        std::lock_guard<std::mutex> lock(m_sentryCopyMutex);
        m_sentryCopy.reset();
    }
    // The new origin has to be set before reset() runs below, since that stamps phase and route
    // with the current uptime.
    m_startMono = Clock::instance().monotonicMs();
    m_lastTickMs = 0;
    m_phase = PerfPhase::focused;
    m_route = QStringLiteral("/");
    m_hibernating = false;
    m_coachLive = false;
    m_coachReady = false;
    m_coachState.reset();
    m_coachLifecycle.reset();
    m_lastVsyncUs = 0;
    m_rssMb = 0;
    // Emptied before reset(), which copies it into the app baseline.
    m_phaseCpuBaselineUs.reset();
    reset();
    m_rssMaxMb = 0;
    m_appCpuBaselineUs.reset();
    m_procRoot = QStringLiteral("/proc");
    m_rootPid = static_cast<qint64>(::getpid());
    setCores(QThread::idealThreadCount());
}

void PerfMonitor::setProcessSource(const QString& procRoot, qint64 rootPid) {
    // The root applies to the monitor's own CPU and memory readings as well as to the search for
    // child processes.
    m_procRoot = procRoot;
    m_rootPid = rootPid;
}

// Sets the fields directly, past setPhase() and the coach setters: no event, no time accounting,
// no history entry and no change of tick period.
void PerfMonitor::setCoachFlagsForSampling(PerfPhase phase, bool coachLive, bool coachReady) {
    m_phase = phase;
    m_coachLive = coachLive;
    m_coachReady = coachReady;
}

void PerfMonitor::sampleChildProcesses(qint64 uptimeMs) {
    std::optional<QList<ProcessInfoSample>> infos;
    try {
        infos = sampleDescendantProcesses(m_procRoot, m_rootPid);
    } catch (...) {
    }
    // A failed probe keeps the credited wall time, so the next good pass measures the whole interval
    // the tracker's readings span.
    if (!infos) return;
    const qint64 wallMs = m_childWallMs;
    m_childWallMs = 0;
    try {
        // The full set of live pids must be known before the first ring is requested, or making
        // room could evict a process that appears later in the same list.
        QSet<qint64> live;
        for (const auto& info : *infos) live.insert(info.pid);
        QList<std::pair<QString, QList<ProcessSample>>> groups;
        for (const auto& info : *infos) {
            ProcessSample sample;
            sample.tMs = uptimeMs;
            sample.pid = info.pid;
            sample.name = info.name;
            sample.cpuPct = m_cpuTracker.sample(m_cores, info.cpuTimeUs, info.name, info.pid, wallMs);
            sample.residentMb = info.residentMb;
            sample.threads = info.threads;
            sample.phase = m_phase;
            sample.coachLive = m_coachLive;
            sample.coachReady = m_coachReady;
            // A null ring means no room. The sample is then missing from the series but still
            // counts in its group below.
            if (auto* ring = ringForPid(info.pid, live)) ring->add(sample);
            // Processes with the same name form one group, in the order the names first appear,
            // and each group is recorded once per pass.
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == info.name; });
            if (group == groups.end()) groups.append({info.name, {sample}});
            else group->second.append(sample);
        }
        m_cpuTracker.retainOnly(live);
        for (const auto& [name, samples] : groups) recordProcessGroup(name, samples);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[perf] process sampling failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        consoleLog(QStringLiteral("[perf] process sampling failed: unknown error"));
    }
}

// Finds or creates the ring of a pid. At the limit it evicts the ring of a dead process whose last
// sample is oldest: of two ending at 5000 and 3000, the second goes. Rings of live processes are
// never evicted, so the result is null when all of them are live.
RingBuffer<ProcessSample>* PerfMonitor::ringForPid(qint64 pid, const QSet<qint64>& live) {
    for (auto& [ringPid, ring] : m_processRings) {
        if (ringPid == pid) return ring.get();
    }
    if (static_cast<int>(m_processRings.size()) >= kMaxProcessRings) {
        auto victim = m_processRings.end();
        qint64 victimNewest = 0;
        for (auto it = m_processRings.begin(); it != m_processRings.end(); ++it) {
            if (live.contains(it->first)) continue;
            // An empty ring counts as -1, older than any sample, and so is the first to go.
            const qint64 newest = it->second->isEmpty() ? -1 : it->second->last().tMs;
            if (victim == m_processRings.end() || newest < victimNewest) {
                victim = it;
                victimNewest = newest;
            }
        }
        if (victim == m_processRings.end()) return nullptr;
        m_processRings.erase(victim);
    }
    // The ring sits behind its own pointer, so the address handed out stays valid when the list of
    // rings grows or shifts. It ends when that ring is evicted or reset() clears the list.
    m_processRings.emplace_back(pid, std::make_unique<RingBuffer<ProcessSample>>(kProcessRingCapacity));
    return m_processRings.back().second.get();
}

void PerfMonitor::recordProcessGroup(const QString& name, const QList<ProcessSample>& samples) {
    if (samples.isEmpty()) return;
    // The group's processes are merged into one sample, so a pass adds one reading per name
    // however many processes share it.
    const ProcessSample merged = mergeProcessGroup(samples);
    const auto find = [this](const QString& key) {
        return std::find_if(m_childStats.begin(), m_childStats.end(), [&](const auto& s) { return s.name() == key; });
    };
    auto stats = find(name);
    if (stats == m_childStats.end()) {
        // Past kMaxChildNames new names are counted under "(other)". That entry may exist already,
        // so the lookup is repeated with the final key.
        const QString key = static_cast<int>(m_childStats.size()) < kMaxChildNames ? name : QStringLiteral("(other)");
        stats = find(key);
        if (stats == m_childStats.end()) {
            m_childStats.emplace_back(key);
            // Taken again after the insertion, because growing the container can invalidate the
            // earlier iterator.
            stats = std::prev(m_childStats.end());
        }
    }
    QSet<qint64> pids;
    for (const auto& s : samples) pids.insert(s.pid);
    stats->add(merged, pids);
    // The process's own name marks the coach, so a coach counted under "(other)" still counts; the
    // message names the group it is counted under.
    const QList<PerfAlert> alerts =
        m_alertPolicy.checkCoach(stats->name(), coachContext(), m_cores, stats->idleCpuAvg(), stats->idleCount(),
                                 ProcessSnapshot::isCoachName(name), m_phase, m_route, merged.residentMb);
    for (const PerfAlert& alert : alerts) dispatchAlert(alert);
}

QList<ProcessSnapshot> PerfMonitor::processSnapshots() const {
    QList<ProcessSnapshot> out;
    for (const auto& s : m_childStats) out.append(s.toSnapshot());
    return out;
}

QList<qint64> PerfMonitor::ringedPids() const {
    QList<qint64> out;
    for (const auto& [pid, ring] : m_processRings) out.append(pid);
    return out;
}

// Null when the pid has no ring. The pointer is borrowed: a later sampling pass may evict that
// ring and reset() clears them all.
const RingBuffer<ProcessSample>* PerfMonitor::processRing(qint64 pid) const {
    for (const auto& [ringPid, ring] : m_processRings) {
        if (ringPid == pid) return ring.get();
    }
    return nullptr;
}

namespace {
// Runs the action to its end, keeping its failure for the caller instead of letting it out early:
// the monitor's shutdown is still waited for when the action fails at once.
QCoro::Task<void> startAction(std::shared_ptr<std::exception_ptr> failure, AsyncWork action) {
    // The action is a by-value parameter and lives in this coroutine's frame, so whatever it
    // captured stays alive across suspensions. The failure slot is shared, so the caller can read
    // it once this task is done.
    try {
        co_await action();
    } catch (...) {
        *failure = std::current_exception();
    }
}
} // namespace

QCoro::Task<void> runWithPerfFlushUsing(AsyncWork action, AsyncWork shutdown) {
    // The action starts first so the monitor's shutdown overlaps it.
    auto failure = std::make_shared<std::exception_ptr>();
    // A QCoro task runs at once up to its first suspension, so the action is under way before the
    // wait for the shutdown begins.
    QCoro::Task<void> running = startAction(failure, std::move(action));
    co_await awaitWithBudget(std::move(shutdown), 2000);
    // The action is awaited to its end, and its failure is rethrown only after both waits, so the
    // caller gets the same exception as from the bare action.
    co_await running;
    if (*failure) std::rethrow_exception(*failure);
}

QCoro::Task<void> runWithPerfFlush(AsyncWork action) {
    // The callee is a coroutine taking its arguments by value, so they are moved into its frame
    // and the temporaries made here may go once it returns.
    return runWithPerfFlushUsing(std::move(action), []() -> QCoro::Task<void> { co_await PerfMonitor::instance().shutdown(); });
}
