/*
 * Reads an answer key by key into a default object, so a part of the wrong kind leaves its default
 * in place instead of causing an error.
 */
#include "data/models/public_account_check/player_public_account_check_model.h"
#include "core/json/json_read.h"

PlayerPublicAccountCheckModel PlayerPublicAccountCheckModel::fromJson(const Json& j) {
    PlayerPublicAccountCheckModel m;
    const auto status = jr::parseIntOrNull(jr::at(j, "status"));
    // Recorded separately because value_or(0) makes a missing status look like a real 0.
    m.m_hasStatus = status.has_value();
    m.m_status = status.value_or(0);
    const Json& type = jr::at(j, "result_type");
    if (type.is_string()) m.m_resultType = jr::qs(type.get<std::string>());
    const auto after = jr::parseIntOrNull(jr::at(j, "refresh_after_seconds"));
    // A delay of 0 or less leaves the field unset; 1 is the smallest value kept.
    if (after && *after >= 1) m.m_refreshAfterSeconds = after;
    // Only the boolean true counts: the text "true" or the number 1 gives false.
    m.m_refreshInProgress = jr::at(j, "refresh_in_progress") == Json(true);
    m.m_retryable = jr::at(j, "retryable") == Json(true);
    return m;
}
