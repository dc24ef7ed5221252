#include "data/repositories/player_stats_repository.h"

#include "core/errors/app_exception.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

QCoro::Task<PlayerStatsResult> PlayerStatsRepositoryImpl::getPlayerStats(QString steamId, int limit) {
    if (!request_ids::isSteamId(steamId))
        co_return PlayerStatsResult::ofFailure(
            ValidationFailure(QStringLiteral("Invalid Steam ID format"), QStringLiteral("INVALID_STEAM_ID")));

    const std::optional<PlayerStatsResponseModel> cached = m_local->getCachedPlayerStats(steamId);
    auto fallbackOr = [&cached](Failure failure) {
        return cached ? PlayerStatsResult::ofData(*cached, true) : PlayerStatsResult::ofFailure(std::move(failure));
    };

    std::optional<Failure> noFallback;
    std::optional<Failure> withFallback;
    std::exception_ptr unexpected;
    try {
        if (!(co_await m_networkInfo.isConnected())) co_return fallbackOr(Failure::noInternet());
        PlayerStatsResponseModel fresh = co_await m_remote->fetchPlayerStats(steamId, limit);
        try {
            co_await m_local->cachePlayerStats(steamId, fresh);
        } catch (const CacheException&) {
            // Reported by the local data source; the fresh statistics still go out.
        }
        co_return PlayerStatsResult::ofData(std::move(fresh), false);
    } catch (const ValidationException& e) {
        noFallback = ValidationFailure(e.message(), e.code());
    } catch (const NotFoundException& e) {
        noFallback = NotFoundFailure(e.message(), e.code());
    } catch (const UnauthorizedException& e) {
        noFallback = UnauthorizedFailure(e.message(), e.code());
    } catch (const NetworkException& e) {
        withFallback = NetworkFailure(e.message(), e.code());
    } catch (const ServerException& e) {
        withFallback = ServerFailure(e.message(), e.code());
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (noFallback) co_return PlayerStatsResult::ofFailure(*noFallback);
    if (withFallback) co_return fallbackOr(*withFallback);

    const QString text = exceptionText(unexpected);
    data_reports::unexpected(QStringLiteral("Repository Error - PlayerStatsRepository.getPlayerStats"), text,
                             {{QStringLiteral("has_cache"), cached.has_value()}});
    data_reports::unexpected(QStringLiteral("PlayerStatsRepository.getPlayerStats"), text);
    co_return fallbackOr(Failure::unknownError());
}
