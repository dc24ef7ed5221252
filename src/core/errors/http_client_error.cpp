/*
 * Implements the helpers around one HTTP exchange: header lookup, URL assembly, typed reading of
 * request extras and the error's text form. Headers stay an ordered list, so lookup and
 * replacement scan it and compare names without regard to case. The error owns its request and
 * response, which lets handlers inspect both after the call has ended.
 */
#include "core/errors/http_client_error.h"

#include <QStringList>

// With repeated headers the first one in the list wins.
std::optional<QByteArray> headerValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

// The replacement goes to the end of the list, so a header that was already set changes position.
void setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value) {
    headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QUrl HttpRequest::fullUrl() const {
    const bool absolute = path.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                          path.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    QString text = path;
    if (!absolute) {
        QString base = baseUrl;
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        // Exactly one slash joins the two parts: base "b/" gives "b/x" for both "x" and "/x". An
        // empty path leaves the base without its trailing slashes.
        text = path.isEmpty() ? base : base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    }
    QUrl url(text);
    if (!query.isEmpty()) {
        // Every key and value is percent-encoded here, so '&', '=' or '#' in a value stay data.
        QStringList parts;
        // A query already in the path is kept in front: path "a?p=1" with q = "x y" ends in
        // "p=1&q=x%20y".
        if (url.hasQuery()) parts << url.query(QUrl::FullyEncoded);
        for (const auto& [k, v] : query) {
            parts << QString::fromLatin1(QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v));
        }
        // The parts are encoded by now, and StrictMode reads their percent sequences as such.
        url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

bool HttpRequest::extraFlag(const QString& key) const {
    const auto v = extras.value(key);
    // The type is checked first because toBool() would also convert numbers and text.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<qint64> HttpRequest::extraInt(const QString& key) const {
    const auto v = extras.value(key);
    // Listing the integer types keeps out text such as "5" and doubles, which toLongLong() would
    // otherwise convert.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

QString httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case HttpErrorKind::sendTimeout: return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badCertificate: return QStringLiteral("badCertificate");
    case HttpErrorKind::badResponse: return QStringLiteral("badResponse");
    case HttpErrorKind::cancel: return QStringLiteral("cancel");
    case HttpErrorKind::connectionError: return QStringLiteral("connectionError");
    case HttpErrorKind::unknown: return QStringLiteral("unknown");
    }
    // Reached only for a value outside the enum, since the switch covers each named kind.
    return QStringLiteral("unknown");
}

HttpClientError::HttpClientError(HttpRequest request, HttpErrorKind kind, std::optional<HttpResponse> response,
                                 HttpErrorCause cause, QString causeText, std::optional<QString> description)
    : m_request(std::move(request)), m_response(std::move(response)), m_kind(kind), m_cause(cause),
      m_causeText(std::move(causeText)), m_description(std::move(description)) {}

// The response stays attached, so statusCode() still reports what the server sent even though the
// kind is unknown.
HttpClientError HttpClientError::bodyNotJson(HttpRequest request, HttpResponse response, QString causeText) {
    return HttpClientError(std::move(request), HttpErrorKind::unknown, std::move(response), HttpErrorCause::formatError,
                           std::move(causeText), QStringLiteral("The response body is not valid JSON"));
}

// Status and cause are added only when present, for example "HttpClientError [unknown]: The
// response body is not valid JSON (status 200) Error: " followed by the decoder's text.
QString HttpClientError::toString() const {
    QString text = QStringLiteral("HttpClientError [") + httpErrorKindName(m_kind) + QStringLiteral("]: ");
    text += m_description.value_or(QString());
    if (const auto s = statusCode()) text += QStringLiteral(" (status %1)").arg(*s);
    if (!m_causeText.isEmpty()) text += QStringLiteral(" Error: ") + m_causeText;
    return text;
}

// The returned pointer refers to a member string, so it is valid until the next what() call or the
// end of this object. If building the text throws, the fixed literal is returned instead.
const char* HttpClientError::what() const noexcept {
    try {
        m_what = toString().toStdString();
    } catch (...) {
        return "HttpClientError";
    }
    return m_what.c_str();
}
