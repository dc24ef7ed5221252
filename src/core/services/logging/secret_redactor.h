#pragma once
// Scrubs text before it leaves the process: values registered as secret during this run, tokens in
// the JSON Web Token form, the values of key/token/secret/password assignments, and the player's
// home directory (which carries the account name).
#include <QString>
#include <QStringList>
#include <optional>

class SecretRedactor {
public:
    static inline const QString kReplacement = QStringLiteral("[REDACTED]");

    // Without `secrets` the values registered with registerSecret are used. With `secrets` the call
    // reads no shared state, so a background worker may run it.
    static QString redact(const QString& text, const std::optional<QStringList>& secrets = std::nullopt);
    // Values shorter than 8 characters are ignored: they would match ordinary words.
    static void registerSecret(const QString& value);
    static void clearKnownSecrets();
    static QStringList knownSecretsSnapshot();
};
