#include "presentation/providers/pga_detail_provider.h"

#include "core/network/api_client.h"
#include "core/services/storage/storage_service.h"

PGADetailProvider::PGADetailProvider(QObject* parent) : QObject(parent) {}
PGADetailProvider::~PGADetailProvider() = default;

void PGADetailProvider::updateAuth(const PlayerCredentials& credentials) {
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    initRepository();
}

void PGADetailProvider::initRepository() {
    auto remote = std::make_shared<PGARemoteDataSourceImpl>(ApiClient::statsApi(m_apiKey));
    auto local = std::make_shared<PGALocalDataSourceImpl>(StorageService::instance());
    m_repository = std::make_shared<PGADetailRepositoryImpl>(std::move(remote), std::move(local), NetworkInfo());
}
