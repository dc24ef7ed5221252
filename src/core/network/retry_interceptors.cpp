/*
 * Times HTTP attempts and re-sends requests that failed for a passing reason. The request's extras
 * carry the state between attempts: onRequest hooks store start times there, and the retry hooks
 * read and raise their counters. Both retry hooks work alike: decide whether to retry, sleep
 * through the runner, store the raised counter, then re-send. A re-sent request meets the same
 * hooks, so retries nest, and the outer hook just hands on the outcome of the inner run.
 * CallAbandoned thrown by the runner is not caught here and ends the hook.
 */
#include "core/network/retry_interceptors.h"

#include "core/network/route_normalizer.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

// Transient-retry diagnostics: a debug log only, off unless enabled by logging rules.
Q_LOGGING_CATEGORY(lcTransientRetry, "vexarin.network.retry", QtInfoMsg)

QCoro::Task<ErrorResolution> Interceptor::onError(std::shared_ptr<HttpRequest>, HttpClientError error, RequestRunner&) {
    // An interceptor without an error hook of its own hands the error on unchanged to the next
    // hook.
    co_return ErrorResolution::pass(std::move(error));
}

namespace {
// Process-wide stopwatch of the timing interceptor, started on first use.
qint64 perfMicros() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

bool isFullUrl(const QString& path) {
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Accepts a JSON object or a string holding the text of one. Blank text, text that does not parse
// and other JSON types give nullopt, so callers need just one test.
std::optional<Json> bodyObject(const HttpResponse& response) {
    if (response.data.is_object()) return response.data;
    if (response.data.is_string()) {
        const auto text = QString::fromStdString(response.data.get<std::string>());
        if (text.trimmed().isEmpty()) return std::nullopt;
        try {
            auto parsed = jr::parseJsonText(text.toUtf8());
            if (parsed.is_object()) return parsed;
        } catch (...) {
        }
    }
    return std::nullopt;
}

QString statusText(const HttpClientError& e) {
    if (e.kind() == HttpErrorKind::badResponse && e.statusCode()) return QStringLiteral("HTTP %1").arg(*e.statusCode());
    return httpErrorKindName(e.kind());
}
} // namespace

// --- PerfInterceptor ---------------------------------------------------------------------------

QString PerfInterceptor::operationName(const HttpRequest& request) {
    QString path = request.path;
    // A full URL is cut to its path, so host and query stay out of the operation name; an invalid
    // one is filed under "/".
    if (isFullUrl(path)) {
        const QUrl url(path);
        path = url.isValid() ? url.path() : QStringLiteral("/");
    }
    return QStringLiteral("http ") + request.method.toUpper() + QLatin1Char(' ') + normalizeRoute(path);
}

void PerfInterceptor::onRequest(HttpRequest& request) {
    // Overwritten for each attempt, so a re-sent request is timed on its own, unlike
    // transient_retry_t0, which is kept.
    request.extras.insert(QStringLiteral("perf_t0"), QVariant::fromValue<qint64>(perfMicros()));
}

void PerfInterceptor::record(const HttpRequest& request, bool failed) {
    try {
        const auto t0 = request.extraInt(QStringLiteral("perf_t0"));
        if (!t0) return;
        const double elapsedMs = static_cast<double>(perfMicros() - *t0) / 1000.0;
        PerfMonitor::instance().recordOperation(operationName(request), elapsedMs, failed);
    } catch (...) {
        // Timing never affects a request.
    }
}

void PerfInterceptor::onResponse(const HttpRequest& request, const HttpResponse& response) {
    record(request, response.statusCode.value_or(0) > 399);
}

QCoro::Task<ErrorResolution> PerfInterceptor::onError(std::shared_ptr<HttpRequest> request, HttpClientError error,
                                                      RequestRunner&) {
    record(*request, true);
    co_return ErrorResolution::pass(std::move(error));
}

// --- RateLimitInterceptor ----------------------------------------------------------------------

qint64 RateLimitInterceptor::waitMs(const HttpResponse& response, int n) {
    constexpr qint64 capSeconds = 60;
    // The header wins over the body, and the body over the back-off. A header of "120" is cut to
    // 60 and gives 60000 ms; "0", a negative number or a date falls through to the next source.
    if (const auto header = response.header("retry-after")) {
        bool ok = false;
        const qint64 seconds = QString::fromLatin1(*header).trimmed().toLongLong(&ok);
        if (ok && seconds > 0) return std::min(seconds, capSeconds) * 1000;
    }
    if (const auto body = bodyObject(response); body && body->contains("retry_after_seconds")) {
        const Json& v = (*body)["retry_after_seconds"];
        std::optional<double> seconds;
        if (v.is_number()) {
            seconds = v.get<double>();
        } else if (v.is_string()) {
            bool ok = false;
            const double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
            if (ok) seconds = d;
        }
        if (seconds && std::isfinite(*seconds)) {
            // Fractions are dropped: 2.7 waits 2000 ms, while 0.5 becomes 0 and is left to the
            // back-off below.
            const qint64 whole = static_cast<qint64>(std::trunc(std::min(*seconds, 1e9)));
            if (whole > 0) return std::min(whole, capSeconds) * 1000;
        }
    }
    // Doubles from one second: n = 0, 1, 2 gives 1000, 2000, 4000 ms. The clamp keeps the shift
    // within range.
    return (qint64{1} << std::clamp(n, 0, 30)) * 1000;
}

QCoro::Task<ErrorResolution> RateLimitInterceptor::onError(std::shared_ptr<HttpRequest> request, HttpClientError error,
                                                           RequestRunner& runner) {
    const auto& response = error.response();
    if (!response || response->statusCode != 429) co_return ErrorResolution::pass(std::move(error));
    // A 429 with this status in its body is passed on at once, without a wait or a re-send.
    if (const auto body = bodyObject(*response);
        body && body->contains("status") && (*body)["status"] == Json("limit_reached")) {
        co_return ErrorResolution::pass(std::move(error));
    }
    if (request->extraFlag(QStringLiteral("no_retry_on_429"))) co_return ErrorResolution::pass(std::move(error));

    const int n = static_cast<int>(request->extraInt(QStringLiteral("rate_limit_retry_count")).value_or(0));
    const QString& path = request->path;
    // With the default of 3, re-sends go out at n = 0, 1 and 2; the fourth 429 finds n = 3 and is
    // passed on.
    if (n >= m_maxRetries) {
        consoleLog(QStringLiteral("[RateLimit] giving up on %1 after %2 attempts — letting 429 propagate").arg(path).arg(n + 1));
        co_return ErrorResolution::pass(std::move(error));
    }
    const qint64 wait = waitMs(*response, n);
    consoleLog(QStringLiteral("[RateLimit] 429 on %1 (attempt %2/%3) — backing off %4ms")
                   .arg(path).arg(n + 1).arg(m_maxRetries).arg(wait));
    co_await runner.sleep(wait);
    // Must be stored before the re-send: if that fails with a 429 too, this hook runs again inside
    // it and reads the counter. Without it the retries would not end.
    request->extras.insert(QStringLiteral("rate_limit_retry_count"), QVariant::fromValue<qint64>(n + 1));

    std::optional<HttpClientError> next;
    try {
        HttpResponse answer = co_await runner.resend(request);
        co_return ErrorResolution::resolve(std::move(answer));
    } catch (const HttpClientError& e) {
        // The re-sent request has been through the whole chain by now, its own retries included,
        // so its error replaces the first one and is not retried again here.
        next = e;
    }
    co_return ErrorResolution::pass(std::move(*next));
}

// --- TransientRetryInterceptor -----------------------------------------------------------------

bool TransientRetryInterceptor::isTransient(const HttpRequest& request, const HttpClientError& error) {
    // Restricted to GET and HEAD, which HTTP defines as not changing server state, so repeating
    // one that did arrive does no double work. Time-outs, a plain 500 and a 429 are not transient
    // here.
    const QString method = request.method.toUpper();
    if (method != QLatin1String("GET") && method != QLatin1String("HEAD")) return false;
    switch (error.kind()) {
    case HttpErrorKind::connectionError:
        return true;
    case HttpErrorKind::unknown:
        return error.cause() == HttpErrorCause::socketError || error.cause() == HttpErrorCause::httpProtocolError;
    case HttpErrorKind::badResponse: {
        const int status = error.statusCode().value_or(0);
        return status == 502 || status == 503 || status == 504;
    }
    default:
        return false;
    }
}

std::optional<qint64> TransientRetryInterceptor::retryAfterMicros(const HttpResponse& response) {
    const auto header = response.header("retry-after");
    if (!header) return std::nullopt;
    const QString text = QString::fromLatin1(*header).trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // Unlike in waitMs(), zero is usable and means re-send at once. The bound keeps the product
    // within qint64: 2^40 * 1000000 is about 1.1e18, below the limit of 9.2e18.
    if (ok) {
        if (seconds < 0) return std::nullopt;
        return std::min<qint64>(seconds, qint64{1} << 40) * 1000000;
    }
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!date.isValid()) return std::nullopt;
    // A date gives the time left until then; one already past gives 0.
    const qint64 ms = Clock::instance().nowUtc().msecsTo(date);
    return std::max<qint64>(ms, 0) * 1000;
}

bool TransientRetryInterceptor::stopping() const {
    try {
        // An unset callback means carry on, and so does one that throws.
        return m_settings.shouldStop && m_settings.shouldStop();
    } catch (...) {
        return false;
    }
}

void TransientRetryInterceptor::onRequest(HttpRequest& request) {
    // Set for the first attempt and kept for re-sent ones, so the budget covers the whole series.
    // Settings must supply clockMicros; unlike shouldStop and random it is called without a test.
    if (!request.extras.contains(QStringLiteral("transient_retry_t0"))) {
        request.extras.insert(QStringLiteral("transient_retry_t0"), QVariant::fromValue<qint64>(m_settings.clockMicros()));
    }
}

QCoro::Task<ErrorResolution> TransientRetryInterceptor::onError(std::shared_ptr<HttpRequest> request,
                                                                HttpClientError error, RequestRunner& runner) {
    if (!isTransient(*request, error)) co_return ErrorResolution::pass(std::move(error));
    if (request->extraFlag(QStringLiteral("no_transient_retry"))) co_return ErrorResolution::pass(std::move(error));

    const QString& path = request->path;
    const int n = static_cast<int>(request->extraInt(QStringLiteral("transient_retry_count")).value_or(0));
    // The list length is the number of re-sends: three delays allow four attempts.
    if (n >= m_settings.delaysMs.size()) {
        qCDebug(lcTransientRetry).noquote() << QStringLiteral("giving up on %1 after %2 attempts").arg(path).arg(n + 1);
        co_return ErrorResolution::pass(std::move(error));
    }
    if (stopping()) co_return ErrorResolution::pass(std::move(error));

    std::optional<qint64> waitMicros;
    if (error.response()) waitMicros = retryAfterMicros(*error.response());
    // A wait asked for by the server is used as it stands; the configured delay is jittered by a
    // factor of 0.8 to 1.2. A delay of 3000 gives 2400 to 3600 ms, and without a random source r =
    // 0.5 gives 3000.
    if (!waitMicros) {
        const double r = std::clamp(m_settings.random ? m_settings.random() : 0.5, 0.0, 1.0);
        waitMicros = std::llround(static_cast<double>(m_settings.delaysMs.at(n)) * 1000.0 * (0.8 + 0.4 * r));
    }
    const auto t0 = request->extraInt(QStringLiteral("transient_retry_t0"));
    const qint64 elapsed = t0 ? m_settings.clockMicros() - *t0 : 0;
    const qint64 waitMs = (*waitMicros + 500) / 1000;
    // Checked before sleeping, so no time goes into a wait that ends past the budget. With 25 s
    // elapsed and a 7 s wait, 32 s exceeds the default 30 s and the error is passed on; a sum
    // equal to the budget still retries.
    if (elapsed + *waitMicros > m_settings.budgetMs * 1000) {
        qCDebug(lcTransientRetry).noquote() << QStringLiteral("not retrying %1: %2ms wait would exceed the %3s budget")
                                                   .arg(path).arg(waitMs).arg(m_settings.budgetMs / 1000);
        co_return ErrorResolution::pass(std::move(error));
    }
    qCDebug(lcTransientRetry).noquote() << QStringLiteral("%1 on %2 %3 (attempt %4/%5) — retrying in %6ms")
                                               .arg(statusText(error), request->method.toUpper(), path)
                                               .arg(n + 1).arg(m_settings.delaysMs.size() + 1).arg(waitMs);
    co_await runner.sleep(waitMs);
    // Asked again because the answer may have changed during the sleep.
    if (stopping()) co_return ErrorResolution::pass(std::move(error));
    // Stored before the re-send, since the nested run of this hook picks the next delay by it.
    request->extras.insert(QStringLiteral("transient_retry_count"), QVariant::fromValue<qint64>(n + 1));

    std::optional<HttpClientError> next;
    try {
        HttpResponse answer = co_await runner.resend(request);
        co_return ErrorResolution::resolve(std::move(answer));
    } catch (const HttpClientError& e) {
        next = e;
    }
    co_return ErrorResolution::pass(std::move(*next));
}
