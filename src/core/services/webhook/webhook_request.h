#pragma once
// One parsed request head and one reply of the loopback webhook server.
#include "core/json/json_fwd.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

struct WebhookRequest {
    QByteArray method;   // "GET", "POST", ... as the parser names it
    QByteArray target;   // the request target as sent
    QString path;        // path of the target as sent (not decoded), without query or fragment
    QString urlHost;     // host of an absolute-form target, empty otherwise
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, values trimmed, in arrival order
    std::optional<quint64> declaredLength;        // Content-Length when present
    bool chunked = false;
    bool keepAlive = false;
    // An HTTP/1.1 client that holds its body back until the head is answered with 100 (Continue).
    bool expectsContinue = false;

    // First value of the header (name compared case-insensitively), or none.
    std::optional<QByteArray> header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return header(name).has_value(); }
    // Whether a body follows the head.
    bool hasBody() const { return chunked || (declaredLength && *declaredLength > 0); }
};

struct WebhookResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    static WebhookResponse text(int status, const QByteArray& body);
    static WebhookResponse json(int status, const QByteArray& jsonText);
    // The reason phrase sent on the status line.
    static QByteArrayView reasonPhrase(int status);
    // Status line, headers and body as they go on the wire.
    QByteArray serialize(bool keepAlive) const;
};

// The body as JSON: strict UTF-8, then JSON text; none for anything else.
std::optional<Json> decodeWebhookJson(const QByteArray& body);

// The trimmed match id of a match start body of the plain form the coach sends, read without a
// JSON tree: an object whose one member is "match_id", holding an unsigned integer of at most 18
// digits or a string of printable ASCII without escapes. For those texts it is exactly what the
// JSON decode reads; for any other text, none (and the body takes the full decode).
std::optional<QString> plainMatchStartedId(QByteArrayView body);
