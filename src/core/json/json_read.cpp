/*
 * Moves values between Json and C++ or Qt types, and between Json and bytes. Readers that take a
 * key fetch the value through at(), which makes a missing key, a null and a parent that is no
 * object look the same. The strict readers then give their default for null and throw
 * JsonTypeError for a wrong kind, while the lenient ones convert what they can and otherwise fall
 * back. Text comes in through parseJsonText and goes out through toJsonText or toCacheText, which
 * differ in how they treat non-finite reals.
 */
#include "core/json/json_read.h"

#include <cmath>
#include <limits>

// Json(found) builds a default value of that kind, just so that kindName can name it.
JsonNotObjectError::JsonNotObjectError(Json::value_t found)
    : JsonTypeError(std::string("expected object, found ") + jr::kindName(Json(found))), m_found(found) {}

namespace jr {

// The static lives until the program ends, so readers can return a reference to it when a key is
// absent.
const Json& emptyObject() {
    static const Json e = Json::object();
    return e;
}

namespace {
const Json& nullJson() {
    static const Json n;
    return n;
}

// A text under "kills" where a number is due reads: type error at "kills": expected number, found
// text.
[[noreturn]] void typeError(const char* key, const char* expected, const Json& found) {
    throw JsonTypeError(std::string("type error at \"") + key + "\": expected " + expected + ", found " + kindName(found));
}

QString trimmed(const QString& s) { return s.trimmed(); }
} // namespace

// The result refers into obj or to the shared null, so obj must outlive it; do not pass a
// temporary and keep the reference.
const Json& at(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullJson();
    auto it = obj.find(key);
    return it == obj.end() ? nullJson() : *it;
}

bool isAbsent(const Json& v) { return v.is_null(); }

const char* kindName(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "list";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "real";
    default: return "other";
    }
}

// Accepts spaces around the number, one sign and an optional hex prefix after it: "-12" gives -12
// and "+0x1F" gives 31. "12.5", "0x" and a number beyond 64 bits give nullopt.
std::optional<std::int64_t> integerReading(const QString& text) {
    QString t = trimmed(text);
    if (t.isEmpty()) return std::nullopt;
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return std::nullopt;
    // Checked by hand because toULongLong is more generous: it would take the second sign in
    // "-+5". The limit of 128 keeps out digits of other scripts, which isDigit() accepts.
    for (QChar c : t) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128
                                   : (c.isDigit() && c.unicode() < 128) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        if (!ok) return std::nullopt;
    }
    bool ok = false;
    const qulonglong mag = t.toULongLong(&ok, base);
    if (!ok) return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is allowed after a minus, but not
    // without it.
    const qulonglong limit = negative ? qulonglong(std::numeric_limits<std::int64_t>::max()) + 1
                                      : qulonglong(std::numeric_limits<std::int64_t>::max());
    if (mag > limit) return std::nullopt;
    // The lowest value is returned directly, since its magnitude does not fit the signed type and
    // could not be negated.
    if (negative) return mag == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
    return static_cast<std::int64_t>(mag);
}

// "5.", ".5" and "-1e3" are readings; ".", "1e" and "12px" are not. The words Infinity and NaN
// must match in case.
std::optional<double> realReading(const QString& text) {
    QString t = trimmed(text);
    if (t.isEmpty()) return std::nullopt;
    bool negative = false;
    QString body = t;
    if (body.startsWith(QLatin1Char('+')) || body.startsWith(QLatin1Char('-'))) {
        negative = body.startsWith(QLatin1Char('-'));
        body = body.mid(1);
    }
    if (body == QLatin1String("Infinity")) return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (body == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
    // digits [. digits] [e[+-]digits], at least one digit in the mantissa
    int i = 0, n = body.size(), digits = 0;
    auto isD = [&](int k) { return k < n && body.at(k).unicode() >= '0' && body.at(k).unicode() <= '9'; };
    while (isD(i)) { ++i; ++digits; }
    if (i < n && body.at(i) == QLatin1Char('.')) {
        ++i;
        while (isD(i)) { ++i; ++digits; }
    }
    // Digits on both sides of the point count together, so either side may be empty but not both.
    if (digits == 0) return std::nullopt;
    if (i < n && (body.at(i) == QLatin1Char('e') || body.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < n && (body.at(i) == QLatin1Char('+') || body.at(i) == QLatin1Char('-'))) ++i;
        int expDigits = 0;
        while (isD(i)) { ++i; ++expDigits; }
        if (expDigits == 0) return std::nullopt;
    }
    // Anything left over after the number rejects the whole text.
    if (i != n) return std::nullopt;
    // The grammar is checked above, so a failed conversion is a range error: an overflow has
    // already given the infinity, an underflow ("1e-400") is read as 0.0.
    bool ok = false;
    double v = body.toDouble(&ok);
    if (!ok && !std::isinf(v)) v = 0.0;
    // The sign was cut off before the conversion and returns here, so "-0" gives negative zero.
    return negative ? -v : v;
}

// A value with no integer reading becomes 0 and cannot be told from a real 0; use parseIntOrNull
// where that matters.
std::int64_t parseIntLenient(const Json& v) { return parseIntOrNull(v).value_or(0); }

std::optional<std::int64_t> parseIntOrNull(const Json& v) {
    // Unsigned first: is_number_integer() holds for unsigned values as well, and the signed read of
    // one above INT64_MAX would wrap to a negative number.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound is 2^63. It is excluded at the top because the largest integer is one less,
        // but allowed at the bottom, where it is the lowest integer. Casting a real outside this
        // range would be undefined.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return std::nullopt;
        // Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(std::trunc(d));
    }
    // Texts follow the stricter integer grammar: the text "2.9" gives nullopt although the number
    // 2.9 gives 2.
    if (v.is_string()) return integerReading(qs(v.get<std::string>()));
    return std::nullopt;
}

double parseDoubleLenient(const Json& v) { return parseDoubleOrNull(v).value_or(0.0); }

std::optional<double> parseDoubleOrNull(const Json& v) {
    // Integers are converted too; beyond 2^53 they may lose their last digits.
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return realReading(qs(v.get<std::string>()));
    return std::nullopt;
}

// Texts are not trimmed here, and everything but "true" and "1" is false, including "yes".
// parseBoolOrNull trims, knows yes and no, and reports an unknown text as nullopt.
bool parseBoolLenient(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    // Reals are tested before the general number case, because 0.5 read as an integer would be 0
    // and so false.
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_number()) return v.get<std::int64_t>() != 0;
    if (v.is_string()) {
        const QString t = qs(v.get<std::string>()).toLower();
        return t == QLatin1String("true") || t == QLatin1String("1");
    }
    return false;
}

std::optional<bool> parseBoolOrNull(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_number()) return v.get<std::int64_t>() != 0;
    if (v.is_string()) {
        const QString t = qs(v.get<std::string>()).trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) return true;
        if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) return false;
    }
    return std::nullopt;
}

// The size is passed along, so a NUL inside the text does not cut it short.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ss(const QString& s) { return s.toStdString(); }

// A text comes back without quotes, while lists and objects come back as compact JSON.
QString textForm(const Json& v) {
    switch (v.type()) {
    case Json::value_t::string: return qs(v.get<std::string>());
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return QString::number(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (std::isnan(d)) return QStringLiteral("NaN");
        if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // nlohmann writes the shortest round-trip form and keeps ".0" on whole reals.
        return qs(Json(d).dump());
    }
    default: return qs(v.dump());
    }
}

// Numbers and booleans are turned into text, so 42 gives "42". An empty text is present and does
// not trigger the default.
QString lenientText(const Json& obj, const char* key, const QString& def) {
    const Json& v = at(obj, key);
    return v.is_null() ? def : textForm(v);
}

QString strictText(const Json& obj, const char* key, const QString& def) {
    const Json& v = at(obj, key);
    if (v.is_null()) return def;
    if (!v.is_string()) typeError(key, "text", v);
    return qs(v.get<std::string>());
}

std::optional<QString> strictTextOrNull(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) typeError(key, "text", v);
    return qs(v.get<std::string>());
}

std::int64_t strictInt(const Json& obj, const char* key, std::int64_t def) { return strictIntOrNull(obj, key).value_or(def); }

// Real numbers are accepted and cut toward zero, so 3.7 gives 3, but the text "3" throws.
std::optional<std::int64_t> strictIntOrNull(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) typeError(key, "number", v);
    // A number outside the 64-bit range (1e19, 2^64-1) has no integer reading: an error, not a 0.
    const std::optional<std::int64_t> n = parseIntOrNull(v);
    if (!n) typeError(key, "number within the 64-bit integer range", v);
    return n;
}

double strictDouble(const Json& obj, const char* key, double def) { return strictDoubleOrNull(obj, key).value_or(def); }

std::optional<double> strictDoubleOrNull(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) typeError(key, "number", v);
    return v.get<double>();
}

// Returns the Json number itself, so an integer stays an integer and a real stays a real when
// written again.
Json strictNumber(const Json& obj, const char* key, const Json& def) {
    const Json& v = at(obj, key);
    if (v.is_null()) return def;
    if (!v.is_number()) typeError(key, "number", v);
    return v;
}

bool strictBool(const Json& obj, const char* key, bool def) {
    const Json& v = at(obj, key);
    if (v.is_null()) return def;
    if (!v.is_boolean()) typeError(key, "boolean", v);
    return v.get<bool>();
}

// Copies whatever is there without checking its kind; only a missing or null value gives the
// default.
Json rawValue(const Json& obj, const char* key, const Json& def) {
    const Json& v = at(obj, key);
    return v.is_null() ? def : v;
}

// Absent gives an empty object, so nested reads can be chained and end in their own defaults.
const Json& strictObject(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_null()) return emptyObject();
    if (!v.is_object()) typeError(key, "object", v);
    return v;
}

// For callers that must tell an absent object from an empty one. The pointer refers into obj and
// is valid only as long as that is.
const Json* strictObjectOrNull(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_null()) return nullptr;
    if (!v.is_object()) typeError(key, "object", v);
    return &v;
}

// Makes a copy, so the result may outlive the document it was read from.
std::optional<Json> keptObjectOrNull(const Json& obj, const char* key) {
    const Json* v = strictObjectOrNull(obj, key);
    return v ? std::optional<Json>(*v) : std::nullopt;
}

// A value of the wrong kind counts as empty instead of throwing.
const Json& lenientObject(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    return v.is_object() ? v : emptyObject();
}

// Checks a value already in hand, so null throws here as well; the second argument only names it
// in the error.
const Json& asObject(const Json& v, const char* what) {
    if (!v.is_object()) typeError(what, "object", v);
    return v;
}

const Json& strictArray(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json& v = at(obj, key);
    if (v.is_null()) return empty;
    if (!v.is_array()) typeError(key, "list", v);
    return v;
}

// One entry that is not a text, even a null, throws and discards the whole list.
QStringList textListCopy(const Json& obj, const char* key) {
    QStringList out;
    for (const Json& e : strictArray(obj, key)) {
        if (!e.is_string()) typeError(key, "list of texts", e);
        out.append(qs(e.get<std::string>()));
    }
    return out;
}

// No value becomes JSON null, while an empty text stays an empty text.
Json textOrNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json fromQString(const QString& s) { return Json(s.toStdString()); }
Json fromStringList(const QStringList& l) {
    Json arr = Json::array();
    for (const auto& s : l) arr.push_back(s.toStdString());
    return arr;
}

namespace {
bool isNonFinite(const Json& v) { return v.is_number_float() && !std::isfinite(v.get<double>()); }

bool holdsNonFinite(const Json& v) {
    if (isNonFinite(v)) return true;
    if (v.is_structured())
        for (const auto& e : v)
            if (holdsNonFinite(e)) return true;
    return false;
}

// The value with every non-finite real replaced by its text form, which the real converters
// (the only readers that can produce one) read back as the same value.
void replaceNonFinite(Json& v) {
    if (isNonFinite(v)) {
        v = textForm(v).toStdString();
        return;
    }
    if (v.is_structured())
        for (auto& e : v) replaceNonFinite(e);
}
} // namespace

QByteArray toJsonText(const Json& v) {
    // dump() would write such a real as null and lose it silently, so it is refused first.
    if (holdsNonFinite(v)) throw std::invalid_argument("cannot write a non-finite real as JSON");
    // Compact, with non-ASCII characters kept as they are. Invalid UTF-8 is replaced, where the
    // default handler would throw.
    const std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray toCacheText(const Json& v) {
    std::string s;
    if (holdsNonFinite(v)) {
        // Works on a copy because the caller's value is const and must keep its reals.
        Json copy = v; // rare: only documents that carried "NaN" or "Infinity" texts
        replaceNonFinite(copy);
        s = copy.dump(-1, ' ', false, Json::error_handler_t::replace);
    } else {
        s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

bool holdsNulByte(QByteArrayView text) { return text.contains('\0'); }

Json parseJsonText(const QByteArray& text) {
    // The parser takes a NUL byte as the end of input, so text behind one would be ignored and the
    // document accepted.
    if (holdsNulByte(text)) throw JsonSyntaxError("invalid JSON text");
    // With exceptions turned off, a syntax error yields a discarded value, which the next line
    // turns into this module's own error type.
    Json j = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (j.is_discarded()) throw JsonSyntaxError("invalid JSON text");
    return j;
}

// Broken text and a valid root of another kind throw different types; the second carries the kind
// found.
Json parseJsonObject(const QByteArray& text) {
    Json j = parseJsonText(text);
    if (!j.is_object()) throw JsonNotObjectError(j.type());
    return j;
}

} // namespace jr
