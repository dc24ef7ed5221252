/*
 * An interface with a single coroutine fetch and an implementation that sends it through a shared
 * ApiClient, so code holding the interface does not depend on the client.
 */
#pragma once
// One page of the player's analysed matches, from the statistics API ("/player/<id>/history").
#include "data/models/game_analysis/game_analysis_models.h"

#include <QCoroTask>
#include <QString>
#include <memory>

// The declaration is enough here, as the class holds the client only through a shared_ptr.
class ApiClient;

class GameAnalysisRemoteDataSource {
public:
    virtual ~GameAnalysisRemoteDataSource() = default;
    // Throws AppException kinds.
    virtual QCoro::Task<GameAnalysisResponseModel> fetchGameAnalysis(QString steamId, int limit, int offset) = 0;
};

class GameAnalysisRemoteDataSourceImpl : public GameAnalysisRemoteDataSource {
public:
    explicit GameAnalysisRemoteDataSourceImpl(std::shared_ptr<ApiClient> client) : m_client(std::move(client)) {}
    QCoro::Task<GameAnalysisResponseModel> fetchGameAnalysis(QString steamId, int limit, int offset) override;

private:
    std::shared_ptr<ApiClient> m_client;
};
