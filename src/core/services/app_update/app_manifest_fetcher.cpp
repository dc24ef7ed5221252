/*
 * Downloads a release manifest and turns each outcome into a result value. fetch stops early
 * without keys, then runs the GET, the status check, the signature check and the parse in that
 * order, and the first failing stage sets the error and its detail. The default GET uses a network
 * manager of its own per request and reports failures by throwing, which fetch translates. The
 * signature is checked on the body before parsing, so the bytes must be passed on unchanged.
 */
#include "core/services/app_update/app_manifest_fetcher.h"

#include "core/network/harness_hosts.h"
#include "core/network/url_rule.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/later_delete.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

std::optional<QByteArray> PlainGetResponse::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return std::nullopt;
}

namespace {
// Errors that mean no complete response arrived (connection, proxy and protocol failures), as
// opposed to the ones Qt derives from an HTTP status.
bool isTransportError(QNetworkReply::NetworkError e) {
    const int code = static_cast<int>(e);
    // Qt groups its error codes by hundreds: below 200 are network and proxy errors, the 300s are
    // protocol errors. A 404 becomes code 203 and a 500 becomes 401, so both count as complete
    // responses, while a refused connection is code 1.
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}
} // namespace

QCoro::Task<PlainGetResponse> plainHttpGet(QUrl url, qint64 timeoutMs) {
    const QList<QPair<QByteArray, QByteArray>> none;
    const PlainGetResponse response = co_await plainHttpGetWithHeaders(url, timeoutMs, none);
    co_return response;
}

QCoro::Task<PlainGetResponse> plainHttpGetWithHeaders(QUrl url, qint64 timeoutMs, QList<QPair<QByteArray, QByteArray>> headers) {
    // Both checks throw before a network manager exists, so a refused address causes no traffic.
    if (!isAllowedRemoteUrl(url)) throw std::runtime_error(("refused address " + url.toDisplayString()).toStdString());
    if (const auto refused = harnessRefusal(url)) throw std::runtime_error(refused->toStdString());
    LaterOwned<QNetworkAccessManager> manager(new QNetworkAccessManager);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& h : headers) request.setRawHeader(h.first, h.second);
    QNetworkReply* reply = manager->get(request);
    LaterOwned<QNetworkReply> replyGuard(reply);

    // Qt's own transfer timeout restarts on every byte; this one covers the whole response.
    bool timedOut = false;
    LaterOwned<ClockTimer> timer(Clock::instance().createTimer().release());
    timer->setSingleShot(true);
    // The flag has to be set before abort, because abort emits finished and can resume the waiting
    // coroutine at once.
    QObject::connect(timer.get(), &ClockTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    timer->start(timeoutMs);
    // A reply that has already finished does not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    timer->stop();
    // The timeout handler holds a reference to the local flag, so it is detached as soon as the
    // wait is over.
    QObject::disconnect(timer.get(), nullptr, reply, nullptr);

    // Tested before the reply's error, since abort leaves a cancellation error there that would
    // hide the timeout.
    if (timedOut) throw PlainGetTimeout();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection lost in mid-body can have status 200 and still carry a transport error, so the
    // status alone does not prove a whole response.
    if (!status.isValid() || isTransportError(reply->error())) throw std::runtime_error(reply->errorString().toStdString());
    PlainGetResponse response;
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
}

// An empty get selects plainHttpGet; passing another function replaces the network access.
AppManifestFetcher::AppManifestFetcher(ManifestKeys keys, qint64 timeoutMs, PlainGet get)
    : m_keys(std::move(keys)), m_timeoutMs(timeoutMs), m_get(get ? std::move(get) : PlainGet(plainHttpGet)) {}

QCoro::Task<AppManifestFetchResult> AppManifestFetcher::fetch(QUrl url) const {
    // Copied before the first suspension: the fetcher may be a temporary of the caller.
    const ManifestKeys keys = m_keys;
    const PlainGet get = m_get;
    AppManifestFetchResult result;
    if (!keys.configured()) {
        consoleLog(QStringLiteral("[AppUpdates] ") + QLatin1String(kUpdatesNotConfigured));
        result.error = AppManifestFetchError::signature;
        result.detail = QString::fromLatin1(kUpdatesNotConfigured);
        co_return result;
    }
    PlainGetResponse response;
    try {
        // m_timeoutMs is read while the call is being made, so no member is touched after the
        // suspension.
        response = co_await get(url, m_timeoutMs);
    } catch (const PlainGetTimeout&) {
        result.error = AppManifestFetchError::network;
        result.detail = QStringLiteral("timeout");
        co_return result;
    } catch (const std::exception& e) {
        result.error = AppManifestFetchError::network;
        result.detail = QString::fromUtf8(e.what());
        co_return result;
    } catch (...) {
        result.error = AppManifestFetchError::network;
        result.detail = QStringLiteral("unknown transport error");
        co_return result;
    }
    // Since redirects are not followed, a 301 ends here as "HTTP 301"; other success codes such as
    // 204 are refused as well.
    if (response.status != 200) {
        result.error = AppManifestFetchError::http;
        result.detail = QStringLiteral("HTTP ") + QString::number(response.status);
        co_return result;
    }
    // An absent header stays nullopt, which keeps it distinct from a header with an empty value.
    const auto text = [&response](const char* name) -> std::optional<QString> {
        const auto value = response.header(name);
        return value ? std::optional<QString>(QString::fromLatin1(*value)) : std::nullopt;
    };
    const ManifestSignatureVerdict verdict =
        manifestSignatureVerdict(response.body, text(kSignatureHeader), text(kEd25519SignatureHeader), keys);
    // The verdict is stored before the decision, so the caller sees it on a signature or parse
    // error too. Both verified and unsignedAllowed go on to the parser.
    result.verdict = verdict;
    if (verdict == ManifestSignatureVerdict::signatureMissing || verdict == ManifestSignatureVerdict::signatureMismatch) {
        result.error = AppManifestFetchError::signature;
        result.detail = manifestSignatureVerdictName(verdict);
        co_return result;
    }
    try {
        result.manifest = AppReleaseManifest::parseBytes(response.body);
    } catch (const AppManifestFormatException& e) {
        result.error = AppManifestFetchError::parse;
        result.detail = e.message();
    } catch (const std::exception& e) {
        result.error = AppManifestFetchError::parse;
        result.detail = QString::fromUtf8(e.what());
    }
    co_return result;
}
