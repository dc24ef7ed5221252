#pragma once
// Reading of the application's own CPU time and of its descendant processes (the coach and what it
// starts) from the Linux process file system, and the per-process and per-name statistics built
// from it. CPU times are microseconds at a fixed 100 clock ticks per second.
#include "core/services/performance/perf_phase.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

struct ProcessInfoSample {
    qint64 pid = 0;
    qint64 parentPid = 0;
    QString name;
    std::optional<qint64> cpuTimeUs;
    std::optional<double> residentMb;
    std::optional<int> threads;
};

struct ProcessSample {
    qint64 tMs = 0;
    qint64 pid = 0;
    QString name;
    std::optional<double> cpuPct;
    std::optional<double> residentMb;
    std::optional<int> threads;
    std::optional<int> handles;  // never filled on Linux
    PerfPhase phase = PerfPhase::focused;
    bool coachLive = false;
    bool coachReady = false;

    // Two coach samples of one pass seen as one, for the coach trend.
    static ProcessSample combine(const ProcessSample& a, const ProcessSample& b);
};

class ProcessCpuTracker {
public:
    std::optional<double> sample(int cores, std::optional<qint64> cpuTimeUs, const QString& name, qint64 pid, qint64 wallMs);
    void retainOnly(const QSet<qint64>& live);
    void clear() { m_readings.clear(); }
    int size() const { return static_cast<int>(m_readings.size()); }

private:
    struct CpuReading {
        QString name;
        qint64 cpuTimeUs = 0;
    };
    QHash<qint64, CpuReading> m_readings;
};

struct ProcessSnapshot {
    QString name;
    std::optional<qint64> pid;
    int restarts = 0;
    int samples = 0;
    std::optional<double> residentMbNow;
    double residentMbMax = 0;
    std::optional<double> residentMbAvg;
    std::optional<double> cpuPctNow;
    std::optional<double> cpuAvg;
    std::optional<double> liveAvg;
    std::optional<double> idleAvg;
    std::optional<double> startupAvg;
    std::optional<int> threads;
    std::optional<int> handles;

    static bool isCoachName(const QString& name);
};

class ChildProcessStats {
public:
    explicit ChildProcessStats(QString name = {}) : m_name(std::move(name)) {}
    void add(const ProcessSample& merged, const QSet<qint64>& pids);
    ProcessSnapshot toSnapshot() const;

    const QString& name() const { return m_name; }
    int restarts() const { return m_restarts; }
    // Idle CPU average and its sample count, what the coach idle alert looks at.
    std::optional<double> idleCpuAvg() const;
    int idleCount() const { return m_idleCount; }

private:
    QString m_name;
    std::optional<qint64> m_pid;
    int m_restarts = 0;
    int m_samples = 0;
    std::optional<double> m_lastResidentMb;
    double m_maxResidentMb = 0;
    double m_residentSum = 0;
    int m_residentCount = 0;
    std::optional<double> m_lastCpuPct;
    double m_cpuSum = 0;
    int m_cpuCount = 0;
    double m_liveSum = 0;
    int m_liveCount = 0;
    double m_idleSum = 0;
    int m_idleCount = 0;
    double m_startupSum = 0;
    int m_startupCount = 0;
    std::optional<int> m_threads;
    std::optional<int> m_handles;
    QSet<qint64> m_lastPids;
};

// Page size from what sysconf answered: anything not above 0 means the usual 4096.
qint64 pageSizeFromSysconf(long answer);
qint64 pageSizeBytes();

std::optional<ProcessInfoSample> parseProcStat(const QString& text, qint64 pid);
// Own CPU time from "<procRoot>/self/stat".
std::optional<qint64> readOwnCpuTime(const QString& procRoot = QStringLiteral("/proc"));
std::optional<QList<qint64>> readTaskChildren(const QString& procRoot, qint64 pid);
std::optional<QList<qint64>> walkDescendantPids(const QString& procRoot, qint64 rootPid);
// The root and its descendants through the children files, else every process (the full scan).
std::optional<QList<ProcessInfoSample>> readProcessInfos(const QString& procRoot, qint64 rootPid);
QList<ProcessInfoSample> descendantsByParent(qint64 rootPid, const QList<ProcessInfoSample>& samples);
std::optional<QList<ProcessInfoSample>> sampleDescendantProcesses(const QString& procRoot, qint64 rootPid);
std::optional<double> cpuPercentOfAllCores(int cores, std::optional<qint64> nowUs, std::optional<qint64> beforeUs, qint64 wallMs);
// One sample per name and pass: sums of what is present, identity of the largest process.
ProcessSample mergeProcessGroup(const QList<ProcessSample>& samples);
