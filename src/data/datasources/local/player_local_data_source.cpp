#include "data/datasources/local/player_local_data_source.h"

#include "core/services/storage/storage_service.h"
#include "data/datasources/local/cache_box_io.h"

PlayerLocalDataSourceImpl::PlayerLocalDataSourceImpl(StorageService& storage) : m_storage(storage), m_storageAlive(storage.lifetime()) {}

std::optional<PlayerStatsResponseModel> PlayerLocalDataSourceImpl::getCachedPlayerStats(const QString& steamId) {
    // Read after a fetch failed: the store may have gone while it waited.
    if (m_storageAlive.expired()) return std::nullopt;
    return cache_box_io::read<PlayerStatsResponseModel>(
        m_storage, cacheKey(steamId), QStringLiteral("PlayerLocalDataSource.getCachedPlayerStats"),
        [](const Json& j) { return PlayerStatsResponseModel::fromJson(j); });
}

QCoro::Task<void> PlayerLocalDataSourceImpl::cachePlayerStats(QString steamId, PlayerStatsResponseModel model) {
    // Named, not temporaries of the awaited call: each lives in this frame across the wait.
    std::function<QByteArray()> text = [model = std::move(model)] { return model.toJsonString(); };
    QString key = cacheKey(steamId);
    QString where = QStringLiteral("PlayerLocalDataSource.cachePlayerStats");
    QString what = QStringLiteral("player stats");
    co_await cache_box_io::writeOffThread(m_storage, m_storageAlive, std::move(key), std::move(text), std::move(where), std::move(what));
}
