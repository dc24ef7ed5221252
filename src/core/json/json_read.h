#pragma once
// Lenient and strict JSON reading shared by every model class.
//
// Models read a decoded object (`Json`) key by key. Converters (`parseIntLenient` ...) never fail;
// the strict rules throw `JsonTypeError`, which aborts the whole root document. Absent and null
// keys read alike and take the caller's default.
//
//     static FooModel fromJson(const Json& j) {
//         return FooModel{ jr::lenientText(j, "name"), jr::parseIntLenient(jr::at(j, "count")),
//                          jr::strictList(j, "items", [](const Json& e) { return Item::fromJson(jr::asObject(e)); }) };
//     }
#include "core/json/json_fwd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/json/json_object_map.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Text that is no JSON text at all ("invalid JSON text"), as against a value of an unexpected kind.
class JsonSyntaxError : public JsonTypeError {
public:
    using JsonTypeError::JsonTypeError;
};

// A JSON text whose top-level value is not the object a document must be; `found` is that value's kind.
class JsonNotObjectError : public JsonTypeError {
public:
    explicit JsonNotObjectError(Json::value_t found);
    Json::value_t found() const { return m_found; }

private:
    Json::value_t m_found;
};

namespace jr {

// Value at `key` of an object, or a shared null when the key is absent or `obj` is not an object.
const Json& at(const Json& obj, const char* key);
bool isAbsent(const Json& v); // null or absent
// One shared empty object, handed out where a reader finds none.
const Json& emptyObject();
const char* kindName(const Json& v);

// Converters: any value in, never fail.
std::int64_t parseIntLenient(const Json& v);
std::optional<std::int64_t> parseIntOrNull(const Json& v);
double parseDoubleLenient(const Json& v);
std::optional<double> parseDoubleOrNull(const Json& v);
bool parseBoolLenient(const Json& v);
std::optional<bool> parseBoolOrNull(const Json& v);

// Text readings of a text, as used by the converters (exposed for the static-data client).
std::optional<std::int64_t> integerReading(const QString& text);
std::optional<double> realReading(const QString& text);

// Text form of a value: "5", "2.0", "1e+21", "true", "null", texts as they are.
QString textForm(const Json& v);
QString qs(const std::string& s);
std::string ss(const QString& s);

// Reading rules by key. `def` is taken when the key is absent or null.
QString lenientText(const Json& obj, const char* key, const QString& def = QString());
QString strictText(const Json& obj, const char* key, const QString& def = QString());
std::optional<QString> strictTextOrNull(const Json& obj, const char* key);
std::int64_t strictInt(const Json& obj, const char* key, std::int64_t def = 0);   // reals truncated
std::optional<std::int64_t> strictIntOrNull(const Json& obj, const char* key);
double strictDouble(const Json& obj, const char* key, double def = 0.0);           // ints converted
std::optional<double> strictDoubleOrNull(const Json& obj, const char* key);
Json strictNumber(const Json& obj, const char* key, const Json& def = Json(0));    // keeps int or real
bool strictBool(const Json& obj, const char* key, bool def = false);
Json rawValue(const Json& obj, const char* key, const Json& def = Json());
// The readers of nested values hand out the value inside `obj` (or a shared constant), never a
// copy: a model reads its blocks straight from the parsed document. The reference lives as long
// as `obj`.
// The object at key (a shared empty object when absent or null); type error for another kind.
const Json& strictObject(const Json& obj, const char* key);
// The object at key, or nullptr when absent or null; type error for another kind.
const Json* strictObjectOrNull(const Json& obj, const char* key);
// The object at key, or a shared empty object for absent, null or another kind (never fails).
const Json& lenientObject(const Json& obj, const char* key);
// strictObjectOrNull for an object a model keeps as received: the model's own copy.
std::optional<Json> keptObjectOrNull(const Json& obj, const char* key);
// The element itself when it is an object; type error otherwise (for strict lists of objects).
const Json& asObject(const Json& v, const char* what = "list element");
// The array at key (empty when absent or null); type error for another kind.
const Json& strictArray(const Json& obj, const char* key);
QStringList textListCopy(const Json& obj, const char* key);

template <class F>
auto strictList(const Json& obj, const char* key, F&& element) -> std::vector<decltype(element(std::declval<const Json&>()))> {
    std::vector<decltype(element(std::declval<const Json&>()))> out;
    const Json& arr = strictArray(obj, key);
    out.reserve(arr.size());
    for (const Json& e : arr) out.push_back(element(e));
    return out;
}

// Writing helpers.
Json textOrNull(const std::optional<QString>& v);
template <class T>
Json orNull(const std::optional<T>& v) { return v ? Json(*v) : Json(); }
Json fromQString(const QString& s);
Json fromStringList(const QStringList& l);

// Compact JSON text; throws std::invalid_argument for a non-finite real anywhere in the value
// (request bodies and storage boxes refuse what JSON cannot hold).
QByteArray toJsonText(const Json& v);
// The cache text of a model: compact JSON text in which NaN and the infinities, which JSON cannot
// hold, are written as the texts "NaN", "Infinity" and "-Infinity". Only the real converters can
// give a model such a value, and they read those texts back as the same value, so a cached model
// reads back equal instead of never being cached.
QByteArray toCacheText(const Json& v);
// Decodes JSON text; throws JsonSyntaxError for invalid text. A text is JSON only when nothing but
// white space follows its value: a second value, garbage or a NUL byte after it make it invalid.
Json parseJsonText(const QByteArray& text);
// True when the text holds a NUL byte. nlohmann's reader takes a NUL for the end of its input, so
// "123\0garbage" would read as 123; a JSON text can hold a NUL nowhere (a text value must escape
// it), so a reader that hands bytes to nlohmann refuses a text for which this holds.
bool holdsNulByte(QByteArrayView text);
// Decodes and requires a top-level object (strict object rule at the root): JsonNotObjectError for
// any other value.
Json parseJsonObject(const QByteArray& text);

} // namespace jr

// Lets QString be assigned into Json directly.
inline void to_json(Json& j, const QString& s) { j = s.toStdString(); }

// Any model with `Json toJson() const` can be handed to the JSON writer as it is: assigning it to a
// Json (or putting it in a list or map that is) writes the result of its toJson.
template <class T>
    requires requires(const T& t) { { t.toJson() } -> std::convertible_to<Json>; }
void to_json(Json& j, const T& model) { j = model.toJson(); }
