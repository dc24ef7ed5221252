/*
 * Asks the backend through the shared ApiClient whether a player's match data is public and
 * returns the reply as a model. The request is first written to the console log, with header names
 * but no header values. A failure is caught, kept, and turned into one of the app's exception
 * kinds after the try block.
 */
#include "data/datasources/remote/public_account_check_remote_data_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/http_error_mapping.h"
#include "core/network/api_client.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

QCoro::Task<PlayerPublicAccountCheckModel> PublicAccountCheckRemoteDataSourceImpl::fetchPlayerPublicAccountCheck(
    QString steamId, bool refresh) {
    const QString path = QStringLiteral("/public-check-dev");
    QueryParams query{{QStringLiteral("steam_id"), steamId}};
    // The parameter is left out altogether when no fresh check is wanted; "refresh=0" is never
    // sent.
    if (refresh) query.append({QStringLiteral("refresh"), QStringLiteral("1")});
    QStringList shown;
    for (const auto& [k, v] : query) shown << k + QStringLiteral(": ") + v;
    consoleLog(QStringLiteral("[PublicCheck] Request URL: ") + path);
    consoleLog(QStringLiteral("[PublicCheck] Query Params: {") + shown.join(QStringLiteral(", ")) + QLatin1Char('}'));
    consoleLog(QStringLiteral("[PublicCheck] Headers: [") + m_headerNames.join(QStringLiteral(", ")) + QLatin1Char(']'));

    // Success returns and an AppException is rethrown, so past the try block exactly one of these
    // two is set.
    std::optional<HttpClientError> httpError;
    std::exception_ptr other;
    try {
        const HttpResponse response = co_await m_client->get(path, query);
        if (response.data.is_null())
            throw ServerException(QStringLiteral("Empty response from server"), QStringLiteral("EMPTY_RESPONSE"));
        co_return PlayerPublicAccountCheckModel::fromJson(jr::asObject(response.data));
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (const AppException&) {
        // Rethrown as it is, so the EMPTY_RESPONSE error from above keeps its code instead of
        // ending up as UNKNOWN.
        throw;
    } catch (...) {
        other = std::current_exception();
    }
    if (httpError) throwForHttpError(*httpError, {}, path, HttpErrorSource::publicAccountCheck());
    const QString text = exceptionText(other);
    data_reports::unexpected(QStringLiteral("PublicAccountCheckRemoteDataSource.fetchPlayerPublicAccountCheck"), text);
    throw ServerException(QStringLiteral("Unexpected error: ") + text, QStringLiteral("UNKNOWN"));
}
