/*
 * Decides whether a request to a coach may carry the control token, and whether incoming webhooks
 * must present one. coachTokenFor releases a token only for a loopback host whose listener passes
 * isTrustedListener, taking it from the last spawn's launch auth or, without one, from the control
 * file. resetForSpawn starts the webhook state afresh, and recordCapabilities and
 * noteValidWebhookToken then add what is learnt from the running coach.
 */
#include "core/services/coach/coach_local_auth.h"
#include "core/json/json_read.h"

#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/coach_runtime_dir.h"

#include <QFile>

bool isLoopbackHost(const QString& host) {
    const QString h = host.toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost") || h == QLatin1String("::1")
        || h == QLatin1String("[::1]");
}

CoachLocalAuth& CoachLocalAuth::instance() {
    static CoachLocalAuth auth;
    return auth;
}

CoachHeaders CoachLocalAuth::coachTokenHeaders(const QUrl& uri, const CoachHeaders& headers) const {
    CoachHeaders out = headers;
    const auto token = coachTokenFor(uri);
    // insert replaces a header of the same name that the caller already set.
    if (token && !token->isEmpty()) out.insert(kCoachTokenHeader, token->toUtf8());
    return out;
}

std::optional<QString> CoachLocalAuth::coachTokenFor(const QUrl& uri) const {
    if (!isLoopbackHost(uri.host())) return std::nullopt;
    // The token goes only to a listener that is ours (our child, or at least our own uid).
    if (!CoachListenerCheck::isTrustedListener(uri.port(80))) return std::nullopt;
    if (m_launchAuth) return m_launchAuth->controlToken();
    return readControlFile(uri.port(80));
}

std::optional<QString> CoachLocalAuth::readControlFile(int port) {
    const CoachRuntimeDir dir(CoachRuntimeDir::choosePath());
    QFile f(dir.coachControl());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray raw = f.read(4097);
    // The limit counts decoded characters: 4097 ASCII bytes are refused here, while multi-byte
    // text may pass and is then held to 16384 bytes by the next read.
    if (QString::fromUtf8(raw).size() > 4096) return std::nullopt;
    const auto j = CoachPersistedState::readJsonObjectFile(dir.coachControl(), 4096 * 4);
    if (!j) return std::nullopt;
    const Json& token = jr::at(*j, "token");
    if (!token.is_string() || token.get<std::string>().empty()) return std::nullopt;
    const Json& p = jr::at(*j, "port");
    // Only an integer port that differs from the requested one rules the file out; a file without
    // a port is accepted.
    if (p.is_number_integer() && p.get<qint64>() != port) return std::nullopt;
    return QString::fromStdString(token.get<std::string>());
}

// Without a launch auth a token is required, yet isValidWebhookToken refuses whatever is
// presented. With one, any single condition is enough, and a capability not yet reported counts as
// not advertised.
bool CoachLocalAuth::requiresWebhookToken() const {
    return !m_launchAuth || m_policy == WebhookTokenPolicy::requiredFromStart || m_validWebhookTokenSeen
        || m_webhookTokenAdvertised.value_or(false);
}

void CoachLocalAuth::resetForSpawn(const CoachLaunchAuth& auth, WebhookTokenPolicy policy) {
    m_launchAuth = auth;
    m_policy = policy;
    m_webhookTokenAdvertised.reset();
    m_validWebhookTokenSeen = false;
}

void CoachLocalAuth::recordCapabilities(const QByteArray& replyBody) {
    Json j;
    try {
        j = jr::parseJsonText(replyBody);
    } catch (...) {
        return;
    }
    if (!j.is_object()) return;
    bool advertised = false;
    const Json& caps = jr::at(j, "capabilities");
    if (caps.is_array())
        for (const Json& c : caps)
            if (c.is_string() && c.get<std::string>() == "webhook_token") advertised = true;
    // A valid object without the capability records false, whereas an unreadable reply returns
    // earlier and keeps the previous finding.
    m_webhookTokenAdvertised = advertised;
}

bool CoachLocalAuth::isValidWebhookToken(const QByteArray& presented) const {
    if (!m_launchAuth) return false;
    return constantTimeEquals(presented, m_launchAuth->webhookToken().toUtf8());
}

void CoachLocalAuth::resetForTest() {
    m_launchAuth.reset();
    m_policy = WebhookTokenPolicy::compatVersionUnknown;
    m_webhookTokenAdvertised.reset();
    m_validWebhookTokenSeen = false;
}
