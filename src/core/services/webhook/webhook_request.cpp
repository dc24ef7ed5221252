/*
 * Reads webhook request bodies and headers and turns replies into HTTP/1.1 bytes. A body can be
 * read in two ways: a cursor scan that accepts one narrow shape without building a tree, and a
 * full decode for everything else. Both report failure as an empty optional, so bad input does not
 * surface as an exception from the JSON parser. Replies are built as a status, a type and a body,
 * and become wire text only in serialize. Nothing here keeps state between calls.
 */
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

std::optional<QString> plainMatchStartedId(QByteArrayView body) {
    const char* p = body.data();
    const char* const end = p + body.size();
    const auto skipSpace = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    // Moves the cursor only on a full match; the length check inside startsWith keeps a short body
    // from being read past its end.
    const auto take = [&](QByteArrayView text) {
        if (!QByteArrayView(p, end - p).startsWith(text)) return false;
        p += text.size();
        return true;
    };
    skipSpace();
    if (!take("{")) return std::nullopt;
    skipSpace();
    if (!take("\"match_id\"")) return std::nullopt;
    skipSpace();
    if (!take(":")) return std::nullopt;
    skipSpace();
    QString id;
    if (p < end && *p == '"') {
        const char* const start = ++p;
        // Refusing backslashes means the first quote met is the closing one, and refusing bytes
        // above 0x7e keeps the Latin-1 conversion below exact.
        for (; p < end && *p != '"'; ++p) {
            const auto u = static_cast<unsigned char>(*p);
            if (u < 0x20 || u > 0x7e || *p == '\\') return std::nullopt;
        }
        if (p == end) return std::nullopt;
        // " 42 " gives 42, and a string of spaces gives an empty id, which is still a value and
        // not none.
        id = QString::fromLatin1(QByteArrayView(start, p - start)).trimmed();
        ++p;
    } else {
        const char* const start = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        const qsizetype digits = p - start;
        // No sign, no leading zero, no overflow; a fraction or exponent fails at the brace below.
        if (digits == 0 || digits > 18 || (digits > 1 && *start == '0')) return std::nullopt;
        id = QString::fromLatin1(QByteArrayView(start, digits));
    }
    skipSpace();
    // A comma here means a second member, so a repeated "match_id" also ends in none.
    if (!take("}")) return std::nullopt;
    skipSpace();
    if (p != end) return std::nullopt;
    return id;
}

std::optional<QByteArray> WebhookRequest::header(QByteArrayView name) const {
    // Stored names are lower case, so only the name asked for is lowered, a byte at a time as it is
    // compared: field names are ASCII tokens.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const auto& h : headers) {
        // Equal sizes keep stored[i] within bounds in the loop below.
        if (h.first.size() != name.size()) continue;
        const char* stored = h.first.constData();
        qsizetype i = 0;
        while (i < name.size() && stored[i] == lower(name[i])) ++i;
        if (i == name.size()) return h.second;
    }
    return std::nullopt;
}

WebhookResponse WebhookResponse::text(int status, const QByteArray& body) {
    return WebhookResponse{status, QByteArrayLiteral("text/plain; charset=utf-8"), body};
}

WebhookResponse WebhookResponse::json(int status, const QByteArray& jsonText) {
    return WebhookResponse{status, QByteArrayLiteral("application/json"), jsonText};
}

// The views point at string literals, so they stay valid after the call.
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
    // to_chars writes no terminator, so each view's length comes from the returned pointer. The
    // buffer can be reused because append has already copied the status digits.
    char digits[24];
    QByteArray out;
    // With a three-digit status the fixed text takes at most 75 bytes and a 64-bit length 19 more,
    // so 96 covers both.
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
