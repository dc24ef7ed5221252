#pragma once
// A generated lane-lesson review of one match: a signed link to its HTML page and its status.
#include "core/json/model_support.h"

enum class LessonAvailability { none, requestable, generating, ready, expired, unreachable };
QString toString(LessonAvailability availability); // "LessonAvailability.ready"

// One moment of the lesson card (read to check the card, not kept).
struct LessonMoment {
    QString time;
    QString label;
    bool danger = false;
};

class LessonReviewModel {
public:
    // Nothing when the body has no lane-lesson module or no visual link; throws JsonTypeError for
    // a "hero_id", "lesson_count" or "danger_zones" that is present and not a number.
    static std::optional<LessonReviewModel> fromJson(const Json& body);
    bool isComplete() const { return m_status == QLatin1String("complete") && !m_visualHtmlUrl.isEmpty(); }

    VX_FIELD(QString, status)
    VX_FIELD(QString, visualHtmlUrl)
};
