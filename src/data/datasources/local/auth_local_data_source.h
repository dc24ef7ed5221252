#pragma once
// The player's credentials: the Steam id, the API token and the backend session token in the
// secure credential store; the non-secret metadata (Steam id, identity-provider user id) in the
// storage service's auth box. Also moves credentials that older versions kept in the auth box
// into the secure store.
#include "core/services/secure_store/secure_credential_store.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

enum class LegacyCredentialMigration { none, moved, duplicateRemoved, dropped };
// "LegacyCredentialMigration." + the value's name.
QString legacyCredentialMigrationText(LegacyCredentialMigration value);

class AuthLocalDataSource {
public:
    static constexpr const char* kSteamIdKey = "steam_id";
    static constexpr const char* kApiKeyKey = "api_key";
    static constexpr const char* kFirebaseTokenKey = "firebase_token";

    explicit AuthLocalDataSource(std::shared_ptr<SecureCredentialStore> store);

    // None when absent, empty or unreadable (a read failure is printed).
    QCoro::Task<std::optional<QString>> readSecure(QString key);
    QCoro::Task<std::optional<QString>> getApiKey();
    // The secure "steam_id", else the auth box's.
    QCoro::Task<std::optional<QString>> getSteamId();
    QCoro::Task<std::optional<QString>> readFirebaseToken();
    // The auth box's "firebase_uid".
    QCoro::Task<std::optional<QString>> getFirebaseUid();

    // Throws SecureStorageUnavailableException (with no secure entry left behind) when the secure
    // store refuses the session; storage failures of the metadata pass to the caller.
    QCoro::Task<void> saveCredentials(QString steamId, QString apiKey, std::optional<QString> firebaseToken,
                                      std::optional<QString> firebaseUid);
    // Deletes "api_key", "firebase_token", "steam_id"; failures are printed and skipped.
    QCoro::Task<void> clearSecureCredentials();
    // clearSecureCredentials, then the stored auth session (StorageService::clearAuthSession).
    QCoro::Task<void> clearSession();
    // Secure-store failures never throw; a failure to purge the auth box does.
    QCoro::Task<LegacyCredentialMigration> migrateLegacyCredentials();

    SecureCredentialStore& store() const { return *m_store; }

private:
    std::shared_ptr<SecureCredentialStore> m_store;
};
