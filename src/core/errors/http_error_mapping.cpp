/*
 * Each request kind has a factory that fills an HttpErrorSource with its texts, flags and
 * not-found statuses, and throwForHttpError reads that record to pick the exception. The checks
 * run from the most general cause to the most specific: offline first, then the error kind, then
 * the status, then the fallback. The first match throws, so a status is looked at only when
 * neither of the earlier checks matched.
 */
#include "core/errors/http_error_mapping.h"

#include "core/errors/app_exception.h"
#include "core/network/network_failure_reporter.h"

namespace {
// For "Game analysis" and 410 this gives "Game analysis unavailable (status 410)". The two arg()
// calls are chained, so a "%1" inside the first text would be filled by the second call; callers
// pass plain words.
QString unavailable(const QString& what, int status) {
    return QStringLiteral("%1 unavailable (status %2)").arg(what).arg(status);
}
} // namespace

HttpErrorSource HttpErrorSource::gameAnalysis() {
    // The values are matched to the struct's fields by position. Several neighbours share a type,
    // so a swapped pair of texts or flags still compiles.
    return {QStringLiteral("Game Analysis"), QStringLiteral("Request timeout while fetching game analysis"),
            QStringLiteral("No internet connection"), true, true, {404, 410},
            [](int s) { return unavailable(QStringLiteral("Game analysis"), s); }, QStringLiteral("PLAYER_NOT_FOUND"),
            QStringLiteral("Failed to fetch game analysis")};
}

HttpErrorSource HttpErrorSource::pgaDetail() {
    // Both flags are off and the status list is empty, so 400, 401 and 404 all end as
    // ServerException. The empty notFoundText is never called, because no status can match.
    return {QStringLiteral("PGA Detail"), QStringLiteral("Connection timed out while fetching match analysis"),
            QStringLiteral("Unable to reach the server. Please check your connection."), false, false, {}, {}, {},
            QStringLiteral("Failed to fetch post-game analysis")};
}

HttpErrorSource HttpErrorSource::playerStats() {
    return {QStringLiteral("Player Stats"), QStringLiteral("Request timeout while fetching player stats"),
            QStringLiteral("No internet connection"), true, true, {404, 410},
            [](int s) { return unavailable(QStringLiteral("Player stats"), s); }, QStringLiteral("PLAYER_NOT_FOUND"),
            QStringLiteral("Failed to fetch player stats")};
}

HttpErrorSource HttpErrorSource::publicAccountCheck() {
    return {QStringLiteral("Public Account Check"), QStringLiteral("Request timeout while fetching public account check"),
            QStringLiteral("No internet connection"), true, true, {404},
            [](int) { return QStringLiteral("Player profile not found"); }, QStringLiteral("PLAYER_NOT_FOUND"),
            QStringLiteral("Failed to fetch public account check")};
}

HttpErrorSource HttpErrorSource::goalSettings() {
    return {QStringLiteral("Goal Settings"), QStringLiteral("Request timeout while fetching goal settings"),
            QStringLiteral("No internet connection"), true, true, {404},
            [](int) { return QStringLiteral("Player profile not found"); }, QStringLiteral("PLAYER_NOT_FOUND"),
            QStringLiteral("Failed to fetch goal settings")};
}

HttpErrorSource HttpErrorSource::goalSettingsMeta() {
    // The label is carried over too, so reports of both requests appear under "Goal Settings".
    HttpErrorSource source = goalSettings();
    source.timeoutText = QStringLiteral("Request timeout while fetching meta data");
    source.fallbackText = QStringLiteral("Failed to fetch meta data");
    return source;
}

void throwForHttpError(const HttpClientError& error, const QString& stackTrace, const QString& endpoint,
                       const HttpErrorSource& source) {
    // Reporting comes before the first throw, otherwise the failure would leave the function
    // unreported.
    NetworkFailureReporter::report(error, stackTrace, endpoint, source.label);
    // No way to the host at all (no name, no route, a lookup that ran out of time, no network)
    // reads as the missing connection it is, whatever kind the platform gave it.
    if (error.isOffline()) throw NetworkException(source.noConnectionText, QStringLiteral("NO_CONNECTION"));
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
        throw TimeoutException(source.timeoutText);
    case HttpErrorKind::connectionError:
        throw NetworkException(source.noConnectionText, QStringLiteral("NO_CONNECTION"));
    default:
        break;
    }
    // Empty when the error has no status; the comparisons below are then false.
    const std::optional<int> status = error.statusCode();
    if (status == 400 && source.mapsBadRequest) {
        throw ValidationException(QStringLiteral("Invalid Steam ID format"), QStringLiteral("INVALID_STEAM_ID"));
    }
    if (status == 401 && source.mapsUnauthorized) {
        throw UnauthorizedException(QStringLiteral("Invalid authorization token"), QStringLiteral("UNAUTHORIZED"));
    }
    // A source that lists statuses must also set notFoundText, since calling an empty
    // std::function throws std::bad_function_call.
    if (status && source.notFoundStatuses.contains(*status)) {
        throw NotFoundException(source.notFoundText(*status), source.notFoundCode);
    }
    const QString message = error.description() && !error.description()->isEmpty() ? *error.description() : source.fallbackText;
    // A 503 gets the code "503", the three-digit form that PlayerFacingFailure::message looks for.
    throw ServerException(message, status ? std::optional<QString>(QString::number(*status)) : std::nullopt);
}
