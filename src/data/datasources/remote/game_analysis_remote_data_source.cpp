/*
 * Asks the statistics API for one page of a player's history and has model_off_thread build the
 * model from the answer. Failures leave as exceptions: a client error is mapped by
 * throwForHttpError, an AppException passes through unchanged, and everything else is reported and
 * becomes a ServerException with the code UNKNOWN.
 */
#include "data/datasources/remote/game_analysis_remote_data_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/http_error_mapping.h"
#include "core/network/api_client.h"
#include "core/utils/exception_text.h"
#include "data/datasources/remote/model_off_thread.h"
#include "data/datasources/request_ids.h"

QCoro::Task<GameAnalysisResponseModel> GameAnalysisRemoteDataSourceImpl::fetchGameAnalysis(QString steamId, int limit,
                                                                                          int offset) {
    const QString path = QStringLiteral("/player/") + request_ids::segment(steamId) + QStringLiteral("/history");
    std::optional<HttpClientError> httpError;
    std::exception_ptr other;
    try {
        QueryParams query;
        query.append(qMakePair(QString::fromLatin1("limit"), QString::number(limit)));
        query.append(qMakePair(QString::fromLatin1("offset"), QString::number(offset)));
        RequestOptions options;
        // Asks the client to keep the body's text along with the response, so that readResponse
        // has it to work from.
        model_off_thread::keepText(options.extras);
        HttpResponse response = co_await m_client->get(path, query, options);
        // get() hands back only the response, while readResponse also takes the request, so path,
        // base URL and query are filled in again.
        HttpRequest request;
        request.path = path;
        request.baseUrl = m_client->baseUrl();
        request.query = query;
        std::optional<GameAnalysisResponseModel> model =
            co_await model_off_thread::readResponse<GameAnalysisResponseModel>(std::move(response), std::move(request));
        if (!model) throw ServerException(QStringLiteral("Empty response from server"), QStringLiteral("EMPTY_RESPONSE"));
        co_return std::move(*model);
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (const AppException&) {
        throw;
    } catch (...) {
        other = std::current_exception();
    }
    // This call has to throw: past it, `other` is read, and that is null when httpError is set.
    if (httpError) throwForHttpError(*httpError, {}, path, HttpErrorSource::gameAnalysis());

    const QString text = exceptionText(other);
    data_reports::unexpected(QStringLiteral("Unexpected error - GameAnalysisRemoteDataSource.fetchGameAnalysis"), text,
                             {{QStringLiteral("endpoint"), path}});
    data_reports::unexpected(QStringLiteral("GameAnalysisRemoteDataSource.fetchGameAnalysis"), text);
    throw ServerException(QStringLiteral("Unexpected error: ") + text, QStringLiteral("UNKNOWN"));
}
