#pragma once
// Keys a host screen owns for the sections of an analysis view. The view attaches each section's
// container to the key found under the section's name; the host reads back which widget carries a
// key (its scroll analytics measure the sections through them). Copies of a key are the same key,
// and a key lets go of a widget when the widget is destroyed.
#include "core/json/model_fields.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class PgaSectionKey {
public:
    PgaSectionKey() : m_holder(std::make_shared<QPointer<QWidget>>()) {}
    QWidget* widget() const { return m_holder->data(); }
    // The last attach wins.
    void attach(QWidget* widget) const { *m_holder = widget; }
    bool operator==(const PgaSectionKey& o) const { return m_holder == o.m_holder; }

private:
    std::shared_ptr<QPointer<QWidget>> m_holder;
};

// Section name -> key, in the order the sections are listed.
using PgaSectionKeyMap = OrderedMap<PgaSectionKey>;

// Fresh keys for the given names, in their order.
inline PgaSectionKeyMap pgaSectionKeyMap(const QStringList& names) {
    PgaSectionKeyMap keys;
    for (const QString& n : names) keys.insert(n, PgaSectionKey());
    return keys;
}
