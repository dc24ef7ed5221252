#pragma once
// How strictly webhook posts from the running coach must carry "X-Vexarin-Webhook-Token".
//
// Coach builds older than the token-capable release never send the header, so they are tolerated
// without it; a coach whose version cannot be established is held to the token like a current one,
// because "unknown" is exactly what a stray local process posting to us would look like.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

enum class WebhookTokenPolicy { requiredFromStart, compatOlderCoach, compatVersionUnknown };

// "token_required", "tokenless_older_coach", "tokenless_version_unknown".
QString webhookTokenPolicyReason(WebhookTokenPolicy policy);

// Whether a post without the header may be served at all under this policy (only a coach positively
// identified as older than the token-capable release).
bool webhookTokenPolicyAllowsTokenless(WebhookTokenPolicy policy);

inline constexpr const char* kMinTokenCoachVersion = "1.8.3";

// Trimmed content of "<bundle>/Vexarin Coach/_internal/VERSION", the bundle being the folder two
// levels above the coach executable; none when missing, empty or unreadable.
std::optional<QString> readCoachVersionText(const QString& coachExecutable);
// The "major.minor.patch" at the start of the text ("1.8.3+7" -> "1.8.3"), or none.
std::optional<QString> leadingCoachVersion(const std::optional<QString>& versionText);
WebhookTokenPolicy webhookTokenPolicyFor(const std::optional<QString>& versionText);

// A presented token against the expected one, as UTF-8, through constantTimeEquals (an empty given
// text is never equal).
bool tokensEqual(const QString& given, const QString& expected);

// One-time telemetry about a coach that may post without the token.
class TokenlessCoachTelemetry {
public:
    std::function<void(const QString& name, const QVariantMap& properties)> sendEvent;
    std::function<void(const QString& key, const QString& value)> setTag;
    std::function<void(const QString& line)> log;

    // Called for every new coach. Sets the crash tag every time; warns and sends the event at most
    // once per run, and only for a coach that is actually allowed to post without the token.
    void report(WebhookTokenPolicy policy, const std::optional<QString>& versionText);
    bool warned() const { return m_warned; }

private:
    bool m_warned = false;
};
