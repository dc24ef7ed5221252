#pragma once
// The last unlocking verdict of the public-account check, kept on this machine per Steam id so the
// profile can show its unlocked state at once on the next start.
#include "core/json/model_support.h"

#include <QDateTime>

class PublicCheckUnlock {
public:
    PublicCheckUnlock(qint64 status, std::optional<QString> resultType, QDateTime checkedAt)
        : m_status(status), m_resultType(std::move(resultType)), m_checkedAt(checkedAt.toUTC()) {}
    // Nothing unless `j` is an object whose "status" is an integer and whose "checked_at" reads as a
    // date and time; a "result_type" that is not a text is left out.
    static std::optional<PublicCheckUnlock> fromJson(const Json& j);
    // {"status", "result_type" (only when present), "checked_at" (ISO-8601, UTC)}.
    Json toJson() const;

    VX_FIELD(qint64, status, 0)
    VX_FIELD(std::optional<QString>, resultType)
    VX_FIELD(QDateTime, checkedAt) // UTC
};

// ISO-8601 with milliseconds in UTC ("2026-01-01T12:00:00.000Z"), and its reading (any offset, or
// local time without one, converted to UTC); nothing for a text that is not a date and time.
QString isoUtcText(const QDateTime& time);
std::optional<QDateTime> utcFromIsoText(const QString& text);
