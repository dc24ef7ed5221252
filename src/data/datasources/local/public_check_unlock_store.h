#pragma once
// The public-check verdict remembered per Steam id, and when the player last forced a fresh check,
// in the storage cache box under "public_check_unlock_<steam id>" and "public_check_refresh_<steam id>".
// Stateless. An empty Steam id is ignored (readers give nothing and never touch the storage, writers
// do nothing). Reads never fail: a missing, corrupt or foreign value reads as nothing. Writes never
// raise: a failure is printed (the storage service has already reported it).
#include "data/models/public_account_check/public_check_unlock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

class StorageService;

class PublicCheckUnlockStore {
public:
    virtual ~PublicCheckUnlockStore() = default;
    virtual std::optional<PublicCheckUnlock> read(const QString& steamId) const = 0;
    virtual QCoro::Task<void> write(QString steamId, PublicCheckUnlock unlock) const = 0;
    virtual QCoro::Task<void> clear(QString steamId) const = 0;
    virtual std::optional<QDateTime> readRefreshedAt(const QString& steamId) const = 0;
    virtual QCoro::Task<void> writeRefreshedAt(QString steamId, QDateTime time) const = 0;
};

class LocalPublicCheckUnlockStore : public PublicCheckUnlockStore {
public:
    // The application uses the process-wide storage service; tests pass their own.
    LocalPublicCheckUnlockStore();
    explicit LocalPublicCheckUnlockStore(StorageService& storage) : m_storage(&storage) {}

    static QString unlockKey(const QString& steamId) { return QStringLiteral("public_check_unlock_") + steamId; }
    static QString refreshKey(const QString& steamId) { return QStringLiteral("public_check_refresh_") + steamId; }

    std::optional<PublicCheckUnlock> read(const QString& steamId) const override;
    QCoro::Task<void> write(QString steamId, PublicCheckUnlock unlock) const override;
    QCoro::Task<void> clear(QString steamId) const override;
    std::optional<QDateTime> readRefreshedAt(const QString& steamId) const override;
    QCoro::Task<void> writeRefreshedAt(QString steamId, QDateTime time) const override;

private:
    StorageService* m_storage;
};
