#pragma once
// A stand-in for the maker's hosts in the render pages: answers "METHOD /path" (an absolute
// proxy target counts by its path) with a table's status and body, 200 and "{}" otherwise, and
// never answers the held ones. One request per connection, so nothing lingers between renders.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class LoopbackResponder : public QTcpServer {
public:
    QMap<QString, QByteArray> bodies;
    QMap<QString, int> statuses;
    QStringList held;

    LoopbackResponder() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    void answer(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length) return;
        const QList<QByteArray> request = head.left(head.indexOf('\r')).split(' ');
        buffer.clear();
        QString path = QString::fromLatin1(request.value(1)).section(QLatin1Char('?'), 0, 0);
        if (path.startsWith(QStringLiteral("http"))) path = QLatin1Char('/') + path.section(QLatin1Char('/'), 3);
        const QString key = QString::fromLatin1(request.value(0)) + QLatin1Char(' ') + path;
        if (held.contains(key)) return;
        const QByteArray body = bodies.value(key, "{}");
        const int status = statuses.value(key, 200);
        s->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
