/*
 * Keeps the latest lesson answer for each match and decides when to ask again. Checks and direct
 * fetches both end in `handleResult`, which stores the answer and either schedules a poll or stops
 * polling; a fired timer fetches again, closing the loop. A match's pending poll is either a
 * running timer or an entry in the paused set, which the return to the foreground turns into a
 * fetch. Requests carry the Steam id they began with, so an answer for another player is not
 * stored. `updateAuth` has to supply a source before anything can be requested.
 */
#include "presentation/providers/lessons_provider.h"

#include "core/network/api_client.h"
#include "data/datasources/request_ids.h"
#include "presentation/providers/provider_support.h"

#include <QPointer>

LessonsProvider::LessonsProvider(QObject* parent) : QObject(parent) {
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &LessonsProvider::didChangeAppLifecycleState);
}

LessonsProvider::~LessonsProvider() { dispose(); }

void LessonsProvider::updateAuth(const PlayerCredentials& credentials) {
    if (credentials.steamId == m_steamId && credentials.apiKey == m_apiKey) return;
    m_results.clear();
    m_inFlight.clear();
    cancelAllPolling();
    m_steamId = credentials.steamId;
    m_apiKey = credentials.apiKey;
    m_dataSource = std::make_shared<LessonsRemoteDataSourceImpl>(ApiClient::lessons(m_apiKey));
}

std::optional<QString> LessonsProvider::requestableId(const QString& matchId) const {
    // The source is null until the first change of credentials, so nothing is requested before
    // sign-in.
    if (!isValidMatchId(matchId) || !request_ids::isSteamId(m_steamId) || !m_dataSource) return std::nullopt;
    // The trimmed form is the key used for results, polls and counts, so the same id with and
    // without surrounding spaces shares one entry.
    return matchId.trimmed();
}

void LessonsProvider::checkAvailability(const QString& matchId) {
    if (m_disposed) return;
    const std::optional<QString> id = requestableId(matchId);
    if (!id || m_inFlight.contains(*id)) return;
    const auto held = m_results.constFind(*id);
    if (held != m_results.constEnd()) {
        // Only an unreachable answer is worth another check here; a match being generated is
        // already followed by its poll. After one or two unreachable answers in a row a new check
        // may start, after the third it may not.
        if (held->availability() != LessonAvailability::unreachable) return;
        if (m_unreachableCounts.value(*id) >= kMaxUnreachable) return;
    }
    m_inFlight.insert(*id);
    runCheck(*id);
}

QCoro::Task<void> LessonsProvider::runCheck(QString matchId) {
    QPointer<LessonsProvider> alive(this);
    // Holds the source for the whole request, since `updateAuth` may replace the member while the
    // answer is awaited.
    const std::shared_ptr<LessonsRemoteDataSource> source = m_dataSource;
    const QString steamId = m_steamId;
    const LessonFetchResult result = co_await source->fetchLaneLessons(matchId, steamId);
    if (!alive) co_return;
    // A change of player has already emptied the in-flight set; only this player's check is removed.
    if (steamId == m_steamId) m_inFlight.remove(matchId);
    if (!m_disposed && steamId == m_steamId) handleResult(matchId, result);
}

QCoro::Task<std::optional<LessonFetchResult>> LessonsProvider::fetchNow(QString matchId) {
    if (m_disposed) co_return std::nullopt;
    const std::optional<QString> id = requestableId(matchId);
    if (!id) co_return std::nullopt;
    QPointer<LessonsProvider> alive(this);
    const std::shared_ptr<LessonsRemoteDataSource> source = m_dataSource;
    const QString steamId = m_steamId;
    const LessonFetchResult result = co_await source->fetchLaneLessons(*id, steamId);
    if (alive && !m_disposed && steamId == m_steamId) handleResult(*id, result);
    // The caller gets the answer even when it was not stored because the player changed or the
    // provider was disposed.
    co_return result;
}

void LessonsProvider::handleResult(const QString& matchId, const LessonFetchResult& result) {
    if (result.availability() == LessonAvailability::unreachable)
        m_unreachableCounts[matchId] += 1;
    else
        m_unreachableCounts.remove(matchId);
    // Stored before polling is scheduled: at the poll limit `schedulePoll` calls `giveUp`, whose
    // replacement answer would otherwise be overwritten by this one.
    m_results.insert(matchId, result);
    if (result.availability() == LessonAvailability::generating)
        schedulePoll(matchId);
    else
        stopPolling(matchId);
    Q_EMIT changed();
}

void LessonsProvider::schedulePoll(const QString& matchId) {
    // One timer per match: a further generating answer, say from a direct fetch, leaves the
    // running wait as it is.
    if (m_pollTimers.count(matchId)) return;
    if (!AppLifecycle::instance().isAppInForeground()) {
        m_pausedPolls.insert(matchId);
        return;
    }
    const int count = m_pollCounts.value(matchId, 0);
    if (count >= kMaxPolls) {
        giveUp(matchId);
        return;
    }
    m_pollCounts.insert(matchId, count);
    auto timer = Clock::instance().createTimer(this);
    timer->setSingleShot(true);
    connect(timer.get(), &ClockTimer::timeout, this, [this, matchId] { onPollTimer(matchId); });
    // Counts 0 to 29 wait 10 s and 30 to 39 wait 60 s, so a match polled without interruption is
    // given up after about 15 minutes of waiting, plus the request times.
    timer->start(count < kFastPolls ? kFastPollMs : kSlowPollMs);
    m_pollTimers[matchId] = std::move(timer);
}

void LessonsProvider::onPollTimer(const QString& matchId) {
    // The timer is inside its own signal: it is released and deleted once the signal has returned.
    if (auto it = m_pollTimers.find(matchId); it != m_pollTimers.end()) {
        it->second.release()->deleteLater();
        // The entry must be gone before the fetch below, or `schedulePoll` would take the fired
        // timer for a pending one and the polling would end.
        m_pollTimers.erase(it);
    }
    if (m_disposed) return;
    m_pollCounts[matchId] += 1;
    if (AppLifecycle::instance().isAppInForeground())
        fetchNow(matchId);
    else
        m_pausedPolls.insert(matchId);
}

void LessonsProvider::giveUp(const QString& matchId) {
    // Dropping the count lets a later generating answer start again from the fast polls.
    m_pollCounts.remove(matchId);
    m_results.insert(matchId, LessonFetchResult::requestable(std::nullopt, std::nullopt, std::nullopt, /*retryOfFailed=*/true,
                                                             kGiveUpMessage));
    Q_EMIT changed();
}

void LessonsProvider::stopPolling(const QString& matchId) {
    if (auto it = m_pollTimers.find(matchId); it != m_pollTimers.end()) {
        it->second->stop();
        m_pollTimers.erase(it);
    }
    m_pollCounts.remove(matchId);
    m_pausedPolls.remove(matchId);
}

void LessonsProvider::didChangeAppLifecycleState(AppLifecycleState state) {
    if (m_disposed) return;
    if (state == AppLifecycleState::resumed) {
        // The set is emptied first and a separate copy is walked, because handling an answer adds
        // to and removes from the member.
        const QSet<QString> paused = std::exchange(m_pausedPolls, {});
        for (const QString& matchId : paused) fetchNow(matchId);
        return;
    }
    for (auto& [matchId, timer] : m_pollTimers) {
        if (timer) timer->stop();
        // Poll counts are left alone, so a match paused at 12 polls continues from 12 and does not
        // get a fresh allowance.
        m_pausedPolls.insert(matchId);
    }
    m_pollTimers.clear();
}

void LessonsProvider::cancelAllPolling() {
    for (auto& [id, timer] : m_pollTimers)
        if (timer) timer->stop();
    m_pollTimers.clear();
    m_pollCounts.clear();
    m_pausedPolls.clear();
}

void LessonsProvider::dispose() {
    if (m_disposed) return;
    // Answers still on their way are ignored from here on, and the destructor's own call returns
    // early if this already ran.
    m_disposed = true;
    disconnect(&AppLifecycle::instance(), nullptr, this, nullptr);
    cancelAllPolling();
}
