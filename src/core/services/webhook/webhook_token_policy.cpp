/*
 * Turns the coach's VERSION text into a rule for posts without a token, and reports when such
 * posts are let in. The text is cut to its three leading numbers, these are compared with
 * kMinTokenCoachVersion, and the resulting policy drives the reason text, the tokenless decision
 * and the telemetry. A missing or unreadable version travels through as an empty optional and ends
 * in the unknown policy, which admits no tokenless post.
 */
#include "core/services/webhook/webhook_token_policy.h"

#include "core/utils/constant_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

#include <array>
#include <exception>

QString webhookTokenPolicyReason(WebhookTokenPolicy policy) {
    switch (policy) {
    case WebhookTokenPolicy::requiredFromStart: return QStringLiteral("token_required");
    case WebhookTokenPolicy::compatOlderCoach: return QStringLiteral("tokenless_older_coach");
    case WebhookTokenPolicy::compatVersionUnknown: return QStringLiteral("tokenless_version_unknown");
    }
    // Reached only by a value outside the enumerators, which gets the strict answer.
    return QStringLiteral("token_required");
}

bool webhookTokenPolicyAllowsTokenless(WebhookTokenPolicy policy) {
    // Tests for the one tolerated policy, so an enumerator added later is refused until it is
    // named here.
    return policy == WebhookTokenPolicy::compatOlderCoach;
}

std::optional<QString> readCoachVersionText(const QString& coachExecutable) {
    if (coachExecutable.isEmpty()) return std::nullopt;
    QDir bundle = QFileInfo(coachExecutable).absoluteDir();
    // One step up from the executable's own folder: /opt/x/bin/coach gives /opt/x, and the file is
    // looked up below that.
    if (!bundle.cdUp()) return std::nullopt;
    QFile file(bundle.filePath(QStringLiteral("Vexarin Coach/_internal/VERSION")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A VERSION file is a few bytes; refuse to slurp anything large that happens to sit there.
    const QByteArray raw = file.read(4096);
    const QString text = QString::fromUtf8(raw).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> leadingCoachVersion(const std::optional<QString>& versionText) {
    if (!versionText) return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+\\.\\d+\\.\\d+)"));
    const auto m = re.match(*versionText);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

namespace {
// major, minor, patch of an "a.b.c" text; numbers too long for an int saturate rather than wrap.
std::array<qint64, 3> versionParts(const QString& v) {
    std::array<qint64, 3> out{0, 0, 0};
    const QStringList parts = v.split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const qint64 n = parts[i].toLongLong(&ok);
        // The parts matched as digits, so a failed conversion means overflow; the maximum makes
        // such a version count as newer.
        out[i] = ok ? n : std::numeric_limits<qint64>::max();
    }
    return out;
}
} // namespace

WebhookTokenPolicy webhookTokenPolicyFor(const std::optional<QString>& versionText) {
    const auto leading = leadingCoachVersion(versionText);
    if (!leading) return WebhookTokenPolicy::compatVersionUnknown;
    // Arrays compare number by number from the left, so 1.10.0 ranks above 1.8.3 (10 > 8), where a
    // text comparison would put it below. 1.8.2 is older; 1.8.3 itself needs the token.
    if (versionParts(*leading) < versionParts(QString::fromLatin1(kMinTokenCoachVersion)))
        return WebhookTokenPolicy::compatOlderCoach;
    return WebhookTokenPolicy::requiredFromStart;
}

bool tokensEqual(const QString& given, const QString& expected) {
    return constantTimeEquals(given.toUtf8(), expected.toUtf8());
}

void TokenlessCoachTelemetry::report(WebhookTokenPolicy policy, const std::optional<QString>& versionText) {
    const QString reason = webhookTokenPolicyReason(policy);
    if (setTag) {
        // A tag sink that throws must not keep the warning below from going out.
        try {
            setTag(QStringLiteral("coach_webhook_auth"), reason);
        } catch (...) {
        }
    }
    // A coach of unknown version is held to the token, so there is no tokenless acceptance to warn about.
    if (!webhookTokenPolicyAllowsTokenless(policy) || m_warned) return;
    // Set before the sinks run, so one that throws or calls back into report cannot cause a second
    // warning.
    m_warned = true;
    const auto leading = leadingCoachVersion(versionText);
    if (log)
        log(QStringLiteral("[Webhook] WARNING: coach %1 predates the webhook token (needs %2); tokenless webhooks are "
                           "accepted until it advertises \"webhook_token\".")
                .arg(leading ? *leading : QStringLiteral("(version unknown)"), QString::fromLatin1(kMinTokenCoachVersion)));
    if (sendEvent) {
        try {
            sendEvent(QStringLiteral("coach_webhook_tokenless"),
                      QVariantMap{{QStringLiteral("coach_version"), leading ? *leading : QStringLiteral("unknown")},
                                  {QStringLiteral("reason"), reason},
                                  {QStringLiteral("min_token_coach_version"), QString::fromLatin1(kMinTokenCoachVersion)}});
        } catch (...) {
        }
    }
}
