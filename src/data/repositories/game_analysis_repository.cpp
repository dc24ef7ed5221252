/*
 * Serves the three public calls through one coroutine, whose mode decides whether the cache may be
 * read or written. The arguments are checked first, then the connection, then the fetch runs, and
 * a first page or refresh is stored before it is returned. Errors are sorted after the try block
 * into a final failure, one the cached copy may replace, or an unexpected one that is also
 * reported.
 */
#include "data/repositories/game_analysis_repository.h"

#include "core/errors/app_exception.h"
#include "data/datasources/request_ids.h"
#include "data/repositories/fetch_errors.h"

QCoro::Task<GameAnalysisResult> GameAnalysisRepositoryImpl::getGameAnalysis(QString steamId) {
    return run(Mode::firstPage, std::move(steamId), kPageSize, 0);
}

QCoro::Task<GameAnalysisResult> GameAnalysisRepositoryImpl::refreshGameAnalysis(QString steamId) {
    return run(Mode::refresh, std::move(steamId), kPageSize, 0);
}

QCoro::Task<GameAnalysisResult> GameAnalysisRepositoryImpl::getGameAnalysisPage(QString steamId, int limit, int offset) {
    return run(Mode::page, std::move(steamId), limit, offset);
}

// The parameters are taken by value because the coroutine suspends, and references to a caller's
// temporaries could be gone when it resumes.
QCoro::Task<GameAnalysisResult> GameAnalysisRepositoryImpl::run(Mode mode, QString steamId, int limit, int offset) {
    if (!request_ids::isSteamId(steamId))
        co_return GameAnalysisResult::ofFailure(
            ValidationFailure(QStringLiteral("Invalid Steam ID format"), QStringLiteral("INVALID_STEAM_ID")));
    if (limit < 1 || offset < 0)
        co_return GameAnalysisResult::ofFailure(
            ValidationFailure(QStringLiteral("Invalid page"), QStringLiteral("INVALID_PAGE")));

    // The cached copy (first page only) answers only when the fetch cannot: read then, not before
    // every fetch (decoding it takes the UI thread milliseconds, and a fresh answer replaces it anyway).
    std::optional<std::optional<GameAnalysisResponseModel>> cachedRead;
    // The outer optional records that the read was done, the inner one whether it found a copy, so
    // even a miss is looked up only once. In the other two modes the answer is empty without
    // touching the store.
    auto cached = [&]() -> const std::optional<GameAnalysisResponseModel>& {
        if (!cachedRead) cachedRead = mode == Mode::firstPage ? m_local->getCachedGameAnalysis(steamId) : std::nullopt;
        return *cachedRead;
    };
    auto fallbackOr = [&cached](Failure failure) {
        return cached() ? GameAnalysisResult::ofData(*cached(), true) : GameAnalysisResult::ofFailure(std::move(failure));
    };

    std::exception_ptr error;
    try {
        // Offline, a first page can still come from the cache, while a refresh or a later page
        // ends as the no-internet failure.
        if (!(co_await m_networkInfo.isConnected())) co_return fallbackOr(Failure::noInternet());
        GameAnalysisResponseModel fresh = co_await m_remote->fetchGameAnalysis(steamId, limit, offset);
        // The cache entry is addressed by Steam id alone, so storing the page at offset 20 would
        // put it where the first page belongs.
        if (mode != Mode::page) {
            try {
                co_await m_local->cacheGameAnalysis(steamId, fresh);
            } catch (const CacheException&) {
                // Reported by the local data source; the fresh page still goes out.
            }
        }
        co_return GameAnalysisResult::ofData(std::move(fresh), false);
    } catch (...) {
        error = std::current_exception();
    }
    // With false, a ServerException comes back as unexpected text: it is reported below and then
    // answered by the cached first page or the unknown failure.
    const CaughtFetchError caught = sortFetchError(error, false);
    if (caught.final) co_return GameAnalysisResult::ofFailure(*caught.final);
    if (caught.cacheMayAnswer) co_return fallbackOr(*caught.cacheMayAnswer);

    const QString& text = caught.unexpectedText;
    switch (mode) {
    case Mode::firstPage:
        // Only this mode reports has_cache, as the others never have a copy. The read it triggers
        // is reused by the fallback at the end.
        data_reports::unexpected(QStringLiteral("Repository Error - GameAnalysisRepository.getGameAnalysis"), text,
                                 {{QStringLiteral("has_cache"), cached().has_value()}});
        break;
    case Mode::refresh:
        data_reports::unexpected(QStringLiteral("Repository Error - GameAnalysisRepository.refreshGameAnalysis"), text);
        break;
    case Mode::page:
        data_reports::unexpected(QStringLiteral("Repository Error - GameAnalysisRepository.getGameAnalysisPage"), text);
        break;
    }
    co_return fallbackOr(Failure::unknownError());
}
