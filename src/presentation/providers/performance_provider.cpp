/*
 * Loads a player's statistics, mini-goals and match trend, and signals changed() as they move on.
 * updateAuth() comes first, because it builds the repository and the mini-goals source; until then
 * a load returns at once. loadPlayerStats() starts the mini-goals load beside its own request, and
 * a successful answer goes on to publishRank() and lookAtMilestone(). The coroutines share
 * m_stats, m_failure and m_loadedSteamId with updateTrendData(), so after an await they check that
 * the provider still exists before they touch a member.
 */
#include "presentation/providers/performance_provider.h"

#include "core/network/api_client.h"
#include "core/services/consent/consent_service.h"
#include "core/services/error_reporting.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/utils/icon_helpers.h"
#include "core/utils/off_thread.h"
#include "presentation/providers/provider_support.h"

#include <QPointer>
#include <QThreadPool>

PerformanceProvider::PerformanceProvider(QObject* parent)
    : PerformanceProvider(StorageService::instance(), ConsentService::instance(), parent) {}
// Both services are held by plain pointer and not owned, so they must outlive the provider.
PerformanceProvider::PerformanceProvider(StorageService& storage, ConsentService& consent, QObject* parent)
    : QObject(parent), m_storage(&storage), m_consent(&consent) {}
PerformanceProvider::~PerformanceProvider() { dispose(); }

// Sets the flag and cancels nothing: a request still out runs to its end, and the coroutine that
// waits for it drops the answer when it resumes.
void PerformanceProvider::dispose() { m_disposed = true; }

void PerformanceProvider::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void PerformanceProvider::updateAuth(const PlayerCredentials& credentials, bool isNewSignup) {
    // Equal credentials return early, so repeated calls do not rebuild the data access. The
    // defaults are empty too: a first call with empty credentials and no new sign-up leaves the
    // repository null.
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey && isNewSignup == m_isNewSignup) return;
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    m_isNewSignup = isNewSignup;
    // Comes after the assignments, because the new client is built with m_apiKey.
    initRepository();
}

// Replaces the repository while requests may be out. They finish on the old one, which their
// coroutines hold through a shared pointer of their own.
void PerformanceProvider::initRepository() {
    m_client = ApiClient::statsApi(m_apiKey);
    auto remote = std::make_shared<PlayerStatsRemoteDataSourceImpl>(m_client, 2, 45000);
    auto local = std::make_shared<PlayerLocalDataSourceImpl>(*m_storage);
    m_repository = std::make_shared<PlayerStatsRepositoryImpl>(std::move(remote), std::move(local), NetworkInfo());
    m_miniGoalsSource = std::make_shared<MiniGoalsRemoteDataSourceImpl>(m_client);
}

ProfileViewState PerformanceProvider::profileViewState() const {
    // Statistics win over the state: with them a reload or a failure still gives content, so the
    // screen does not fall back to building. Without them, initial and loading give building, and
    // error gives error.
    if (!m_stats && m_state != PlayerStatsState::error) return ProfileViewState::building;
    if (m_stats) return ProfileViewState::content;
    return ProfileViewState::error;
}

std::optional<QString> PerformanceProvider::rankInfo() const {
    if (!m_stats) return std::nullopt;
    return RankIconHelper::rankName(m_stats->rankInfo());
}

std::optional<QString> PerformanceProvider::performanceSummary() const {
    if (!m_stats) return std::nullopt;
    return m_stats->aiInsights().performanceSummary();
}

// The id is taken by value because the coroutine still reads it after suspending, when a caller's
// string may be gone.
QCoro::Task<void> PerformanceProvider::loadPlayerStats(QString steamId) {
    if (!m_repository || m_disposed) co_return;
    // Compared before m_loadedSteamId is overwritten on the next line; afterwards the two would be
    // equal for every player.
    const bool samePlayer = m_loadedSteamId == std::optional<QString>(steamId);
    m_loadedSteamId = steamId;
    m_state = PlayerStatsState::loading;
    m_failure.reset();
    notify();
    // Not awaited, so the two loads run side by side. It must follow the assignment of
    // m_loadedSteamId, which loadMiniGoals() compares with its own id to tell whether its answer
    // is still wanted.
    loadMiniGoals(steamId);

    QPointer<PerformanceProvider> alive(this);
    // A pointer of its own keeps the repository alive across the await, even if reset() or
    // updateAuth() lets go of the member meanwhile.
    const std::shared_ptr<PlayerStatsRepository> repository = m_repository;
    PlayerStatsResult result = co_await repository->getPlayerStats(steamId, kStatsMatches);
    if (!alive || m_disposed) co_return;

    if (result.data()) {
        // A trend of another length than the load's stays until its own reload below answers: the
        // chart says the range the player chose, and the default one must not slip in under it.
        const bool otherRange = m_trendLimit != kStatsMatches;
        // Copied out before the old statistics are moved away below. Held only for the same
        // player, so that one player's trend is not shown under another's statistics.
        std::optional<std::vector<MatchTrendModel>> heldTrend;
        if (otherRange && samePlayer && m_stats) heldTrend = m_stats->matchTrends();
        // The statistics of a few dozen matches are a large tree of values: the answer is moved in
        // rather than copied, and the one it replaces is let go on a worker, not in this step.
        if (m_stats) off_thread::start(off_thread::workers(), [old = std::make_shared<PlayerStatsResponseModel>(std::move(*m_stats))] {});
        // With a trend limit of 50, say, the new statistics keep the 50-match series shown so far,
        // and the reload below replaces it. Without a held trend the answer goes in whole, with
        // its own series.
        m_stats = heldTrend ? result.data()->copyWith(*heldTrend) : std::move(*result.takeData());
        // Not awaited: the load settles as loaded while the trend reload runs on with its own
        // flag, m_isUpdatingTrend.
        if (otherRange) updateTrendData(m_trendLimit);
        m_failure.reset();
        m_state = PlayerStatsState::loaded;
        publishRank(*m_stats);
        lookAtMilestone();
    } else if (result.failure()) {
        const Failure& failure = *result.failure();
        // The failure is kept even when statistics stay on show, so state() can be loaded while
        // failure() is set.
        m_failure = failure;
        QVariantMap extras;
        if (failure.kind() == FailureKind::network) extras.insert(QStringLiteral("error_code"), failure.code().value_or(QString()));
        reportProviderFailure(QStringLiteral("PerformanceProvider.loadPlayerStats"), failure, extras);
        const bool fallsBack = failure.kind() == FailureKind::server || failure.isA(FailureKind::network) ||
                               failure.kind() == FailureKind::unknown;
        // The cache is asked only when nothing is shown and the kind of failure allows it. Other
        // kinds end in error without a look at the cache.
        if (!m_stats && fallsBack && m_loadedSteamId)
            if (std::optional<PlayerStatsResponseModel> cached = repository->getCachedPlayerStats(*m_loadedSteamId)) m_stats = *cached;
        m_state = m_stats ? PlayerStatsState::loaded : PlayerStatsState::error;
    } else {
        // An answer with neither data nor failure settles by what is on show, and m_failure stays
        // empty.
        m_state = m_stats ? PlayerStatsState::loaded : PlayerStatsState::error;
    }
    notify();
}

QCoro::Task<void> PerformanceProvider::loadMiniGoals(QString steamId) {
    if (!m_miniGoalsSource || m_disposed) co_return;
    QPointer<PerformanceProvider> alive(this);
    const std::shared_ptr<MiniGoalsRemoteDataSource> source = m_miniGoalsSource;
    std::optional<MiniGoalsDocument> answer = co_await source->fetchMiniGoals(steamId);
    // Drops an answer that was overtaken by a load for another player or by reset(), which empties
    // m_loadedSteamId.
    if (!alive || m_disposed || m_loadedSteamId != std::optional<QString>(steamId)) co_return;
    // Read before the answer is moved from. The flag separates "asked and none came" from "not
    // asked yet", which both leave m_miniGoals empty.
    m_miniGoalsMissing = !answer.has_value();
    m_miniGoals = std::move(answer);
    notify();
}

void PerformanceProvider::publishRank(const PlayerStatsResponseModel& stats) {
    const std::optional<QString> name = RankIconHelper::rankName(stats.rankInfo());
    const double score = stats.vexarinMetrics().avgVexarinScore();
    AnalyticsService::instance().setRankInfo(static_cast<int>(stats.rankInfo()), name, score);
    SentryService& sentry = SentryService::instance();
    sentry.setExtra(QStringLiteral("rank_info"), stats.rankInfo());
    if (name && !name->isEmpty()) sentry.setExtra(QStringLiteral("rank_name"), *name);
    sentry.setExtra(QStringLiteral("average_vexarin_score"), score);
}

void PerformanceProvider::lookAtMilestone() {
    if (m_milestoneChecked || !m_loadedSteamId || m_loadedSteamId->isEmpty()) return;
    // Set before the check starts, so a second load that finishes while the check is out does not
    // begin another. A failed check clears it again, and the next successful load retries.
    m_milestoneChecked = true;
    checkMilestone();
}

QCoro::Task<void> PerformanceProvider::checkMilestone() {
    QPointer<PerformanceProvider> alive(this);
    ConsentService* consent = m_consent;
    const QString field = QString::fromLatin1(ConsentService::kMilestonePerformanceProfile);
    try {
        const bool pending = co_await consent->isMilestonePending(field);
        // The consent service lives as long as the provider that was handed it; a provider gone
        // while the check was out leaves nothing to mark.
        if (!alive) co_return;
        if (pending) {
            AnalyticsService::instance().logEvent(QStringLiteral("mls_pprofile"));
            // Marked after the event is logged; if marking throws, the handler below reopens the
            // check for a later load.
            co_await consent->markMilestone(field);
        }
    } catch (...) {
        // A check whose provider is gone was abandoned, not failed: nothing will try it again.
        if (!alive) co_return;
        consoleLog(QStringLiteral("[PerformanceProvider] mls_pprofile check/update failed: ") + exceptionText());
        m_milestoneChecked = false;
    }
}

QCoro::Task<void> PerformanceProvider::updateTrendData(int matchCount) {
    if (!m_loadedSteamId || !m_repository || m_disposed) co_return;
    // Stored before the answer is known, so a reload that fails still leaves the chosen range for
    // the next load to ask for.
    m_trendLimit = matchCount;
    // Example: reload 1 asks for 20 matches and reload 2 for 50. If answer 1 comes last, 1 no
    // longer equals m_trendRequest and it is dropped. The busy flag is left alone then, as it
    // belongs to reload 2.
    const quint64 request = ++m_trendRequest;
    m_isUpdatingTrend = true;
    notify();
    QPointer<PerformanceProvider> alive(this);
    const std::shared_ptr<PlayerStatsRepository> repository = m_repository;
    const QString steamId = *m_loadedSteamId;
    const QVariantMap limit{{QStringLiteral("limit"), matchCount}};
    try {
        const PlayerStatsResult result = co_await repository->getPlayerStats(steamId, matchCount);
        if (!alive) co_return;
        if (m_disposed) {
            m_isUpdatingTrend = false;
            co_return;
        }
        // A later reload (another range, or the same after a load) is out: its answer is the trend.
        if (request != m_trendRequest) co_return;
        if (result.data() && m_stats) {
            // Only the trend series is replaced. If reset() has emptied the statistics there is
            // nothing to put it into.
            m_stats = m_stats->copyWith(result.data()->matchTrends());
        } else if (!result.data() && result.failure()) {
            // m_state is not touched, so a failed trend reload does not take the loaded statistics
            // off the screen.
            m_failure = result.failure();
            reportProviderFailure(QStringLiteral("PerformanceProvider.updateTrendData"), *result.failure(), limit);
        }
    } catch (...) {
        const QString text = exceptionText();
        if (!alive) co_return;
        if (request != m_trendRequest) co_return;
        QVariantMap extras = limit;
        // A thrown error is reported but not stored in m_failure; control then runs on to clear
        // the busy flag.
        reportError(QStringLiteral("Provider Error - PerformanceProvider.updateTrendData exception"), text, extras);
        consoleLog(QStringLiteral("Trend Update Error: ") + text);
    }
    m_isUpdatingTrend = false;
    notify();
}

void PerformanceProvider::reset() {
    m_stats.reset();
    m_failure.reset();
    m_loadedSteamId.reset();
    m_repository.reset();
    m_miniGoalsSource.reset();
    m_client.reset();
    m_miniGoals.reset();
    m_state = PlayerStatsState::initial;
    // With the stored credentials empty, signing in again as the same player counts as a change in
    // updateAuth() and rebuilds the repository.
    m_steamId.clear();
    m_apiKey.clear();
    m_isNewSignup = m_milestoneChecked = m_isUpdatingTrend = m_miniGoalsMissing = false;
    m_trendLimit = kStatsMatches;
    // Counted up rather than set to zero: a reload still out no longer matches, and a later one
    // cannot be given its number again.
    ++m_trendRequest;
    notify();
}
