#include "presentation/providers/game_analysis_provider.h"

#include "core/network/api_client.h"
#include "core/services/storage/storage_service.h"

GameAnalysisProvider::GameAnalysisProvider(QObject* parent) : QObject(parent) {}
GameAnalysisProvider::~GameAnalysisProvider() = default;

void GameAnalysisProvider::updateAuth(const PlayerCredentials& credentials) {
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    initRepository();
}

void GameAnalysisProvider::initRepository() {
    auto remote = std::make_shared<GameAnalysisRemoteDataSourceImpl>(ApiClient::statsApi(m_apiKey));
    auto local = std::make_shared<GameAnalysisLocalDataSourceImpl>(StorageService::instance());
    m_repository = std::make_shared<GameAnalysisRepositoryImpl>(std::move(remote), std::move(local), NetworkInfo());
}
