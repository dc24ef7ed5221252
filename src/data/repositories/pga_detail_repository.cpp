/*
 * Fetches the analysis of one match, with the cached copy as a stand-by for nearly every way the
 * fetch can go wrong. The Steam id is checked first, then the copy is read, then the connection
 * and the remote source are tried. A fresh analysis is cached and returned; an error is mapped to
 * a failure that shows only when there is no copy. The flag passed with the data tells the caller
 * whether it came from the cache.
 */
#include "data/repositories/pga_detail_repository.h"

#include "core/errors/app_exception.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

QCoro::Task<PGADetailResult> PGADetailRepositoryImpl::fetchMatchAnalysis(QString matchId, QString steamId) {
    if (!request_ids::isSteamId(steamId))
        co_return PGADetailResult::ofFailure(
            ValidationFailure(QStringLiteral("Invalid Steam ID format"), QStringLiteral("INVALID_STEAM_ID")));

    std::optional<PGADetailsModel> cached;
    // An invalid match id has no cache entry worth reading; the data source refuses it below.
    if (request_ids::isMatchId(matchId)) cached = co_await m_local->getCachedPGADetails(matchId, steamId);
    // Captures the copy by reference, which holds because the lambda is used only inside this
    // coroutine, where the copy lives to the end.
    auto fallbackOr = [&cached](Failure failure) {
        return cached ? PGADetailResult::ofData(*cached, true) : PGADetailResult::ofFailure(std::move(failure));
    };

    std::optional<PGADetailResult> result;
    std::optional<Failure> mapped;
    std::exception_ptr unexpected;
    try {
        const bool online = co_await m_networkInfo.isConnected();
        // Offline without a copy still tries: the request's own error says what went wrong.
        if (!online && cached) co_return PGADetailResult::ofData(*cached, true);

        std::optional<PGADetailsModel> fresh = co_await m_remote->fetchMatchAnalysis(matchId, steamId);
        // An empty answer without an exception means the analysis is still being worked out. The
        // caller gets the older copy if there is one, otherwise the processing failure.
        if (!fresh) {
            if (!cached) {
                consoleLog(QStringLiteral("[PGA] Analysis still processing, no cached data available"));
                co_return PGADetailResult::ofFailure(Failure::pgaProcessing());
            }
            consoleLog(QStringLiteral("[PGA] Using cached data while waiting for fresh analysis"));
            co_return PGADetailResult::ofData(*cached, true);
        }
        // Built from a copy of the analysis, because the cache write below still needs the
        // original.
        result = PGADetailResult::ofData(*fresh, false);
        try {
            co_await m_local->cachePGADetails(matchId, *fresh, steamId);
        } catch (const CacheException&) {
            // Already reported by the local data source; the fresh analysis still goes out.
        }
        co_return *result;
    } catch (const ValidationException& e) {
        // Only the id pre-check raises this here: no fallback, no polling.
        co_return PGADetailResult::ofFailure(ValidationFailure(e.message(), e.code()));
    } catch (const NotFoundException& e) {
        // Unlike a validation error, a match that is not found can still be answered from the
        // cache.
        mapped = NotFoundFailure(e.message(), e.code());
    } catch (const TimeoutException& e) {
        // Caught ahead of the general AppException handler, so a timeout keeps its own kind of
        // failure.
        mapped = TimeoutFailure(e.message(), e.code());
    } catch (const NetworkException& e) {
        mapped = NetworkFailure(e.message(), e.code());
    } catch (const AppException& e) {
        // Takes every AppException the handlers above did not name and presents it as a server
        // failure with its message and code.
        mapped = ServerFailure(e.message(), e.code());
    } catch (...) {
        unexpected = std::current_exception();
    }
    // Mapped errors are not reported here, and with a cached copy the failure itself is dropped.
    if (mapped) co_return fallbackOr(*mapped);

    const QString text = exceptionText(unexpected);
    data_reports::unexpected(QStringLiteral("Repository Error - PGADetailRepository.fetchMatchAnalysis"), text,
                             {{QStringLiteral("match_id"), matchId}, {QStringLiteral("has_cache"), cached.has_value()}});
    data_reports::unexpected(QStringLiteral("PGADetailRepository.fetchMatchAnalysis"), text);
    // The error's text becomes the failure's message, but only if no copy can answer.
    co_return fallbackOr(UnknownFailure(text, QStringLiteral("UNKNOWN")));
}
