#include "core/services/webhook/webhook_request.h"
#include "core/json/json_read.h"

#include <QUtf8StringView>

#include <charconv>

std::optional<Json> decodeWebhookJson(const QByteArray& body) {
    // Checked in place: nothing needs the body as text.
    if (!QUtf8StringView(body).isValidUtf8()) return std::nullopt;
    try {
        return jr::parseJsonText(body);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArray> WebhookRequest::header(QByteArrayView name) const {
    // Stored names are lower case; compared without a lowered copy of the name asked for.
    for (const auto& h : headers)
        if (h.first.size() == name.size() && QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return std::nullopt;
}

WebhookResponse WebhookResponse::text(int status, const QByteArray& body) {
    return WebhookResponse{status, QByteArrayLiteral("text/plain; charset=utf-8"), body};
}

WebhookResponse WebhookResponse::json(int status, const QByteArray& jsonText) {
    return WebhookResponse{status, QByteArrayLiteral("application/json"), jsonText};
}

QByteArrayView WebhookResponse::reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray WebhookResponse::serialize(bool keepAlive) const {
    // Appended piece by piece into one reserved buffer: no temporaries for the joined pieces.
    const QByteArrayView reason = reasonPhrase(status);
    char digits[24];
    QByteArray out;
    out.reserve(96 + reason.size() + contentType.size() + body.size());
    out.append("HTTP/1.1 ").append(QByteArrayView(digits, std::to_chars(digits, digits + sizeof digits, status).ptr - digits));
    out.append(' ').append(reason).append("\r\n");
    if (!contentType.isEmpty()) out.append("Content-Type: ").append(contentType).append("\r\n");
    out.append("Content-Length: ")
        .append(QByteArrayView(digits, std::to_chars(digits, digits + sizeof digits, body.size()).ptr - digits))
        .append("\r\n");
    out.append(keepAlive ? QByteArrayView("Connection: keep-alive\r\n") : QByteArrayView("Connection: close\r\n"));
    out.append("\r\n").append(body);
    return out;
}
