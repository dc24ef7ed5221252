#pragma once
// Plain HTTP to the coach's loopback API. Every call has a limit, measured on the injectable clock,
// builds its own client and keeps no connection open.
#include "core/services/coach/coach_local_auth.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>
#include <stdexcept>

struct CoachHttpResponse {
    int status = 0;
    QByteArray body;
    CoachHeaders headers;  // names lower-cased
    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

// A call that got no answer: `timedOut` tells a limit from a transport error.
class CoachHttpError : public std::runtime_error {
public:
    CoachHttpError(const QString& what, bool timedOut)
        : std::runtime_error(what.toStdString()), m_timedOut(timedOut) {}
    bool timedOut() const { return m_timedOut; }
    QString kind() const { return m_timedOut ? QStringLiteral("timeout") : QStringLiteral("transport error"); }

private:
    bool m_timedOut;
};

class CoachHttpClient {
public:
    static CoachHttpClient& instance();
    static constexpr qint64 kDefaultTimeoutMs = 30000;

    QCoro::Task<CoachHttpResponse> get(QUrl uri, qint64 timeoutMs = kDefaultTimeoutMs);
    QCoro::Task<CoachHttpResponse> post(QUrl uri, QByteArray body, CoachHeaders headers = {},
                                        bool authenticate = true, qint64 timeoutMs = kDefaultTimeoutMs);
    // POST with exactly `headers` (no coach token): replays to our own webhook server.
    QCoro::Task<CoachHttpResponse> postPlain(QUrl uri, QByteArray body, CoachHeaders headers,
                                             qint64 timeoutMs = kDefaultTimeoutMs);
    // POST <base>/stop; a missing answer becomes a 408 "timeout" stand-in; never throws.
    QCoro::Task<CoachHttpResponse> stop(QString baseUrl, bool authenticate = true, qint64 flushGraceMs = 0,
                                        qint64 timeoutMs = 1500);

private:
    CoachHttpClient() = default;
    QCoro::Task<CoachHttpResponse> send(QByteArray verb, QUrl uri, QByteArray body, CoachHeaders headers,
                                        qint64 timeoutMs);
};

inline CoachHeaders jsonContentHeaders() {
    CoachHeaders h;
    h.insert("Content-Type", "application/json");
    return h;
}

// "http://127.0.0.1:<current coach port><path>".
QUrl coachUrl(const QString& path);
