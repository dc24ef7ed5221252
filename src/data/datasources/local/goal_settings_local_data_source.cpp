/*
 * Caches goal-setting documents as JSON text in the storage cache box, building each key from the
 * role and, for metadata, a rank bucket. Reads return nothing for a missing, empty or unreadable
 * entry; writes report a failure and throw a CacheException. Metadata failures are reported twice,
 * once with role, rank and key attached and once through the cache error report that the areas
 * also use. Both write methods do their work on the calling thread although they return tasks.
 */
#include "data/datasources/local/goal_settings_local_data_source.h"

#include "core/errors/app_exception.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/exception_text.h"
#include "data/datasources/local/cache_box_io.h"
#include "data/datasources/request_ids.h"

namespace {
const QString kPrefix = QStringLiteral("goal_setting");

// An absent rank is stored as a null QVariant, so the report still carries the "player_rank"
// entry.
QVariantMap metaExtras(std::optional<int> playerRank, const QString& role, const QString& key) {
    return {{QStringLiteral("role"), role},
            {QStringLiteral("player_rank"), playerRank ? QVariant(*playerRank) : QVariant()},
            {QStringLiteral("cache_key"), key}};
}
} // namespace

QString GoalSettingsLocalDataSourceImpl::areasKey(const QString& role) { return kPrefix + QStringLiteral("_areas_role=") + role; }

// Rank 45 gives "rank-45", rank 10 gives "rank-10", ranks 9 and 3 both give "rank-30", and no rank
// gives "all". Ranks of 9 and below therefore share one entry, also with rank 30 itself. The
// prefix is joined to "role=" without a separator; reads and writes both build the key here, so
// changing its form makes entries already stored unreachable.
QString GoalSettingsLocalDataSourceImpl::metaKey(std::optional<int> playerRank, const QString& selectedRole) {
    const QString bucket = !playerRank       ? QStringLiteral("all")
                           : *playerRank > 9 ? QStringLiteral("rank-%1").arg(*playerRank)
                                             : QStringLiteral("rank-30");
    return kPrefix + QStringLiteral("role=") + selectedRole + QStringLiteral("&rank=") + bucket + QStringLiteral("&noCoach=false");
}

std::optional<RoleGoals> GoalSettingsLocalDataSourceImpl::getCachedAreasToFocus(const QString& role) {
    const QString key = areasKey(role);
    try {
        const std::optional<QString> text = m_storage.getCachedString(key);
        if (!text || text->isEmpty()) return std::nullopt;
        // Bad JSON and a document that the model rejects by throwing both end in the handler
        // below, so the caller sees a miss.
        return RoleGoals::fromJson(jr::parseJsonObject(text->toUtf8()));
    } catch (...) {
        reportCacheError(exceptionText(), key);
    }
    return std::nullopt;
}

QCoro::Task<void> GoalSettingsLocalDataSourceImpl::cacheAreasToFocus(QString role, RoleGoals goals) {
    const QString key = areasKey(role);
    try {
        m_storage.cacheString(key, QString::fromUtf8(jr::toJsonText(goals.toJson())));
    } catch (...) {
        reportCacheError(exceptionText(), key);
        throw CacheException(QStringLiteral("Failed to cache areas to focus"), QStringLiteral("CACHE_WRITE_ERROR"));
    }
    // Nothing is awaited here; this statement is what makes the function a coroutine. The
    // exception thrown above is therefore stored in the task and reaches the caller when it awaits
    // the result.
    co_return;
}

std::optional<MetaDataModel> GoalSettingsLocalDataSourceImpl::getCachedMetaData(std::optional<int> playerRank,
                                                                                const QString& selectedRole) {
    const QString key = metaKey(playerRank, selectedRole);
    try {
        const std::optional<QString> text = m_storage.getCachedString(key);
        if (!text || text->isEmpty()) return std::nullopt;
        return MetaDataModel::fromJson(jr::parseJsonObject(text->toUtf8()));
    } catch (...) {
        // Taken once, so that both reports carry the same text.
        const QString error = exceptionText();
        data_reports::unexpected(cache_box_io::reason(QStringLiteral("GoalSettingsLocalDataSource.getCachedMetaData")), error,
                                 metaExtras(playerRank, selectedRole, key));
        reportCacheError(error, key);
    }
    return std::nullopt;
}

QCoro::Task<void> GoalSettingsLocalDataSourceImpl::cacheMetaData(MetaDataModel model, std::optional<int> playerRank,
                                                                 QString selectedRole) {
    const QString key = metaKey(playerRank, selectedRole);
    try {
        m_storage.cacheString(key, QString::fromUtf8(jr::toJsonText(model.toJson())));
    } catch (...) {
        // The text is read while the handler is still active, before the new exception replaces
        // the storage error for the caller.
        const QString error = exceptionText();
        data_reports::unexpected(cache_box_io::reason(QStringLiteral("GoalSettingsLocalDataSource.cacheMetaData")), error,
                                 metaExtras(playerRank, selectedRole, key));
        reportCacheError(error, key);
        throw CacheException(QStringLiteral("Failed to cache goal settings meta data"), QStringLiteral("CACHE_WRITE_ERROR"));
    }
    co_return;
}
