#pragma once
// The per-spawn secrets shared with one coach process.
// Tokens are compared with constantTimeEquals.
#include "core/utils/constant_time.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>

class CoachLaunchAuth {
public:
    CoachLaunchAuth(QString controlToken, QString webhookToken, std::optional<QString> gsiAuthToken);

    // Two fresh tokens; the GSI token is kept only when it is non-empty.
    static CoachLaunchAuth generate(const std::optional<QString>& gsiAuthToken);
    // 32 bytes from the system's secure random source, URL-safe Base64 without padding (43 chars).
    static QString generateLaunchToken();

    // A copy of `env` carrying the three secrets; an inherited GSI token is removed when we have none.
    QProcessEnvironment applyToEnvironment(const QProcessEnvironment& env) const;

    const QString& controlToken() const { return m_controlToken; }
    const QString& webhookToken() const { return m_webhookToken; }
    const std::optional<QString>& gsiAuthToken() const { return m_gsiAuthToken; }

    // Never shows a token.
    QString toString() const;

private:
    QString m_controlToken;
    QString m_webhookToken;
    std::optional<QString> m_gsiAuthToken;
};
