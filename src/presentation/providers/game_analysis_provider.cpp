/*
 * Keeps one player's match history page by page and emits changed() when it moves. updateAuth
 * builds the repository, without which no load does anything; loadGameAnalysis then fetches the
 * first page, loadMoreMatches appends later ones, and refreshSilently swaps in a new first page
 * without showing the loading state. The coroutines share m_servedOffset, m_loadedSteamId and
 * m_state, so the last two compare them again after their wait, in case another load ran
 * meanwhile. Each holds a QPointer to the provider and its own shared_ptr to the repository across
 * the wait.
 */
#include "presentation/providers/game_analysis_provider.h"

#include "core/network/api_client.h"
#include "core/services/error_reporting.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/provider_support.h"

#include <QPointer>
#include <QSet>

GameAnalysisProvider::GameAnalysisProvider(QObject* parent) : GameAnalysisProvider(StorageService::instance(), parent) {}
GameAnalysisProvider::GameAnalysisProvider(StorageService& storage, QObject* parent) : QObject(parent), m_storage(&storage) {}
GameAnalysisProvider::~GameAnalysisProvider() { dispose(); }

// Only sets the flag: a request under way still runs to its reply, which then leaves the list
// alone. The destructor calls it too, so it must stay callable twice.
void GameAnalysisProvider::dispose() { m_disposed = true; }

void GameAnalysisProvider::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void GameAnalysisProvider::updateAuth(const PlayerCredentials& credentials) {
    // A new key for the same Steam id still rebuilds the repository. Empty credentials equal the
    // initial members, so they leave m_repository null.
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    initRepository();
}

void GameAnalysisProvider::initRepository() {
    auto remote = std::make_shared<GameAnalysisRemoteDataSourceImpl>(ApiClient::statsApi(m_apiKey));
    auto local = std::make_shared<GameAnalysisLocalDataSourceImpl>(*m_storage);
    m_repository = std::make_shared<GameAnalysisRepositoryImpl>(std::move(remote), std::move(local), NetworkInfo());
}

std::vector<GameAnalysisMatchModel> GameAnalysisProvider::matches() const {
    if (!m_loadedMatches.empty()) return excludeUnrecordedMatches(m_loadedMatches);
    if (!m_response) return {};
    return excludeUnrecordedMatches(m_response->matches());
}

void GameAnalysisProvider::takeFirstPage(const GameAnalysisResponseModel& page) {
    m_response = page;
    m_loadedMatches = page.matches();
    m_pagination = page.pagination();
    // A first page of 20 rows makes loadMoreMatches ask for offset 20.
    m_servedOffset = static_cast<int>(page.matches().size());
    m_failure.reset();
    m_state = GameAnalysisState::loaded;
}

QCoro::Task<void> GameAnalysisProvider::loadGameAnalysis(QString steamId) {
    if (!m_repository || m_disposed) co_return;
    m_loadedSteamId = steamId;
    m_state = GameAnalysisState::loading;
    m_failure.reset();
    notify();
    // With the rows cleared, matches() falls back to the previous m_response until the reply
    // arrives.
    m_loadedMatches.clear();

    QPointer<GameAnalysisProvider> alive(this);
    const std::shared_ptr<GameAnalysisRepository> repository = m_repository;
    const GameAnalysisResult result = co_await repository->getGameAnalysis(steamId);
    if (!alive || m_disposed) co_return;

    if (result.data()) {
        takeFirstPage(*result.data());
        consoleLog(QStringLiteral("[GameAnalysis] loadGameAnalysis: offset=0, matchesThisPage=%1, accumulatedTotal=%2, "
                                  "pagination.total=%3, totalMatches=%4")
                       .arg(result.data()->matches().size())
                       .arg(m_loadedMatches.size())
                       .arg(result.data()->pagination().total())
                       .arg(result.data()->totalMatches()));
    } else if (result.failure()) {
        m_failure = result.failure();
        reportProviderFailure(QStringLiteral("GameAnalysisProvider.loadGameAnalysis"), *result.failure());
        // An earlier response keeps the state at loaded, so a failed reload leaves its rows listed
        // with m_failure set.
        m_state = m_response ? GameAnalysisState::loaded : GameAnalysisState::error;
    } else {
        m_state = m_response ? GameAnalysisState::loaded : GameAnalysisState::error;
    }
    notify();
}

QCoro::Task<void> GameAnalysisProvider::loadMoreMatches() {
    if (m_disposed || !m_loadedSteamId || m_loadedSteamId->isEmpty() || !m_pagination || !m_pagination->hasMore() ||
        m_isLoadingMore || m_state != GameAnalysisState::loaded || !m_repository)
        co_return;
    // Set before the wait, so that a second call meanwhile does not ask for the same offset again.
    m_isLoadingMore = true;
    notify();

    QPointer<GameAnalysisProvider> alive(this);
    const std::shared_ptr<GameAnalysisRepository> repository = m_repository;
    const QString steamId = *m_loadedSteamId;
    const int offset = m_servedOffset;
    try {
        const GameAnalysisResult result =
            co_await repository->getGameAnalysisPage(steamId, GameAnalysisRepository::kPageSize, offset);
        if (!alive) co_return;
        if (m_disposed) {
            m_isLoadingMore = false;
            co_return;
        }
        // A silent reload or a new first load may have replaced the list meanwhile: its rows stand.
        if (result.data() && m_servedOffset == offset && m_loadedSteamId == std::optional<QString>(steamId)) {
            const std::vector<GameAnalysisMatchModel>& page = result.data()->matches();
            QSet<QString> listed;
            for (const GameAnalysisMatchModel& m : m_loadedMatches) listed.insert(m.matchId());
            for (const GameAnalysisMatchModel& m : page) {
                if (listed.contains(m.matchId())) continue;
                // Inserted as the loop goes, so a row repeated within the page itself is dropped
                // as well.
                listed.insert(m.matchId());
                m_loadedMatches.push_back(m);
            }
            // With 190 rows listed and 20 new ones, the first 10 are erased and 200 stay.
            if (m_loadedMatches.size() > size_t(kMaxRows))
                m_loadedMatches.erase(m_loadedMatches.begin(), m_loadedMatches.end() - kMaxRows);
            // Counts the whole page, duplicates included: offset 20 and a page of 20 with 3 rows
            // already listed gives 40, not 37.
            m_servedOffset = offset + static_cast<int>(page.size());
            m_pagination = result.data()->pagination();
            consoleLog(QStringLiteral("[GameAnalysis] loadMoreMatches: offset=%1, matchesThisPage=%2, accumulatedTotal=%3, "
                                      "pagination.total=%4")
                           .arg(offset)
                           .arg(page.size())
                           .arg(m_loadedMatches.size())
                           .arg(result.data()->pagination().total()));
        }
    } catch (...) {
        const QString text = exceptionText();
        if (!alive) co_return;
        reportError(QStringLiteral("GameAnalysisProvider.loadMoreMatches(offset=%1)").arg(offset), text);
    }
    // Also reached after a dropped reply or a caught failure; otherwise the guard above would
    // refuse every later page.
    m_isLoadingMore = false;
    notify();
}

QCoro::Task<void> GameAnalysisProvider::refreshSilently() {
    if (m_disposed || !m_loadedSteamId || m_loadedSteamId->isEmpty() || m_state == GameAnalysisState::loading || !m_repository)
        co_return;
    QPointer<GameAnalysisProvider> alive(this);
    const std::shared_ptr<GameAnalysisRepository> repository = m_repository;
    const QString steamId = *m_loadedSteamId;
    const GameAnalysisResult result = co_await repository->refreshGameAnalysis(steamId);
    // A failed refresh touches neither m_failure nor m_state, and the rows on show stay.
    if (!alive || m_disposed || !result.data()) co_return;
    // A full load started meanwhile owns the state and its spinner.
    if (m_state == GameAnalysisState::loading || m_loadedSteamId != std::optional<QString>(steamId)) co_return;
    takeFirstPage(*result.data());
    notify();
}
