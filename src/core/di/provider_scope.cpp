/*
 * Creates providers on demand and re-runs their updates when inputs change. A lookup builds the
 * object, subscribes it to its inputs, then runs its first update before returning. Later
 * notifications pass through a queued flag and a zero-delay timer back to the same update step.
 */
#include "core/di/provider_scope.h"

#include "core/utils/console_log.h"

#include <QTimer>

ProviderScope::~ProviderScope() {
    // Created providers go in reverse order of creation; existing values are left alone.
    for (auto it = m_creationOrder.rbegin(); it != m_creationOrder.rend(); ++it) m_entries[*it].owned.reset();
}

bool ProviderScope::isCreated(Key k) const {
    auto it = m_entries.find(k);
    return it != m_entries.end() && (it->second.existing || it->second.owned);
}

int ProviderScope::updateCount(Key k) const {
    auto it = m_entries.find(k);
    return it == m_entries.end() ? 0 : it->second.updates;
}

QObject* ProviderScope::lookup(Key k) {
    auto it = m_entries.find(k);
    if (it == m_entries.end()) return nullptr;
    Entry& e = it->second;
    if (e.existing) return e.existing;
    if (e.owned) return e.owned.get();
    if (e.creating || !e.create) return nullptr; // a provider can only read providers above it
    e.creating = true;
    std::unique_ptr<QObject> made = e.create(*this);
    e.creating = false;
    Entry& again = m_entries[k];
    again.owned = std::move(made);
    again.notifier = again.owned.get();
    // Providers the factory created through this scope are already listed, so reverse teardown
    // destroys them after this one.
    m_creationOrder.push_back(k);
    const std::vector<Input> inputs = again.inputs;
    QObject* self = again.owned.get();
    for (const Input& in : inputs) {
        // Looking up an input creates it if needed. The new provider is the connection's context,
        // so the subscription ends when it is destroyed.
        if (QObject* source = lookup(in.key)) in.connect(source, self, [this, k] { queueUpdate(k); });
    }
    runUpdate(k);
    return m_entries[k].owned.get();
}

void ProviderScope::runUpdate(Key k) {
    Entry& e = m_entries[k];
    // Cleared before the update runs, so a notification arriving during it can queue another run.
    e.updateQueued = false;
    if (!e.owned || !e.update) return;
    // Counts attempts, including those that throw.
    ++e.updates;
    try {
        e.update(*this, e.owned.get());
    } catch (const std::exception& ex) {
        consoleLog(QStringLiteral("[Provider] update failed: ") + QString::fromUtf8(ex.what()));
    }
}

void ProviderScope::queueUpdate(Key k) {
    Entry& e = m_entries[k];
    if (e.updateQueued) return;
    e.updateQueued = true;
    QTimer::singleShot(0, this, [this, k] { runUpdate(k); });
}
