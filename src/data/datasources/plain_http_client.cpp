/*
 * Sends one HTTP request and turns its outcome into a response or an HttpClientError. A call goes
 * from get() to send(), which merges the headers and runs the timing hooks around
 * Core::transfer(); that looks up the host name where needed and then hands the request to the
 * network manager. Timers taken from Clock note why they fired and abort the reply, so a time-out
 * leaves by the same finish path as an answer. Options, manager and hooks sit in a Core that a
 * running call shares with its client.
 */
#include "data/datasources/plain_http_client.h"

#include "core/network/harness_hosts.h"
#include "core/network/host_lookup.h"
#include "core/network/retry_interceptors.h"
#include "core/utils/clock.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {
// The timing hook's error path never waits or re-sends; nothing here is ever asked to.
class NoRetryRunner final : public RequestRunner {
public:
    QCoro::Task<void> sleep(qint64) override { co_return; }
    QCoro::Task<HttpResponse> resend(std::shared_ptr<HttpRequest>) override { throw CallAbandoned{}; }
};

// An error without a case here, such as a connection closed by the server, comes out as unknown.
// An abort by one of the client's own timers is an OperationCanceledError to Qt, so transfer() has
// to look at timedOut before it asks this function, or a time-out would read as cancel.
HttpErrorKind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpErrorKind::connectionError;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::badCertificate;
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::receiveTimeout;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::cancel;
    default:
        return HttpErrorKind::unknown;
    }
}

// The deletion is left to the event loop, so a timer or lookup is not destroyed while one of its
// own signals is still being delivered.
struct Deleter {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};
using Timer = std::unique_ptr<ClockTimer, Deleter>;

Timer singleShotTimer() {
    Timer t(Clock::instance().createTimer().release());
    t->setSingleShot(true);
    return t;
}
} // namespace

struct PlainHttpClient::Core {
    PlainHttpOptions options;
    QNetworkAccessManager manager;
    PerfInterceptor perf;

    // A list that is not empty replaces the 2xx range instead of adding to it: with {200, 304,
    // 404} a 204 is rejected.
    bool accepted(int status) const {
        if (options.acceptAllStatuses) return true;
        if (options.acceptedStatuses.isEmpty()) return status >= 200 && status <= 299;
        return options.acceptedStatuses.contains(status);
    }
    QCoro::Task<HttpResponse> transfer(HttpRequest& request);
};

PlainHttpClient::PlainHttpClient(PlainHttpOptions options) : m_core(std::make_shared<Core>()) {
    m_core->options = std::move(options);
    m_core->manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // transfer() still reads the reply after it has finished, and schedules the deletion itself.
    m_core->manager.setAutoDeleteReplies(false);
}

PlainHttpClient::~PlainHttpClient() = default;

QCoro::Task<HttpResponse> PlainHttpClient::get(QString url, HttpHeaders headers) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = std::move(url);
    request.headers = std::move(headers);
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> PlainHttpClient::send(HttpRequest request) {
    // The running call holds its own reference, so manager and options stay alive if the client is
    // destroyed while the answer is pending.
    auto core = m_core;
    HttpHeaders headers = core->options.defaultHeaders;
    for (const auto& [name, value] : request.headers) setHeader(headers, name, value);
    request.headers = std::move(headers);
    core->perf.onRequest(request);
    try {
        HttpResponse response = co_await core->transfer(request);
        core->perf.onResponse(request, response);
        co_return response;
    } catch (HttpClientError& error) {
        NoRetryRunner runner;
        auto shared = std::make_shared<HttpRequest>(request);
        // The timing hook only records and passes the error on.
        auto timed = core->perf.onError(shared, error, runner);
        // C++ forbids co_await inside a catch handler, so the task is kept but not awaited. A
        // QCoro task starts running as soon as it is called, and an error it raises stays inside
        // it; the bare throw below passes on the original one.
        Q_UNUSED(timed);
        throw;
    }
}

QCoro::Task<HttpResponse> PlainHttpClient::Core::transfer(HttpRequest& request) {
    const QUrl url(request.path);
    const qint64 lookupMs = request.connectTimeoutMs.value_or(options.connectTimeoutMs);
    // Refused as a name that gives no address would be: the caller's handling stays the same.
    if (harnessRefusal(url, &manager, HarnessLookup::ownFirst)) throw hostLookupFailure(request, url.host(), false, lookupMs);
    // The lookup has the connect limit to itself and the connection phase gets it again: with
    // 10000 ms a call may spend up to 10 s here and another 10 s before the request is sent. A
    // proxied request skips this, as the name is then the proxy's to resolve.
    if (const QString host = url.host(); hostNeedsLookup(host) && !goesThroughProxy(manager, url)) {
        // A name that gives no address, or whose lookup never ends, means no way to the host at all.
        std::unique_ptr<HostLookupWait, Deleter> lookup(new HostLookupWait);
        Timer limit = singleShotTimer();
        QObject::connect(limit.get(), &ClockTimer::timeout, lookup.get(), &HostLookupWait::giveUp);
        limit->start(lookupMs);
        lookup->start(host);
        // A lookup that settled inside start() has already sent its signal, and waiting for it now
        // would never end.
        if (!lookup->isSettled()) co_await qCoro(lookup.get(), &HostLookupWait::settled);
        limit->stop();
        if (!lookup->found()) throw hostLookupFailure(request, host, lookup->gaveUp(), lookupMs);
        if (harnessRefusalOfAnswer(url)) throw hostLookupFailure(request, host, false, lookupMs);
    }
    QNetworkRequest qreq{url};
    for (const auto& [name, value] : request.headers) qreq.setRawHeader(name, value);
    qreq.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const QByteArray body = request.body ? jr::toJsonText(*request.body) : QByteArray();
    const QByteArray method = request.method.toUpper().toLatin1();
    // sendCustomRequest takes any verb and a body, so it also serves a GET that carries one.
    QPointer<QNetworkReply> reply = (method == "GET" && body.isEmpty()) ? manager.get(qreq)
                                                                         : manager.sendCustomRequest(qreq, method, body);

    bool receiving = false;
    std::optional<HttpErrorKind> timedOut;
    QString timeoutText;
    const qint64 connectMs = request.connectTimeoutMs.value_or(options.connectTimeoutMs);
    const qint64 receiveMs = request.receiveTimeoutMs.value_or(options.receiveTimeoutMs);
    Timer idle = singleShotTimer();
    QObject::connect(idle.get(), &ClockTimer::timeout, reply, [&] {
        timedOut = receiving ? HttpErrorKind::receiveTimeout : HttpErrorKind::connectionTimeout;
        timeoutText = QStringLiteral("The %1 took longer than %2 ms")
                          .arg(receiving ? QStringLiteral("receive") : QStringLiteral("connection"))
                          .arg(receiving ? receiveMs : connectMs);
        reply->abort();
    });
    // Each sign of progress starts the idle limit afresh. With receiveMs at 20000, a download of a
    // minute passes as long as data keeps coming, while 20 s of silence aborts it.
    const auto onData = [&] {
        receiving = true;
        idle->start(receiveMs);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, idle.get(), onData);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle.get(), onData);
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle.get(), onData);
    idle->start(connectMs);
    Timer total;
    if (options.totalTimeoutMs) {
        total = singleShotTimer();
        // Copied into the callback below, because this variable is gone by the time the timer
        // fires.
        const qint64 limit = *options.totalTimeoutMs;
        QObject::connect(total.get(), &ClockTimer::timeout, reply, [&, limit] {
            timedOut = HttpErrorKind::receiveTimeout;
            timeoutText = QStringLiteral("The request took longer than %1 ms").arg(limit);
            reply->abort();
        });
        total->start(limit);
    }

    if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    // The timer callbacks refer to locals of this coroutine and the timers are deleted late, so
    // both are stopped before the function can end.
    idle->stop();
    if (total) total->stop();
    QObject::disconnect(reply, nullptr, idle.get(), nullptr);
    if (total) QObject::disconnect(reply, nullptr, total.get(), nullptr);
    // The reply stays readable below, because nothing from here on returns to the event loop. A
    // co_await added after this line would break that.
    reply->deleteLater();

    if (timedOut) throw HttpClientError(request, *timedOut, std::nullopt, HttpErrorCause::none, {}, timeoutText);
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, so this is a transport failure.
    if (!statusAttr.isValid()) {
        throw HttpClientError(request, kindOf(reply->error()), std::nullopt, HttpErrorCause::socketError,
                              reply->errorString(), reply->errorString());
    }
    HttpResponse response;
    response.statusCode = statusAttr.toInt();
    response.headers = reply->rawHeaderPairs();
    response.rawBody = reply->readAll();
    const int status = *response.statusCode;
    const bool ok = status >= 200 && status <= 299;
    // Qt also sets an error for statuses such as 404, so the error counts only beside a 2xx
    // status, where it means the transfer broke off after the headers.
    if (ok && reply->error() != QNetworkReply::NoError) {
        throw HttpClientError(request, kindOf(reply->error()), std::nullopt, HttpErrorCause::socketError,
                              reply->errorString(), reply->errorString());
    }
    if (!accepted(status)) {
        try {
            // An empty body becomes a null value, and one that is not JSON is kept as plain text
            // by the handler below.
            response.data = response.rawBody.isEmpty() ? Json() : jr::parseJsonText(response.rawBody);
        } catch (...) {
            response.data = response.rawBody.toStdString();
        }
        throw HttpClientError(request, HttpErrorKind::badResponse, std::move(response), HttpErrorCause::none, {},
                              QStringLiteral("Request failed with status code %1").arg(status));
    }
    co_return response;
}
