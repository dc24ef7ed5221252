/*
 * Works out which socket listens on a loopback TCP port and which process holds it, so that
 * callers can tell this user's own coach from a stranger. The lookup has two steps: findListener
 * turns a port into a socket inode and uid, through netlink or the /proc/net tables, and
 * pidHoldsInode or ownerOfInode then ties that inode to a process through its descriptor links
 * under /proc. isTrustedListener and ourCoachOnPort combine both steps with the expected pid and
 * the install root, two file-wide values that stay as last set.
 */
#include "core/services/coach/coach_listener_check.h"

#include "core/services/coach/coach_process_sweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Zero or less means that no child is held, and the trust checks then turn to the executable's
// name and folder.
qint64 g_expectedPid = 0;
QString g_installRoot;

// Returns the first row that is listening, has the wanted port and is bound to a loopback or
// wildcard address. Once simplified() has collapsed the padding, column 1 is the local address, 3
// the state, 7 the uid and 9 the inode.
std::optional<CoachListenerCheck::Listener> scanTable(const QString& path, int port) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> rows = f.readAll().split('\n');
    // Row 0 holds the column titles.
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> cols = rows[i].simplified().split(' ');
        if (cols.size() < 10) continue;
        if (cols[3] != "0A") continue;  // TCP_LISTEN
        const QList<QByteArray> local = cols[1].split(':');
        if (local.size() != 2) continue;
        bool ok = false;
        // The port is written in hexadecimal: "0100007F:1F90" is port 8080, since 0x1F90 = 8080.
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

constexpr int kTcpListen = 10;  // the kernel's TCP_LISTEN state

// Netlink delivers addresses in network byte order, hence htonl here where scanTable compares
// printed text. IPv4 uses the first word alone; for IPv6 the first three words must be zero, and
// the last is 0 for :: or 1 for ::1.
bool loopbackOrAny(int family, const __be32 (&addr)[4]) {
    if (family == AF_INET) return addr[0] == htonl(INADDR_LOOPBACK) || addr[0] == 0;
    const bool zeroHead = addr[0] == 0 && addr[1] == 0 && addr[2] == 0;
    return zeroHead && (addr[3] == 0 || addr[3] == htonl(1));
}

// The LISTEN sockets of one family, asked of the kernel's socket diagnostics. The kernel walks only
// its table of listeners, where reading /proc/net/tcp walks every connection on the machine, and
// every request to the coach asks this (a minute of busy traffic leaves thousands in TIME_WAIT).
struct DiagAnswer {
    bool asked = false;  // false: the kernel could not be asked here; read /proc instead
    std::optional<CoachListenerCheck::Listener> listener;
};

DiagAnswer askSocketDiagnostics(int family, int port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return {};
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // The limit of one second applies to each recv, so a silent kernel leads to the /proc fallback
    // instead of blocking the caller.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Header and request must lie next to each other, as they are sent as one message whose
    // nlmsg_len covers both.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // The states form a bit mask with one bit per TCP state, so 1 << 10 = 1024 selects LISTEN
    // alone.
    message.request.idiag_states = 1u << kTcpListen;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) != sizeof message) return {};
    DiagAnswer out;
    // The messages are read in place through nlmsghdr pointers, so the buffer needs that type's
    // alignment.
    alignas(nlmsghdr) char buffer[16384];
    // One recv can carry several messages and one dump can span several recvs, so NLMSG_DONE marks
    // the end, not the end of a buffer.
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // A dump cut short (an error, no answer within the limit) says nothing sure: /proc is read.
        if (got <= 0) return {};
        int left = static_cast<int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                out.asked = true;
                return out;
            }
            if (h->nlmsg_type == NLMSG_ERROR) return {};
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // After a match the loop still reads on to NLMSG_DONE; if the dump fails before that,
            // the match is dropped and /proc decides.
            if (out.listener || d->idiag_state != kTcpListen || ntohs(d->id.idiag_sport) != port) continue;
            if (!loopbackOrAny(family, d->id.idiag_src)) continue;
            out.listener = CoachListenerCheck::Listener{d->idiag_inode, d->idiag_uid};
        }
    }
}

QString procTableOf(int family) { return family == AF_INET ? QStringLiteral("/proc/net/tcp") : QStringLiteral("/proc/net/tcp6"); }

// A socket's descriptor link reads like "socket:[12345]", so the inode is matched as exact text. A
// process that has ended, or whose descriptors may not be listed, gives an empty list and
// therefore false.
bool pidHoldsInode(qint64 pid, quint64 inode) {
    const QByteArray needle = QStringLiteral("socket:[%1]").arg(inode).toLatin1();
    QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
    // QDir::System is needed because these links name no real file, and QDir otherwise leaves
    // broken links out.
    const QStringList fds = fdDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        char buf[64];
        const QByteArray p = fdDir.filePath(fd).toLocal8Bit();
        const ssize_t n = ::readlink(p.constData(), buf, sizeof buf);
        // readlink adds no terminating zero, so n sets the length. The needle has at most 29
        // characters, so a link cut off at 64 bytes cannot match it by mistake.
        if (n > 0 && QByteArray(buf, n) == needle) return true;
    }
    return false;
}
}  // namespace

namespace CoachListenerCheck {

// The source is chosen for each family separately: a complete netlink answer without a listener is
// final for that family, and /proc is read only when asking failed. IPv4 comes first and wins when
// both families have a listener on the port.
std::optional<Listener> findListener(int port) {
    for (const int family : {AF_INET, AF_INET6}) {
        const DiagAnswer answer = askSocketDiagnostics(family, port);
        if (const std::optional<Listener> l = answer.asked ? answer.listener : scanTable(procTableOf(family), port)) return l;
    }
    return std::nullopt;
}

std::optional<Listener> findListenerInProcTables(int port) {
    for (const int family : {AF_INET, AF_INET6})
        if (auto l = scanTable(procTableOf(family), port)) return l;
    return std::nullopt;
}

bool isListenerOwnedBy(int port, qint64 pid) {
    if (pid <= 0) return false;
    const auto l = findListener(port);
    return l && pidHoldsInode(pid, l->inode);
}

// Names that are not numbers are skipped, and the owner test comes before the costlier walk
// through a process's descriptors. A socket inherited across a fork has several holders; the first
// one listed is returned.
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

// The uid must match in every case. A held child then settles the answer alone, even when it is
// no; the install root counts only while no child is held.
bool isTrustedListener(int port) {
    const auto l = findListener(port);
    if (!l || l->uid != ::getuid()) return false;
    if (g_expectedPid > 0) return pidHoldsInode(g_expectedPid, l->inode);
    if (g_installRoot.isEmpty()) return false;
    const auto owner = ownerOfInode(l->inode);
    if (!owner) return false;
    const QString exe = CoachProcessSweep::executableOf(*owner);
    // canonicalFilePath resolves symbolic links but returns an empty string for a path that does
    // not exist; the root is then used as it was given.
    const QString root = QFileInfo(g_installRoot).canonicalFilePath();
    return QFileInfo(exe).fileName() == QLatin1String(CoachProcessSweep::kCoachExecutableName)
        && CoachProcessSweep::isInside(exe, root.isEmpty() ? g_installRoot : root);
}

// Unlike isTrustedListener, a held child that is not the owner does not end the check here: the
// recorded pid and then the executable are still tried against the same owner.
std::optional<qint64> ourCoachOnPort(int port, std::optional<qint64> recordedPid, const QString& installRoot) {
    const auto l = findListener(port);
    if (!l || l->uid != ::getuid()) return std::nullopt;
    const auto owner = ownerOfInode(l->inode);
    if (!owner) return std::nullopt;
    if (g_expectedPid > 0 && *owner == g_expectedPid) return owner;
    if (recordedPid && *recordedPid > 0 && *owner == *recordedPid) return owner;
    // The caller's root takes precedence, and the stored one stands in only when the caller passes
    // none.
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
