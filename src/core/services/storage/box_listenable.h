#pragma once
// BoxListenable: tells its listeners when one of the given keys of one box changes (a put or a
// remove of the key, or a clear of the whole box). The default-constructed one never notifies:
// that is what callers get when the box cannot be reached.
#include "core/services/storage/sqlite_box_store.h"

#include <QObject>
#include <QStringList>

#include <memory>

class BoxListenable : public QObject {
    Q_OBJECT
public:
    explicit BoxListenable(QObject* parent = nullptr);
    BoxListenable(const std::shared_ptr<SqliteBoxStore>& store, QString box, QStringList keys, QObject* parent = nullptr);
    ~BoxListenable() override;

    // Whether this listens to the same store instance as `box` (false for the inert one).
    bool listensTo(const SqliteBoxStore* store) const { return store && m_store.lock().get() == store; }
    const QStringList& keys() const { return m_keys; }

Q_SIGNALS:
    void changed();

private:
    std::weak_ptr<SqliteBoxStore> m_store;
    QString m_box;
    QStringList m_keys;
    int m_listenerId = 0;
};
