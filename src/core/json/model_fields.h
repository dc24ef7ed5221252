#pragma once
// Building blocks shared by every model family: the read-only field declaration and a map that
// keeps text keys in insertion order (documents are written back in the order they were read).
#include <QHash>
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

// A later insert of the same key replaces the value in place. Maps read from large documents (item
// timings, per-minute figures) hold thousands of keys, so past a handful of entries the keys are
// also indexed and neither an insert nor a lookup scans them all.
template <class V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;
    void insert(const QString& key, V value) {
        if (const qsizetype i = indexOf(key); i >= 0) {
            m_entries[std::size_t(i)].second = std::move(value);
            return;
        }
        m_entries.emplace_back(key, std::move(value));
        if (!m_index.isEmpty())
            m_index.insert(key, qsizetype(m_entries.size()) - 1);
        else if (m_entries.size() >= kIndexFrom)
            for (std::size_t i = 0; i < m_entries.size(); ++i) m_index.insert(m_entries[i].first, qsizetype(i));
    }
    void insertOrReplace(const QString& key, V value) { insert(key, std::move(value)); }
    const V* find(const QString& key) const {
        const qsizetype i = indexOf(key);
        return i < 0 ? nullptr : &m_entries[std::size_t(i)].second;
    }
    const V* value(const QString& key) const { return find(key); }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    QStringList keys() const {
        QStringList out;
        out.reserve(qsizetype(m_entries.size()));
        for (const auto& e : m_entries) out.append(e.first);
        return out;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    // The index follows from the entries, so equal entries are equal maps.
    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    static constexpr std::size_t kIndexFrom = 12;
    qsizetype indexOf(const QString& key) const {
        if (!m_index.isEmpty()) return m_index.value(key, -1);
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key) return qsizetype(i);
        return -1;
    }

    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index; // key to position in m_entries; empty while the map is small
};
