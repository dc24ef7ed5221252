#pragma once
// What the player-data providers share: the match-id check applied before any request, the crash
// report of an unexpected repository failure, and a small map that remembers insertion order.
#include "core/errors/failure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// True when the trimmed text is a decimal integer of at least 1 (also false for the empty text).
bool isValidMatchId(const QString& text);

// "ServerFailure", "NetworkFailure", ...: the name crash reports carry as "failure_type".
QString failureTypeName(const Failure& failure);

// Reports "Provider Error - <providerMethod> failed" with the extra "failure_type" (plus `extras`);
// crash reporting keeps extras attached to later reports.
void reportProviderFailure(const QString& providerMethod, const Failure& failure, QVariantMap extras = {});

// A map that keeps its keys in insertion order. `assign` keeps the position of a key already
// present; `touch` moves it to the end (the newest). `trimTo` drops the oldest keys beyond a cap.
template <class V>
class InsertionOrderedMap {
public:
    void assign(const QString& key, V value) {
        if (!m_values.contains(key)) m_order.append(key);
        m_values.insert(key, std::move(value));
    }
    void touch(const QString& key, V value) {
        remove(key);
        assign(key, std::move(value));
    }
    void remove(const QString& key) {
        if (m_values.remove(key)) m_order.removeOne(key);
    }
    void trimTo(int cap) {
        while (m_order.size() > cap) m_values.remove(m_order.takeFirst());
    }
    bool contains(const QString& key) const { return m_values.contains(key); }
    std::optional<V> value(const QString& key) const {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd()) return std::nullopt;
        return *it;
    }
    const QStringList& keys() const { return m_order; }
    int size() const { return static_cast<int>(m_order.size()); }

private:
    QStringList m_order;
    QHash<QString, V> m_values;
};
