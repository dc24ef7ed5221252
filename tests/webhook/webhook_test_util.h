#pragma once
// Shared helpers of the webhook tests: a raw HTTP client on a real loopback socket, a free port
// block, and the auth holder the guard reads.
#include "core/services/webhook/webhook_request_guard.h"
#include "test_ports.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

// Stands in for the coach's local-auth holder: the per-spawn token, the policy and the two
// strictness flags, with the same "is the token required" rule.
struct TestWebhookAuth final : WebhookAuthSource {
    std::optional<QString> token;
    WebhookTokenPolicy policy = WebhookTokenPolicy::requiredFromStart;
    bool advertised = false;
    bool validSeen = false;

    std::optional<QString> expectedWebhookToken() const override { return token; }
    bool requiresWebhookToken() const override {
        return !token || policy == WebhookTokenPolicy::requiredFromStart || validSeen || advertised;
    }
    WebhookTokenPolicy webhookTokenPolicy() const override { return policy; }
    void noteValidWebhookToken() override { validSeen = true; }
};

// First port of `count` consecutive free loopback ports, from this test process's own block.
inline quint16 freePortBlock(int count) { return quint16(vexarin::test::freeSparePorts(count)); }

struct HttpReply {
    int status = 0;
    QByteArray contentType;
    QByteArray connection;
    QByteArray body;
};

// A client speaking raw bytes over a real socket, driven by the test's event loop.
class RawClient {
public:
    explicit RawClient(quint16 port) : m_socket(std::make_unique<QTcpSocket>()) {
        m_socket->connectToHost(QHostAddress::LocalHost, port);
    }
    bool waitConnected() {
        return QTest::qWaitFor([&] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes) {
        m_socket->write(bytes);
        m_socket->flush();
    }
    // Waits for one complete reply (head plus Content-Length bytes).
    std::optional<HttpReply> reply(int timeoutMs = 10000) {
        std::optional<HttpReply> out;
        (void)QTest::qWaitFor([&] {
            m_buffer += m_socket->readAll();
            out = takeReply();
            return out.has_value();
        }, timeoutMs);
        return out;
    }
    bool waitClosed(int timeoutMs = 5000) {
        return QTest::qWaitFor([&] {
            m_buffer += m_socket->readAll();
            return m_socket->state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }
    QTcpSocket& socket() { return *m_socket; }

private:
    std::optional<HttpReply> takeReply() {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) return std::nullopt;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        HttpReply r;
        r.status = lines.value(0).split(' ').value(1).toInt();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") length = value.toLongLong();
            if (name == "content-type") r.contentType = value;
            if (name == "connection") r.connection = value;
        }
        if (m_buffer.size() < end + 4 + length) return std::nullopt;
        r.body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        return r;
    }

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
};

inline QByteArray postRequest(const QByteArray& path, const QByteArray& body, const QByteArray& token,
                              const QByteArray& extraHeaders = {}) {
    QByteArray r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isNull()) r += "X-Vexarin-Webhook-Token: " + token + "\r\n";
    r += extraHeaders;
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return r;
}
