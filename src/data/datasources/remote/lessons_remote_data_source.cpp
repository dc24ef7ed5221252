/*
 * Turns one GET to the lessons service into a LessonFetchResult. fetchLaneLessons() checks the
 * ids, sends the request and sorts the outcome: a returned body goes through resultOfSuccess(), a
 * 410 through resultOfGone(), and other failures become none or unreachable. Both readers lead to
 * lessonResultFromBody(), which picks the result that fits the body's "status" and takes from them
 * the fallback for a body that names no known one.
 */
#include "data/datasources/remote/lessons_remote_data_source.h"

#include "core/network/api_client.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

LessonFetchResult LessonFetchResult::readyWith(LessonReviewModel review) {
    LessonFetchResult r(LessonAvailability::ready);
    r.m_review = std::move(review);
    return r;
}

LessonFetchResult LessonFetchResult::requestable(std::optional<qint64> used, std::optional<qint64> limit,
                                                 std::optional<QString> period, bool retryOfFailed,
                                                 std::optional<QString> message) {
    LessonFetchResult r(LessonAvailability::requestable, std::move(message));
    r.m_requestsUsed = used;
    r.m_requestsLimit = limit;
    r.m_requestsPeriod = std::move(period);
    r.m_retryOfFailed = retryOfFailed;
    return r;
}

LessonFetchResult LessonFetchResult::generating(std::optional<QString> message, std::optional<QString> stageLabel,
                                                std::optional<qint64> stageIndex, std::optional<qint64> stageTotal) {
    LessonFetchResult r(LessonAvailability::generating, std::move(message));
    if (stageLabel && !stageLabel->isEmpty()) r.m_stageLabel = std::move(stageLabel);
    r.m_stageIndex = stageIndex;
    r.m_stageTotal = stageTotal;
    return r;
}

namespace {
std::optional<QString> textFormOrNull(const Json& object, const char* key) {
    const Json& v = jr::at(object, key);
    if (jr::isAbsent(v)) return std::nullopt;
    return jr::textForm(v);
}
} // namespace

LessonFetchResult lessonResultFromBody(const Json& body, LessonAvailability fallback) {
    if (!body.is_object()) return LessonFetchResult(fallback);

    std::optional<qint64> used;
    std::optional<qint64> limit;
    std::optional<QString> period;
    const Json& requests = jr::at(body, "requests");
    if (requests.is_object()) {
        // Read before the status is looked at, so a non-numeric "used" or "limit" throws even when
        // the status is "generating" or "expired". The stage numbers are read for "generating"
        // alone.
        used = jr::strictIntOrNull(requests, "used");
        limit = jr::strictIntOrNull(requests, "limit");
        period = textFormOrNull(requests, "period");
    }
    const Json& statusValue = jr::at(body, "status");
    const QString status = jr::isAbsent(statusValue) ? QString() : jr::textForm(statusValue);
    std::optional<QString> message = textFormOrNull(body, "message");

    // For example, {"status": "requestable", "requests": {"used": 2, "limit": 5},
    // "retry_of_failed": true} gives used 2, limit 5, no period and retryOfFailed set. Only the
    // JSON value true sets that flag; the text "true" or a missing key leaves it false.
    if (status == QLatin1String("requestable"))
        return LessonFetchResult::requestable(used, limit, std::move(period), jr::at(body, "retry_of_failed") == Json(true),
                                              std::move(message));
    if (status == QLatin1String("generating"))
        return LessonFetchResult::generating(std::move(message), textFormOrNull(body, "stage_label"),
                                             jr::strictIntOrNull(body, "stage_index"), jr::strictIntOrNull(body, "stage_total"));
    if (status == QLatin1String("expired")) return LessonFetchResult(LessonAvailability::expired, std::move(message));
    // An unknown status such as "queued" lands here: none after a success, expired after a 410, in
    // both cases with the message kept.
    return LessonFetchResult(fallback, std::move(message));
}

namespace {
LessonFetchResult resultOfSuccess(const Json& body) {
    if (!body.is_object()) return LessonFetchResult();
    // A finished lesson and a status body arrive through the same call. When no review can be made
    // of the body, or the review is incomplete, the same body is read for its status instead.
    if (std::optional<LessonReviewModel> review = LessonReviewModel::fromJson(body); review && review->isComplete())
        return LessonFetchResult::readyWith(std::move(*review));
    return lessonResultFromBody(body, LessonAvailability::none);
}

// An expired lesson may still say what can be done next; a body that cannot be read says nothing
// beyond "expired", and must not escape as an error of an operation that never raises.
LessonFetchResult resultOfGone(const Json& body) {
    try {
        return lessonResultFromBody(body, LessonAvailability::expired);
    } catch (...) {
        return LessonFetchResult(LessonAvailability::expired);
    }
}
} // namespace

QCoro::Task<LessonFetchResult> LessonsRemoteDataSourceImpl::fetchLaneLessons(QString matchId, QString steamId) {
    if (!request_ids::isMatchId(matchId) || !request_ids::isSteamId(steamId)) co_return LessonFetchResult();

    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/player/") + request_ids::segment(steamId) + QStringLiteral("/pga/") +
                   request_ids::segment(matchId) + QStringLiteral("/visualizations/lane_lessons");

    std::optional<HttpClientError> httpError;
    QString otherError;
    try {
        const HttpResponse response = co_await m_client->sendWithoutSafetyNet(std::move(request));
        co_return resultOfSuccess(response.data);
    } catch (const HttpClientError& e) {
        httpError = e;
    } catch (...) {
        otherError = exceptionText();
    }

    if (httpError) {
        const std::optional<int> status = httpError->statusCode();
        // An error without a response passes a null value, which is no object and so gives plain
        // expired. With a readable body, a 410 can still turn into requestable or generating.
        if (status == 410) co_return resultOfGone(httpError->response() ? httpError->response()->data : Json());
        if (status == 404) co_return LessonFetchResult();
        // Reached for the remaining statuses, such as 500, and for failures with no status at all,
        // which the breadcrumb shows as "null".
        addTelemetryBreadcrumb(QStringLiteral("lessons: availability fetch failed for ") + matchId + QStringLiteral(" (code ") +
                               (status ? QString::number(*status) : QStringLiteral("null")) + QStringLiteral("): ") +
                               httpError->description().value_or(QString()));
        co_return LessonFetchResult(LessonAvailability::unreachable);
    }
    // Also reached when reading a success body throws, for instance on a non-numeric "limit" in a
    // status body: that counts as unreachable, not as none.
    addTelemetryBreadcrumb(QStringLiteral("lessons: unexpected availability error for ") + matchId + QStringLiteral(": ") +
                           otherError);
    co_return LessonFetchResult(LessonAvailability::unreachable);
}
