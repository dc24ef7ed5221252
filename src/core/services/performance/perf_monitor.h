#pragma once
// Process-wide performance monitor.
//
// PLACEHOLDER: only the start-up marks and the operation log are real here; frame timing, stalls,
// CPU/memory sampling, alerts, ring buffers, the session log and the report arrive with the
// performance-monitor work, which replaces this class behind the same interface.
#include "core/services/performance/perf_process.h"
#include "core/services/performance/perf_ring_buffer.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct PerfMark {
    QString name;
    qint64 msSinceStart = 0;
};

class PerfMonitor {
public:
    static PerfMonitor& instance();

    // Records a start-up mark with the time since process start; at most 64 are kept.
    void mark(const QString& name);
    QList<PerfMark> marks() const;
    void recordOperation(const QString& name, double durationMs, bool failed = false);
    int operationCount(const QString& name) const;
    void setHibernating(bool hibernating);
    void notePollerTick(const QString& name);
    // Quit flush; the placeholder has nothing buffered.
    void flush() {}

    std::optional<QString> coachVersion;
    // Hooks set by the root view.
    std::function<void(const QString&)> diagnosticSink;

    void resetForTest();

    // Child processes. One pass reads the application's descendants and feeds the per-pid rings and
    // the per-name statistics; the tick runs it once enough wall time has been credited.
    static constexpr int kMaxProcessRings = 8;
    static constexpr int kProcessRingCapacity = 720;
    static constexpr int kMaxChildNames = 16;
    void sampleChildProcesses(qint64 uptimeMs);
    RingBuffer<ProcessSample>* ringForPid(qint64 pid, const QSet<qint64>& live);
    void recordProcessGroup(const QString& name, const QList<ProcessSample>& samples);
    void creditChildWallMs(qint64 ms) { m_childWallMs += ms; }
    qint64 childWallMs() const { return m_childWallMs; }
    QList<ProcessSnapshot> processSnapshots() const;
    QList<qint64> ringedPids() const;
    const RingBuffer<ProcessSample>* processRing(qint64 pid) const;
    // The /proc root and the process whose descendants are watched; tests point them at a fixture tree.
    void setProcessSource(const QString& procRoot, qint64 rootPid);
    void setCores(int cores) { m_cores = cores < 1 ? 1 : cores; }
    int cores() const { return m_cores; }
    void setCoachFlagsForSampling(PerfPhase phase, bool coachLive, bool coachReady);

private:
    PerfMonitor();
    mutable QMutex m_mutex;
    QList<PerfMark> m_marks;
    QHash<QString, int> m_ops;
    bool m_hibernating = false;

    QString m_procRoot = QStringLiteral("/proc");
    qint64 m_rootPid = 0;
    int m_cores = 1;
    PerfPhase m_phase = PerfPhase::focused;
    bool m_coachLive = false;
    bool m_coachReady = false;
    ProcessCpuTracker m_cpuTracker;
    // Insertion-ordered: eviction ties go to the earliest ring, snapshots list names in first-seen order.
    std::vector<std::pair<qint64, std::unique_ptr<RingBuffer<ProcessSample>>>> m_processRings;
    std::vector<ChildProcessStats> m_childStats;
    qint64 m_childWallMs = 0;
};

#include "core/utils/async_budget.h"
// Starts `action`, waits at most 2 s for the monitor's quit flush (failures and timeout ignored),
// then waits for the action.
QCoro::Task<void> runWithPerfFlush(AsyncWork action);
