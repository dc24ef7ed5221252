#pragma once
// Small pieces shared by the model families: the getter/field declaration, an insertion-ordered map
// (documents are written back in the order they were read), and the few extra reading rules that
// several families use beside the common ones in json_read.h.
#include "data/models/json_read.h"

#include <QDateTime>

#include <cmath>
#include <utility>

// Declares a private member m_<name> with a const getter <name>(). Models are immutable values: the
// members are set only by the class's own constructor or fromJson.
#define VX_FIELD(Type, name, ...)                            \
public:                                                      \
    const Type& name() const { return m_##name; }            \
                                                             \
private:                                                     \
    Type m_##name __VA_OPT__(= __VA_ARGS__);

// A map that keeps its keys in insertion order; a later insert of the same key replaces in place.
template <class V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;
    void insert(const QString& key, V value) {
        for (auto& e : m_entries)
            if (e.first == key) { e.second = std::move(value); return; }
        m_entries.emplace_back(key, std::move(value));
    }
    const V* find(const QString& key) const {
        for (const auto& e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    QStringList keys() const {
        QStringList out;
        for (const auto& e : m_entries) out.append(e.first);
        return out;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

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

Json toJsonList(const auto& models) {
    Json arr = Json::array();
    for (const auto& m : models) arr.push_back(m.toJson());
    return arr;
}

} // namespace mr
