#include "core/services/deep_link_channel.h"

#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

namespace {
constexpr int kMaxLinkBytes = 8192;
}

namespace DeepLinks {

QString socketPath() { return AppPaths::appSupportDir() + QStringLiteral("/deeplink.sock"); }

bool isAcceptableLink(const QString& url) {
    if (url.isEmpty() || url.toUtf8().size() > kMaxLinkBytes) return false;
    for (const QChar c : url) {
        // A newline would cut the link short on the line-based channel; U+FFFD stands for bytes
        // that were not UTF-8 before they reached us.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() || c.isSurrogate() ||
            c == QChar::ReplacementCharacter)
            return false;
    }
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme().compare(QLatin1String("vexarin"), Qt::CaseInsensitive) == 0;
}

bool isAcceptableLinkBytes(const QByteArray& line) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    return !decoder.hasError() && isAcceptableLink(text);
}

std::optional<QString> linkFromArguments(const QStringList& args) {
    for (int i = 1; i < args.size(); ++i)
        if (args.at(i).startsWith(QLatin1String("vexarin:"), Qt::CaseInsensitive)) return args.at(i);
    return std::nullopt;
}

QString describeForLog(const QString& url) {
    const QUrl u(url);
    QStringList names;
    for (const auto& item : QUrlQuery(u).queryItems()) names << item.first;
    return u.scheme() + QStringLiteral("://") + u.host() + u.path() + QStringLiteral(" params=[") +
           names.join(QLatin1Char(',')) + QLatin1Char(']');
}

HandOver handOverToRunningInstance(const QString& url, const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return HandOver::noRunningCopy;
    // The running copy would refuse it anyway; it must not even see a link it would read otherwise.
    if (!isAcceptableLink(url)) return HandOver::refused;
    socket.write(url.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return HandOver::noRunningCopy;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return HandOver::noRunningCopy;
    }
    return socket.readLine().trimmed() == "ok" ? HandOver::delivered : HandOver::refused;
}

bool forwardToRunningInstance(const QString& url, const QString& path, int timeoutMs) {
    return handOverToRunningInstance(url, path, timeoutMs) == HandOver::delivered;
}

bool handOverAtStart(const QString& link, QStringList& pending, const QString& path) {
    const bool acceptable = isAcceptableLink(link);
    const QString described = acceptable ? describeForLog(link) : QStringLiteral("(not a well-formed vexarin link)");
    switch (handOverToRunningInstance(link, path)) {
    case HandOver::delivered:
        consoleLog(QStringLiteral("[main] deep link handed to the running copy: ") + described);
        return true;
    case HandOver::refused:
        // The answer proves a copy runs: starting a second one would only meet its lock.
        consoleLog(QStringLiteral("[main] deep link refused, the running copy keeps its window: ") + described);
        return true;
    case HandOver::noRunningCopy:
        break;
    }
    if (acceptable)
        pending << link;
    else
        consoleLog(QStringLiteral("[main] deep link refused: ") + described);
    return false;
}

bool askRunningCopyToRaise(const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QByteArray(kRaiseRequest) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine().trimmed() == "ok";
}

} // namespace DeepLinks

DeepLinkServer::DeepLinkServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A sender writes its one line at once; a peer that has not within the bound is dropped,
            // so peers that connect and wait cannot pile up descriptors.
            ClockTimer* idle = Clock::instance().createTimer(socket).release();
            idle->setSingleShot(true);
            connect(idle, &ClockTimer::timeout, socket, [socket] {
                consoleLog(QStringLiteral("[DeepLink] closing a peer that sent no link in time"));
                socket->abort();
                socket->deleteLater();
            });
            idle->start(idlePeerMs);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
                if (socket->bytesAvailable() > kMaxLinkBytes + 2 && !socket->canReadLine()) {
                    idle->stop();
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                if (!socket->canReadLine()) return;
                idle->stop();
                QByteArray line = socket->readLine(kMaxLinkBytes + 2);
                if (line.endsWith('\n')) line.chop(1);
                // A sender writes exactly one line: more after it is a link with a newline inside,
                // which the sender's own check refuses too.
                if (line == DeepLinks::kRaiseRequest && socket->bytesAvailable() == 0) {
                    socket->write("ok\n");
                    socket->flush();
                    socket->disconnectFromServer();
                    consoleLog(QStringLiteral("[DeepLink] another start asked for this window"));
                    Q_EMIT raiseRequested();
                    return;
                }
                const bool ok = socket->bytesAvailable() == 0 && DeepLinks::isAcceptableLinkBytes(line);
                const QString url = ok ? QString::fromUtf8(line) : QString();
                socket->write(ok ? "ok\n" : "rejected\n");
                socket->flush();
                socket->disconnectFromServer();
                if (ok) {
                    consoleLog(QStringLiteral("[DeepLink] received ") + DeepLinks::describeForLog(url));
                    Q_EMIT linkReceived(url);
                }
            });
        }
    });
}

DeepLinkServer::~DeepLinkServer() = default;

bool DeepLinkServer::listen(const QString& path) {
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString DeepLinkServer::errorString() const { return m_server->errorString(); }
