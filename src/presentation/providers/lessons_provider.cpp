#include "presentation/providers/lessons_provider.h"

#include "core/network/api_client.h"

LessonsProvider::LessonsProvider(QObject* parent) : QObject(parent) {}
LessonsProvider::~LessonsProvider() { cancelAllPolling(); }

void LessonsProvider::updateAuth(const PlayerCredentials& credentials) {
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    m_results.clear();
    m_inFlight.clear();
    cancelAllPolling();
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    m_dataSource = std::make_shared<LessonsRemoteDataSourceImpl>(ApiClient::lessons(m_apiKey));
}

void LessonsProvider::cancelAllPolling() {
    for (auto& [id, timer] : m_pollTimers)
        if (timer) timer->stop();
    m_pollTimers.clear();
    m_pollCounts.clear();
    m_pausedPolls.clear();
}
