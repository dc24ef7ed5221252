/*
 * Converts a stored unlock record to an object and back, with its time in UTC. fromJson checks the
 * required parts in turn and gives nothing at the first that fails, so a damaged record acts like
 * no record. Both directions go through the two time helpers, which keep milliseconds.
 */
#include "data/models/public_account_check/public_check_unlock.h"
#include "core/json/json_read.h"

QString isoUtcText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

std::optional<QDateTime> utcFromIsoText(const QString& text) {
    const QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

std::optional<PublicCheckUnlock> PublicCheckUnlock::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json& status = jr::at(j, "status");
    // The kind is tested before parsing, so a real such as 1.0 or a text such as "1" is refused
    // whatever parseIntOrNull would make of it.
    if (!status.is_number_integer()) return std::nullopt;
    const std::optional<std::int64_t> statusValue = jr::parseIntOrNull(status); // none above INT64_MAX
    if (!statusValue) return std::nullopt;
    const Json& checkedAt = jr::at(j, "checked_at");
    if (jr::isAbsent(checkedAt)) return std::nullopt;
    const std::optional<QDateTime> at = utcFromIsoText(jr::textForm(checkedAt));
    if (!at) return std::nullopt;
    const Json& resultType = jr::at(j, "result_type");
    std::optional<QString> type;
    if (resultType.is_string()) type = jr::qs(resultType.get<std::string>());
    return PublicCheckUnlock(*statusValue, std::move(type), *at);
}

Json PublicCheckUnlock::toJson() const {
    Json j = Json::object();
    j["status"] = m_status;
    // The key is left out rather than written as null; fromJson reads both as no result type.
    if (m_resultType) j["result_type"] = *m_resultType;
    j["checked_at"] = isoUtcText(m_checkedAt);
    return j;
}
