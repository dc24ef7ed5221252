#include "data/datasources/local/game_analysis_local_data_source.h"

#include "core/services/storage/storage_service.h"
#include "data/datasources/local/cache_box_io.h"

GameAnalysisLocalDataSourceImpl::GameAnalysisLocalDataSourceImpl(StorageService& storage) : m_storage(storage), m_storageAlive(storage.lifetime()) {}

std::optional<GameAnalysisResponseModel> GameAnalysisLocalDataSourceImpl::getCachedGameAnalysis(const QString& steamId) {
    // Read after a fetch failed: the store may have gone while it waited.
    if (m_storageAlive.expired()) return std::nullopt;
    return cache_box_io::read<GameAnalysisResponseModel>(
        m_storage, cacheKey(steamId), QStringLiteral("GameAnalysisLocalDataSource.getCachedGameAnalysis"),
        [](const Json& j) { return GameAnalysisResponseModel::fromJson(j); });
}

QCoro::Task<void> GameAnalysisLocalDataSourceImpl::cacheGameAnalysis(QString steamId, GameAnalysisResponseModel model) {
    // Named, not temporaries of the awaited call: each lives in this frame across the wait.
    std::function<QByteArray()> text = [model = std::move(model)] { return model.toJsonString(); };
    QString key = cacheKey(steamId);
    QString where = QStringLiteral("GameAnalysisLocalDataSource.cacheGameAnalysis");
    QString what = QStringLiteral("game analysis");
    co_await cache_box_io::writeOffThread(m_storage, m_storageAlive, std::move(key), std::move(text), std::move(where), std::move(what));
}
