/*
 * Turns one remote question into a result value: each known exception type becomes the Failure of
 * the same kind, with its message and code kept. An unknown exception is reported and answered
 * with a general failure. The id is checked first and connectivity second, so neither a malformed
 * id nor an offline machine causes a request.
 */
#include "data/repositories/public_account_check_repository.h"

#include "core/errors/app_exception.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

QCoro::Task<PlayerPublicAccountCheckResult> PublicAccountCheckRepositoryImpl::isProfilePublic(QString steamId, bool refresh) {
    using R = PlayerPublicAccountCheckResult;
    if (!request_ids::isSteamId(steamId))
        co_return R::ofFailure(ValidationFailure(QStringLiteral("Invalid Steam ID format"), QStringLiteral("INVALID_STEAM_ID")));
    std::optional<Failure> mapped;
    // Keeps the exception object alive after its handler has ended, so exceptionText can still
    // read it below.
    std::exception_ptr unexpected;
    try {
        if (!(co_await m_networkInfo.isConnected())) co_return R::ofFailure(Failure::noInternet());
        co_return R::ofData(co_await m_remote->fetchPlayerPublicAccountCheck(steamId, refresh));
    } catch (const ValidationException& e) {
        mapped = ValidationFailure(e.message(), e.code());
    } catch (const NotFoundException& e) {
        mapped = NotFoundFailure(e.message(), e.code());
    } catch (const UnauthorizedException& e) {
        mapped = UnauthorizedFailure(e.message(), e.code());
    } catch (const NetworkException& e) {
        mapped = NetworkFailure(e.message(), e.code());
    } catch (const ServerException& e) {
        mapped = ServerFailure(e.message(), e.code());
    } catch (...) {
        unexpected = std::current_exception();
    }
    // Known failures return here and are not reported as unexpected.
    if (mapped) co_return R::ofFailure(*mapped);
    const QString text = exceptionText(unexpected);
    data_reports::unexpected(QStringLiteral("Repository Error - PublicAccountCheckRepository.isProfilePublic"), text);
    data_reports::unexpected(QStringLiteral("PublicAccountCheckRepository.isProfilePublic"), text);
    co_return R::ofFailure(Failure::unknownError());
}
