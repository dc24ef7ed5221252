#pragma once
// Small building blocks shared by the analysis-document models: a read-only field declaration,
// an insertion-ordered text-keyed map, and writing helpers for optional values.
#include "data/models/json_read.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Declares a private member m_<name> (with an optional initial value) and its const getter.
#define VX_FIELD(Type, name, ...)                         \
public:                                                   \
    const Type& name() const { return m_##name; }         \
                                                          \
private:                                                  \
    Type m_##name = Type(__VA_ARGS__);

// Map from text to T that keeps the order in which keys were first inserted, so a written form
// keeps the keys in the order they were received.
template <class T>
class OrderedMap {
public:
    using Entry = std::pair<QString, T>;
    void insertOrReplace(const QString& key, T value) {
        for (auto& e : m_entries)
            if (e.first == key) { e.second = std::move(value); return; }
        m_entries.emplace_back(key, std::move(value));
    }
    const T* value(const QString& key) const {
        for (const auto& e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(const QString& key) const { return value(key) != nullptr; }
    bool isEmpty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> m_entries;
};

namespace pga {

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
