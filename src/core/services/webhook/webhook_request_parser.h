#pragma once
// Incremental HTTP/1.1 request parser for the webhook server (over http-parser).
//
// Bytes are fed as they arrive. The head is bounded in size; when it is complete `onHead` decides
// whether the body is wanted at all, so a request refused on its headers (or declaring an oversize
// body) is answered without reading the body. Body bytes are bounded as they arrive, whether the
// length was declared or the body is chunked. The parser stops at the end of each message so the
// caller can answer before the next pipelined request is looked at.
#include "core/services/webhook/webhook_request.h"

#include <http_parser.h>

#include <functional>
#include <vector>

class WebhookRequestParser {
public:
    enum class State { head, body, complete, stopped, failed };
    enum class Failure { none, malformed, headerTooLarge, bodyTooLarge };

    static constexpr qsizetype kDefaultMaxHeaderBytes = 16 * 1024;
    static constexpr int kMaxHeaderCount = 100;

    explicit WebhookRequestParser(qsizetype maxHeaderBytes = kDefaultMaxHeaderBytes, qsizetype maxBodyBytes = 65536);
    WebhookRequestParser(const WebhookRequestParser&) = delete;
    WebhookRequestParser& operator=(const WebhookRequestParser&) = delete;

    // Called once the head is complete; returning false stops the parse (state `stopped`).
    std::function<bool(const WebhookRequest&)> onHead;

    // Consumes bytes and returns how many were used. Stops early at the end of a message
    // (state `complete`), when `onHead` refuses (`stopped`) or on a failure (`failed`).
    qsizetype feed(const char* data, qsizetype len);
    qsizetype feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }

    // Prepares for the next request on the same connection.
    void reset();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    // Whether any byte of the current request has been seen.
    bool started() const { return m_started; }
    const WebhookRequest& request() const { return m_request; }
    const QByteArray& body() const { return m_body; }

private:
    static int cbMessageBegin(http_parser* p);
    static int cbUrl(http_parser* p, const char* at, size_t len);
    static int cbHeaderField(http_parser* p, const char* at, size_t len);
    static int cbHeaderValue(http_parser* p, const char* at, size_t len);
    static int cbHeadersComplete(http_parser* p);
    static int cbBody(http_parser* p, const char* at, size_t len);
    static int cbMessageComplete(http_parser* p);

    bool countHeaderBytes(size_t len);
    void finishHeaderPair();
    static void appendPiece(QByteArray& owned, QByteArrayView& pending, const char* at, size_t len);
    static void keepPending(QByteArray& owned, QByteArrayView& pending);
    void recycleRequest();

    http_parser m_parser;
    http_parser_settings m_settings;
    qsizetype m_maxHeaderBytes;
    qsizetype m_maxBodyBytes;
    State m_state = State::head;
    Failure m_failure = Failure::none;
    bool m_started = false;
    qsizetype m_headerBytes = 0;
    QByteArray m_url;
    QByteArray m_field;
    QByteArray m_value;
    QByteArrayView m_fieldPending;  // a piece in the bytes being fed, not yet copied
    QByteArrayView m_valuePending;
    bool m_lastWasValue = false;
    WebhookRequest m_request;
    QByteArray m_body;
    // Emptied arrays of earlier requests, filled again by the next one.
    std::vector<QPair<QByteArray, QByteArray>> m_spareHeaders;
    QString m_sparePath;
};
