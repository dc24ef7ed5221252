/*
 * Finds out whether a player's account data is public and holds the verdict, the refresh cooldown
 * and the busy flags for it. updateAuth() sets the player and calls restoreCachedPublicCheck(),
 * which shows a stored verdict and checks again when needed. Checks go through
 * checkPublicProfile(), where callers share one running request; driveCheck() runs it and
 * runPublicCheck() turns the answer into state. recheckAfterEnablingPublicData() builds a manual
 * refresh on top of that. clearState() raises m_generation, by which late answers are recognised
 * and dropped.
 */
#include "presentation/providers/profile_provider.h"

#include "core/network/api_client.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/performance_provider.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <algorithm>

// The one running check: every caller awaits the same future.
struct ProfileProvider::CheckInFlight {
    // Must stay declared before the future, whose initializer reads it.
    QPromise<std::optional<qint64>> promise;
    QFuture<std::optional<qint64>> future = promise.future();
};

namespace {
// Statuses 1 and 14 unlock and no others do. The same test decides what isUnlocked() says and
// whether a verdict is stored or its record cleared.
bool isUnlockingStatus(qint64 status) { return status == 1 || status == 14; }
} // namespace

// Empty collaborators are replaced by working defaults: the local store, the shared clock and its
// delay. The performance provider may be null; the player's name and photo are then none.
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

ProfileProvider::~ProfileProvider() {
    if (m_performance) disconnect(m_performance, nullptr, this, nullptr);
}

void ProfileProvider::onPerformanceChanged() { Q_EMIT changed(); }

// Tells whether a check has left anything a screen could be showing, so updateAuth() can skip the
// signal when clearing changes nothing visible.
bool ProfileProvider::holdsCheckState() const { return m_isChecking || m_hasChecked || m_failure || m_result; }

void ProfileProvider::updateAuth(bool signedIn, PlayerCredentials credentials) {
    if (!signedIn) {
        // Signing out repeatedly signals once, since the first call leaves nothing held.
        if (!m_steamId.isEmpty() || !m_apiKey.isEmpty() || holdsCheckState() || m_repository) {
            clearState();
            Q_EMIT changed();
        }
        return;
    }
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    // Another player clears everything, while a new key for the same player keeps the verdict on
    // show and just rebuilds the repository. Clearing has to come before the assignments below,
    // because clearState() empties the credentials as well.
    if (credentials.steamId != m_steamId) {
        const bool held = holdsCheckState();
        clearState();
        if (held) Q_EMIT changed();
    }
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    initRepository();
    // Not awaited: the call returns while a check may still be running.
    if (!m_steamId.isEmpty() && !m_apiKey.isEmpty()) restoreCachedPublicCheck();
}

void ProfileProvider::initRepository() {
    auto remote = std::make_shared<PublicAccountCheckRemoteDataSourceImpl>(ApiClient::functionsRoot(m_apiKey));
    m_repository = std::make_shared<PublicAccountCheckRepositoryImpl>(std::move(remote), NetworkInfo());
}

void ProfileProvider::clearState() {
    // The Steam id alone cannot expose a late answer when the same player signs out and in again;
    // the changed number can.
    ++m_generation;
    // Lets go of the running check without cancelling it. driveCheck() holds the flight too and
    // still answers those who wait, while the next player can start a check of their own.
    m_checkInFlight.reset();
    m_steamId.clear();
    m_apiKey.clear();
    m_isChecking = m_hasChecked = m_isRefreshing = m_isAwaitingBackendRefresh = m_refreshGaveNoVerdict = false;
    // Makes publicCheckUnlock() read the store again for the next player instead of keeping this
    // one's cooldown.
    m_cooldownLoaded = false;
    m_failure.reset();
    m_result.reset();
    m_repository.reset();
    m_refreshCooldownEndsAt.reset();
}

void ProfileProvider::reset() {
    clearState();
    Q_EMIT changed();
}

// ---- derived values -----------------------------------------------------------------------------

bool ProfileProvider::isUnlocked() const {
    // Needs a finished check, no failure and an unlocking status together, so a verdict is not
    // read while a first check is still running.
    return m_hasChecked && !m_failure && m_result && m_result->data() && isUnlockingStatus(m_result->data()->status());
}

std::optional<QDateTime> ProfileProvider::publicCheckUnlock() const {
    // Read from the store on first use and then kept. The flag is set even if the store has no
    // time, so "none" is not looked up again on every call.
    if (!m_cooldownLoaded && !m_steamId.isEmpty()) {
        m_refreshCooldownEndsAt = m_unlockStore->readRefreshedAt(m_steamId);
        m_cooldownLoaded = true;
    }
    return m_refreshCooldownEndsAt;
}

qint64 ProfileProvider::refreshCooldownRemainingMs() const {
    const std::optional<QDateTime> endsAt = publicCheckUnlock();
    if (!endsAt) return 0;
    // With an end at 10:00:30 and a clock at 10:00:00 this gives 30000; an end already past gives
    // 0 rather than a negative number.
    return std::max<qint64>(0, m_now().toUTC().msecsTo(*endsAt));
}

bool ProfileProvider::canRefresh() const {
    return m_repository && !m_steamId.isEmpty() && !m_checkInFlight && !m_isRefreshing && !m_isAwaitingBackendRefresh &&
           !m_isChecking && refreshCooldownRemainingMs() == 0;
}

// The cooldown is left out on purpose of meaning: it makes canRefresh() false, but nothing is
// running then.
bool ProfileProvider::isRefreshBusy() const {
    if (m_checkInFlight || m_isRefreshing) return true;
    return m_isAwaitingBackendRefresh;
}

std::optional<QString> ProfileProvider::playerName() const {
    if (!m_performance || !m_performance->stats()) return std::nullopt;
    return m_performance->stats()->playerName();
}

std::optional<QString> ProfileProvider::playerPhotoUrl() const {
    if (!m_performance || !m_performance->stats()) return std::nullopt;
    return m_performance->stats()->playerPhoto();
}

// ---- checks -------------------------------------------------------------------------------------

QCoro::Task<void> ProfileProvider::restoreCachedPublicCheck() {
    if (!m_repository || m_steamId.isEmpty()) co_return;
    const std::optional<PublicCheckUnlock> unlock = m_unlockStore->read(m_steamId);
    // A stored verdict is shown unless an unlocked one is already there, which may have come from
    // the backend.
    if (!isUnlocked() && unlock) {
        // Shown at once on start, marked as coming from the local record rather than the backend.
        m_result = PlayerPublicAccountCheckResult::ofData(PlayerPublicAccountCheckModel(unlock->status(), unlock->resultType()),
                                                          /*fromCache=*/true);
        m_failure.reset();
        m_isChecking = false;
        m_hasChecked = true;
        Q_EMIT changed();
    }
    if (isUnlocked()) {
        // A record younger than kRecheckAfterMs spares the request. An older one, or an unlocked
        // view without a record, is checked again.
        if (unlock && unlock->checkedAt().msecsTo(m_now().toUTC()) < kRecheckAfterMs) co_return;
        checkPublicProfile();   // in the background: the unlocked view stays meanwhile
        co_return;
    }
    co_await checkPublicProfile();
}

QCoro::Task<std::optional<qint64>> ProfileProvider::checkPublicProfile(bool keepState, bool refresh) {
    // A caller that finds a check running joins it and gets its answer; the joining caller's
    // keepState and refresh have no effect on it.
    std::shared_ptr<CheckInFlight> flight = m_checkInFlight;
    if (!flight) {
        flight = std::make_shared<CheckInFlight>();
        flight->promise.start();
        // Stored before driveCheck() starts, because that coroutine runs at once and may finish
        // without suspending. Stored afterwards, a finished check would stay here and block new
        // ones.
        m_checkInFlight = flight;
        driveCheck(flight, keepState, refresh);
        Q_EMIT changed();
    }
    co_return co_await flight->future;
}

QCoro::Task<void> ProfileProvider::driveCheck(std::shared_ptr<CheckInFlight> flight, bool keepState, bool refresh) {
    QPointer<ProfileProvider> alive(this);
    std::optional<qint64> wait;
    try {
        wait = co_await runPublicCheck(keepState, refresh);
    } catch (...) {
        // runPublicCheck turns every error into state; nothing may escape into the event loop.
    }
    // Compared first, since clearState() may have made room for a newer check that an old one must
    // not remove. It is cleared before the promise finishes, so callers that resume find no check
    // in flight.
    if (alive && m_checkInFlight == flight) m_checkInFlight.reset();
    // Reached on every path, also when the provider is gone; otherwise the callers awaiting the
    // future would never resume. After an exception the value is none.
    flight->promise.addResult(wait);
    flight->promise.finish();
}

// Returns the milliseconds to wait when the backend says its own refresh is still running, and
// none in every other case, failures included. Success and failure are read from the members, not
// from the return value.
QCoro::Task<std::optional<qint64>> ProfileProvider::runPublicCheck(bool keepState, bool refresh) {
    if (!m_repository || m_steamId.isEmpty()) co_return std::nullopt;
    QPointer<ProfileProvider> alive(this);
    const QString steamId = m_steamId;
    const int generation = m_generation;
    const std::shared_ptr<PublicAccountCheckRepository> repository = m_repository;

    // Decided before the request. A kept view changes only on a definitive answer, while a check
    // without one clears the screen first and shows whatever comes back.
    const bool keepView = keepState || isUnlocked();
    if (!keepView) {
        m_isChecking = true;
        m_failure.reset();
        m_hasChecked = false;
        m_result.reset();
        Q_EMIT changed();
    }

    std::optional<PlayerPublicAccountCheckResult> result;
    try {
        result.emplace(co_await repository->isProfilePublic(steamId, refresh));
    } catch (...) {
        consoleLog(QStringLiteral("[ProfileProvider] isProfilePublic failed: ") + exceptionText());
        result.emplace(PlayerPublicAccountCheckResult::ofFailure(Failure::unknownError()));
    }
    // An answer for a player or generation that is gone changes nothing, not even the cooldown of
    // whoever is signed in now.
    if (!alive || steamId != m_steamId || generation != m_generation) co_return std::nullopt;

    // An answer without a readable status says nothing about the account: a failed check, never
    // "not public".
    if (result->data() && !result->data()->hasStatus()) result.emplace(PlayerPublicAccountCheckResult::ofFailure(Failure::unknownError()));
    // Read after the replacement above, so an answer without a status counts as no answer from
    // here on.
    const std::optional<PlayerPublicAccountCheckModel>& answer = result->data();

    if (refresh && answer && answer->refreshInProgress()) {
        // The wait stays between 1 and 15 s: no number gives 5000 ms, 0 gives 1000 and 60 gives
        // 15000. The view is left as it is, because there is no verdict yet.
        const qint64 seconds = std::clamp<qint64>(answer->refreshAfterSeconds().value_or(5), 1, 15);
        co_return seconds * 1000;
    }
    const QDateTime now = m_now().toUTC();
    if (refresh && answer && answer->refreshAfterSeconds()) {
        const QDateTime endsAt = now.addSecs(*answer->refreshAfterSeconds());
        const std::optional<QDateTime> known = publicCheckUnlock();
        // The backend can lengthen the cooldown but not shorten it. At 10:00 with a known end of
        // 10:05, 120 s would end at 10:02 and is ignored, while 600 s moves the end to 10:10.
        if (!known || endsAt > *known) markPublicCheckRefreshed(endsAt);
    }

    // A retryable answer is not a verdict, so it neither touches the stored record nor replaces a
    // kept view.
    const bool definitive = answer && !answer->retryable();
    if (!keepView || definitive) {
        if (definitive) {
            if (isUnlockingStatus(answer->status()))
                co_await m_unlockStore->write(steamId, PublicCheckUnlock(answer->status(), answer->resultType(), now));
            else
                co_await m_unlockStore->clear(steamId);
            // Checked again because the store was awaited: the player may have changed since the
            // first check, and the verdict belongs to the old one.
            if (!alive || steamId != m_steamId || generation != m_generation) co_return std::nullopt;
        }
        if (answer)
            m_result = *result;
        else
            m_result.reset();
        m_failure = result->failure();
        m_isChecking = false;
        m_hasChecked = true;
        Q_EMIT changed();
        co_return std::nullopt;
    }
    // Lets a screen say that a manual refresh ended without a result, although the view looks the
    // same as before.
    if (refresh) m_refreshGaveNoVerdict = true;
    consoleLog(QStringLiteral("[ProfileProvider] background public check gave no verdict (") +
               (result->failure() ? result->failure()->message() : QStringLiteral("retryable answer")) +
               QStringLiteral("); keeping the current view"));
    co_return std::nullopt;
}

QCoro::Task<void> ProfileProvider::recheckAfterEnablingPublicData() {
    if (!canRefresh()) co_return;
    QPointer<ProfileProvider> alive(this);
    const QString steamId = m_steamId;
    const int generation = m_generation;
    // Tests alive first, so no member is read once the provider is gone.
    auto current = [&] { return alive && steamId == m_steamId && generation == m_generation; };

    // Starts the cooldown before the request, so a refresh that fails still counts. It cannot cut
    // a longer one short, as canRefresh() has just required that none is left.
    markPublicCheckRefreshed(m_now().toUTC().addMSecs(kManualRefreshCooldownMs));
    m_isRefreshing = true;
    m_refreshGaveNoVerdict = false;
    Q_EMIT changed();

    const std::optional<qint64> wait = co_await checkPublicProfile(/*keepState=*/true, /*refresh=*/true);
    if (!current()) co_return;
    // No wait means the check is over, with a verdict or without one.
    if (!wait) {
        m_isRefreshing = false;
        m_isAwaitingBackendRefresh = false;
        Q_EMIT changed();
        co_return;
    }
    // Set before m_isRefreshing is cleared, so isRefreshBusy() stays true from the request through
    // the pause.
    m_isAwaitingBackendRefresh = true;
    m_isRefreshing = false;
    Q_EMIT changed();
    co_await m_delay(*wait);
    if (!current()) co_return;
    m_isAwaitingBackendRefresh = false;
    m_isRefreshing = true;
    // Asks for the outcome of the backend's refresh with the view kept. The returned wait is not
    // used, so one manual refresh leads to at most one follow-up.
    co_await checkPublicProfile(/*keepState=*/true);
    if (!current()) co_return;
    m_isRefreshing = false;
    m_isAwaitingBackendRefresh = false;
    Q_EMIT changed();
}

void ProfileProvider::markPublicCheckRefreshed(const QDateTime& until) {
    m_refreshCooldownEndsAt = until.toUTC();
    // Counts as loaded, so publicCheckUnlock() uses the value just set and does not go back to the
    // store. Memory and store get the same UTC time.
    m_cooldownLoaded = true;
    m_unlockStore->writeRefreshedAt(m_steamId, until.toUTC());
}
