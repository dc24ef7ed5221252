/*
 * Reduces a lesson reply to a status and a page link. The reader first needs the lane-lesson
 * module and its link and returns nothing without them; only then does it check the card's
 * numbers, which can throw. The availability names are plain text forms, independent of that
 * reader.
 */
#include "data/models/lessons/lesson_review_model.h"
#include "core/json/json_read.h"

QString toString(LessonAvailability a) {
    switch (a) {
    case LessonAvailability::none: return QStringLiteral("LessonAvailability.none");
    case LessonAvailability::requestable: return QStringLiteral("LessonAvailability.requestable");
    case LessonAvailability::generating: return QStringLiteral("LessonAvailability.generating");
    case LessonAvailability::ready: return QStringLiteral("LessonAvailability.ready");
    case LessonAvailability::expired: return QStringLiteral("LessonAvailability.expired");
    case LessonAvailability::unreachable: return QStringLiteral("LessonAvailability.unreachable");
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new enumerator is not handled.
    return {};
}

std::optional<LessonReviewModel> LessonReviewModel::fromJson(const Json& body) {
    const Json& modules = jr::at(body, "modules");
    const Json& lane = jr::at(modules, "lane_lessons");
    // Both kinds are tested together after the lookups, so a missing "modules" and a missing
    // "lane_lessons" end the same way.
    if (!modules.is_object() || !lane.is_object()) return std::nullopt;
    const Json& urls = jr::at(lane, "signed_urls");
    const QString visual = urls.is_object() ? jr::lenientText(urls, "visual_html") : QString();
    if (visual.isEmpty()) return std::nullopt;

    // The card and identifying keys are checked by kind but not kept.
    const Json& card = jr::lenientObject(body, "card");
    std::vector<LessonMoment> moments;
    const Json& momentList = jr::at(card, "moments");
    if (momentList.is_array())
        for (const Json& e : momentList)
            if (e.is_object() && !jr::isAbsent(jr::at(e, "time")))
                moments.push_back({jr::lenientText(e, "time"), jr::lenientText(e, "label"), jr::at(e, "danger") == Json(true)});
    (void)jr::strictIntOrNull(body, "hero_id");
    (void)jr::strictIntOrNull(card, "lesson_count");
    (void)jr::strictIntOrNull(card, "danger_zones");

    LessonReviewModel m;
    // The module's own status goes before the reply's: with "generating" in the lane and
    // "complete" in the body, isComplete() is false.
    m.m_status = jr::isAbsent(jr::at(lane, "status")) ? jr::lenientText(body, "status") : jr::lenientText(lane, "status");
    m.m_visualHtmlUrl = visual;
    return m;
}
