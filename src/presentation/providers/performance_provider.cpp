#include "presentation/providers/performance_provider.h"

#include "core/network/api_client.h"
#include "core/services/storage/storage_service.h"

PerformanceProvider::PerformanceProvider(QObject* parent) : QObject(parent) {}
PerformanceProvider::~PerformanceProvider() = default;

void PerformanceProvider::updateAuth(const PlayerCredentials& credentials, bool isNewSignup) {
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey && isNewSignup == m_isNewSignup) return;
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    m_isNewSignup = isNewSignup;
    initRepository();
}

void PerformanceProvider::initRepository() {
    m_client = ApiClient::statsApi(m_apiKey);
    auto remote = std::make_shared<PlayerStatsRemoteDataSourceImpl>(m_client, 2, 45000);
    auto local = std::make_shared<PlayerLocalDataSourceImpl>(StorageService::instance());
    m_repository = std::make_shared<PlayerStatsRepositoryImpl>(std::move(remote), std::move(local), NetworkInfo());
    m_miniGoalsSource = std::make_shared<MiniGoalsRemoteDataSourceImpl>(m_client);
}
