#include "presentation/providers/profile_provider.h"

#include "core/network/api_client.h"
#include "core/utils/clock.h"
#include "presentation/providers/performance_provider.h"

ProfileProvider::ProfileProvider(PerformanceProvider* performance, std::shared_ptr<const PublicCheckUnlockStore> unlockStore,
                                 NowFn now, DelayFn delay, QObject* parent)
    : QObject(parent), m_performance(performance), m_unlockStore(std::move(unlockStore)), m_now(std::move(now)),
      m_delay(std::move(delay)) {
    if (!m_unlockStore) m_unlockStore = std::make_shared<const LocalPublicCheckUnlockStore>();
    if (!m_now) m_now = [] { return Clock::instance().nowUtc(); };
    if (!m_delay) m_delay = [](qint64 ms) { return Clock::instance().delay(ms); };
    // Screens that read the player's name and photo through this provider follow the statistics.
    if (m_performance) connect(m_performance, &PerformanceProvider::changed, this, &ProfileProvider::onPerformanceChanged);
}

ProfileProvider::~ProfileProvider() = default;

void ProfileProvider::onPerformanceChanged() { Q_EMIT changed(); }

bool ProfileProvider::holdsCheckState() const { return m_isChecking || m_hasChecked || m_failure || m_result; }

void ProfileProvider::updateAuth(bool signedIn, PlayerCredentials credentials) {
    if (!signedIn) {
        if (!m_steamId.isEmpty() || !m_apiKey.isEmpty() || holdsCheckState() || m_repository) {
            clearState();
            Q_EMIT changed();
        }
        return;
    }
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    if (credentials.steamId != m_steamId) {
        const bool held = holdsCheckState();
        clearState();
        if (held) Q_EMIT changed();
    }
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    initRepository();
    if (!m_steamId.isEmpty() && !m_apiKey.isEmpty()) restoreCachedPublicCheck();
}

void ProfileProvider::initRepository() {
    auto remote = std::make_shared<PublicAccountCheckRemoteDataSourceImpl>(ApiClient::functionsRoot(m_apiKey));
    m_repository = std::make_shared<PublicAccountCheckRepositoryImpl>(std::move(remote), NetworkInfo());
}

void ProfileProvider::clearState() {
    ++m_generation;
    m_steamId.clear();
    m_apiKey.clear();
    m_isChecking = m_hasChecked = m_isRefreshing = m_isAwaitingBackendRefresh = m_refreshGaveNoVerdict = false;
    m_cooldownLoaded = false;
    m_failure.reset();
    m_result.reset();
    m_repository.reset();
    m_refreshCooldownEndsAt.reset();
}

QCoro::Task<void> ProfileProvider::restoreCachedPublicCheck() {
    if (!m_repository || m_steamId.isEmpty() || m_result) co_return;
    const std::optional<PublicCheckUnlock> unlock = m_unlockStore->read(m_steamId);
    if (!unlock) co_return;
    // Shown at once on start, marked as coming from the local record rather than the backend.
    m_result = PlayerPublicAccountCheckResult::ofData(PlayerPublicAccountCheckModel(unlock->status(), unlock->resultType()),
                                                      /*fromCache=*/true);
    m_failure.reset();
    m_isChecking = false;
    m_hasChecked = true;
    Q_EMIT changed();
}
