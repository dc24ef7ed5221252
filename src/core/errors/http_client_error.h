#pragma once
// The request description, the response and the error of the backend HTTP client (ApiClient).
//
// Interceptors, the network-failure reporter and every remote data source read these. A retried
// request is the very same HttpRequest object, so its extras keep what earlier attempts wrote.
#include "core/json/json_read.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <exception>
#include <optional>
#include <string>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using QueryParams = QList<QPair<QString, QString>>;

// Case-insensitive header helpers over an ordered header list.
std::optional<QByteArray> headerValue(const HttpHeaders& headers, const QByteArray& name);
// Replaces every header of the same name (any capitals) by one with this value.
void setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value);

struct HttpRequest {
    QString method = QStringLiteral("GET");
    QString path;       // as given to the client; may itself be a full http(s) URL
    QString baseUrl;
    QueryParams query;
    HttpHeaders headers;
    std::optional<Json> body;
    // Per-request timeouts in milliseconds; unset means the client's 30 s.
    std::optional<qint64> connectTimeoutMs;
    std::optional<qint64> sendTimeoutMs;
    std::optional<qint64> receiveTimeoutMs;
    QVariantMap extras;

    // Base URL and path joined (or the path alone when it is already a full URL), with the query.
    QUrl fullUrl() const;
    // True only for the boolean value true; "true" as text does not switch an opt-out on.
    bool extraFlag(const QString& key) const;
    // The extra as an integer, or nothing when it is absent or not an integer.
    std::optional<qint64> extraInt(const QString& key) const;
};

struct HttpResponse {
    std::optional<int> statusCode;
    // Decoded JSON when the answer said it is JSON; otherwise the text as a JSON string (null when empty).
    Json data;
    QByteArray rawBody;
    // A success whose body said it is JSON, left undecoded in `rawBody` (data null) because the request
    // asked for that with the extra "keep_json_text": the caller reads the text itself.
    bool jsonTextKept = false;
    HttpHeaders headers;

    std::optional<QByteArray> header(const QByteArray& name) const { return headerValue(headers, name); }
};

enum class HttpErrorKind { connectionTimeout, sendTimeout, receiveTimeout, badCertificate, badResponse, cancel, connectionError, unknown };
QString httpErrorKindName(HttpErrorKind kind);

// What lies beneath an error: a socket error, an HTTP protocol error of the platform, a text-decoding
// (format) error, or something else.
enum class HttpErrorCause { none, socketError, httpProtocolError, formatError, other };

class HttpClientError : public std::exception {
public:
    HttpClientError(HttpRequest request, HttpErrorKind kind, std::optional<HttpResponse> response = std::nullopt,
                    HttpErrorCause cause = HttpErrorCause::none, QString causeText = {},
                    std::optional<QString> description = std::nullopt);

    const HttpRequest& request() const { return m_request; }
    const std::optional<HttpResponse>& response() const { return m_response; }
    std::optional<int> statusCode() const { return m_response ? m_response->statusCode : std::nullopt; }
    HttpErrorKind kind() const { return m_kind; }
    HttpErrorCause cause() const { return m_cause; }
    const QString& causeText() const { return m_causeText; }
    const std::optional<QString>& description() const { return m_description; }
    // True when the failure says this machine has no way to the host at all: its name does not
    // resolve or its lookup ran out of time, there is no route, or no server was reached (refused,
    // or a connect that ran out of time) while the platform says there is no network. Offline, as
    // opposed to a server that answered, broke off or timed out once reached. Set by the client
    // that saw the platform's error.
    bool isOffline() const { return m_offline; }
    void setOffline(bool offline) { m_offline = offline; }

    // The error of an answer whose body says it is JSON but is not: `causeText` is the decoder's.
    static HttpClientError bodyNotJson(HttpRequest request, HttpResponse response, QString causeText);

    QString toString() const;
    const char* what() const noexcept override;

private:
    HttpRequest m_request;
    std::optional<HttpResponse> m_response;
    HttpErrorKind m_kind;
    HttpErrorCause m_cause;
    QString m_causeText;
    std::optional<QString> m_description;
    bool m_offline = false;
    mutable std::string m_what;
};
