#include "data/datasources/local/game_analysis_local_data_source.h"

#include "data/datasources/local/cache_box_io.h"

std::optional<GameAnalysisResponseModel> GameAnalysisLocalDataSourceImpl::getCachedGameAnalysis(const QString& steamId) {
    return cache_box_io::read<GameAnalysisResponseModel>(
        m_storage, cacheKey(steamId), QStringLiteral("GameAnalysisLocalDataSource.getCachedGameAnalysis"),
        [](const Json& j) { return GameAnalysisResponseModel::fromJson(j); });
}

QCoro::Task<void> GameAnalysisLocalDataSourceImpl::cacheGameAnalysis(QString steamId, GameAnalysisResponseModel model) {
    cache_box_io::write(m_storage, cacheKey(steamId), [&model] { return model.toJsonString(); },
                        QStringLiteral("GameAnalysisLocalDataSource.cacheGameAnalysis"), QStringLiteral("game analysis"));
    co_return;
}
