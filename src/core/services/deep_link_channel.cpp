#include "core/services/deep_link_channel.h"

#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {
constexpr int kMaxLinkBytes = 8192;
}

namespace DeepLinks {

QString socketPath() { return AppPaths::appSupportDir() + QStringLiteral("/deeplink.sock"); }

bool isAcceptableLink(const QString& url) {
    if (url.size() > kMaxLinkBytes) return false;
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme().compare(QLatin1String("vexarin"), Qt::CaseInsensitive) == 0;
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

bool forwardToRunningInstance(const QString& url, const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(url.toUtf8() + '\n');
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
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaxLinkBytes + 2 && !socket->canReadLine()) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine()) return;
                const QString url = QString::fromUtf8(socket->readLine(kMaxLinkBytes + 2)).trimmed();
                const bool ok = DeepLinks::isAcceptableLink(url);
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
