/*
 * Reads process data from a proc-style directory tree and turns it into samples, CPU percentages
 * and running statistics. sampleDescendantProcesses collects the stat lines through
 * readProcessInfos, then keeps the ones that descend from the root pid. Those records carry
 * cumulative CPU time, which ProcessCpuTracker turns into a percentage by comparing it with the
 * same pid's previous reading. mergeProcessGroup folds several samples into one, and
 * ChildProcessStats adds merged samples to totals that toSnapshot turns into averages. A value
 * that could not be read stays an empty optional throughout, so it is never mistaken for a
 * measured zero.
 */
#include "core/services/performance/perf_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <unistd.h>

namespace {
constexpr qint64 kTicksPerSecond = 100;

std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // Malformed UTF-8 counts as an unreadable file, so callers handle it the same way as a file
    // that cannot be opened.
    if (decode.hasError()) return std::nullopt;
    return text;
}

std::optional<qint64> toInt(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Adds user and system ticks and converts to microseconds: 150 and 50 ticks give 200 * 1000000 /
// 100 = 2000000, or 2 s. Multiplying before dividing keeps the integer arithmetic exact.
std::optional<qint64> cpuTimeFromTicks(const QString& utime, const QString& stime) {
    const auto u = toInt(utime);
    const auto s = toInt(stime);
    if (!u || !s) return std::nullopt;
    return (*u + *s) * 1000000 / kTicksPerSecond;
}

const QRegularExpression& whiteSpace() {
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// Listing that never follows links, in the order the file system gives.
std::optional<QStringList> listDir(const QString& path) {
    QDir dir(path);
    // A missing directory gives none, which callers must tell apart from an existing but empty
    // one.
    if (!dir.exists()) return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden | QDir::System,
                         QDir::Unsorted);
}
} // namespace

ProcessSample ProcessSample::combine(const ProcessSample& a, const ProcessSample& b) {
    ProcessSample out;
    out.tMs = a.tMs;
    out.name = a.name;
    out.phase = a.phase;
    // The pid of the larger resident size wins; on a tie, or when neither size is known, a's pid
    // stays.
    out.pid = b.residentMb.value_or(0) > a.residentMb.value_or(0) ? b.pid : a.pid;
    // One known side is enough: 10 and none give 10, while none and none stay none.
    const auto sumRule = [](std::optional<double> x, std::optional<double> y) -> std::optional<double> {
        if (x) return *x + y.value_or(0);
        return y;
    };
    out.cpuPct = sumRule(a.cpuPct, b.cpuPct);
    out.residentMb = sumRule(a.residentMb, b.residentMb);
    out.coachLive = a.coachLive || b.coachLive;
    out.coachReady = a.coachReady && b.coachReady;
    return out;
}

// Returns the CPU share since this pid's previous reading, so wallMs must be the wall time between
// the two calls. The first reading of a pid gives none and only sets the baseline.
std::optional<double> ProcessCpuTracker::sample(int cores, std::optional<qint64> cpuTimeUs, const QString& name, qint64 pid,
                                                qint64 wallMs) {
    const auto previous = m_readings.constFind(pid);
    std::optional<CpuReading> before;
    // Copied out because the remove and insert below change the entry the iterator points at.
    if (previous != m_readings.cend()) before = *previous;
    if (!cpuTimeUs) {
        // Dropping the baseline means the next good reading starts afresh, rather than dividing
        // CPU time from a longer span by a single wallMs.
        m_readings.remove(pid);
        return std::nullopt;
    }
    m_readings.insert(pid, CpuReading{name, *cpuTimeUs});
    // A pid now run by a process of another name is a new process: nothing to compare with.
    if (!before || before->name != name) return std::nullopt;
    return cpuPercentOfAllCores(cores, cpuTimeUs, before->cpuTimeUs, wallMs);
}

// Forgets pids that are gone, so the map does not grow with every process that ever ran. erase
// returns the next iterator, hence no increment in that branch.
void ProcessCpuTracker::retainOnly(const QSet<qint64>& live) {
    for (auto it = m_readings.begin(); it != m_readings.end();) {
        if (live.contains(it.key())) ++it;
        else it = m_readings.erase(it);
    }
}

bool ProcessSnapshot::isCoachName(const QString& name) {
    return name.toLower().contains(QStringLiteral("vexarin coach"));
}

void ChildProcessStats::add(const ProcessSample& merged, const QSet<qint64>& pids) {
    // A restart is counted only when no pid survives from the previous sample: {10, 11} followed
    // by {11, 12} is none, and {20} after that is one.
    if (!m_lastPids.isEmpty() && !m_lastPids.intersects(pids)) ++m_restarts;
    m_lastPids = pids;
    m_pid = merged.pid;
    ++m_samples;
    // A sample without a resident size leaves the last known one in place, whereas the current CPU
    // value below is overwritten even with none.
    if (merged.residentMb) {
        m_lastResidentMb = merged.residentMb;
        m_maxResidentMb = std::max(m_maxResidentMb, *merged.residentMb);
        m_residentSum += *merged.residentMb;
        ++m_residentCount;
    }
    m_lastCpuPct = merged.cpuPct;
    if (merged.cpuPct) {
        const double pct = *merged.cpuPct;
        m_cpuSum += pct;
        ++m_cpuCount;
        // Each CPU reading lands in exactly one bucket. Not being ready is tested first, so a live
        // but not yet ready sample counts as startup.
        if (!merged.coachReady) {
            m_startupSum += pct;
            ++m_startupCount;
        } else if (merged.coachLive) {
            m_liveSum += pct;
            ++m_liveCount;
        } else {
            m_idleSum += pct;
            ++m_idleCount;
        }
    }
    m_threads = merged.threads;
    m_handles = merged.handles;
}

namespace {
// None instead of a division by zero when nothing was counted.
std::optional<double> average(double sum, int count) {
    if (count == 0) return std::nullopt;
    return sum / count;
}
} // namespace

std::optional<double> ChildProcessStats::idleCpuAvg() const { return average(m_idleSum, m_idleCount); }

ProcessSnapshot ChildProcessStats::toSnapshot() const {
    ProcessSnapshot s;
    s.name = m_name;
    s.pid = m_pid;
    s.restarts = m_restarts;
    s.samples = m_samples;
    s.residentMbNow = m_lastResidentMb;
    s.residentMbMax = m_maxResidentMb;
    s.residentMbAvg = average(m_residentSum, m_residentCount);
    s.cpuPctNow = m_lastCpuPct;
    s.cpuAvg = average(m_cpuSum, m_cpuCount);
    s.liveAvg = average(m_liveSum, m_liveCount);
    s.idleAvg = average(m_idleSum, m_idleCount);
    s.startupAvg = average(m_startupSum, m_startupCount);
    s.threads = m_threads;
    s.handles = m_handles;
    return s;
}

// sysconf answers -1 on failure; zero and negative answers fall back to 4096.
qint64 pageSizeFromSysconf(long answer) { return answer > 0 ? static_cast<qint64>(answer) : 4096; }

qint64 pageSizeBytes() {
    static const qint64 size = pageSizeFromSysconf(::sysconf(_SC_PAGESIZE));
    return size;
}

std::optional<ProcessInfoSample> parseProcStat(const QString& text, qint64 pid) {
    // The command name may itself hold blanks and parentheses: it runs from the first "(" to the last ")".
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return std::nullopt;
    // Splitting starts after the name, so index 0 is the state, the third field of the stat line.
    // An index here is therefore the documented field number minus 3: parent pid 1, user and
    // system time 11 and 12, threads 17, resident pages 21.
    const QStringList fields = text.mid(close + 1).trimmed().split(whiteSpace(), Qt::SkipEmptyParts);
    if (fields.size() < 22) return std::nullopt;
    const auto parent = toInt(fields.at(1));
    if (!parent) return std::nullopt;
    ProcessInfoSample s;
    s.pid = pid;
    s.parentPid = *parent;
    s.name = text.mid(open + 1, close - open - 1);
    s.cpuTimeUs = cpuTimeFromTicks(fields.at(11), fields.at(12));
    if (const auto threads = toInt(fields.at(17))) s.threads = static_cast<int>(*threads);
    // Pages to MiB: 2560 pages of 4096 bytes are 10 MiB.
    if (const auto pages = toInt(fields.at(21)))
        s.residentMb = static_cast<double>(pageSizeBytes()) * static_cast<double>(*pages) / 1048576.0;
    return s;
}

// Uses the same field offsets as parseProcStat but needs only the first 13 fields, so a shorter
// line is still accepted.
std::optional<qint64> readOwnCpuTime(const QString& procRoot) {
    const auto text = readUtf8(procRoot + QStringLiteral("/self/stat"));
    if (!text) return std::nullopt;
    const qsizetype close = text->lastIndexOf(QLatin1Char(')'));
    if (close < 0) return std::nullopt;
    const QStringList fields = text->mid(close + 1).trimmed().split(whiteSpace(), Qt::SkipEmptyParts);
    if (fields.size() < 13) return std::nullopt;
    return cpuTimeFromTicks(fields.at(11), fields.at(12));
}

// Each thread has its own children file, so the lists of all threads are joined. None means that
// no such file could be read; an empty list means that at least one was read and no child was
// found. readProcessInfos relies on that difference to choose its fallback.
std::optional<QList<qint64>> readTaskChildren(const QString& procRoot, qint64 pid) {
    const QString taskDir = QStringLiteral("%1/%2/task").arg(procRoot).arg(pid);
    const auto threads = listDir(taskDir);
    if (!threads) return std::nullopt;
    std::optional<QList<qint64>> out;
    for (const QString& tid : *threads) {
        const auto text = readUtf8(taskDir + QLatin1Char('/') + tid + QStringLiteral("/children"));
        if (!text) continue;
        if (!out) out.emplace();
        for (const QString& piece : text->split(whiteSpace())) {
            // Splitting keeps empty pieces, for example after a trailing blank; toInt rejects
            // them.
            if (const auto child = toInt(piece)) out->append(*child);
        }
    }
    return out;
}

std::optional<QList<qint64>> walkDescendantPids(const QString& procRoot, qint64 rootPid) {
    const auto first = readTaskChildren(procRoot, rootPid);
    if (!first) return std::nullopt;
    // Seeding with the root keeps it out of the result, and the set ensures that a pid reported
    // twice is visited once.
    QSet<qint64> seen{rootPid};
    QList<qint64> out;
    QList<qint64> queue;
    const auto take = [&](const QList<qint64>& children) {
        for (qint64 child : children) {
            if (seen.contains(child)) continue;
            seen.insert(child);
            out.append(child);
            queue.append(child);
        }
    };
    take(*first);
    // Breadth-first walk by index, because take appends to the queue while it is being read. A
    // descendant whose children cannot be read, perhaps because it has just exited, adds nothing
    // and does not end the walk.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (const auto children = readTaskChildren(procRoot, queue.at(i))) take(*children);
    }
    return out;
}

std::optional<QList<ProcessInfoSample>> readProcessInfos(const QString& procRoot, qint64 rootPid) {
    QList<qint64> pids;
    if (const auto descendants = walkDescendantPids(procRoot, rootPid)) {
        pids.append(rootPid);
        pids.append(*descendants);
    } else {
        // Kernels without children files: every process's stat file is read instead.
        const auto entries = listDir(procRoot);
        if (!entries) return std::nullopt;
        for (const QString& entry : *entries) {
            // Entries whose names are not numbers are not processes and are skipped.
            if (const auto pid = toInt(entry)) pids.append(*pid);
        }
    }
    QList<ProcessInfoSample> out;
    out.reserve(pids.size());
    for (qint64 pid : pids) {
        const auto text = readUtf8(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
        // A process may exit between the listing and this read, so a missing stat file drops that
        // pid only.
        if (!text) continue;
        if (auto info = parseProcStat(*text, pid)) out.append(std::move(*info));
    }
    return out;
}

// Rebuilds the tree from parent pids, leaving out the root itself. With root 1 and pid/parent
// pairs 2/1, 3/2 and 4/9, the result is 2 and 3. This also filters the fallback list, which holds
// unrelated processes.
QList<ProcessInfoSample> descendantsByParent(qint64 rootPid, const QList<ProcessInfoSample>& samples) {
    // The pointers refer to elements of samples, which stays unchanged for the whole call.
    QHash<qint64, QList<const ProcessInfoSample*>> byParent;
    for (const auto& s : samples) {
        if (s.pid == s.parentPid) continue;
        byParent[s.parentPid].append(&s);
    }
    QList<ProcessInfoSample> out;
    QList<qint64> frontier{rootPid};
    QSet<qint64> seen{rootPid};
    for (qsizetype i = 0; i < frontier.size(); ++i) {
        const auto it = byParent.constFind(frontier.at(i));
        if (it == byParent.cend()) continue;
        for (const ProcessInfoSample* child : *it) {
            if (seen.contains(child->pid)) continue;
            seen.insert(child->pid);
            out.append(*child);
            frontier.append(child->pid);
        }
    }
    return out;
}

// None means the process list could not be read, while an empty list means the root has no
// descendants. Exceptions also become none, so they do not reach the caller.
std::optional<QList<ProcessInfoSample>> sampleDescendantProcesses(const QString& procRoot, qint64 rootPid) {
    try {
        const auto infos = readProcessInfos(procRoot, rootPid);
        if (!infos) return std::nullopt;
        return descendantsByParent(rootPid, *infos);
    } catch (...) {
        return std::nullopt;
    }
}

// 100 means every core was busy: 2000000 µs of CPU time over 1000 ms on 4 cores is 2000 / 4000, or
// 50. A counter that went backwards gives none rather than 0, and rounding above 100 is clamped.
std::optional<double> cpuPercentOfAllCores(int cores, std::optional<qint64> nowUs, std::optional<qint64> beforeUs, qint64 wallMs) {
    if (!nowUs || !beforeUs || wallMs <= 0 || cores <= 0) return std::nullopt;
    const double deltaMs = static_cast<double>(*nowUs - *beforeUs) / 1000.0;
    if (deltaMs < 0) return std::nullopt;
    return std::clamp(deltaMs / (static_cast<double>(cores) * static_cast<double>(wallMs)) * 100.0, 0.0, 100.0);
}

// The list must not be empty, since the first sample is read unconditionally. Identity, time and
// flags come from the sample with the largest resident size, the earliest on a tie, while the
// measurements are summed.
ProcessSample mergeProcessGroup(const QList<ProcessSample>& samples) {
    if (samples.size() == 1) return samples.first();
    const ProcessSample* representative = &samples.first();
    for (const auto& s : samples) {
        if (s.residentMb.value_or(0) > representative->residentMb.value_or(0)) representative = &s;
    }
    ProcessSample out;
    out.tMs = representative->tMs;
    out.pid = representative->pid;
    out.name = representative->name;
    out.phase = representative->phase;
    out.coachLive = representative->coachLive;
    out.coachReady = representative->coachReady;
    const auto sum = [&](auto member) {
        using Value = typename std::remove_reference_t<decltype(samples.first().*member)>::value_type;
        std::optional<Value> total;
        for (const auto& s : samples) {
            // The total stays none until a sample has the value, so 5, none and 7 give 12, but a
            // group without readings gives none.
            if (const auto& v = s.*member) total = total.value_or(Value{}) + *v;
        }
        return total;
    };
    out.cpuPct = sum(&ProcessSample::cpuPct);
    out.residentMb = sum(&ProcessSample::residentMb);
    out.threads = sum(&ProcessSample::threads);
    out.handles = sum(&ProcessSample::handles);
    return out;
}
