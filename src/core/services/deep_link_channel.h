#pragma once
// Deep links on Linux: the desktop file starts a new process with the "vexarin://..." URL. That
// process hands the URL to the running copy over a per-user local socket and exits before it ever
// touches the storage lock; without a running copy it keeps the URL as its initial link.
#include "core/services/launch_activation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QLocalServer;

namespace DeepLinks {
// The socket lives in the private application-support directory (0700).
QString socketPath();
// The longest socket file path the toolkit binds and reaches: the kernel's 108 bytes less the
// closing NUL, and one more that the toolkit keeps.
inline constexpr qsizetype kMaxSocketPathBytes = 106;
// Whether `socketPath` is too long for a socket file: the copy then listens on a name in the
// abstract namespace instead.
bool needsAbstractName(const QString& socketPath);
// An abstract name has no file permissions and anyone on the machine may take one first, so it
// must not be one that can be known in advance: the copy that holds the lock draws a random one
// and writes it in this file (0600) of its private data folder, beside the socket's path, where
// only its own user's later starts read it.
QString nameFilePath(const QString& socketPath);
// The abstract name the running copy listens on for `socketPath`, as its name file gives it;
// empty when the path fits a socket file, or when there is no such file (no copy has listened).
// Both ends still check that the other runs as this user.
QString abstractNameFor(const QString& socketPath);
// The first argument that is a "vexarin:" URL, if any.
std::optional<QString> linkFromArguments(const QStringList& args);
// Only "vexarin:" URLs of bounded length are accepted from the outside: well-formed (no "%zz"),
// no blank, control character or undecodable byte. The one rule of both ends: the sender checks
// a link with it before forwarding, the receiver before taking it.
bool isAcceptableLink(const QString& url);
// The receiver's side of the same rule on the bytes of one line (strict UTF-8).
bool isAcceptableLinkBytes(const QByteArray& line);
// Parameter names of a URL without their values: callback URLs carry the API token.
QString describeForLog(const QString& url);
enum class HandOver {
    delivered,     // the running copy took the link
    refused,       // a copy runs, and the link was refused (by this process's check or by it)
    noRunningCopy, // nothing answered: this process is the only copy
};
HandOver handOverToRunningInstance(const QString& url, const QString& socketPath = socketPath(), int timeoutMs = 2000);
// Hands `url` to a running copy; true when it acknowledged it within `timeoutMs`.
bool forwardToRunningInstance(const QString& url, const QString& socketPath = socketPath(), int timeoutMs = 2000);
// What a process started with `link` does first. True when a running copy answered, whether it
// took the link or not: this process then ends (status 0) without touching the storage lock. False
// when it is the only copy; an acceptable link is then appended to `pending`.
bool handOverAtStart(const QString& link, QStringList& pending, const QString& socketPath = socketPath());
// The one line besides links: a later start, which finds the store taken, asks the running copy to
// bring its window forward, with what its launcher gave it for the activation. True when the
// running copy said it did.
inline constexpr char kRaiseRequest[] = "raise";
bool askRunningCopyToRaise(const LaunchActivation& activation = LaunchActivation::captured(), const QString& socketPath = socketPath(),
                           int timeoutMs = 2000);
}

// Receives links forwarded by later processes. Start it only after this process holds the
// single-instance lock, so a stale socket file can be replaced safely.
class DeepLinkServer : public QObject {
    Q_OBJECT
public:
    // A peer that sends no complete line within this bound is closed (timed on the app's clock).
    static constexpr qint64 idlePeerMs = 5000;

    explicit DeepLinkServer(QObject* parent = nullptr);
    ~DeepLinkServer() override;
    // On failure errorString() says what happened and what it means for this run.
    bool listen(const QString& socketPath = DeepLinks::socketPath());
    QString errorString() const;
    // The abstract name listened on; empty for a socket file.
    QString abstractName() const { return m_abstractName; }

Q_SIGNALS:
    void linkReceived(const QString& url);
    // A later start found the store taken and asks for this copy's window.
    void raiseRequested(const LaunchActivation& activation);

private:
    QLocalServer* m_server;
    QString m_error;
    QString m_abstractName;
    QString m_nameFile;  // written by this server; removed with it while it still names this server
};
