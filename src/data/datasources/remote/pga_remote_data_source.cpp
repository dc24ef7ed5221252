/*
 * Gets the analysis of a match and sorts the outcome into a model, none or an exception.
 * fetchMatchAnalysis() sends the GET; a 200 goes to readFetchedText() when the client left the
 * body as text, and otherwise is checked and built from the decoded JSON. A 404 or 410 whose body
 * reports a failed analysis goes to parse410Body(), which yields a model or none. The model is
 * built in the background on each of these paths, while this coroutine waits and maps the errors.
 */
#include "data/datasources/remote/pga_remote_data_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/http_error_mapping.h"
#include "core/network/api_client.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

#include <QStringList>

namespace {
QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }
} // namespace

QCoro::Task<std::optional<PGADetailsModel>> PGARemoteDataSourceImpl::fetchMatchAnalysis(QString matchId, QString steamId) {
    if (!request_ids::isMatchId(matchId)) {
        data_reports::unexpected(QStringLiteral("invalid_matchId_pre_check"),
                                 QStringLiteral("Aborted PGA fetch: invalid matchId=") + quoted(matchId));
        consoleLog(QStringLiteral("[PGA] Skipping fetch — invalid matchId ") + quoted(matchId));
        throw ValidationException(QStringLiteral("Invalid match id"), QStringLiteral("INVALID_MATCH_ID"));
    }
    const QString path = QStringLiteral("/player/") + request_ids::segment(steamId) + QStringLiteral("/pga/") +
                         request_ids::segment(matchId);

    // After the first try exactly one of these is set. Failures are carried out of the handlers
    // because C++ forbids co_await inside a catch block, and the failed-analysis case below has to
    // wait for a worker.
    std::optional<HttpResponse> response;
    std::optional<HttpClientError> httpError;
    std::exception_ptr other;
    try {
        consoleLog(QStringLiteral("[PGA] Fetching PGA for match ") + matchId);
        // The analysis is read from its text on a worker, as the cached copy is: the client leaves
        // it undecoded.
        RequestOptions options;
        options.extras.insert(QStringLiteral("keep_json_text"), true);
        response = co_await m_client->get(path, {}, options);
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (...) {
        other = std::current_exception();
    }

    if (response) {
        try {
            // A missing status counts as 0 and so gives none, just like a 202.
            if (response->statusCode.value_or(0) != 200) co_return std::nullopt;
            if (response->jsonTextKept) {
                std::optional<PGADetailsModel> model = co_await readFetchedText(std::move(*response), path, matchId);
                co_return std::move(model);
            }
            const Json& body = response->data;
            if (body.is_null())
                throw ServerException(QStringLiteral("Empty analysis data received"), QStringLiteral("EMPTY_RESPONSE"));
            if (!body.is_object())
                throw ServerException(QStringLiteral("Expected JSON object, got ") + QString::fromLatin1(body.type_name()),
                                      QStringLiteral("BAD_RESPONSE_SHAPE"));
            consoleLog(QStringLiteral("[PGA] PGA data received for match ") + matchId);
            // The document moves to the worker (nothing is shared with this thread, and no second
            // copy of it is made); the body's text is no longer needed beside it.
            Json document = std::move(response->data);
            response->rawBody = QByteArray();
            PGADetailsModel model = co_await parsePGADetailsInBackground(std::move(document));
            co_return model;
        } catch (const AppException&) {
            // Keeps codes such as EMPTY_RESPONSE; falling into the next handler would report the
            // error and replace its code with UNKNOWN.
            throw;
        } catch (...) {
            other = std::current_exception();
        }
    }

    if (httpError) {
        const std::optional<int> status = httpError->statusCode();
        if (status == 404 || status == 410) {
            consoleLog(QStringLiteral("[PGA] PGA unavailable for match ") + matchId + QStringLiteral(" (status ") +
                       QString::number(*status) + QLatin1Char(')'));
            const Json body = httpError->response() ? httpError->response()->data : Json();
            if (body.is_object()) {
                auto it = body.find("status");
                // is_string() has to come first: get<std::string>() throws on another type, and no
                // handler surrounds this code. A body without this exact status means there is
                // nothing to show.
                if (it != body.end() && it->is_string() && it->get<std::string>() == "failed") {
                    std::optional<PGADetailsModel> failed = co_await parse410Body(body, matchId);
                    co_return failed;
                }
            }
            co_return std::nullopt;
        }
        throwForHttpError(*httpError, {}, path, HttpErrorSource::pgaDetail());
    }

    // Left for exceptions that are neither HTTP errors nor AppException kinds, for instance a
    // value of the wrong type inside a 200 body.
    const QString text = exceptionText(other);
    data_reports::unexpected(QStringLiteral("PGARemoteDataSource.fetchMatchAnalysis"), text, {{QStringLiteral("endpoint"), path}});
    throw ServerException(QStringLiteral("Unexpected error occurred: ") + text, QStringLiteral("UNKNOWN"));
}

QCoro::Task<PGADetailsModel> PGARemoteDataSourceImpl::readFetchedText(HttpResponse response, QString path, QString matchId) {
    // What the text is not decides the failure as a decoded body would: no JSON at all is the client's
    // failure for such a body, reported and mapped like any other; a value that is no object fails
    // on its shape; a value of the wrong kind inside the analysis fails once the body was received.
    std::optional<HttpClientError> notJson;
    std::optional<Json::value_t> notObject;
    try {
        // The text moves to the worker: nothing else holds it while it is read.
        PGADetailsModel model = co_await parsePGADetailsTextInBackground(std::move(response.rawBody));
        consoleLog(QStringLiteral("[PGA] PGA data received for match ") + matchId);
        co_return std::move(model);
    } catch (const JsonSyntaxError& e) {
        HttpRequest request;
        request.method = QStringLiteral("GET");
        request.path = path;
        request.baseUrl = m_client->baseUrl();
        notJson = HttpClientError::bodyNotJson(std::move(request), std::move(response), QString::fromUtf8(e.what()));
    } catch (const JsonNotObjectError& e) {
        notObject = e.found();
    } catch (const JsonTypeError&) {
        // The decoded path logs receipt before it builds the model, so a wrong value inside the
        // analysis is logged as received there as well. The rethrown error ends in the caller's
        // last handler and becomes UNKNOWN.
        consoleLog(QStringLiteral("[PGA] PGA data received for match ") + matchId);
        throw;
    }
    // This call must not return: notObject is empty when notJson is set, and the next line
    // dereferences it.
    if (notJson) throwForHttpError(*notJson, {}, path, HttpErrorSource::pgaDetail());
    if (*notObject == Json::value_t::null)
        throw ServerException(QStringLiteral("Empty analysis data received"), QStringLiteral("EMPTY_RESPONSE"));
    // Builds an empty value of the found type just to get its name, so value_t::array reads
    // "Expected JSON object, got array".
    throw ServerException(QStringLiteral("Expected JSON object, got ") + QString::fromLatin1(Json(*notObject).type_name()),
                          QStringLiteral("BAD_RESPONSE_SHAPE"));
}

// Serves a 404 as well as a 410. The body must be an object, as it.key() throws on other values;
// the caller has checked that. A body that cannot be read is reported and ends as none, which a
// caller sees as no analysis to show yet.
QCoro::Task<std::optional<PGADetailsModel>> PGARemoteDataSourceImpl::parse410Body(Json body, QString matchId) {
    QStringList keys;
    // Collected first, because the body is moved away before a failure can be reported.
    for (auto it = body.begin(); it != body.end(); ++it) keys << QString::fromStdString(it.key());
    std::exception_ptr failure;
    try {
        PGADetailsModel model = co_await parsePGADetailsInBackground(std::move(body));
        co_return model;
    } catch (...) {
        failure = std::current_exception();
    }
    data_reports::unexpected(QStringLiteral("PGARemoteDataSource.parse410Body — match_id=") + matchId +
                                 QStringLiteral(", body_keys=[") + keys.join(QStringLiteral(", ")) + QLatin1Char(']'),
                             exceptionText(failure));
    co_return std::nullopt;
}
