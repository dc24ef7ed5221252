#include "core/services/webhook/webhook_request_guard.h"

#include "core/utils/console_log.h"
#include "core/utils/constant_time.h"

void WebhookRequestGuard::writeLog(const QString& line) const {
    if (log)
        log(line);
    else
        consoleLog(line);
}

QStringView WebhookRequestGuard::hostWithoutPort(QStringView hostHeader) {
    const QStringView h = hostHeader.trimmed();
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close <= 0) return h;
        return h.left(close + 1);
    }
    const qsizetype colon = h.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) return h.left(colon);
    return h;
}

bool WebhookRequestGuard::isLoopbackHostName(QStringView host) {
    for (const QLatin1StringView name : {QLatin1StringView("127.0.0.1"), QLatin1StringView("localhost"),
                                         QLatin1StringView("::1"), QLatin1StringView("[::1]")})
        if (host.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::optional<WebhookResponse> WebhookRequestGuard::checkHostAndOrigin(const WebhookRequest& request) const {
    const auto hostHeader = request.header("host");
    const QString hostText = hostHeader ? QString::fromLatin1(*hostHeader) : request.urlHost;
    const QStringView host = hostWithoutPort(hostText);
    // An absolute-form target names its own authority, which a proxy-minded reader would use in
    // place of Host; both must be loopback.
    const bool targetLoopback = request.urlHost.isEmpty() || isLoopbackHostName(request.urlHost);
    if (!isLoopbackHostName(host) || !targetLoopback) {
        writeLog(QStringLiteral("[Webhook] rejected: non-loopback Host"));
        return WebhookResponse::text(403, "Untrusted Host");
    }
    if (request.hasHeader("origin")) {
        writeLog(QStringLiteral("[Webhook] rejected: Origin header present (browser)"));
        return WebhookResponse::text(403, "Untrusted Origin");
    }
    return std::nullopt;
}

std::optional<WebhookResponse> WebhookRequestGuard::checkPost(const WebhookRequest& request) {
    const QByteArray contentType = request.header("content-type").value_or(QByteArray());
    // The media type is what comes before any parameters, compared without case.
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArrayView media = QByteArrayView(contentType).first(semicolon < 0 ? contentType.size() : semicolon).trimmed();
    if (media.compare("application/json", Qt::CaseInsensitive) != 0)
        return WebhookResponse::text(415, "Content-Type must be application/json");

    const auto token = request.header(tokenHeader);
    const std::optional<QString> expected = m_auth ? m_auth->expectedWebhookToken() : std::nullopt;
    if (!token) {
        // A missing header is tolerated only for a coach positively known to predate the token;
        // an unknown version is treated as a current coach.
        const bool required = !m_auth || m_auth->requiresWebhookToken() ||
                              !webhookTokenPolicyAllowsTokenless(m_auth->webhookTokenPolicy());
        if (required) {
            writeLog(QStringLiteral("[Webhook] rejected: missing webhook token"));
            return WebhookResponse::text(401, "Missing webhook token");
        }
        if (!m_tokenlessWarned) {
            m_tokenlessWarned = true;
            writeLog(QStringLiteral("[Webhook] WARNING: accepted a webhook without X-Vexarin-Webhook-Token; the running "
                                    "coach predates the token (%1) and has not advertised \"webhook_token\". Tokenless "
                                    "webhooks are refused once it does.")
                         .arg(webhookTokenPolicyReason(m_auth->webhookTokenPolicy())));
        }
    } else {
        // Header bytes are compared as sent; the expected token is plain ASCII.
        if (!expected || !constantTimeEquals(*token, expected->toUtf8())) {
            writeLog(QStringLiteral("[Webhook] rejected: invalid webhook token"));
            return WebhookResponse::text(401, "Invalid webhook token");
        }
        m_auth->noteValidWebhookToken();
    }

    if (request.declaredLength && *request.declaredLength > quint64(maxBodyBytes))
        return WebhookResponse::text(413, "Request body too large");
    return std::nullopt;
}
