/*
 * Finds coach processes by walking /proc and ends them with SIGTERM, then SIGKILL. A process must
 * belong to our user, run an executable with the coach's name inside the install root, and be
 * alive. sweep passes the matches through ProcessKillGuard::allowsKill, so under the test harness
 * a child has to be registered with noteSpawnedChild before it can be signalled. isPidAlive serves
 * both the search and the waiting between signals.
 */
#include "core/services/coach/coach_process_sweep.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
bool g_sweepRefusalNoted = false;
QSet<qint64>& spawnedChildren() {
    static QSet<qint64> s;
    return s;
}
}  // namespace

QString toString(CoachSweepOutcome o) {
    switch (o) {
    case CoachSweepOutcome::exited: return QStringLiteral("CoachSweepOutcome.exited");
    case CoachSweepOutcome::exitedAfterKill: return QStringLiteral("CoachSweepOutcome.exitedAfterKill");
    case CoachSweepOutcome::survived: return QStringLiteral("CoachSweepOutcome.survived");
    case CoachSweepOutcome::probeFailed: return QStringLiteral("CoachSweepOutcome.probeFailed");
    }
    return {};
}

namespace ProcessKillGuard {
bool allowsSweep() {
    if (!isTestHarness()) return true;
    if (!g_sweepRefusalNoted) {
        g_sweepRefusalNoted = true;
        consoleLog(QStringLiteral("[Backend] Process sweep skipped: running under the automated test harness"));
    }
    return false;
}
bool allowsKill(qint64 pid) {
    // Zero and negative pids address process groups in kill(), so they are refused before the
    // harness is even considered.
    if (pid <= 0) return false;
    return !isTestHarness() || spawnedChildren().contains(pid);
}
void noteSpawnedChild(qint64 pid) { spawnedChildren().insert(pid); }
}  // namespace ProcessKillGuard

bool isPidAlive(qint64 pid) {
    if (pid < 1) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ")", so the last ")" is
    // the one that ends it. In "123 (Vexarin Coach) Z 1" the state letter is two characters
    // further on, and Z marks a zombie.
    const qsizetype close = s.lastIndexOf(')');
    return !(close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z');
}

namespace CoachProcessSweep {

QString executableOf(qint64 pid) {
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // Linux appends this 10-character suffix when the file was removed or replaced while running,
    // as an update does. Without the chop such a coach would fail the name check.
    if (target.endsWith(QLatin1String(" (deleted)"))) target.chop(10);
    return target;
}

bool isInside(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty()) return false;
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString p = QDir::cleanPath(path);
    // The added slash keeps a sibling out: /opt/app2/x is not inside /opt/app.
    return p.startsWith(r + QLatin1Char('/'));
}

QList<qint64> matchingPids(const QString& installRoot) {
    QList<qint64> out;
    // /proc/<pid>/exe gives a path with its symlinks resolved, so the root has to be resolved too
    // or the prefix test would miss. A root that does not exist is used as given.
    const QString root = QFileInfo(installRoot).canonicalFilePath().isEmpty()
        ? installRoot : QFileInfo(installRoot).canonicalFilePath();
    const uint me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid <= 1 || pid == ::getpid()) continue;
        if (QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() != me) continue;
        const QString exe = executableOf(pid);
        if (QFileInfo(exe).fileName() != QLatin1String(kCoachExecutableName)) continue;
        if (!isInside(exe, root)) continue;
        if (!isPidAlive(pid)) continue;
        out << pid;
    }
    return out;
}

namespace {
QCoro::Task<bool> pollUntilGone(QList<qint64> pids, qint64 limitMs) {
    // The check comes before the wait, so processes already gone cost no delay; with a 3000 ms
    // limit the last check is made at 3000.
    for (qint64 waited = 0;; waited += 100) {
        bool any = false;
        for (qint64 pid : pids) any = any || isPidAlive(pid);
        if (!any) co_return true;
        if (waited >= limitMs) co_return false;
        co_await Clock::instance().delay(100);
    }
}
}  // namespace

QCoro::Task<CoachSweepOutcome> sweep(QString installRoot) {
    QList<qint64> pids;
    for (qint64 pid : matchingPids(installRoot))
        if (ProcessKillGuard::allowsKill(pid)) pids << pid;
    // Finding nothing to signal reports the same outcome as a clean SIGTERM exit.
    if (pids.isEmpty()) co_return CoachSweepOutcome::exited;
    for (qint64 pid : pids) ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (co_await pollUntilGone(pids, 3000)) co_return CoachSweepOutcome::exited;
    for (qint64 pid : pids)
        if (isPidAlive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (co_await pollUntilGone(pids, 1000)) co_return CoachSweepOutcome::exitedAfterKill;
    co_return CoachSweepOutcome::survived;
}

}  // namespace CoachProcessSweep
