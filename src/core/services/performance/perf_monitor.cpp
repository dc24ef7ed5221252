#include "core/services/performance/perf_monitor.h"

#include "core/utils/clock.h"

#include "core/utils/console_log.h"

#include <QMutexLocker>
#include <QThread>
#include <exception>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {
qint64 processStartMono() {
    static const qint64 start = Clock::instance().monotonicMs();
    return start;
}
const int kMaxMarks = 64;
} // namespace

PerfMonitor& PerfMonitor::instance() {
    static PerfMonitor monitor;
    processStartMono();
    return monitor;
}

PerfMonitor::PerfMonitor() : m_rootPid(static_cast<qint64>(::getpid())) { setCores(QThread::idealThreadCount()); }

void PerfMonitor::mark(const QString& name) {
    QMutexLocker lock(&m_mutex);
    if (m_marks.size() >= kMaxMarks) return;
    m_marks.append({name, Clock::instance().monotonicMs() - processStartMono()});
}

QList<PerfMark> PerfMonitor::marks() const {
    QMutexLocker lock(&m_mutex);
    return m_marks;
}

void PerfMonitor::recordOperation(const QString& name, double, bool) {
    QMutexLocker lock(&m_mutex);
    m_ops[name] += 1;
}

int PerfMonitor::operationCount(const QString& name) const {
    QMutexLocker lock(&m_mutex);
    return m_ops.value(name);
}

void PerfMonitor::setHibernating(bool hibernating) {
    QMutexLocker lock(&m_mutex);
    m_hibernating = hibernating;
}

void PerfMonitor::notePollerTick(const QString&) {}

void PerfMonitor::resetForTest() {
    QMutexLocker lock(&m_mutex);
    m_marks.clear();
    m_ops.clear();
    m_cpuTracker.clear();
    m_processRings.clear();
    m_childStats.clear();
    m_childWallMs = 0;
}

void PerfMonitor::setProcessSource(const QString& procRoot, qint64 rootPid) {
    m_procRoot = procRoot;
    m_rootPid = rootPid;
}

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
            if (auto* ring = ringForPid(info.pid, live)) ring->add(sample);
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

RingBuffer<ProcessSample>* PerfMonitor::ringForPid(qint64 pid, const QSet<qint64>& live) {
    for (auto& [ringPid, ring] : m_processRings) {
        if (ringPid == pid) return ring.get();
    }
    if (static_cast<int>(m_processRings.size()) >= kMaxProcessRings) {
        auto victim = m_processRings.end();
        qint64 victimNewest = 0;
        for (auto it = m_processRings.begin(); it != m_processRings.end(); ++it) {
            if (live.contains(it->first)) continue;
            const qint64 newest = it->second->isEmpty() ? -1 : it->second->last().tMs;
            if (victim == m_processRings.end() || newest < victimNewest) {
                victim = it;
                victimNewest = newest;
            }
        }
        if (victim == m_processRings.end()) return nullptr;
        m_processRings.erase(victim);
    }
    m_processRings.emplace_back(pid, std::make_unique<RingBuffer<ProcessSample>>(kProcessRingCapacity));
    return m_processRings.back().second.get();
}

void PerfMonitor::recordProcessGroup(const QString& name, const QList<ProcessSample>& samples) {
    if (samples.isEmpty()) return;
    const ProcessSample merged = mergeProcessGroup(samples);
    const auto find = [this](const QString& key) {
        return std::find_if(m_childStats.begin(), m_childStats.end(), [&](const auto& s) { return s.name() == key; });
    };
    auto stats = find(name);
    if (stats == m_childStats.end()) {
        const QString key = static_cast<int>(m_childStats.size()) < kMaxChildNames ? name : QStringLiteral("(other)");
        stats = find(key);
        if (stats == m_childStats.end()) {
            m_childStats.emplace_back(key);
            stats = std::prev(m_childStats.end());
        }
    }
    QSet<qint64> pids;
    for (const auto& s : samples) pids.insert(s.pid);
    stats->add(merged, pids);
    // The coach memory and idle-CPU alerts are checked here once the alert policy exists; they look at
    // the process's own name, so a coach counted under "(other)" still counts.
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

const RingBuffer<ProcessSample>* PerfMonitor::processRing(qint64 pid) const {
    for (const auto& [ringPid, ring] : m_processRings) {
        if (ringPid == pid) return ring.get();
    }
    return nullptr;
}

namespace {
QCoro::Task<void> startAction(std::shared_ptr<BudgetResult> out, std::shared_ptr<bool> done, AsyncWork action) {
    *out = co_await awaitWithBudget(std::move(action), std::numeric_limits<int>::max());
    *done = true;
}
} // namespace

QCoro::Task<void> runWithPerfFlush(AsyncWork action) {
    // The action starts first so the flush overlaps it.
    auto result = std::make_shared<BudgetResult>();
    auto done = std::make_shared<bool>(false);
    QCoro::Task<void> running = startAction(result, done, std::move(action));
    co_await awaitWithBudget([]() -> QCoro::Task<void> {
        PerfMonitor::instance().flush();
        co_return;
    }, 2000);
    co_await running;
}
