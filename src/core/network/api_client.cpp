/*
 * Sends JSON requests over Qt's network stack and turns every way they can end into one response
 * or one exception. sendCall merges headers, creates an ApiCall and launches the detached
 * coroutine drive, which runs the interceptor chain around transfer and stores the outcome in the
 * call; sendCall wakes on the call's finished signal and returns or throws that outcome. Retries
 * re-enter runChain through ApiCall::resend, so one ApiCall spans all attempts. Abandonment is
 * cooperative: a flag is set, the pending wait or reply is cut short, and each step that resumes
 * checks the flag and throws CallAbandoned.
 */
#include "core/network/api_client.h"
#include "core/network/transient_retry_gate.h"

#include "core/network/api_call.h"
#include "core/network/backend_config.h"
#include "core/network/client_identity.h"
#include "core/network/harness_hosts.h"
#include "core/network/host_lookup.h"
#include "core/network/network_info.h"
#include "core/network/retry_interceptors.h"
#include "core/services/hibernation_service.h"

#include <QCoroSignal>
#include <QScopeGuard>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <random>
#include <variant>

namespace {
// Every client's core, for the process-wide cancel.
std::mutex g_coresMutex;
// Guarded by g_coresMutex. The references are weak, so the list does not keep a core alive;
// expired entries are pruned when the next client is constructed.
std::vector<std::weak_ptr<ApiClient::Core>> g_cores;

// Headers that are not valid UTF-8 are refused like a platform client that decodes them would.
struct HeaderFormatError {
    // Carried into the HttpClientError that drive builds, both as its detail and at the end of its
    // message.
    QString text;
};

// The clock counts in milliseconds, so the result moves in steps of 1000: 1500 ms reads as
// 1500000.
qint64 retryClockMicros() { return Clock::instance().monotonicMs() * 1000; }

// The decoded text is thrown away, but the decoding must happen first: the decoder records an
// error only as it meets a bad sequence.
bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// The pair matters beyond reporting: transfer also uses it to decide whether to ask the platform
// if the machine is offline.
struct NetworkErrorMapping {
    HttpErrorKind kind;
    HttpErrorCause cause;
};

// Used when no status arrived or when a 2xx answer broke off. UnknownNetworkError keeps the cause
// socketError, unlike the protocol errors that share its kind, because transfer counts that pair
// as "no server answered" and then checks for an offline machine. Codes not listed end as unknown
// with cause other.
NetworkErrorMapping mapNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return {HttpErrorKind::connectionError, HttpErrorCause::socketError};
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return {HttpErrorKind::unknown, HttpErrorCause::httpProtocolError};
    case QNetworkReply::UnknownNetworkError:
        return {HttpErrorKind::unknown, HttpErrorCause::socketError};
    case QNetworkReply::SslHandshakeFailedError:
        return {HttpErrorKind::badCertificate, HttpErrorCause::other};
    case QNetworkReply::TimeoutError:
        return {HttpErrorKind::receiveTimeout, HttpErrorCause::none};
    case QNetworkReply::OperationCanceledError:
        return {HttpErrorKind::cancel, HttpErrorCause::none};
    default:
        return {HttpErrorKind::unknown, HttpErrorCause::other};
    }
}

using TransferOutcome = std::variant<HttpResponse, HttpClientError>;

// Moves forward only. Once receiving, late upload progress can no longer bring back the send
// limit.
enum class Phase { connecting, sending, receiving };
} // namespace

// --- ApiCall -----------------------------------------------------------------------------------

ApiCall::ApiCall(std::shared_ptr<ApiClientCoreAccess> core) : m_core(std::move(core)) {}

// Either member may be null: the safety net when the call was started without one, the reply
// before a transfer begins or after it has ended. Disconnecting before the abort keeps the signals
// abort emits from reaching an object already being destroyed.
ApiCall::~ApiCall() {
    if (m_safetyNet) m_safetyNet->stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

// Must run before anything reads request(), which dereferences m_request unchecked; that is why
// the request is stored even when the call gets no safety net.
void ApiCall::start(std::shared_ptr<HttpRequest> request, qint64 safetyNetMs) {
    m_request = std::move(request);
    if (safetyNetMs <= 0) return; // no safety net for this call
    m_safetyNet.reset(Clock::instance().createTimer().release());
    m_safetyNet->setSingleShot(true);
    connect(m_safetyNet.get(), &ClockTimer::timeout, this, [this] {
        // The error gets its own copy, since m_request must stay in place for request() and for
        // the chain that is still unwinding.
        HttpRequest snapshot = *m_request;
        failAndAbandon(HttpClientError(std::move(snapshot), HttpErrorKind::receiveTimeout, std::nullopt,
                                       HttpErrorCause::none, {}, QStringLiteral("Request timed out (safety net)")));
    });
    // Started once and not restarted by progress or retries, so it limits the total: three
    // attempts of 25 s with waits of 10 s between them would need 95 s and are cut off at 90 s.
    m_safetyNet->start(safetyNetMs);
}

// The flag is set before anything is stopped, because the abort and the wake signal can resume
// coroutines that test it straight away. Wake ends a sleep as well as a host lookup. This does not
// finish the call: whoever abandons it must also supply an outcome, or sendCall keeps waiting.
// failAndAbandon does both.
void ApiCall::abandon() {
    if (m_abandoned) return;
    m_abandoned = true;
    if (m_wait) m_wait->stop();
    if (m_reply && !m_reply->isFinished()) m_reply->abort();
    Q_EMIT wake();
}

void ApiCall::failAndAbandon(HttpClientError error) {
    // Keep ourselves alive while the chain unwinds inside abandon().
    auto self = shared_from_this();
    // With the flag already set, the aborted transfer ends in CallAbandoned, which drive swallows,
    // instead of reporting a cancel error of its own. The error given here is therefore the one
    // the caller sees, unless the call had finished earlier.
    abandon();
    finishWith(std::move(error));
}

// Called only after an outcome is stored, because the signal lets sendCall go on to read it.
void ApiCall::markFinished() {
    m_finished = true;
    if (m_safetyNet) m_safetyNet->stop();
    Q_EMIT finished();
}

// The first outcome wins, and later ones are dropped. This settles the race between an answer, the
// safety net and a cancel without further locking, as all of them run on one thread.
void ApiCall::finishWith(HttpResponse response) {
    if (m_finished) return;
    m_response = std::move(response);
    markFinished();
}

void ApiCall::finishWith(HttpClientError error) {
    if (m_finished) return;
    m_error = std::move(error);
    markFinished();
}

// Takes whatever is neither a response nor an HttpClientError, so that sendCall can rethrow it
// with its type intact.
void ApiCall::finishWith(std::exception_ptr error) {
    if (m_finished) return;
    m_other = std::move(error);
    markFinished();
}

// Waits on the single signal wake, which both the timer and abandon() raise; the flag tested
// afterwards tells the two apart. A wait of zero or less does not suspend and only checks for
// abandonment.
QCoro::Task<void> ApiCall::sleep(qint64 ms) {
    if (m_abandoned) throw CallAbandoned{};
    if (ms > 0) {
        auto self = shared_from_this();
        TimerHandle timer(Clock::instance().createTimer().release());
        timer->setSingleShot(true);
        connect(timer.get(), &ClockTimer::timeout, this, &ApiCall::wake);
        m_wait = timer.get();
        timer->start(ms);
        co_await qCoro(this, &ApiCall::wake);
        // Cleared before the local timer goes out of scope, since abandon() would otherwise stop a
        // timer that has been released. m_wait has room for one timer, so a call may have only one
        // sleep pending.
        m_wait = nullptr;
        timer->stop();
    }
    if (m_abandoned) throw CallAbandoned{};
}

// Runs the complete chain again under the same call, so the safety net keeps counting and a cancel
// still reaches the new transfer. It runs nested inside the onError that asked for it, and a
// failure of the new pass is thrown into that interceptor.
QCoro::Task<HttpResponse> ApiCall::resend(std::shared_ptr<HttpRequest> request) {
    if (m_abandoned) throw CallAbandoned{};
    co_return co_await m_core->runChain(std::move(request), shared_from_this());
}

// --- ApiClient::Core ---------------------------------------------------------------------------

struct ApiClient::Core : ApiClientCoreAccess, std::enable_shared_from_this<ApiClient::Core> {
    QString baseUrl;
    // Already the merge of the JSON defaults and the headers given to the constructor; sendCall
    // starts from a copy for each request.
    HttpHeaders defaultHeaders;
    std::unique_ptr<QNetworkAccessManager> manager;
    // The order is significant: requests, responses and errors all pass from the first entry to
    // the last.
    std::vector<std::unique_ptr<Interceptor>> chain;
    std::mt19937_64 random{std::random_device{}()};
    // Weak, so being listed does not prolong a call. sendCall prunes the expired ones, and
    // cancelAll works from this list.
    std::vector<std::weak_ptr<ApiCall>> calls;

    QCoro::Task<HttpResponse> runChain(std::shared_ptr<HttpRequest> request, std::shared_ptr<ApiCall> call) override;
    QCoro::Task<TransferOutcome> transfer(std::shared_ptr<HttpRequest> request, std::shared_ptr<ApiCall> call);
};

// One pass: request hooks, transfer, then either the response hooks or the error hooks. The
// abandonment check is repeated after each suspension, because a cancel may have come while the
// coroutine was waiting. The local self keeps the core, and with it the interceptors being
// iterated, alive until the pass ends.
QCoro::Task<HttpResponse> ApiClient::Core::runChain(std::shared_ptr<HttpRequest> request, std::shared_ptr<ApiCall> call) {
    auto self = shared_from_this();
    if (call->isAbandoned()) throw CallAbandoned{};
    // A retry comes through here again with the same request object, so a hook must tolerate a
    // request it has already handled.
    for (auto& interceptor : chain) interceptor->onRequest(*request);

    TransferOutcome outcome = co_await transfer(request, call);
    if (call->isAbandoned()) throw CallAbandoned{};

    if (auto* response = std::get_if<HttpResponse>(&outcome)) {
        for (auto& interceptor : chain) interceptor->onResponse(*request, *response);
        co_return std::move(*response);
    }
    HttpClientError error = std::get<HttpClientError>(std::move(outcome));
    // Each interceptor receives the error as the one before it left it. The first to produce a
    // response ends the loop, and that response skips this pass's onResponse hooks; if it came
    // from resend, the nested pass has already run them.
    for (auto& interceptor : chain) {
        ErrorResolution next = co_await interceptor->onError(request, std::move(error), *call);
        if (call->isAbandoned()) throw CallAbandoned{};
        if (next.response) co_return std::move(*next.response);
        // Dereferenced without a check, so an interceptor that returns no response has to return
        // an error.
        error = std::move(*next.error);
    }
    throw error;
}

// Performs one attempt. Network failures and bad statuses come back as values, so that runChain
// can offer them to the interceptors. CallAbandoned and HeaderFormatError are thrown instead and
// go past the interceptors; drive deals with them.
QCoro::Task<TransferOutcome> ApiClient::Core::transfer(std::shared_ptr<HttpRequest> request, std::shared_ptr<ApiCall> call) {
    auto self = shared_from_this();
    const QUrl url = request->fullUrl();
    QNetworkRequest qreq(url);
    for (const auto& [name, value] : request->headers) qreq.setRawHeader(name, value);
    qreq.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Idle timeouts on the injectable clock: connect until the request is written (the name lookup
    // included), send while the body goes out, receive while waiting for and reading the answer
    // (each byte restarts it).
    Phase phase = Phase::connecting;
    // Set just before the timer aborts the reply, to tell a timeout from any other way the reply
    // may end.
    std::optional<HttpErrorKind> timedOut;
    const qint64 connectMs = request->connectTimeoutMs.value_or(ApiClient::kDefaultTimeoutMs);
    const qint64 sendMs = request->sendTimeoutMs.value_or(ApiClient::kDefaultTimeoutMs);
    const qint64 receiveMs = request->receiveTimeoutMs.value_or(ApiClient::kDefaultTimeoutMs);
    // Null for as long as the host lookup lasts; the timeout handler relies on this to choose
    // between giving up the lookup and aborting the transfer.
    QNetworkReply* reply = nullptr;
    LaterOwned<HostLookupWait> lookup(new HostLookupWait);
    TimerHandle idle(Clock::instance().createTimer().release());
    idle->setSingleShot(true);
    QObject::connect(idle.get(), &ClockTimer::timeout, lookup.get(), [&] {
        if (!reply) {
            lookup->giveUp();
            return;
        }
        timedOut = phase == Phase::connecting ? HttpErrorKind::connectionTimeout
                   : phase == Phase::sending  ? HttpErrorKind::sendTimeout
                                              : HttpErrorKind::receiveTimeout;
        // Aborting makes the reply finish, which resumes the wait on finished below; the timeout
        // error is built there, not here.
        reply->abort();
    });
    // On every way out: the timer is released later and must not fire into this finished frame.
    const auto stopIdle = qScopeGuard([&] {
        // Already released when the transfer ran to its end; still set when the coroutine leaves
        // early, for example on a failed lookup.
        if (!idle) return;
        idle->stop();
        QObject::disconnect(idle.get(), nullptr, nullptr, nullptr);
    });
    // One budget for lookup and connection together, as the timer is not restarted in between:
    // with 30000 ms, a lookup that takes 12 s leaves 18 s to connect and start sending.
    idle->start(connectMs);

    // A reference to the live request, not a copy; the shared pointer in this coroutine's frame
    // keeps it valid.
    const HttpRequest& snapshot = *request;
    const QString host = url.host();
    // Refused as a name that gives no address would be: the caller's handling stays the same.
    if (harnessRefusal(url, manager.get(), HarnessLookup::ownFirst)) co_return hostLookupFailure(snapshot, host, false, connectMs);
    // Behind a proxy the name is left to the proxy, since this machine may be unable to resolve
    // it.
    if (hostNeedsLookup(host) && !goesThroughProxy(*manager, url)) {
        lookup->start(host);
        QObject::connect(call.get(), &ApiCall::wake, lookup.get(), &HostLookupWait::giveUp);
        // A lookup may settle before the wait begins. Its signal would then already have passed,
        // and waiting for it would hang until the timer fired.
        if (!lookup->isSettled() && !call->isAbandoned()) co_await qCoro(lookup.get(), &HostLookupWait::settled);
        // Wake is also raised by every retry sleep of this call, so the link must not outlive the
        // lookup.
        QObject::disconnect(call.get(), nullptr, lookup.get(), nullptr);
        if (call->isAbandoned()) throw CallAbandoned{};
        // Abandonment was ruled out just above, so a lookup that gave up here did so because the
        // connect limit ran out.
        if (!lookup->found()) co_return hostLookupFailure(snapshot, host, lookup->gaveUp(), connectMs);
        if (harnessRefusalOfAnswer(url)) co_return hostLookupFailure(snapshot, host, false, connectMs);
    }

    QByteArray body;
    if (request->body) body = jr::toJsonText(*request->body);
    const QByteArray method = request->method.toUpper().toLatin1();
    // QNetworkAccessManager::get sends no body, so a GET that has one goes out as a custom
    // request.
    reply = (method == "GET" && body.isEmpty()) ? manager->get(qreq) : manager->sendCustomRequest(qreq, method, body);
    // From here on abandon() can abort the transfer; until now it could only end the lookup
    // through wake.
    call->setReply(reply);

    // Progress of zero bytes proves no connection, so the connect limit keeps running until the
    // first byte is sent. After that each report restarts the send limit.
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle.get(), [&](qint64 sent, qint64) {
        if (phase == Phase::connecting && sent > 0) phase = Phase::sending;
        if (phase == Phase::sending) idle->start(sendMs);
    });
    // The time the server spends thinking before its first byte counts against the receive limit.
    QObject::connect(reply, &QNetworkReply::requestSent, idle.get(), [&] {
        phase = Phase::receiving;
        idle->start(receiveMs);
    });
    // Restarting on each arrival makes this a limit on silence, not on duration: with a 30 s
    // limit, a server that sends something every 20 s does not trip it, and only the safety net
    // ends such a call.
    const auto onData = [&] {
        phase = Phase::receiving;
        idle->start(receiveMs);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle.get(), onData);
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle.get(), onData);

    // If the reply has already finished, the signal will not come again and must not be waited
    // for.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    idle->stop();
    QObject::disconnect(reply, nullptr, idle.get(), nullptr);
    QObject::disconnect(idle.get(), nullptr, lookup.get(), nullptr);
    idle.reset();
    // Otherwise a later abandon() would still find this reply, although the transfer is over.
    call->setReply(nullptr);
    // Deletion waits for the event loop, so the reply can still be read below, but only until this
    // coroutine suspends. Do not touch it after a co_await.
    reply->deleteLater();
    // Checked after the cleanup, so that an abandoned transfer releases its reply too.
    if (call->isAbandoned()) throw CallAbandoned{};

    // Must come before the reply's own error is looked at: the timer's abort leaves
    // OperationCanceledError there, which would be reported as a cancel.
    if (timedOut) {
        const QString what = *timedOut == HttpErrorKind::connectionTimeout ? QStringLiteral("connection")
                             : *timedOut == HttpErrorKind::sendTimeout     ? QStringLiteral("send")
                                                                           : QStringLiteral("receive");
        const qint64 limit = *timedOut == HttpErrorKind::connectionTimeout ? connectMs
                             : *timedOut == HttpErrorKind::sendTimeout     ? sendMs
                                                                           : receiveMs;
        HttpClientError error(snapshot, *timedOut, std::nullopt, HttpErrorCause::none, {},
                              QStringLiteral("The %1 took longer than %2 ms").arg(what).arg(limit));
        // A host that never took the connection, on a machine the platform calls disconnected.
        if (*timedOut == HttpErrorKind::connectionTimeout) error.setOffline(!(co_await NetworkInfo().isConnected()));
        co_return error;
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError netError = reply->error();
    // Without a status code no HTTP answer arrived at all, so the error is described from the
    // socket or protocol failure alone.
    if (!statusAttr.isValid()) {
        const auto mapped = mapNetworkError(netError);
        HttpClientError error(snapshot, mapped.kind, std::nullopt, mapped.cause, reply->errorString(), reply->errorString());
        // No answer from any server: the platform's word settles whether the machine is offline.
        const bool noAnswer = mapped.kind == HttpErrorKind::connectionError ||
                              (mapped.kind == HttpErrorKind::unknown && mapped.cause == HttpErrorCause::socketError);
        // The error text is read before the possible suspension. The platform is asked only if the
        // error itself does not already mean offline and no server answered.
        error.setOffline(networkErrorMeansOffline(netError, reply->errorString()) ||
                         (noAnswer && !(co_await NetworkInfo().isConnected())));
        co_return error;
    }

    HttpResponse response;
    response.statusCode = statusAttr.toInt();
    response.headers = reply->rawHeaderPairs();
    for (const auto& [name, value] : response.headers) {
        if (!validUtf8(name) || !validUtf8(value)) {
            throw HeaderFormatError{QStringLiteral("Invalid UTF-8 byte in the response header \"%1\"")
                                        .arg(QString::fromLatin1(name))};
        }
    }
    // The finished reply holds the whole body: read into a buffer of exactly its size. readAll (and
    // read) size theirs by growth steps, to the next power of two (16 MiB for a 10 MiB analysis), and
    // the body is kept at that size while it is read.
    const qint64 buffered = std::max<qint64>(reply->bytesAvailable(), 0);
    response.rawBody = QByteArray(qsizetype(buffered), Qt::Uninitialized);
    const qint64 got = buffered > 0 ? reply->read(response.rawBody.data(), buffered) : 0;
    // The buffer starts uninitialized, so whatever read did not fill must be cut off; a failed
    // read returns -1 and leaves an empty body.
    response.rawBody.truncate(qsizetype(std::max<qint64>(got, 0)));
    if (!reply->atEnd()) response.rawBody += reply->readAll();
    // Copied out because response is moved into the error further down, in the same expression
    // that formats the status.
    const int status = *response.statusCode;
    const bool ok = status >= 200 && status <= 299;

    // Limited to 2xx because Qt also sets an error for statuses such as 404; those continue below
    // and become badResponse with their body attached.
    if (ok && netError != QNetworkReply::NoError) {
        // The answer started but broke off (a dropped connection mid-body, ...).
        const auto mapped = mapNetworkError(netError);
        co_return HttpClientError(snapshot, mapped.kind, std::nullopt, mapped.cause, reply->errorString(),
                                  reply->errorString());
    }

    const QByteArray contentType = headerValue(response.headers, "content-type").value_or(QByteArray()).toLower();
    // A substring test, so variants such as application/problem+json count as JSON too.
    const bool saysJson = contentType.contains("json");
    std::optional<QString> decodeError;
    // An empty body becomes null even if the header promises JSON, so a 204 is not taken for a
    // parse failure.
    if (response.rawBody.isEmpty()) {
        response.data = nullptr;
    } else if (saysJson && ok && snapshot.extraFlag(QStringLiteral("keep_json_text"))) {
        // Read by the caller, off this thread and without a tree of the whole body.
        response.jsonTextKept = true;
    } else if (saysJson) {
        // A parse failure is only noted here, with the raw text kept as data, because a bad status
        // takes precedence: a 502 with broken JSON is reported as a 502.
        try {
            response.data = jr::parseJsonText(response.rawBody);
        } catch (const std::exception& e) {
            decodeError = QString::fromUtf8(e.what());
            response.data = response.rawBody.toStdString();
        }
    } else {
        // Going through QString replaces invalid bytes, so the stored text is valid UTF-8 whatever
        // the server sent.
        response.data = QString::fromUtf8(response.rawBody).toStdString();
    }

    if (!ok) {
        co_return HttpClientError(snapshot, HttpErrorKind::badResponse, std::move(response), HttpErrorCause::none, {},
                                  QStringLiteral("Request failed with status code %1").arg(status));
    }
    if (decodeError) co_return HttpClientError::bodyNotJson(snapshot, std::move(response), *decodeError);
    co_return response;
}

// --- ApiClient ---------------------------------------------------------------------------------

namespace {
// The shared pointers are taken by value so that the coroutine's frame owns them; it can outlive
// both the ApiClient and the caller that started it.
QCoro::Task<void> drive(std::shared_ptr<ApiClient::Core> core, std::shared_ptr<HttpRequest> request,
                        std::shared_ptr<ApiCall> call) {
    // Detached: every outcome lands in the call; nothing escapes to the event loop.
    try {
        HttpResponse response = co_await core->runChain(request, call);
        call->finishWith(std::move(response));
    } catch (const CallAbandoned&) {
    } catch (const HttpClientError& e) {
        call->finishWith(e);
    } catch (const HeaderFormatError& e) {
        call->finishWith(HttpClientError(*request, HttpErrorKind::connectionError, std::nullopt, HttpErrorCause::formatError,
                                         e.text,
                                         QStringLiteral("HTTP header parsing failed (non-UTF-8 bytes in GCP response headers): ") +
                                             e.text));
    } catch (...) {
        call->finishWith(std::current_exception());
    }
}

// Builds a new client on each call, with its own connections and interceptor state. Callers that
// want to share those must share the returned pointer.
std::shared_ptr<ApiClient> keyed(const QString& baseUrl, const QString& apiKey) {
    return std::make_shared<ApiClient>(baseUrl, HttpHeaders{{"X-API-Key", apiKey.toUtf8()}});
}
} // namespace

ApiClient::ApiClient(QString baseUrl, HttpHeaders defaultHeaders) : m_core(std::make_shared<Core>()) {
    m_core->baseUrl = std::move(baseUrl);
    m_core->defaultHeaders = HttpHeaders{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // Laid over the two JSON defaults, so the caller's headers are applied last.
    for (const auto& [name, value] : defaultHeaders) setHeader(m_core->defaultHeaders, name, value);
    m_core->manager = std::make_unique<QNetworkAccessManager>();
    {
        std::lock_guard lock(g_coresMutex);
        g_cores.erase(std::remove_if(g_cores.begin(), g_cores.end(), [](const auto& w) { return w.expired(); }), g_cores.end());
        g_cores.push_back(m_core);
    }
    // The key and the identity headers stay on the origin they were meant for.
    m_core->manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // transfer deletes each reply itself, after it has read the body.
    m_core->manager->setAutoDeleteReplies(false);

    m_core->chain.push_back(std::make_unique<ClientIdentityInterceptor>(&ClientIdentity::current));
    m_core->chain.push_back(std::make_unique<PerfInterceptor>());
    m_core->chain.push_back(std::make_unique<RateLimitInterceptor>(3));
    TransientRetryInterceptor::Settings settings;
    settings.shouldStop = &transientRetriesPaused;
    // The closure is stored in a chain that the core owns; a strong pointer here would form a
    // cycle and the core would never be freed.
    std::weak_ptr<Core> weak = m_core;
    settings.random = [weak] {
        auto core = weak.lock();
        // The middle of the range, used if the core is already gone.
        if (!core) return 0.5;
        return std::uniform_real_distribution<double>(0.0, 1.0)(core->random);
    };
    settings.clockMicros = &retryClockMicros;
    m_core->chain.push_back(std::make_unique<TransientRetryInterceptor>(std::move(settings)));
}

// Calls in flight are not cancelled: their coroutines hold the core and run on to their outcome.
// Use cancelAll first if they must stop.
ApiClient::~ApiClient() = default;

// Asks for the state at each call, so a retry decision sees a hibernation that began after the
// request was sent.
bool transientRetriesPaused() { return HibernationService::instance().state() == HibernationState::hibernating; }

const QString& ApiClient::baseUrl() const { return m_core->baseUrl; }

// Timeouts left unset in the options stay unset in the request, and transfer then applies the
// default.
QCoro::Task<HttpResponse> ApiClient::get(QString path, QueryParams query, RequestOptions options) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = std::move(path);
    request.query = std::move(query);
    for (const auto& [name, value] : options.headers) setHeader(request.headers, name, value);
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.sendTimeoutMs = options.sendTimeoutMs;
    request.receiveTimeoutMs = options.receiveTimeoutMs;
    request.extras = std::move(options.extras);
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, Json body, QueryParams query) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = std::move(path);
    request.query = std::move(query);
    request.body = std::move(body);
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> ApiClient::send(HttpRequest r) { co_return co_await sendCall(std::move(r), kSafetyNetMs); }

// Zero makes ApiCall::start return before it creates a timer.
QCoro::Task<HttpResponse> ApiClient::sendWithoutSafetyNet(HttpRequest r) { co_return co_await sendCall(std::move(r), 0); }

// Works on a local copy of the core pointer, so the client may be destroyed while the call is
// waiting. The base URL is overwritten with the client's own, and the request's headers are laid
// over the defaults.
QCoro::Task<HttpResponse> ApiClient::sendCall(HttpRequest r, qint64 safetyNetMs) {
    auto core = m_core;
    auto request = std::make_shared<HttpRequest>(std::move(r));
    request->baseUrl = core->baseUrl;
    HttpHeaders headers = core->defaultHeaders;
    for (const auto& [name, value] : request->headers) setHeader(headers, name, value);
    request->headers = std::move(headers);

    auto call = std::make_shared<ApiCall>(core);
    core->calls.erase(std::remove_if(core->calls.begin(), core->calls.end(), [](const auto& w) { return w.expired(); }),
                      core->calls.end());
    core->calls.push_back(call);
    // Has to precede drive, which may run a good way, or even finish, before it returns.
    call->start(request, safetyNetMs);
    // Runs until its first suspension; the call's outcome is delivered through `call`.
    QCoro::Task<void> detached = drive(core, request, call);

    // If drive finished without suspending, the signal is already gone, so the flag is tested
    // first.
    if (!call->isFinished()) co_await qCoro(call.get(), &ApiCall::finished);
    if (call->response()) co_return *call->response();
    if (call->error()) throw *call->error();
    // Reached only when neither of the other outcomes is set. markFinished runs solely after one
    // of the three has been stored, so the pointer holds the exception that drive caught.
    std::rethrow_exception(call->otherError());
}

namespace {
// By value: a cancelled call resumes its caller at once, which may start another on the same client.
void cancelCalls(std::vector<std::weak_ptr<ApiCall>> calls, bool thisThreadOnly = false) {
    for (const auto& weak : calls) {
        // A call cancelled earlier in the loop may have caused others to finish or disappear, so
        // each is checked when its turn comes.
        if (auto call = weak.lock(); call && !call->isFinished() && (!thisThreadOnly || call->thread() == QThread::currentThread())) {
            call->failAndAbandon(HttpClientError(call->request(), HttpErrorKind::cancel, std::nullopt,
                                                 HttpErrorCause::none, {}, QStringLiteral("Request cancelled")));
        }
    }
}

} // namespace

void ApiClient::cancelAll() { cancelCalls(m_core->calls); }

// Strong references are collected under the lock and the cancelling happens after its release: a
// resumed caller might construct a client, whose constructor takes the same non-recursive mutex.
void ApiClient::cancelEveryCallForTest() {
    std::vector<std::shared_ptr<Core>> cores;
    {
        std::lock_guard lock(g_coresMutex);
        for (const auto& weak : g_cores)
            if (auto core = weak.lock()) cores.push_back(std::move(core));
    }
    for (const auto& core : cores) cancelCalls(core->calls, true);
}

// The address is read when the client is created; endpoints installed later do not affect existing
// clients.
std::shared_ptr<ApiClient> ApiClient::statsApi(const QString& apiKey) { return keyed(BackendEndpoints::current().statsApiRoot, apiKey); }
std::shared_ptr<ApiClient> ApiClient::lessons(const QString& apiKey) { return keyed(lessonsBaseUrl(), apiKey); }
std::shared_ptr<ApiClient> ApiClient::benchmarkApi(const QString& apiKey) { return keyed(BackendEndpoints::current().benchmarkApi, apiKey); }
std::shared_ptr<ApiClient> ApiClient::metaApi(const QString& apiKey) { return keyed(BackendEndpoints::current().metaService, apiKey); }
std::shared_ptr<ApiClient> ApiClient::goalSetting(const QString& apiKey) { return keyed(BackendEndpoints::current().goalSettingService, apiKey); }
std::shared_ptr<ApiClient> ApiClient::sessionSummary(const QString& apiKey) { return keyed(BackendEndpoints::current().sessionSummaryService, apiKey); }
std::shared_ptr<ApiClient> ApiClient::functionsRoot(const QString& apiKey) { return keyed(BackendEndpoints::current().cloudFunctionsRoot, apiKey); }
std::shared_ptr<ApiClient> ApiClient::publicBenchmarks() { return std::make_shared<ApiClient>(BackendEndpoints::current().publicBenchmarkBucket); }
