#include "core/services/coach/coach_listener_check.h"

#include "core/services/coach/coach_process_sweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {
qint64 g_expectedPid = 0;
QString g_installRoot;

std::optional<CoachListenerCheck::Listener> scanTable(const QString& path, int port) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> rows = f.readAll().split('\n');
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> cols = rows[i].simplified().split(' ');
        if (cols.size() < 10) continue;
        if (cols[3] != "0A") continue;  // TCP_LISTEN
        const QList<QByteArray> local = cols[1].split(':');
        if (local.size() != 2) continue;
        bool ok = false;
        if (static_cast<int>(local[1].toUInt(&ok, 16)) != port || !ok) continue;
        const QByteArray& addr = local[0];
        const bool loopbackOrAny = addr == "0100007F" || addr == "00000000"
            || addr == "00000000000000000000000001000000" || addr == "00000000000000000000000000000000";
        if (!loopbackOrAny) continue;
        CoachListenerCheck::Listener l;
        l.uid = cols[7].toUInt();
        l.inode = cols[9].toULongLong();
        return l;
    }
    return std::nullopt;
}

bool pidHoldsInode(qint64 pid, quint64 inode) {
    const QByteArray needle = QStringLiteral("socket:[%1]").arg(inode).toLatin1();
    QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList fds = fdDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        char buf[64];
        const QByteArray p = fdDir.filePath(fd).toLocal8Bit();
        const ssize_t n = ::readlink(p.constData(), buf, sizeof buf);
        if (n > 0 && QByteArray(buf, n) == needle) return true;
    }
    return false;
}
}  // namespace

namespace CoachListenerCheck {

std::optional<Listener> findListener(int port) {
    if (auto l = scanTable(QStringLiteral("/proc/net/tcp"), port)) return l;
    return scanTable(QStringLiteral("/proc/net/tcp6"), port);
}

bool isListenerOwnedBy(int port, qint64 pid) {
    if (pid <= 0) return false;
    const auto l = findListener(port);
    return l && pidHoldsInode(pid, l->inode);
}

std::optional<qint64> ownerOfInode(quint64 inode) {
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const uint me = ::getuid();
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        if (QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() != me) continue;
        if (pidHoldsInode(pid, inode)) return pid;
    }
    return std::nullopt;
}

void setExpectedCoachPid(qint64 pid) { g_expectedPid = pid; }
void setCoachInstallRoot(const QString& root) { g_installRoot = root; }
qint64 expectedCoachPid() { return g_expectedPid; }

bool isTrustedListener(int port) {
    const auto l = findListener(port);
    if (!l || l->uid != ::getuid()) return false;
    if (g_expectedPid > 0) return pidHoldsInode(g_expectedPid, l->inode);
    if (g_installRoot.isEmpty()) return false;
    const auto owner = ownerOfInode(l->inode);
    if (!owner) return false;
    const QString exe = CoachProcessSweep::executableOf(*owner);
    const QString root = QFileInfo(g_installRoot).canonicalFilePath();
    return QFileInfo(exe).fileName() == QLatin1String(CoachProcessSweep::kCoachExecutableName)
        && CoachProcessSweep::isInside(exe, root.isEmpty() ? g_installRoot : root);
}

std::optional<qint64> ourCoachOnPort(int port, std::optional<qint64> recordedPid, const QString& installRoot) {
    const auto l = findListener(port);
    if (!l || l->uid != ::getuid()) return std::nullopt;
    const auto owner = ownerOfInode(l->inode);
    if (!owner) return std::nullopt;
    if (g_expectedPid > 0 && *owner == g_expectedPid) return owner;
    if (recordedPid && *recordedPid > 0 && *owner == *recordedPid) return owner;
    const QString root = installRoot.isEmpty() ? g_installRoot : installRoot;
    if (root.isEmpty()) return std::nullopt;
    const QString canonical = QFileInfo(root).canonicalFilePath();
    const QString exe = CoachProcessSweep::executableOf(*owner);
    if (QFileInfo(exe).fileName() == QLatin1String(CoachProcessSweep::kCoachExecutableName) &&
        CoachProcessSweep::isInside(exe, canonical.isEmpty() ? root : canonical))
        return owner;
    return std::nullopt;
}

}  // namespace CoachListenerCheck
