/*
 * Fetches match analyses for a detail view and keeps a table of outcomes for lists of matches.
 * loadPGADetails() drives the state, details and failure of one match and feeds both caches.
 * prefetchOutcomes() works through a list, records successes in m_outcomes and failures in
 * m_failures, and hands over to scheduleOutcomePoll(), whose timer calls prefetchOutcomes() again
 * when a retry is due. Application lifecycle changes stop and restart that timer. Credentials must
 * arrive through updateAuth() before anything is fetched.
 */
#include "presentation/providers/pga_detail_provider.h"

#include "core/utils/bool_text.h"
#include "core/network/api_client.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "data/datasources/request_ids.h"

#include <QPointer>
#include <algorithm>

namespace {

// Foreground for the outcome poll: resumed, inactive, or not reported yet.
bool outcomePollMayRun(std::optional<AppLifecycleState> state) {
    return !state || *state == AppLifecycleState::resumed || *state == AppLifecycleState::inactive;
}
} // namespace

PGADetailProvider::PGADetailProvider(QObject* parent) : PGADetailProvider(StorageService::instance(), parent) {}
// The storage is held by plain pointer and not owned; it must outlive the provider.
PGADetailProvider::PGADetailProvider(StorageService& storage, QObject* parent) : QObject(parent), m_storage(&storage) {}
PGADetailProvider::~PGADetailProvider() { dispose(); }

void PGADetailProvider::updateAuth(const PlayerCredentials& credentials) {
    // The stored values start empty, so empty credentials on a first call build no repository and
    // the fetches return early.
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    initRepository();
}

void PGADetailProvider::initRepository() {
    auto remote = std::make_shared<PGARemoteDataSourceImpl>(ApiClient::statsApi(m_apiKey));
    auto local = std::make_shared<PGALocalDataSourceImpl>(*m_storage);
    m_repository = std::make_shared<PGADetailRepositoryImpl>(std::move(remote), std::move(local), NetworkInfo());
}

void PGADetailProvider::notify() {
    if (!m_disposed) Q_EMIT changed();
}

QCoro::Task<void> PGADetailProvider::loadPGADetails(QString matchId, QString steamId) {
    // Comes before the credentials check, so a bad id gives an error with or without a signed-in
    // player. The old details are cleared, or another match's analysis would stand beside the
    // failure.
    if (!isValidMatchId(matchId)) {
        consoleLog(QStringLiteral("[PGA] loadPGADetails skipped: no real match id (\"") + matchId + QStringLiteral("\")"));
        m_details.reset();
        m_failure = Failure::noMatchId();
        m_state = PGADetailState::error;
        notify();
        co_return;
    }
    // Unlike a bad id, missing credentials change no state and send no signal, so the same call
    // can be made again once they are there. The log says whether the values are empty, not what
    // they are.
    if (steamId.isEmpty() || m_apiKey.isEmpty()) {
        consoleLog(QStringLiteral("[PGA] loadPGADetails skipped: credentials not yet loaded (steamId.isEmpty=") +
                   boolText(steamId.isEmpty()) + QStringLiteral(", authToken.isEmpty=") + boolText(m_apiKey.isEmpty()) +
                   QLatin1Char(')'));
        co_return;
    }
    if (!m_repository || m_disposed) co_return;
    // The trimmed id is the cache key, and the lookups trim as well, so " 123 " and "123" meet in
    // one entry.
    const QString id = matchId.trimmed();
    m_state = PGADetailState::loading;
    m_failure.reset();
    notify();

    QPointer<PGADetailProvider> alive(this);
    // Holds the repository across the await, in case updateAuth() replaces the member meanwhile.
    const std::shared_ptr<PGADetailRepository> repository = m_repository;
    const PGADetailResult result = co_await repository->fetchMatchAnalysis(id, steamId);
    if (!alive || m_disposed) co_return;

    if (result.data()) {
        m_details = *result.data();
        m_detailsCache.assign(id, *result.data());
        m_detailsCache.trimTo(kDetailsCacheSize);
        // Recorded here too, so a later prefetchOutcomes() finds the match answered and sends no
        // request for it.
        rememberOutcome(id, outcomeOf(*result.data()));
        m_failure.reset();
        m_state = PGADetailState::loaded;
    } else {
        m_failure = result.failure();
        m_details.reset();
        m_state = PGADetailState::error;
    }
    notify();
}

std::optional<PGADetailsModel> PGADetailProvider::cachedDetails(const QString& matchId) const {
    return m_detailsCache.value(matchId.trimmed());
}

PgaOutcome PGADetailProvider::outcomeOf(const PGADetailsModel& details) {
    PgaOutcome o;
    o.pendingOrFailed = details.isPendingOrFailed();
    const QString result = details.heroSpecificInfo().result();
    // The case of the text does not matter: "Won" gives true, any other text gives false, and an
    // empty text leaves won without a value, so unknown is not taken for lost.
    if (!result.isEmpty()) o.won = result.toLower() == QLatin1String("won");
    return o;
}

std::optional<PgaOutcome> PGADetailProvider::outcomeFor(const QString& matchId) const {
    const QString id = matchId.trimmed();
    // The outcome table comes first, as it holds far more matches than the analysis cache; an
    // analysis still in memory answers for an entry that is not in the table.
    if (auto o = m_outcomes.value(id)) return o;
    if (auto d = m_detailsCache.value(id)) return outcomeOf(*d);
    return std::nullopt;
}

void PGADetailProvider::rememberOutcome(const QString& matchId, const PgaOutcome& outcome) {
    // touch() counts as a fresh write, which keeps a renewed outcome away from the end that
    // trimTo() drops from.
    m_outcomes.touch(matchId, outcome);
    m_outcomes.trimTo(kOutcomeCap);
}

qint64 PGADetailProvider::outcomeRetryDelayMs(int attempts) {
    // One attempt gives exponent 0 and 120000 ms, three give 2 and 480000 ms, five or more give 4
    // and 1920000 ms. The lower bound covers 0 attempts, where a shift by -1 would be undefined.
    const int exponent = std::clamp(attempts - 1, 0, 4);
    return std::min<qint64>(120000LL << exponent, 1920000LL);
}

bool PGADetailProvider::isRetryable(const PGADetailResult* result, bool threw) {
    if (threw) return true;
    // No result, a result with data and a result without a failure all count as not retryable. Of
    // the failures, an analysis still being processed and network trouble may pass with time.
    if (!result || result->data() || !result->failure()) return false;
    const Failure& f = *result->failure();
    return f.kind() == FailureKind::pgaProcessing || f.isA(FailureKind::network);
}

QCoro::Task<void> PGADetailProvider::prefetchOutcomes(QStringList matchIds) {
    // Ids from backend lists reach request paths: only real ids of a real player are asked for.
    if (m_disposed || m_steamId.isEmpty() || !request_ids::isSteamId(m_steamId) || !m_repository) co_return;
    QStringList polled;
    for (const QString& raw : matchIds) polled << raw.trimmed();
    // Replaces the earlier list rather than adding to it, so polling follows the latest set of
    // matches asked for.
    m_polledIds = polled;
    const QDateTime now = Clock::instance().nowUtc();

    QStringList toFetch;
    for (const QString& id : std::as_const(m_polledIds)) {
        // Skips ids that are malformed, repeated in the list, already answered, or being fetched
        // by an overlapping call.
        if (!isValidMatchId(id) || toFetch.contains(id) || m_outcomes.contains(id) || m_inFlight.contains(id)) continue;
        if (const auto cached = m_detailsCache.value(id)) {
            // Needs no signal, because outcomeFor() could already answer from the same cached
            // analysis.
            rememberOutcome(id, outcomeOf(*cached));
            continue;
        }
        const std::optional<PgaOutcomeFailure> failed = m_failures.value(id);
        // A match that failed for the second time at 12:00 has a pause of 240 s and is fetched
        // again from 12:04 on. One that is not retryable is left out for as long as its record is
        // kept.
        if (!failed || (failed->retryable && failed->at.addMSecs(outcomeRetryDelayMs(failed->attempts)) <= now)) toFetch << id;
    }
    if (toFetch.isEmpty()) {
        // Nothing is due now, but a recorded failure may be due later, so the timer is still set
        // for the new list.
        scheduleOutcomePoll();
        co_return;
    }

    // The whole batch is marked before the first await, so an overlapping call also skips ids that
    // are still waiting for their turn.
    for (const QString& id : toFetch) m_inFlight.insert(id);
    QPointer<PGADetailProvider> alive(this);
    const std::shared_ptr<PGADetailRepository> repository = m_repository;
    // Copied so that the batch stays with one player if the credentials change between two
    // requests.
    const QString steamId = m_steamId;
    bool changedAny = false;
    for (const QString& id : toFetch) {
        std::optional<PGADetailResult> result;
        bool threw = false;
        try {
            result.emplace(co_await repository->fetchMatchAnalysis(id, steamId));
        } catch (...) {
            threw = true;
        }
        if (!alive || m_disposed) co_return;
        if (result && result->data()) {
            rememberOutcome(id, outcomeOf(*result->data()));
            changedAny = true;
            m_failures.remove(id);
        } else {
            const int attempts = m_failures.value(id).value_or(PgaOutcomeFailure{}).attempts + 1;
            // Removed before it is assigned, so the record goes in as a new entry at the end and
            // trimTo() reaches older failures first.
            m_failures.remove(id);
            m_failures.assign(id, PgaOutcomeFailure{Clock::instance().nowUtc(), attempts,
                                                    isRetryable(result ? &*result : nullptr, threw)});
            m_failures.trimTo(kOutcomeCap);
        }
        m_inFlight.remove(id);
    }
    // Runs once the batch has left m_inFlight, since ids in flight are passed over when the next
    // due time is sought.
    scheduleOutcomePoll();
    // One signal for the batch, and only if an outcome came in; failures alone send none.
    if (changedAny) notify();
}

void PGADetailProvider::scheduleOutcomePoll() {
    // Stopped first, so that a list with nothing left to retry ends with no timer running.
    if (m_pollTimer) m_pollTimer->stop();
    if (m_disposed) return;
    std::optional<QDateTime> earliest;
    for (const QString& id : std::as_const(m_polledIds)) {
        // The batch that is fetching this id schedules again when it ends.
        if (m_inFlight.contains(id)) continue;
        const std::optional<PgaOutcomeFailure> failed = m_failures.value(id);
        if (!failed || !failed->retryable) continue;
        const QDateTime due = failed->at.addMSecs(outcomeRetryDelayMs(failed->attempts));
        if (!earliest || due < *earliest) earliest = due;
    }
    if (!earliest) return;
    // Comes before the foreground check: a schedule first asked for in the background sets no
    // timer, and the observer is what sets it on return.
    ensureLifecycleObserver();
    if (!outcomePollMayRun(AppLifecycle::instance().current())) return;
    // An overdue retry gives a wait of zero or less, which is raised to one second.
    const qint64 wait = std::max<qint64>(Clock::instance().nowUtc().msecsTo(*earliest), 1000);
    if (!m_pollTimer) {
        m_pollTimer = Clock::instance().createTimer(this);
        m_pollTimer->setSingleShot(true);
        // Passes the list back to prefetchOutcomes(), which picks the ids that are due and
        // schedules the next round.
        connect(m_pollTimer.get(), &ClockTimer::timeout, this, [this] {
            if (m_disposed) return;
            prefetchOutcomes(m_polledIds);
        });
    }
    m_pollTimer->start(wait);
}

void PGADetailProvider::ensureLifecycleObserver() {
    if (m_observerRegistered) return;
    m_observerRegistered = true;
    m_lifecycleConnection = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &PGADetailProvider::onLifecycle);
}

void PGADetailProvider::onLifecycle(AppLifecycleState state) {
    if (m_disposed) return;
    if (state == AppLifecycleState::resumed || state == AppLifecycleState::inactive) {
        // A move between inactive and resumed leaves a running timer alone. After a background
        // spell the due time is worked out afresh.
        if (!isOutcomePollScheduled()) scheduleOutcomePoll();
    } else if (m_pollTimer) {
        m_pollTimer->stop();
    }
}

void PGADetailProvider::stopOutcomePolling() {
    // A batch already running is not cut short, but its closing scheduleOutcomePoll() finds no ids
    // and sets no timer.
    m_polledIds.clear();
    if (m_pollTimer) m_pollTimer->stop();
}

void PGADetailProvider::dispose() {
    // May be called by hand and again by the destructor; the second call does nothing.
    if (m_disposed) return;
    m_disposed = true;
    if (m_pollTimer) m_pollTimer->stop();
    if (m_observerRegistered) disconnect(m_lifecycleConnection);
    m_observerRegistered = false;
}
