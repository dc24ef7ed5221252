#include "data/repositories/player_stats_repository.h"

#include "core/errors/app_exception.h"
#include "data/datasources/request_ids.h"
#include "data/repositories/fetch_errors.h"

QCoro::Task<PlayerStatsResult> PlayerStatsRepositoryImpl::getPlayerStats(QString steamId, int limit) {
    if (!request_ids::isSteamId(steamId))
        co_return PlayerStatsResult::ofFailure(
            ValidationFailure(QStringLiteral("Invalid Steam ID format"), QStringLiteral("INVALID_STEAM_ID")));

    // The cached copy answers only when the fetch cannot: read then, not before every fetch (decoding
    // it takes the UI thread milliseconds, and a fresh answer replaces it anyway).
    std::optional<std::optional<PlayerStatsResponseModel>> cachedRead;
    auto cached = [&]() -> const std::optional<PlayerStatsResponseModel>& {
        if (!cachedRead) cachedRead = m_local->getCachedPlayerStats(steamId);
        return *cachedRead;
    };
    auto fallbackOr = [&cached](Failure failure) {
        return cached() ? PlayerStatsResult::ofData(*cached(), true) : PlayerStatsResult::ofFailure(std::move(failure));
    };

    std::exception_ptr error;
    try {
        if (!(co_await m_networkInfo.isConnected())) co_return fallbackOr(Failure::noInternet());
        PlayerStatsResponseModel fresh = co_await m_remote->fetchPlayerStats(steamId, limit);
        try {
            co_await m_local->cachePlayerStats(steamId, fresh);
        } catch (const CacheException&) {
            // Reported by the local data source; the fresh statistics still go out.
        }
        co_return PlayerStatsResult::ofData(std::move(fresh), false);
    } catch (...) {
        error = std::current_exception();
    }
    const CaughtFetchError caught = sortFetchError(error, true);
    if (caught.final) co_return PlayerStatsResult::ofFailure(*caught.final);
    if (caught.cacheMayAnswer) co_return fallbackOr(*caught.cacheMayAnswer);

    const QString& text = caught.unexpectedText;
    data_reports::unexpected(QStringLiteral("Repository Error - PlayerStatsRepository.getPlayerStats"), text,
                             {{QStringLiteral("has_cache"), cached().has_value()}});
    data_reports::unexpected(QStringLiteral("PlayerStatsRepository.getPlayerStats"), text);
    co_return fallbackOr(Failure::unknownError());
}
