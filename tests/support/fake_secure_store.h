#pragma once
// An in-memory stand-in for the OS keyring behind SecureCredentialStore. Individual keys (or the
// whole store) can be made to fail reads, writes or deletes, as a locked or missing keyring does.
#include "core/services/secure_store/secure_credential_store.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <functional>

class FakeSecureStore final : public SecureCredentialStore {
public:
    QMap<QString, QString> entries;
    QSet<QString> failingReads;   // "*" fails every key
    QSet<QString> failingWrites;
    QSet<QString> failingDeletes;
    int writeCount = 0;
    // Awaited before every write, as a keyring that answers late: the write waits for it.
    std::function<QCoro::Task<void>()> beforeWrite;
    // The same before every read, given the key.
    std::function<QCoro::Task<void>(const QString&)> beforeRead;

    // No keyring at all: every operation fails.
    void setUnavailable() { failingReads = failingWrites = failingDeletes = {QStringLiteral("*")}; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
};
