/*
 * Decides how strongly a failed HTTP call is reported and hands it to the current sink. report()
 * is the entry point: it normalises the endpoint, classifies the error, then either raises an
 * exception event and stops, or leaves a breadcrumb and perhaps raises a warning. The sink and the
 * set of failures already warned about are process-wide and share one mutex. That mutex is not
 * held while the sink is called, so a sink may itself call setSink().
 */
#include "core/network/network_failure_reporter.h"

#include "core/network/route_normalizer.h"
#include "core/services/error_reporting.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

namespace {
// Guards g_sink and g_warned. QMutex is not recursive, so code holding it must not call sink() or
// setSink().
QMutex g_failureMutex;
std::shared_ptr<NetworkFailureSink> g_sink;
QSet<QString> g_warned;

// Creates the default sink on first use, and again after setSink(nullptr). The caller gets its own
// shared_ptr, so a sink replaced during a report lives until that report is done with it.
std::shared_ptr<NetworkFailureSink> sink() {
    QMutexLocker lock(&g_failureMutex);
    if (!g_sink) g_sink = std::make_shared<ErrorReportingNetworkSink>();
    return g_sink;
}

// The last line serves "rate-limited" without a test: report() returns before this call for
// contract errors and for 404 and 410.
QString warningMessage(const QString& category) {
    if (category == QLatin1String("timeout")) return QStringLiteral("Network request timed out");
    if (category == QLatin1String("connection")) return QStringLiteral("Network connection failed");
    if (category == QLatin1String("server-error")) return QStringLiteral("Server returned an error");
    if (category == QLatin1String("auth-rejected")) return QStringLiteral("Request rejected by the server");
    return QStringLiteral("Request rate limited");
}
} // namespace

QString networkFailureKindText(NetworkFailureKind kind) {
    switch (kind) {
    case NetworkFailureKind::timeout: return QStringLiteral("NetworkFailureKind.timeout");
    case NetworkFailureKind::connection: return QStringLiteral("NetworkFailureKind.connection");
    case NetworkFailureKind::server5xx: return QStringLiteral("NetworkFailureKind.server5xx");
    case NetworkFailureKind::authRejected: return QStringLiteral("NetworkFailureKind.authRejected");
    case NetworkFailureKind::clientRejected: return QStringLiteral("NetworkFailureKind.clientRejected");
    case NetworkFailureKind::contractError: return QStringLiteral("NetworkFailureKind.contractError");
    }
    return {};
}

void ErrorReportingNetworkSink::breadcrumb(const QString&, const QVariantMap&) {}

void ErrorReportingNetworkSink::captureWarning(const QString& message, const QStringList& fingerprint,
                                               const QVariantMap& tags, const QVariantMap& extras) {
    ErrorReport report;
    report.reason = message;
    report.error = message;
    report.tags = tags;
    report.extras = extras;
    report.extras.insert(QStringLiteral("fingerprint"), fingerprint);
    report.warning = true;
    reportError(report);
}

void ErrorReportingNetworkSink::captureException(const HttpClientError& error, const QString& stackTrace,
                                                 const QString& reason) {
    QVariantMap extras;
    if (!stackTrace.isEmpty()) extras.insert(QStringLiteral("stack_trace"), stackTrace);
    reportError(reason, error.toString(), extras);
}

NetworkFailureKind NetworkFailureReporter::classify(const HttpClientError& error) {
    // The cause is tested before the kind: a 503 answer whose cause is formatError is a contract
    // error, not server5xx.
    if (error.cause() == HttpErrorCause::formatError) return NetworkFailureKind::contractError;
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
        return NetworkFailureKind::timeout;
    case HttpErrorKind::badCertificate:
    case HttpErrorKind::cancel:
        return NetworkFailureKind::contractError;
    case HttpErrorKind::connectionError:
        return NetworkFailureKind::connection;
    case HttpErrorKind::unknown:
        return error.cause() == HttpErrorCause::socketError || error.cause() == HttpErrorCause::httpProtocolError
                   ? NetworkFailureKind::connection
                   : NetworkFailureKind::contractError;
    case HttpErrorKind::badResponse: {
        // A missing status becomes -1, which matches none of the tests and ends as a contract
        // error, as do 400 and 422.
        const int s = error.statusCode().value_or(-1);
        if (s >= 500 && s <= 599) return NetworkFailureKind::server5xx;
        if (s == 401 || s == 403) return NetworkFailureKind::authRejected;
        if (s == 404 || s == 410 || s == 429) return NetworkFailureKind::clientRejected;
        return NetworkFailureKind::contractError;
    }
    }
    return NetworkFailureKind::contractError;
}

QString NetworkFailureReporter::category(NetworkFailureKind kind, std::optional<int> status) {
    switch (kind) {
    case NetworkFailureKind::timeout: return QStringLiteral("timeout");
    case NetworkFailureKind::connection: return QStringLiteral("connection");
    case NetworkFailureKind::server5xx: return QStringLiteral("server-error");
    case NetworkFailureKind::authRejected: return QStringLiteral("auth-rejected");
    // Splits the kind by status: 429 gives "rate-limited", while 404, 410 and a missing status
    // give "not-found". report() makes the same split when it decides whether to warn.
    case NetworkFailureKind::clientRejected: return status == 429 ? QStringLiteral("rate-limited") : QStringLiteral("not-found");
    case NetworkFailureKind::contractError: return QStringLiteral("contract-error");
    }
    return {};
}

QString NetworkFailureReporter::normalizeMessage(const QString& text) {
    static const QRegularExpression longHex(QStringLiteral("\\b[0-9a-fA-F-]{20,}\\b"));
    static const QRegularExpression longNumber(QStringLiteral("\\d{4,}"));
    QString out = text;
    // The id pattern must run before the number pattern. It replaces
    // 123e4567-e89b-12d3-a456-426614174000 as a whole; the number pattern alone would take out
    // 4567 and the last group and leave the fragments between them.
    out.replace(longHex, QStringLiteral("<id>"));
    out.replace(longNumber, QStringLiteral("<id>"));
    out = out.trimmed();
    if (out.size() > 150) out = out.left(150) + QStringLiteral("...");
    return out;
}

std::optional<QString> NetworkFailureReporter::serverMessage(const Json& body) {
    std::optional<QString> raw;
    if (body.is_object()) {
        // The first key with a non-null value wins, in this order: a null "message" beside an
        // "error" of "Denied" gives "Denied".
        for (const char* key : {"message", "error", "detail"}) {
            if (body.contains(key) && !body[key].is_null()) {
                raw = jr::textForm(body[key]);
                break;
            }
        }
    } else if (body.is_string()) {
        raw = QString::fromStdString(body.get<std::string>());
    }
    if (!raw) return std::nullopt;
    QString normalized = normalizeMessage(*raw);
    if (normalized.isEmpty()) return std::nullopt;
    return normalized;
}

void NetworkFailureReporter::report(const HttpClientError& error, const QString& stackTrace, const QString& endpointIn,
                                    const QString& source) {
    try {
        const QString endpoint = normalizeRoute(endpointIn);
        const std::optional<int> status = error.statusCode();
        const NetworkFailureKind kind = classify(error);
        auto out = sink();

        // Contract errors skip the once-per-run check further down, so repeated ones are raised
        // again.
        if (kind == NetworkFailureKind::contractError) {
            out->captureException(error, stackTrace, QStringLiteral("API Error - ") + source + QStringLiteral(": ") + endpoint);
            return;
        }
        const QString cat = category(kind, status);
        QVariantMap data{{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("category"), cat}};
        if (status) data.insert(QStringLiteral("status"), QString::number(*status));
        // The breadcrumb comes before the checks below, so repeated failures and 404s still leave
        // a trace.
        out->breadcrumb(QStringLiteral("Network failure: ") + cat, data);

        // Of the client rejections only 429 goes on to a warning.
        if (kind == NetworkFailureKind::clientRejected && status != 429) return;
        {
            // Test and insert share one lock, so two threads reporting the same failure cannot
            // both warn. A timeout and a server error on one endpoint have different keys and warn
            // once each.
            QMutexLocker lock(&g_failureMutex);
            const QString key = endpoint + QLatin1Char('|') + cat;
            if (g_warned.contains(key)) return;
            g_warned.insert(key);
        }
        QVariantMap tags{{QStringLiteral("network_endpoint"), endpoint},
                         {QStringLiteral("network_category"), cat},
                         {QStringLiteral("network_source"), source}};
        // The server's message is normalised by serverMessage(), so long ids in it do not spread
        // one refusal over many tag values.
        if (kind == NetworkFailureKind::authRejected) {
            if (status) tags.insert(QStringLiteral("status"), QString::number(*status));
            if (error.response()) {
                if (const auto message = serverMessage(error.response()->data)) tags.insert(QStringLiteral("server_message"), *message);
            }
        }
        out->captureWarning(warningMessage(cat), QStringList{QStringLiteral("network"), endpoint, cat}, tags, {});
    } catch (...) {
        // Reporting never fails the caller.
    }
}

std::shared_ptr<NetworkFailureSink> NetworkFailureReporter::setSink(std::shared_ptr<NetworkFailureSink> next) {
    QMutexLocker lock(&g_failureMutex);
    // After the swap next holds the previous sink, which is null when none was set and no report
    // has created the default yet.
    std::swap(g_sink, next);
    return next;
}

void NetworkFailureReporter::resetForTest() {
    QMutexLocker lock(&g_failureMutex);
    g_warned.clear();
}
