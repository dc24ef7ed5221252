#pragma once
// Small building blocks shared by the analysis-document models: a read-only field declaration,
// an insertion-ordered text-keyed map, and writing helpers for optional values.
#include "core/json/json_read.h"
#include "core/json/model_fields.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pga {

// The readers the models' field lists are written with: strict integer, real and text, lenient
// text, and a flag (absent, null or anything but a boolean reads false).
inline std::int64_t I(const Json& j, const char* k) { return jr::strictInt(j, k); }
inline double D(const Json& j, const char* k) { return jr::strictDouble(j, k); }
inline QString S(const Json& j, const char* k) { return jr::strictText(j, k); }
inline QString T(const Json& j, const char* k) { return jr::lenientText(j, k); }
inline bool B(const Json& j, const char* k) { return jr::parseBoolOrNull(jr::at(j, k)).value_or(false); }

template <class T>
Json optJson(const std::optional<T>& v) { return v ? Json(*v) : Json(); }

// Writes the key only when the value is present.
template <class T>
void putIf(Json& out, const char* key, const std::optional<T>& v) {
    if (v) out[key] = *v;
}

template <class T>
Json mapJson(const OrderedMap<T>& m) {
    Json out = Json::object();
    for (const auto& [k, v] : m) out[jr::ss(k)] = v;
    return out;
}

// Lenient object rule for an optional nested record: an object is read, anything else is no value.
template <class T>
std::optional<T> optionalRecord(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_object()) return std::nullopt;
    return T::fromJson(v);
}

// Strict object rule for an optional nested record: absent/null is no value, another kind fails.
template <class T>
std::optional<T> strictRecordOrNull(const Json& obj, const char* key) {
    const auto o = jr::strictObjectOrNull(obj, key);
    if (!o) return std::nullopt;
    return T::fromJson(*o);
}

// Strict list of objects, each read by T.
template <class T>
std::vector<T> recordList(const Json& obj, const char* key) {
    return jr::strictList(obj, key, [key](const Json& e) { return T::fromJson(jr::asObject(e, key)); });
}

} // namespace pga
