#pragma once
// The match history: the first page cache first (getGameAnalysis), the first page network only with
// a cache refresh (refreshGameAnalysis), and later pages network only (getGameAnalysisPage).
// Never throws. A Steam id that is not 17 digits gives a ValidationFailure without a request.
#include "core/errors/result.h"
#include "core/network/network_info.h"
#include "data/datasources/local/game_analysis_local_data_source.h"
#include "data/datasources/remote/game_analysis_remote_data_source.h"

#include <memory>

using GameAnalysisResult = DataResult<GameAnalysisResponseModel>;

class GameAnalysisRepository {
public:
    static constexpr int kPageSize = 20;
    virtual ~GameAnalysisRepository() = default;
    virtual QCoro::Task<GameAnalysisResult> getGameAnalysis(QString steamId) = 0;
    virtual QCoro::Task<GameAnalysisResult> refreshGameAnalysis(QString steamId) = 0;
    virtual QCoro::Task<GameAnalysisResult> getGameAnalysisPage(QString steamId, int limit, int offset) = 0;
};

class GameAnalysisRepositoryImpl : public GameAnalysisRepository {
public:
    GameAnalysisRepositoryImpl(std::shared_ptr<GameAnalysisRemoteDataSource> remote,
                               std::shared_ptr<GameAnalysisLocalDataSource> local, NetworkInfo networkInfo = NetworkInfo())
        : m_remote(std::move(remote)), m_local(std::move(local)), m_networkInfo(std::move(networkInfo)) {}
    QCoro::Task<GameAnalysisResult> getGameAnalysis(QString steamId) override;
    QCoro::Task<GameAnalysisResult> refreshGameAnalysis(QString steamId) override;
    QCoro::Task<GameAnalysisResult> getGameAnalysisPage(QString steamId, int limit, int offset) override;

private:
    enum class Mode { firstPage, refresh, page };
    QCoro::Task<GameAnalysisResult> run(Mode mode, QString steamId, int limit, int offset);
    std::shared_ptr<GameAnalysisRemoteDataSource> m_remote;
    std::shared_ptr<GameAnalysisLocalDataSource> m_local;
    NetworkInfo m_networkInfo;
};
