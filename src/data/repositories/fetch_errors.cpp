/*
 * Sorts a caught error by rethrowing it into typed handlers, each of which fills one of the two
 * failure slots; an error that fills neither is turned into text.
 */
#include "data/repositories/fetch_errors.h"

#include "core/errors/app_exception.h"
#include "core/utils/exception_text.h"

CaughtFetchError sortFetchError(std::exception_ptr error, bool serverErrorUsesCache) {
    CaughtFetchError sorted;
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const ValidationException& e) {
        sorted.final = ValidationFailure(e.message(), e.code());
    } catch (const NotFoundException& e) {
        sorted.final = NotFoundFailure(e.message(), e.code());
    } catch (const UnauthorizedException& e) {
        sorted.final = UnauthorizedFailure(e.message(), e.code());
    } catch (const NetworkException& e) {
        sorted.cacheMayAnswer = NetworkFailure(e.message(), e.code());
    } catch (const ServerException& e) {
        // Without the flag both slots stay empty, so a server error ends up as unexpected text
        // below.
        if (serverErrorUsesCache) sorted.cacheMayAnswer = ServerFailure(e.message(), e.code());
    } catch (...) {
    }
    if (!sorted.final && !sorted.cacheMayAnswer) sorted.unexpectedText = exceptionText(error);
    return sorted;
}
