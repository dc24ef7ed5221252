/*
 * Keeps two cache entries per Steam id, an unlock record as JSON and a refresh time as ISO text in
 * UTC. Every method ignores an empty Steam id before building a key. Failures to read or write
 * stay inside: reads give nothing, and writes print a line and finish normally.
 */
#include "data/datasources/local/public_check_unlock_store.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

LocalPublicCheckUnlockStore::LocalPublicCheckUnlockStore() : m_storage(&StorageService::instance()) {}

std::optional<PublicCheckUnlock> LocalPublicCheckUnlockStore::read(const QString& steamId) const {
    if (steamId.isEmpty()) return std::nullopt;
    try {
        const std::optional<QString> text = m_storage->getCachedString(unlockKey(steamId));
        if (!text || text->isEmpty()) return std::nullopt;
        return PublicCheckUnlock::fromJson(jr::parseJsonText(text->toUtf8()));
    } catch (...) {
        // An unreadable record looks the same as a missing one, and nothing is printed.
        return std::nullopt;
    }
}

QCoro::Task<void> LocalPublicCheckUnlockStore::write(QString steamId, PublicCheckUnlock unlock) const {
    if (steamId.isEmpty()) co_return;
    try {
        m_storage->cacheString(unlockKey(steamId), QString::fromUtf8(jr::toJsonText(unlock.toJson())));
    } catch (...) {
        // The failure ends here, so a caller that awaits the task cannot tell it from a successful
        // write.
        consoleLog(QStringLiteral("[PublicCheckUnlockStore] write failed: ") + exceptionText());
    }
}

QCoro::Task<void> LocalPublicCheckUnlockStore::clear(QString steamId) const {
    if (steamId.isEmpty()) co_return;
    m_storage->removeCached(unlockKey(steamId)); // reports its own failure and never raises
}

std::optional<QDateTime> LocalPublicCheckUnlockStore::readRefreshedAt(const QString& steamId) const {
    if (steamId.isEmpty()) return std::nullopt;
    try {
        const std::optional<QString> text = m_storage->getCachedString(refreshKey(steamId));
        if (!text) return std::nullopt;
        // The text is parsed back from the form that writeRefreshedAt stores, so the two
        // conversions must stay in step.
        return utcFromIsoText(*text);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<void> LocalPublicCheckUnlockStore::writeRefreshedAt(QString steamId, QDateTime time) const {
    if (steamId.isEmpty()) co_return;
    try {
        m_storage->cacheString(refreshKey(steamId), isoUtcText(time));
    } catch (...) {
        consoleLog(QStringLiteral("[PublicCheckUnlockStore] refresh write failed: ") + exceptionText());
    }
}
