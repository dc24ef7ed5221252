#include "data/datasources/local/player_local_data_source.h"

#include "data/datasources/local/cache_box_io.h"

std::optional<PlayerStatsResponseModel> PlayerLocalDataSourceImpl::getCachedPlayerStats(const QString& steamId) {
    return cache_box_io::read<PlayerStatsResponseModel>(
        m_storage, cacheKey(steamId), QStringLiteral("PlayerLocalDataSource.getCachedPlayerStats"),
        [](const Json& j) { return PlayerStatsResponseModel::fromJson(j); });
}

QCoro::Task<void> PlayerLocalDataSourceImpl::cachePlayerStats(QString steamId, PlayerStatsResponseModel model) {
    cache_box_io::write(m_storage, cacheKey(steamId), [&model] { return model.toJsonString(); },
                        QStringLiteral("PlayerLocalDataSource.cachePlayerStats"), QStringLiteral("player stats"));
    co_return;
}
