#pragma once
// Whether the lane lesson of a match exists, can be requested, is being generated or has expired,
// asked of the lessons service. The answer is always a LessonFetchResult: a missing lesson or an
// unreadable body is "none", a server or network problem "unreachable" (worth asking again later).
//
// The request goes through the lessons client's interceptors and idle timeouts but has no overall
// safety net: the caller polls per match and owns its own patience. Ids are checked first (Steam id:
// 17 digits; match id: integer >= 1); an id that fails gives "none" without a request.
#include "data/models/lessons/lesson_review_model.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class ApiClient;

class LessonFetchResult {
public:
    LessonFetchResult() = default;
    explicit LessonFetchResult(LessonAvailability availability, std::optional<QString> message = std::nullopt)
        : m_availability(availability), m_message(std::move(message)) {}

    static LessonFetchResult readyWith(LessonReviewModel review);
    static LessonFetchResult requestable(std::optional<qint64> used, std::optional<qint64> limit,
                                         std::optional<QString> period, bool retryOfFailed,
                                         std::optional<QString> message);
    // An empty stage label counts as none.
    static LessonFetchResult generating(std::optional<QString> message, std::optional<QString> stageLabel,
                                        std::optional<qint64> stageIndex, std::optional<qint64> stageTotal);

    VX_FIELD(LessonAvailability, availability, LessonAvailability::none)
    VX_FIELD(std::optional<LessonReviewModel>, review) // only when ready
    VX_FIELD(std::optional<qint64>, requestsUsed)
    VX_FIELD(std::optional<qint64>, requestsLimit)
    VX_FIELD(std::optional<QString>, requestsPeriod)
    VX_FIELD(bool, retryOfFailed, false)
    VX_FIELD(std::optional<QString>, message)
    VX_FIELD(std::optional<QString>, stageLabel)
    VX_FIELD(std::optional<qint64>, stageIndex)
    VX_FIELD(std::optional<qint64>, stageTotal)
};

// Reads a status body of the lessons service. A body that is not an object, or whose status is not
// one of "requestable", "generating", "expired", gives `fallback` (with the body's message, if any).
// Throws JsonTypeError for a non-numeric "used", "limit", "stage_index" or "stage_total".
LessonFetchResult lessonResultFromBody(const Json& body, LessonAvailability fallback = LessonAvailability::none);

class LessonsRemoteDataSource {
public:
    virtual ~LessonsRemoteDataSource() = default;
    // Never throws.
    virtual QCoro::Task<LessonFetchResult> fetchLaneLessons(QString matchId, QString steamId) = 0;
};

class LessonsRemoteDataSourceImpl : public LessonsRemoteDataSource {
public:
    explicit LessonsRemoteDataSourceImpl(std::shared_ptr<ApiClient> client) : m_client(std::move(client)) {}
    QCoro::Task<LessonFetchResult> fetchLaneLessons(QString matchId, QString steamId) override;

private:
    std::shared_ptr<ApiClient> m_client;
};
