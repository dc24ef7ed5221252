#pragma once
// The last statistics document per player, under "player_ai_performance_summary_<steam id>"
// (whatever match limit fetched it last).
#include <memory>
#include "data/models/player_stats/player_stats_models.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class StorageService;

class PlayerLocalDataSource {
public:
    virtual ~PlayerLocalDataSource() = default;
    virtual std::optional<PlayerStatsResponseModel> getCachedPlayerStats(const QString& steamId) = 0;   // never throws
    virtual QCoro::Task<void> cachePlayerStats(QString steamId, PlayerStatsResponseModel model) = 0;    // CacheException
};

class PlayerLocalDataSourceImpl : public PlayerLocalDataSource {
public:
    explicit PlayerLocalDataSourceImpl(StorageService& storage);
    static QString cacheKey(const QString& steamId) { return QStringLiteral("player_ai_performance_summary_") + steamId; }
    std::optional<PlayerStatsResponseModel> getCachedPlayerStats(const QString& steamId) override;
    QCoro::Task<void> cachePlayerStats(QString steamId, PlayerStatsResponseModel model) override;

private:
    StorageService& m_storage;
    std::weak_ptr<const void> m_storageAlive;  // the cache is read and written after waits
};
