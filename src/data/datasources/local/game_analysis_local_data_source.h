#pragma once
// The first page of the match history per player, under "game_analysis_<steam id>".
#include <memory>
#include "data/models/game_analysis/game_analysis_models.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class StorageService;

class GameAnalysisLocalDataSource {
public:
    virtual ~GameAnalysisLocalDataSource() = default;
    virtual std::optional<GameAnalysisResponseModel> getCachedGameAnalysis(const QString& steamId) = 0;   // never throws
    virtual QCoro::Task<void> cacheGameAnalysis(QString steamId, GameAnalysisResponseModel model) = 0;    // CacheException
};

class GameAnalysisLocalDataSourceImpl : public GameAnalysisLocalDataSource {
public:
    explicit GameAnalysisLocalDataSourceImpl(StorageService& storage);
    static QString cacheKey(const QString& steamId) { return QStringLiteral("game_analysis_") + steamId; }
    std::optional<GameAnalysisResponseModel> getCachedGameAnalysis(const QString& steamId) override;
    QCoro::Task<void> cacheGameAnalysis(QString steamId, GameAnalysisResponseModel model) override;

private:
    StorageService& m_storage;
    std::weak_ptr<const void> m_storageAlive;  // the cache is read and written after waits
};
