/*
 * Sends single HTTP requests to the coach and turns the outcome into a response or a
 * CoachHttpError. The public calls choose the headers and pass on to send(), which builds a
 * network manager, races the reply against a timer from Clock and reads status, body and headers.
 * An HTTP error status is an ordinary response; an exception means a timeout or no HTTP answer.
 * stop() catches those errors so that a shutdown can go on.
 */
#include "core/services/coach/coach_http_client.h"

#include "core/services/coach/coach_ports.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QCoroSignal>
#include <memory>

CoachHttpClient& CoachHttpClient::instance() {
    static CoachHttpClient client;
    return client;
}

QUrl coachUrl(const QString& path) {
    return QUrl(CoachPorts::coachBaseUrl() + path);
}

QCoro::Task<CoachHttpResponse> CoachHttpClient::get(QUrl uri, qint64 timeoutMs) {
    const CoachHeaders headers = CoachLocalAuth::instance().coachTokenHeaders(uri);
    co_return co_await send("GET", uri, {}, headers, timeoutMs);
}

QCoro::Task<CoachHttpResponse> CoachHttpClient::post(QUrl uri, QByteArray body, CoachHeaders headers,
                                                     bool authenticate, qint64 timeoutMs) {
    const CoachHeaders sent = authenticate ? CoachLocalAuth::instance().coachTokenHeaders(uri, headers) : CoachHeaders{};
    co_return co_await send("POST", uri, body, sent, timeoutMs);
}

QCoro::Task<CoachHttpResponse> CoachHttpClient::postPlain(QUrl uri, QByteArray body, CoachHeaders headers,
                                                          qint64 timeoutMs) {
    co_return co_await send("POST", uri, body, headers, timeoutMs);
}

QCoro::Task<CoachHttpResponse> CoachHttpClient::stop(QString baseUrl, bool authenticate, qint64 flushGraceMs,
                                                     qint64 timeoutMs) {
    // This stays at status 0 when the coach could not be reached; a timeout gives 408 instead.
    CoachHttpResponse reply;
    bool answered = false;
    try {
        reply = co_await post(QUrl(baseUrl + QStringLiteral("/stop")), {}, {}, authenticate, timeoutMs);
        answered = true;
    } catch (const CoachHttpError& e) {
        if (e.timedOut()) {
            reply = CoachHttpResponse{408, "timeout", {}};
            // A timeout counts as answered because the coach may have received the request and be
            // stopping, so the flush grace below still applies. After a transport error there is
            // nothing to wait for.
            answered = true;
        } else {
            consoleLog(QStringLiteral("[Backend] /stop to ") + baseUrl + QStringLiteral(" not answered: ")
                       + QString::fromStdString(e.what()));
        }
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] /stop to ") + baseUrl + QStringLiteral(" not answered: ")
                   + QString::fromStdString(e.what()));
    }
    if (answered && flushGraceMs > 0) co_await Clock::instance().delay(flushGraceMs);
    co_return reply;
}

QCoro::Task<CoachHttpResponse> CoachHttpClient::send(QByteArray verb, QUrl uri, QByteArray body, CoachHeaders headers,
                                                     qint64 timeoutMs) {
    auto nam = std::make_unique<QNetworkAccessManager>();
    nam->setProxy(QNetworkProxy::NoProxy);
    // Never follow a redirect: the token must not travel anywhere but the coach.
    nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest req(uri);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setRawHeader("Connection", "close");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) req.setRawHeader(it.key(), it.value());
    QPointer<QNetworkReply> reply = verb == "GET" ? nam->get(req) : nam->sendCustomRequest(req, verb, body);

    bool timedOut = false;
    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    // abort() makes the reply emit finished, which resumes the wait below. The flag tells this end
    // from an ordinary transport error.
    QObject::connect(timer.get(), &ClockTimer::timeout, reply.data(), [&timedOut, reply] {
        timedOut = true;
        if (reply) reply->abort();
    });
    timer->start(timeoutMs);
    // A reply that has already finished will not emit the signal again, so waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    timer->stop();

    // The coroutine may be resumed from inside the reply's own finished signal, so the reply must
    // not be deleted on the spot.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the status: when the limit strikes after the headers arrived, the status may
    // be 200 while the body is cut short.
    if (timedOut) throw CoachHttpError(QStringLiteral("no answer within %1 ms").arg(timeoutMs), true);
    // Without a status line the attribute is empty and toInt() gives 0. A 404 or 500 passes this
    // test and goes back to the caller.
    if (status == 0) throw CoachHttpError(reply->errorString(), false);
    CoachHttpResponse out;
    out.status = status;
    out.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) out.headers.insert(pair.first.toLower(), pair.second);
    co_return out;
}
