/*
 * Relays a store's change calls for one box as a Qt signal, filtered by key.
 */
#include "core/services/storage/box_listenable.h"

BoxListenable::BoxListenable(QObject* parent) : QObject(parent) {}

BoxListenable::BoxListenable(const std::shared_ptr<SqliteBoxStore>& store, QString box, QStringList keys, QObject* parent)
    : QObject(parent), m_store(store), m_box(std::move(box)), m_keys(std::move(keys)) {
    if (!store) return;
    m_listenerId = store->addChangeListener([this](const QString& changedBox, const QString& key) {
        if (changedBox != m_box) return;
        // An empty key means the whole box was touched, so it passes the key filter.
        if (key.isEmpty() || m_keys.contains(key)) Q_EMIT changed();
    });
}

BoxListenable::~BoxListenable() {
    // The store may be gone first; then nothing is left to unregister.
    if (auto store = m_store.lock()) store->removeChangeListener(m_listenerId);
}

std::unique_ptr<BoxListenable> StorageBox::listenable(const QStringList& keys) const {
    return std::make_unique<BoxListenable>(m_store, m_name, keys);
}
