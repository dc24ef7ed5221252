#pragma once
// Ids that end up in request paths and cache keys are checked here before anything is built from
// them, and every path segment is percent-encoded, so outside text can never reshape a request.
#include <QString>
#include <QVariantMap>
#include <optional>

namespace request_ids {
// Exactly 17 decimal digits.
bool isSteamId(const QString& text);
// A decimal integer >= 1 that fits in 64 bits (no sign, no spaces).
bool isMatchId(const QString& text);
// Only decimal digits, at least one (the looser check some callers apply before their own).
bool isDecimal(const QString& text);
// One path segment, percent-encoded (every byte outside the unreserved set).
QString segment(const QString& text);
// A rule key or prompt id as one path segment: encoded like `segment` but with ":" kept, so a
// role-scoped key ("carry:" + id) names its resource; none for an empty, "." or ".." key.
std::optional<QString> keySegment(const QString& text);
} // namespace request_ids

namespace data_reports {
// Reports an unexpected error of a data source or repository. `reason` names layer, class and method.
void unexpected(const QString& reason, const QString& error, const QVariantMap& extras = {});
} // namespace data_reports
