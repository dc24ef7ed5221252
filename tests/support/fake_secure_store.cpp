/*
 * Keeps key-value pairs in memory behind coroutine reads, writes and removals. A read or write
 * first awaits its optional hook and only then checks the failure sets, so a test can change the
 * outcome while the operation is suspended. Removal has no hook.
 */
#include "fake_secure_store.h"

namespace {
bool fails(const QSet<QString>& set, const QString& key) { return set.contains(key) || set.contains(QStringLiteral("*")); }
} // namespace

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString key) {
    if (beforeRead) {
        QCoro::Task<void> held = beforeRead(key);
        co_await held;
    }
    if (fails(failingReads, key)) throw SecureStoreError(QStringLiteral("The keyring is locked"));
    const auto it = entries.constFind(key);
    if (it == entries.constEnd()) co_return std::nullopt;
    // A copy: co_return of an lvalue would be moved out of the map by the task's promise.
    const QString value = *it;
    co_return value;
}

QCoro::Task<void> FakeSecureStore::write(QString key, QString value) {
    if (beforeWrite) {
        QCoro::Task<void> held = beforeWrite();
        co_await held;
    }
    if (fails(failingWrites, key)) throw SecureStoreError(QStringLiteral("No keyring service is running"));
    // Failing writes throw above, so this counts only values that were stored.
    ++writeCount;
    entries.insert(key, value);
    co_return;
}

QCoro::Task<void> FakeSecureStore::remove(QString key) {
    if (fails(failingDeletes, key)) throw SecureStoreError(QStringLiteral("No keyring service is running"));
    entries.remove(key);
    co_return;
}
