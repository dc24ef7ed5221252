#include "core/services/game_process_scanner.h"

#include "core/utils/test_harness.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {
// A directory name that is a pid: digits only.
std::optional<qint64> pidOf(const char* name) {
    if (!*name) return std::nullopt;
    qint64 pid = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        pid = pid * 10 + (*c - '0');
        if (pid > (qint64(1) << 40)) return std::nullopt;
    }
    return pid;
}

QByteArray readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    return f.read(1024);
}
} // namespace

GameProcessScanner::GameProcessScanner(QString procRoot) : m_root(QDir::cleanPath(procRoot)) {}

GameProcessScanner::Stats GameProcessScanner::lastStats() const {
    QMutexLocker lock(&m_mutex);
    return m_stats;
}

void GameProcessScanner::reset() {
    QMutexLocker lock(&m_mutex);
    m_seen.clear();
    m_game.reset();
    m_stats = {};
}

std::optional<GameProcessScanner::Reading> GameProcessScanner::readProcess(qint64 pid) {
    ++m_stats.filesRead;
    const QString dir = m_root + QLatin1Char('/') + QString::number(pid);
    // "pid (name) state ppid ..." with the start time (in clock ticks since boot) as field 22. The
    // name is the same 15-character form as "comm" and may itself hold spaces or parentheses.
    const QByteArray stat = readSmallFile(dir + QStringLiteral("/stat"));
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open >= 0 && close > open) {
        Reading r;
        r.name = stat.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
        bool ok = false;
        const quint64 start = fields.value(19).toULongLong(&ok);
        if (ok) r.startTicks = start;
        return r;
    }
    ++m_stats.filesRead;
    const QByteArray comm = readSmallFile(dir + QStringLiteral("/comm"));
    if (comm.isEmpty()) return std::nullopt; // the process went away meanwhile
    return Reading{comm.trimmed(), std::nullopt};
}

std::optional<double> GameProcessScanner::uptimeSeconds() const {
    const QByteArray text = readSmallFile(m_root + QStringLiteral("/uptime"));
    bool ok = false;
    const double up = text.split(' ').value(0).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return up;
}

bool GameProcessScanner::scan() {
    if (m_root == QLatin1String("/proc") && isTestHarness()) return false;
    QMutexLocker lock(&m_mutex);
    m_stats = {};
    if (m_game) {
        // A pid is only the game's while its start time is the one we saw.
        const auto now = readProcess(m_game->pid);
        if (now && isGameName(now->name) && now->startTicks == m_game->startTicks) return true;
        m_game.reset();
    }
    return fullScan();
}

bool GameProcessScanner::fullScan() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(m_root).constData()), &::closedir);
    if (!dir) return false;
    const quint64 generation = ++m_generation;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    std::optional<double> uptime;
    bool uptimeRead = false;
    bool found = false;
    while (dirent* entry = ::readdir(dir.get())) {
        const auto pid = pidOf(entry->d_name);
        if (!pid) continue;
        ++m_stats.entriesListed;
        Seen& seen = m_seen[*pid];
        const bool known = seen.generation != 0 && seen.inode == entry->d_ino;
        seen.generation = generation;
        if (known && seen.settled) continue;
        seen.inode = entry->d_ino;
        seen.settled = false;
        const auto reading = readProcess(*pid);
        if (!reading) continue;
        if (isGameName(reading->name)) {
            // Checked by its start time from now on, and read afresh once it is gone.
            m_seen.remove(*pid);
            m_game = Game{*pid, reading->startTicks};
            found = true;
            break;
        }
        if (!uptimeRead) {
            uptime = uptimeSeconds();
            uptimeRead = true;
        }
        // Without a start time or an uptime the age is unknown: read it again next time.
        seen.settled = reading->startTicks && uptime && ticksPerSecond > 0 &&
                       *uptime - double(*reading->startTicks) / double(ticksPerSecond) >= settleSeconds;
    }
    // Entries of processes that ended are dropped, so a long session does not accumulate them.
    if (!found) m_seen.removeIf([generation](const auto& it) { return it.value().generation != generation; });
    return found;
}
