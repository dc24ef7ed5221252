#pragma once
// Building blocks shared by every model family: the read-only field declaration and a map that
// keeps text keys in insertion order (documents are written back in the order they were read).
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Declares a private member m_<name>, value-initialised or set to the given default, and its const
// getter <name>(). Models are immutable values: members are set only by their own constructor or
// fromJson.
#define VX_FIELD(Type, name, ...)                         \
public:                                                   \
    const Type& name() const { return m_##name; }         \
                                                          \
private:                                                  \
    Type m_##name = Type(__VA_ARGS__);

// A later insert of the same key replaces the value in place.
template <class V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;
    void insert(const QString& key, V value) {
        for (auto& e : m_entries)
            if (e.first == key) { e.second = std::move(value); return; }
        m_entries.emplace_back(key, std::move(value));
    }
    void insertOrReplace(const QString& key, V value) { insert(key, std::move(value)); }
    const V* find(const QString& key) const {
        for (const auto& e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    const V* value(const QString& key) const { return find(key); }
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
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> m_entries;
};
