#include "core/services/webhook/webhook_request_guard.h"

#include "core/utils/console_log.h"
#include "core/utils/constant_time.h"

void WebhookRequestGuard::writeLog(const QString& line) const {
    if (log)
        log(line);
    else
        consoleLog(line);
}

const QByteArray& WebhookRequestGuard::expectedTokenBytes(const QString& expected) {
    // The token changes once per coach spawn, so its bytes are made once per token rather than per
    // request. Comparing with the last one compares two held secrets, nothing a client sent.
    if (expected != m_expectedText) {
        m_expectedText = expected;
        m_expectedBytes = expected.toUtf8();
    }
    return m_expectedBytes;
}

void WebhookRequestGuard::forgetExpectedToken() {
    m_expectedText.clear();
    m_expectedBytes.clear();
}

namespace {
// One rule for both forms a Host value is read in: text, and the raw bytes of a plain ASCII value
// (read as Latin-1, as the text form is made), where the text rules for white space and case and
// the byte rules agree and no text needs to be made.
template <class View>
View withoutPort(View hostHeader) {
    const View h = hostHeader.trimmed();
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close <= 0) return h;
        return h.left(close + 1);
    }
    const qsizetype colon = h.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) return h.left(colon);
    return h;
}

template <class View>
bool isLoopbackName(View host) {
    for (const QLatin1StringView name : {QLatin1StringView("127.0.0.1"), QLatin1StringView("localhost"),
                                         QLatin1StringView("::1"), QLatin1StringView("[::1]")})
        if (host.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool hostIsLoopback(const WebhookRequest& request) {
    const std::optional<QByteArray> hostHeader = request.header("host");
    if (hostHeader && isAscii(*hostHeader)) return isLoopbackName(withoutPort(QLatin1StringView(*hostHeader)));
    const QString hostText = hostHeader ? QString::fromLatin1(*hostHeader) : request.urlHost;
    return isLoopbackName(withoutPort(QStringView(hostText)));
}
} // namespace

QStringView WebhookRequestGuard::hostWithoutPort(QStringView hostHeader) { return withoutPort(hostHeader); }

bool WebhookRequestGuard::isLoopbackHostName(QStringView host) { return isLoopbackName(host); }

std::optional<WebhookResponse> WebhookRequestGuard::checkHostAndOrigin(const WebhookRequest& request) const {
    // An absolute-form target names its own authority, which a proxy-minded reader would use in
    // place of Host; both must be loopback.
    const bool targetLoopback = request.urlHost.isEmpty() || isLoopbackHostName(request.urlHost);
    if (!hostIsLoopback(request) || !targetLoopback) {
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
    // A token no longer held is not kept here either.
    if (!expected) forgetExpectedToken();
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
        if (!expected || !constantTimeEquals(*token, expectedTokenBytes(*expected))) {
            writeLog(QStringLiteral("[Webhook] rejected: invalid webhook token"));
            return WebhookResponse::text(401, "Invalid webhook token");
        }
        m_auth->noteValidWebhookToken();
    }

    if (request.declaredLength && *request.declaredLength > quint64(maxBodyBytes))
        return WebhookResponse::text(413, "Request body too large");
    return std::nullopt;
}
