/*
 * Loads a player's stats with retries under one overall deadline. fetchPlayerStats() starts
 * runAttempts() through settleWith() and a timer beside it; both report to a shared StatsRace, and
 * the first to settle decides between model or error and timeout. The deadline ends the wait but
 * does not cancel the attempts, so what the loop needs is copied into an AttemptPlan and the race
 * is held by shared pointer.
 */
#include "data/datasources/remote/player_stats_remote_data_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/http_error_mapping.h"
#include "core/network/api_client.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/remote/model_off_thread.h"
#include "data/datasources/request_ids.h"

#include <QCoroSignal>
#include <QObject>

namespace {

// Where the attempt loop and the deadline meet: whichever settles first wins, the other is ignored.
class StatsRace : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    std::optional<PlayerStatsResponseModel> model;
    std::exception_ptr error;
    // Store the outcome before calling this, as done() may resume the waiting coroutine. The flag
    // is set before the signal so that a nested call does nothing.
    void settle() {
        if (settled) return;
        settled = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

// Tells which failures are worth another attempt. A 503 is tried again, while a 500 or 404 is
// final, as is a bad response with no status, which counts as 0.
bool isTransient(const HttpClientError& e) {
    switch (e.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionError:
        return true;
    case HttpErrorKind::badResponse: {
        const int s = e.statusCode().value_or(0);
        return s == 502 || s == 503 || s == 504;
    }
    case HttpErrorKind::unknown:
        return e.cause() == HttpErrorCause::httpProtocolError || e.cause() == HttpErrorCause::socketError;
    case HttpErrorKind::badCertificate:
    case HttpErrorKind::cancel:
        return false;
    }
    return false;
}

// Held by value, since the attempts can go on after fetchPlayerStats() has returned and its data
// source is gone.
struct AttemptPlan {
    std::shared_ptr<ApiClient> client;
    QString path;
    int matchLimit;
    int maxRetries;
    PlayerStatsRemoteDataSourceImpl::DelayFn delay;
};

QCoro::Task<PlayerStatsResponseModel> runAttempts(AttemptPlan plan) {
    for (int attempt = 0;; ++attempt) {
        std::optional<HttpClientError> httpError;
        std::exception_ptr other;
        try {
            RequestOptions options;
            options.connectTimeoutMs = PlayerStatsRemoteDataSourceImpl::kAttemptTimeoutMs;
            options.sendTimeoutMs = PlayerStatsRemoteDataSourceImpl::kAttemptTimeoutMs;
            options.receiveTimeoutMs = PlayerStatsRemoteDataSourceImpl::kAttemptTimeoutMs;
            options.extras.insert(QString::fromLatin1("no_transient_retry"), true);
            model_off_thread::keepText(options.extras);
            QueryParams query;
            query.append(qMakePair(QString::fromLatin1("include_matches"), QString::fromLatin1("true")));
            query.append(qMakePair(QString::fromLatin1("match_limit"), QString::number(plan.matchLimit)));
            HttpResponse response = co_await plan.client->get(plan.path, query, options);
            // Built only to name the call if the body turns out not to be JSON. That failure is an
            // HttpClientError too, so it goes through the same retry test as a failed request.
            HttpRequest request;
            request.path = plan.path;
            request.baseUrl = plan.client->baseUrl();
            request.query = query;
            std::optional<PlayerStatsResponseModel> model =
                co_await model_off_thread::readResponse<PlayerStatsResponseModel>(std::move(response), std::move(request));
            if (!model) throw ServerException(QStringLiteral("Empty response from server"), QStringLiteral("EMPTY_RESPONSE"));
            co_return std::move(*model);
        } catch (const HttpClientError& e) {
            httpError = e;
        } catch (const AppException&) {
            throw;
        } catch (...) {
            other = std::current_exception();
        }
        if (other) {
            const QString text = exceptionText(other);
            data_reports::unexpected(QStringLiteral("Unexpected error - PlayerStatsRemoteDataSource.fetchPlayerStats"), text,
                                     {{QStringLiteral("endpoint"), plan.path}});
            data_reports::unexpected(QStringLiteral("PlayerStatsRemoteDataSource.fetchPlayerStats"), text);
            throw ServerException(QStringLiteral("Unexpected error: ") + text, QStringLiteral("UNKNOWN"));
        }
        // Has to throw here, or the loop would go on past its limit. With maxRetries 2 there are
        // at most three requests; with 0 the first failure is final.
        if (attempt >= plan.maxRetries || !isTransient(*httpError))
            throwForHttpError(*httpError, {}, plan.path, HttpErrorSource::playerStats());
        // Doubles each time: 500 ms after the first failure, 1000 after the second, 2000 after the
        // third.
        const qint64 wait = qint64(500) << attempt;
        consoleLog(QStringLiteral("[PlayerStats] transient ") + httpErrorKindName(httpError->kind()) + QStringLiteral(" on ") +
                   plan.path + QStringLiteral(" (attempt ") + QString::number(attempt + 1) + QLatin1Char('/') +
                   QString::number(plan.maxRetries + 1) + QStringLiteral(") — retrying in ") + QString::number(wait) +
                   QStringLiteral("ms"));
        co_await plan.delay(wait);
    }
}

// Catches everything, because nobody awaits this task: an escaping exception would skip settle()
// and leave the caller waiting for the deadline. A result that comes after the deadline is
// dropped.
QCoro::Task<void> settleWith(QCoro::Task<PlayerStatsResponseModel> attempts, std::shared_ptr<StatsRace> race) {
    try {
        PlayerStatsResponseModel model = co_await std::move(attempts);
        if (!race->settled) race->model = std::move(model);
    } catch (...) {
        if (!race->settled) race->error = std::current_exception();
    }
    race->settle();
}

} // namespace

PlayerStatsRemoteDataSourceImpl::PlayerStatsRemoteDataSourceImpl(std::shared_ptr<ApiClient> client, int maxRetries,
                                                                 qint64 overallTimeoutMs, DelayFn delay)
    : m_client(std::move(client)), m_maxRetries(maxRetries), m_overallTimeoutMs(overallTimeoutMs), m_delay(std::move(delay)) {
    if (!m_delay) m_delay = [](qint64 ms) { return Clock::instance().delay(ms); };
}

QCoro::Task<PlayerStatsResponseModel> PlayerStatsRemoteDataSourceImpl::fetchPlayerStats(QString steamId, int matchLimit) {
    const QString path = QStringLiteral("/player/") + request_ids::segment(steamId);
    auto race = std::make_shared<StatsRace>();
    std::unique_ptr<ClockTimer> deadline = Clock::instance().createTimer();
    deadline->setSingleShot(true);
    bool timedOut = false;
    // timedOut can be captured by reference because the timer belongs to the same coroutine frame.
    // It is set before settle(), which may resume the waiter at once.
    QObject::connect(deadline.get(), &ClockTimer::timeout, race.get(), [race, &timedOut] {
        if (race->settled) return;
        timedOut = true;
        race->settle();
    });
    deadline->start(m_overallTimeoutMs);
    // Runs on its own; after the deadline its outcome lands in a race nobody reads any more.
    settleWith(runAttempts({m_client, path, matchLimit, m_maxRetries, m_delay}), race);
    // QCoro tasks start at once, so the race may be settled already; done() has then been emitted
    // and waiting for it would never end.
    if (!race->settled) co_await qCoro(race.get(), &StatsRace::done);
    deadline->stop();

    // Checked first, as a timeout leaves both model and error empty; otherwise one of them is set.
    if (timedOut) {
        consoleLog(QStringLiteral("[PlayerStats] retry sequence for ") + path + QStringLiteral(" exceeded ") +
                   QString::number(m_overallTimeoutMs / 1000) + QStringLiteral("s — giving up"));
        throw TimeoutException(QStringLiteral("Request timeout while fetching player stats"));
    }
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(*race->model);
}

#include "player_stats_remote_data_source.moc"
