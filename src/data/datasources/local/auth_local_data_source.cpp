/*
 * Keeps a player's session in two places: the secrets go through the secure store, the metadata
 * through the storage service. Secure reads go through one helper that turns failures and empty
 * strings into nothing, so callers have a single case to handle. Saving writes the secure entries
 * first and the metadata only once they are in; a failed save or migration clears the secure
 * entries again. Migration copies old secrets into the secure store, checks them by reading back,
 * and only then purges the old copies.
 */
#include "data/datasources/local/auth_local_data_source.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

namespace {
const QString kSteamId = QString::fromLatin1(AuthLocalDataSource::kSteamIdKey);
const QString kApiKey = QString::fromLatin1(AuthLocalDataSource::kApiKeyKey);
const QString kFirebaseToken = QString::fromLatin1(AuthLocalDataSource::kFirebaseTokenKey);

// An empty stored string counts as absent, so callers need to test only the optional.
std::optional<QString> nonEmpty(const std::optional<QString>& v) {
    if (!v || v->isEmpty()) return std::nullopt;
    return v;
}
} // namespace

QString legacyCredentialMigrationText(LegacyCredentialMigration value) {
    switch (value) {
    case LegacyCredentialMigration::none: return QStringLiteral("LegacyCredentialMigration.none");
    case LegacyCredentialMigration::moved: return QStringLiteral("LegacyCredentialMigration.moved");
    case LegacyCredentialMigration::duplicateRemoved: return QStringLiteral("LegacyCredentialMigration.duplicateRemoved");
    case LegacyCredentialMigration::dropped: return QStringLiteral("LegacyCredentialMigration.dropped");
    }
    // Reached only by a value outside the enum. The switch has no default case, so a compiler can
    // warn when a new enumerator is left out.
    return QStringLiteral("LegacyCredentialMigration.none");
}

AuthLocalDataSource::AuthLocalDataSource(std::shared_ptr<SecureCredentialStore> store) : m_store(std::move(store)) {}

// The key is taken by value because the coroutine still needs it after the wait, for the failure
// message.
QCoro::Task<std::optional<QString>> AuthLocalDataSource::readSecure(QString key) {
    try {
        co_return nonEmpty(co_await m_store->read(key));
    } catch (...) {
        consoleLog(QStringLiteral("[AuthLocal] secure storage read failed (") + key + QStringLiteral("): ") + exceptionText());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthLocalDataSource::getApiKey() { co_return co_await readSecure(kApiKey); }

QCoro::Task<std::optional<QString>> AuthLocalDataSource::getSteamId() {
    // A failed secure read also arrives here as nothing, so the storage service's id serves as
    // fallback for an unreadable entry as well as a missing one.
    if (auto id = co_await readSecure(kSteamId)) co_return id;
    co_return nonEmpty(StorageService::instance().getLegacySteamId());
}

QCoro::Task<std::optional<QString>> AuthLocalDataSource::readFirebaseToken() { co_return co_await readSecure(kFirebaseToken); }

QCoro::Task<std::optional<QString>> AuthLocalDataSource::getFirebaseUid() {
    co_return nonEmpty(StorageService::instance().getFirebaseUid());
}

QCoro::Task<void> AuthLocalDataSource::saveCredentials(QString steamId, QString apiKey, std::optional<QString> firebaseToken,
                                                       std::optional<QString> firebaseUid) {
    // C++ forbids co_await inside a catch handler, so the failure is only noted there and the
    // cleanup awaited after it.
    bool failed = false;
    try {
        co_await m_store->write(kSteamId, steamId);
        co_await m_store->write(kApiKey, apiKey);
        // Without a new token the stored one is removed, or a token from an earlier session would
        // stay beside the new credentials.
        if (firebaseToken && !firebaseToken->isEmpty()) co_await m_store->write(kFirebaseToken, *firebaseToken);
        else co_await m_store->remove(kFirebaseToken);
    } catch (...) {
        consoleLog(QStringLiteral("[AuthLocal] secure storage write failed: ") + exceptionText());
        failed = true;
    }
    if (failed) {
        // No half-written session may remain.
        co_await clearSecureCredentials();
        throw SecureStorageUnavailableException();
    }
    // Runs after the secure writes have succeeded, so a refused session leaves the metadata as it
    // was. An empty user id is passed on as none.
    StorageService::instance().saveAuthMetadata(steamId, nonEmpty(firebaseUid));
}

QCoro::Task<void> AuthLocalDataSource::clearSecureCredentials() {
    for (const QString& key : {kApiKey, kFirebaseToken, kSteamId}) {
        // The try sits inside the loop so that one key's failure does not keep the remaining keys
        // from being removed.
        try {
            co_await m_store->remove(key);
        } catch (...) {
            consoleLog(QStringLiteral("[AuthLocal] secure storage delete failed (") + key + QStringLiteral("): ") + exceptionText());
        }
    }
}

QCoro::Task<void> AuthLocalDataSource::clearSession() {
    co_await clearSecureCredentials();
    StorageService::instance().clearAuthSession();
}

QCoro::Task<LegacyCredentialMigration> AuthLocalDataSource::migrateLegacyCredentials() {
    StorageService& storage = StorageService::instance();
    const std::optional<QString> legacyKey = nonEmpty(storage.getLegacyApiKey());
    const std::optional<QString> legacyToken = nonEmpty(storage.getLegacyFirebaseToken());
    if (!legacyKey && !legacyToken) {
        // Secrets stored as empty strings also count as none, so the purge still runs here.
        storage.purgeLegacyAuthSecrets();
        co_return LegacyCredentialMigration::none;
    }
    const std::optional<QString> steamId = nonEmpty(storage.getLegacySteamId());
    // Stays dropped when the pieces do not make a session: a token without an API key, or a key
    // without a Steam id. Neither is copied, and the purge below still runs.
    LegacyCredentialMigration outcome = LegacyCredentialMigration::dropped;
    if (legacyKey && steamId) {
        bool failed = false;
        try {
            const std::optional<QString> current = co_await m_store->read(kApiKey);
            // When the secure store already holds the same API key, its entries are left as they
            // are and the legacy token is not copied over.
            if (current && *current == *legacyKey) {
                outcome = LegacyCredentialMigration::duplicateRemoved;
            } else {
                co_await m_store->write(kSteamId, *steamId);
                co_await m_store->write(kApiKey, *legacyKey);
                if (legacyToken) co_await m_store->write(kFirebaseToken, *legacyToken);
                else co_await m_store->remove(kFirebaseToken);
                // Reading the key back proves that the store kept it before the purge discards the
                // legacy copy. A mismatch throws into the handler below and is treated like a
                // failed write.
                const std::optional<QString> back = co_await m_store->read(kApiKey);
                if (!back || *back != *legacyKey) throw std::runtime_error("secure storage read-back mismatch");
                outcome = LegacyCredentialMigration::moved;
            }
        } catch (...) {
            consoleLog(QStringLiteral("[AuthLocal] legacy credential migration failed: ") + exceptionText());
            failed = true;
        }
        if (failed) {
            // Any failure above, even of the first read, clears all three secure entries,
            // including ones that were there before the migration.
            co_await clearSecureCredentials();
            outcome = LegacyCredentialMigration::dropped;
        }
    }
    // Must come after the copy and its check. Moved, duplicate and dropped outcomes all pass
    // through here.
    storage.purgeLegacyAuthSecrets();
    consoleLog(QStringLiteral("[AuthLocal] legacy credential migration: ") + legacyCredentialMigrationText(outcome));
    co_return outcome;
}
