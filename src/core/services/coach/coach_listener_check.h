#pragma once
// Who owns the socket listening on a loopback TCP port, asked of the kernel's socket diagnostics
// (netlink), else read from /proc, and the owner found under /proc (no outside tools).
//
// Secrets (the control token, the player's API key) are sent only to a listener that is ours: the
// coach child we spawned when we hold one, otherwise at least a socket owned by our own uid.
#include <QString>
#include <optional>

namespace CoachListenerCheck {
struct Listener {
    quint64 inode = 0;
    uint uid = 0;
};
// The LISTEN socket bound to 127.0.0.1, 0.0.0.0, ::1 or :: at `port`, if any.
std::optional<Listener> findListener(int port);
// The same answer read from /proc/net/tcp and tcp6 alone, as where the diagnostics are missing.
std::optional<Listener> findListenerInProcTables(int port);
// Whether `pid` holds the listening socket of `port` among its open descriptors.
bool isListenerOwnedBy(int port, qint64 pid);
// The pid whose descriptors hold `inode`, scanning only processes of our own uid.
std::optional<qint64> ownerOfInode(quint64 inode);

// The coach child currently held by the service (0 = none); set by the service at each spawn.
// While one is held, only it is trusted.
void setExpectedCoachPid(qint64 pid);
qint64 expectedCoachPid();
// The folder our coach builds live in; a listener we did not spawn is trusted only when its
// executable is a coach inside it.
void setCoachInstallRoot(const QString& root);
// True when secrets may go to whatever listens on `port`.
bool isTrustedListener(int port);
// The pid listening on `port` when it is provably this user's coach: a socket of our uid held by
// the coach child we hold, by the pid our coach recorded in our runtime directory
// (`recordedPid`), or by a "Vexarin Coach" executable inside `installRoot`. None for anything
// else, which is never sent a stop and never signalled.
std::optional<qint64> ourCoachOnPort(int port, std::optional<qint64> recordedPid, const QString& installRoot);
}
