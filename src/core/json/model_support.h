#pragma once
// Small pieces shared by the model families: the getter/field declaration, an insertion-ordered map
// (documents are written back in the order they were read), and the few extra reading rules that
// several families use beside the common ones in json_read.h.
#include "core/json/json_fwd.h"
#include "core/json/model_fields.h"

#include <QDateTime>

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

// A date-time read from ISO 8601 text, with the microseconds that QDateTime cannot hold, so that a
// value written back keeps every digit it was read with (down to microseconds).
struct IsoDateTime {
    QDateTime value;       // UTC when the text carried "Z" or an offset, local time otherwise
    int extraMicros = 0;   // 0..999 microseconds beyond value's milliseconds
};

namespace mr {

// ISO 8601 date or date-time, extended or basic notation; nothing for any other text.
std::optional<IsoDateTime> parseIso8601(const QString& text);
// Extended notation with milliseconds, microseconds when not zero, and "Z" for UTC.
QString isoText(const IsoDateTime& dt);

// A text of at least one character, else nothing; never fails.
std::optional<QString> nonEmptyText(const Json& obj, const char* key);
// Texts of an array, trimmed, empty ones and non-texts left out; anything but an array gives none.
QStringList trimmedTextList(const Json& obj, const char* key);
// Strict list whose elements are each taken in their text form (null becomes "null").
QStringList textFormList(const Json& obj, const char* key);
// `jr::strictInt` of `first`, else of `second` when the first is absent or null.
std::int64_t strictIntEither(const Json& obj, const char* first, const char* second, std::int64_t def = 0);
// Nearest integer, halves away from zero.
inline std::int64_t roundHalfAway(double v) { return std::llround(v); }

// Spelled over J so that the body is only compiled where the full JSON type is known.
template <class J = Json>
J toJsonList(const auto& models) {
    J arr = J::array();
    for (const auto& m : models) arr.push_back(m.toJson());
    return arr;
}

} // namespace mr
