#pragma once
// The checks every request to the webhook server passes before its body is read: a loopback Host,
// no Origin (no browser page), the JSON media type, the per-spawn token (compared in constant time)
// and a declared length within the body bound.
#include "core/services/webhook/webhook_request.h"
#include "core/services/webhook/webhook_token_policy.h"

#include <functional>
#include <optional>

// What the guard needs from the holder of the per-spawn secrets. The coach's local-auth holder
// implements it; the guard never stores a token itself.
class WebhookAuthSource {
public:
    virtual ~WebhookAuthSource() = default;
    // The webhook token of the launch auth, or none while no launch auth is held.
    virtual std::optional<QString> expectedWebhookToken() const = 0;
    virtual bool requiresWebhookToken() const = 0;
    virtual WebhookTokenPolicy webhookTokenPolicy() const = 0;
    virtual void noteValidWebhookToken() = 0;
};

class WebhookRequestGuard {
public:
    static constexpr qsizetype maxBodyBytes = 65536;
    static constexpr qint64 bodyReadTimeoutMs = 5000;
    static constexpr const char* tokenHeader = "X-Vexarin-Webhook-Token";

    explicit WebhookRequestGuard(WebhookAuthSource* auth = nullptr) : m_auth(auth) {}
    void setAuthSource(WebhookAuthSource* auth) { m_auth = auth; }

    // Writes to the backend log; lines arrive with their "[Webhook] " tag.
    std::function<void(const QString& line)> log;

    // A 403 reply, or none.
    std::optional<WebhookResponse> checkHostAndOrigin(const WebhookRequest& request) const;
    // A 415, 401 or 413 reply, or none.
    std::optional<WebhookResponse> checkPost(const WebhookRequest& request);

    void resetTokenlessWarning() { m_tokenlessWarned = false; }
    bool tokenlessWarned() const { return m_tokenlessWarned; }

    // "localhost:18100" -> "localhost", "[::1]:18100" -> "[::1]", "::1" -> ":".
    // A view into `hostHeader`: the checks run on every request and need no copy.
    static QStringView hostWithoutPort(QStringView hostHeader);
    static bool isLoopbackHostName(QStringView host);

private:
    void writeLog(const QString& line) const;
    const QByteArray& expectedTokenBytes(const QString& expected);
    void forgetExpectedToken();

    WebhookAuthSource* m_auth = nullptr;
    bool m_tokenlessWarned = false;
    QString m_expectedText;     // the last expected token, and its UTF-8 bytes
    QByteArray m_expectedBytes;
};
