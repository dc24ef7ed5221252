/*
 * Turns the two account requests into plain results: signup() into a status number,
 * deleteAccount() into true or an exception. Both post through an ApiClient made for the call and
 * sort its errors into answers the server gave and requests that failed. signup() also leaves the
 * quota details of a 429 and an offline flag in the object, where the getters read them until the
 * next signup() clears them, so they should be read before another check is started.
 */
#include "data/datasources/remote/auth_remote_data_source.h"
#include "core/json/json_read.h"

#include "core/network/api_client.h"
#include "core/network/backend_config.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QLocale>
#include <stdexcept>

namespace {
// Accepts both forms of the header, a number of seconds or a date, and gives milliseconds from
// now. "120" gives 120000; a negative number, a time already past or unreadable text gives
// nothing.
std::optional<qint64> retryAfterFromHeader(const std::optional<QString>& header, const QDateTime& nowUtc) {
    if (!header) return std::nullopt;
    const QString text = header->trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    // Succeeds only when the whole text is a number, so a date falls through to the parsing below.
    const qint64 seconds = text.toLongLong(&ok);
    if (ok) {
        if (seconds < 0) return std::nullopt;
        return seconds * 1000;
    }
    QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid()) {
        // The preferred HTTP date form, "Sun, 06 Nov 1994 08:49:37 GMT".
        when = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        // The pattern matches GMT as mere text, which leaves the parsed time local. Changing the
        // time spec keeps the clock digits and declares them UTC.
        when.setTimeSpec(Qt::UTC);
    }
    if (!when.isValid()) return std::nullopt;
    // A date of 08:49:37 GMT seen at 08:49:07 gives 30000.
    const qint64 ms = nowUtc.msecsTo(when.toUTC());
    if (ms < 0) return std::nullopt;
    return ms;
}

// The body may arrive decoded or still as text. Text that does not begin with a brace is not
// parsed at all, and text that fails to parse counts as no object, so an odd body cannot turn a
// 429 into an exception.
std::optional<Json> bodyObject(const Json& body) {
    if (body.is_object()) return body;
    if (body.is_string()) {
        const QString text = QString::fromStdString(body.get<std::string>()).trimmed();
        if (!text.startsWith(QLatin1Char('{'))) return std::nullopt;
        try {
            Json decoded = jr::parseJsonText(text.toUtf8());
            if (decoded.is_object()) return decoded;
        } catch (...) {
        }
    }
    return std::nullopt;
}

// Only the client-identity headers, no retries: the sign-up check reports transient answers to
// the provider, which shows them to the player.
RequestOptions requestOptions() {
    RequestOptions o;
    o.connectTimeoutMs = AuthRemoteDatasourceImpl::kConnectTimeoutMs;
    o.sendTimeoutMs = AuthRemoteDatasourceImpl::kSendTimeoutMs;
    o.receiveTimeoutMs = AuthRemoteDatasourceImpl::kReceiveTimeoutMs;
    o.extras.insert(QStringLiteral("no_transient_retry"), true);
    o.extras.insert(QStringLiteral("no_retry_on_429"), true);
    return o;
}

// Copies the limits and extras over one by one, since ApiClient::send is given an HttpRequest
// here. Without a value in `body` the request has none.
HttpRequest postRequest(const QString& path, std::optional<Json> body) {
    const RequestOptions o = requestOptions();
    HttpRequest r;
    r.method = QStringLiteral("POST");
    r.path = path;
    r.body = std::move(body);
    r.connectTimeoutMs = o.connectTimeoutMs;
    r.sendTimeoutMs = o.sendTimeoutMs;
    r.receiveTimeoutMs = o.receiveTimeoutMs;
    r.extras = o.extras;
    return r;
}

QString describe(const HttpClientError& e) { return e.description().value_or(e.toString()); }
} // namespace

// Header and body are read independently, and a part that is missing, of the wrong type or
// unreadable just stays unset. A body with an empty "scope" and a valid "resets_at" fills resetsAt
// alone.
SignupThrottle SignupThrottle::fromRetryAfter(const Json& body, const std::optional<QString>& header, const QDateTime& nowUtc) {
    SignupThrottle t;
    t.retryAfterMs = retryAfterFromHeader(header, nowUtc);
    if (const auto obj = bodyObject(body)) {
        if (auto it = obj->find("resets_at"); it != obj->end() && it->is_string()) {
            const QDateTime when = QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
            if (when.isValid()) t.resetsAt = when.toUTC();
        }
        if (auto it = obj->find("scope"); it != obj->end() && it->is_string()) {
            const QString scope = QString::fromStdString(it->get<std::string>());
            if (!scope.isEmpty()) t.scope = scope;
        }
    }
    return t;
}

// The retry delay counts from the moment the answer came, so that moment is what belongs in
// nowUtc: 120000 ms from 10:00:00 gives 10:02:00, but the same delay taken at 10:01:00 gives
// 10:03:00.
std::optional<QDateTime> SignupThrottle::resetTimeFrom(const QDateTime& nowUtc) const {
    if (resetsAt) return resetsAt;
    if (retryAfterMs) return nowUtc.toUTC().addMSecs(*retryAfterMs);
    return std::nullopt;
}

AuthRemoteDatasourceImpl::AuthRemoteDatasourceImpl(std::optional<QString> baseUrl) : m_baseUrl(std::move(baseUrl)) {}

// Looked up again for each call, so without a fixed base URL a change of the current endpoints
// applies from the next request on.
QString AuthRemoteDatasourceImpl::baseUrl() const { return m_baseUrl.value_or(BackendEndpoints::current().primaryApiHost); }

QCoro::Task<int> AuthRemoteDatasourceImpl::signup(QString apiKey, QString steamId) {
    // Cleared before anything can fail, so the getters never mix this check with an earlier one.
    // After a status other than 429 the throttle is empty.
    m_throttle.reset();
    m_offline = false;
    // Its own client, released when the call ends on every path.
    auto client = std::make_unique<ApiClient>(baseUrl(), HttpHeaders{{"X-API-Key", apiKey.toUtf8()}});
    Json body = Json::object();
    body["steam_id"] = steamId.toStdString();
    std::optional<HttpResponse> answer;
    try {
        answer = co_await client->send(postRequest(QStringLiteral("/signup"), std::move(body)));
    } catch (const HttpClientError& e) {
        const std::optional<int> status = e.statusCode();
        // These statuses are the server's own verdict and are returned as they are. Any other 5xx
        // goes to the branch below: a 500 or a 504 the server sent both come back as 503, because
        // only a time-out on this side yields 504.
        if (e.kind() == HttpErrorKind::badResponse && e.response() && status &&
            (*status < 500 || *status == 502 || *status == 503)) {
            answer = *e.response();
        } else {
            consoleLog(QStringLiteral("Signup request failed: ") + httpErrorKindName(e.kind()) + QStringLiteral(" ") + describe(e));
            // A server that answered failed on its side; only a request that reached none can
            // mean this machine is offline, which the client has judged.
            m_offline = !e.response() && e.isOffline();
            if (m_offline) consoleLog(QStringLiteral("Signup request failed: offline"));
            const bool timeout = e.kind() == HttpErrorKind::connectionTimeout || e.kind() == HttpErrorKind::sendTimeout ||
                                 e.kind() == HttpErrorKind::receiveTimeout;
            co_return timeout ? 504 : 503;
        }
    }
    const int status = answer->statusCode.value_or(500);
    consoleLog(QStringLiteral("Signup status: ") + QString::number(status));
    if (status == 429) {
        std::optional<QString> header;
        if (const auto h = answer->header("retry-after")) header = QString::fromLatin1(*h);
        m_throttle = SignupThrottle::fromRetryAfter(answer->data, header, Clock::instance().nowUtc());
    }
    co_return status;
}

QCoro::Task<bool> AuthRemoteDatasourceImpl::deleteAccount(QString apiKey) {
    auto client = std::make_unique<ApiClient>(baseUrl(), HttpHeaders{{"X-API-Key", apiKey.toUtf8()}});
    std::optional<int> status;
    try {
        const HttpResponse r = co_await client->send(postRequest(QStringLiteral("/account/delete"), std::nullopt));
        status = r.statusCode;
    } catch (const HttpClientError& e) {
        const std::optional<int> s = e.statusCode();
        // Stricter than signup(): a 502 or 503 is a network error here. A 404 goes on to the
        // status check below and fails with its number in the message, while a 500 throws from
        // this handler.
        if (e.kind() == HttpErrorKind::badResponse && e.response() && s && *s < 500) {
            status = s;
        } else {
            consoleLog(QStringLiteral("Delete account request failed: ") + httpErrorKindName(e.kind()) + QStringLiteral(" ") + describe(e));
            throw std::runtime_error((QStringLiteral("Delete account network error: ") + describe(e)).toStdString());
        }
    }
    consoleLog(QStringLiteral("Delete account API response code: ") + (status ? QString::number(*status) : QStringLiteral("null")));
    if (status && *status >= 200 && *status <= 299) co_return true;
    throw std::runtime_error(QStringLiteral("Failed to start delete account request (%1)")
                                 .arg(status ? QString::number(*status) : QStringLiteral("null"))
                                 .toStdString());
}
