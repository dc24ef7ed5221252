#pragma once
// Holder of the secrets of the coach this application spawned last, and the token choice for
// every request to a coach.
#include "core/services/coach/coach_launch_auth.h"
#include "core/services/webhook/webhook_token_policy.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>

using CoachHeaders = QMap<QByteArray, QByteArray>;

inline constexpr const char* kCoachTokenHeader = "X-Vexarin-Coach-Token";

bool isLoopbackHost(const QString& host);

class CoachLocalAuth {
public:
    static CoachLocalAuth& instance();

    CoachHeaders coachTokenHeaders(const QUrl& uri, const CoachHeaders& headers = {}) const;
    std::optional<QString> coachTokenFor(const QUrl& uri) const;
    // The token of "coach_control.json" in the runtime directory, checked as described there.
    static std::optional<QString> readControlFile(int port);

    bool requiresWebhookToken() const;
    void resetForSpawn(const CoachLaunchAuth& auth, WebhookTokenPolicy policy);
    void noteValidWebhookToken() { m_validWebhookTokenSeen = true; }
    void recordCapabilities(const QByteArray& replyBody);
    // Constant-time check of a presented webhook token against the current launch auth.
    bool isValidWebhookToken(const QByteArray& presented) const;

    const std::optional<CoachLaunchAuth>& launchAuth() const { return m_launchAuth; }
    WebhookTokenPolicy policy() const { return m_policy; }
    std::optional<bool> webhookTokenAdvertised() const { return m_webhookTokenAdvertised; }
    bool validWebhookTokenSeen() const { return m_validWebhookTokenSeen; }

    void resetForTest();

private:
    CoachLocalAuth() = default;
    std::optional<CoachLaunchAuth> m_launchAuth;
    WebhookTokenPolicy m_policy = WebhookTokenPolicy::compatVersionUnknown;
    std::optional<bool> m_webhookTokenAdvertised;
    bool m_validWebhookTokenSeen = false;
};
