#include "core/services/webhook/webhook_request.h"
#include "data/models/json_read.h"

#include <QStringDecoder>

std::optional<Json> decodeWebhookJson(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(body);
    Q_UNUSED(decoded);
    if (decoder.hasError()) return std::nullopt;
    try {
        return jr::parseJsonText(body);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArray> WebhookRequest::header(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    for (const auto& h : headers)
        if (h.first == lower) return h.second;
    return std::nullopt;
}

WebhookResponse WebhookResponse::text(int status, const QByteArray& body) {
    return WebhookResponse{status, QByteArrayLiteral("text/plain; charset=utf-8"), body};
}

WebhookResponse WebhookResponse::json(int status, const QByteArray& jsonText) {
    return WebhookResponse{status, QByteArrayLiteral("application/json"), jsonText};
}

QByteArray WebhookResponse::reasonPhrase(int status) {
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
    QByteArray out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}
