#pragma once
// Built-in call-out edits not saved yet, in the order the player made them: override key -> the
// override to store. An empty override (or none) asks for the stored one to be deleted.
#include "data/models/callouts/callout_rules.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class PendingOverrides {
public:
    using Entry = std::pair<QString, std::optional<BuiltinOverride>>;

    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The staged override of `key`; none when the key is not staged (or is staged as none).
    std::optional<BuiltinOverride> value(const QString& key) const {
        const Entry* e = find(key);
        return e ? e->second : std::nullopt;
    }
    // A new key goes to the end; a staged key keeps its place.
    void insert(const QString& key, std::optional<BuiltinOverride> value) {
        for (Entry& e : m_entries)
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        m_entries.emplace_back(key, std::move(value));
    }
    void remove(const QString& key) {
        std::erase_if(m_entries, [&](const Entry& e) { return e.first == key; });
    }
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.empty(); }
    int size() const { return int(m_entries.size()); }
    QStringList keys() const {
        QStringList out;
        for (const Entry& e : m_entries) out << e.first;
        return out;
    }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    const Entry* find(const QString& key) const {
        for (const Entry& e : m_entries)
            if (e.first == key) return &e;
        return nullptr;
    }
    std::vector<Entry> m_entries;
};
