#pragma once
// The last analysis fetched per player and match, as JSON text in the storage cache box under
// "pga_details_<steam id>_<match id>".
#include "data/models/pga_detailed/pga_details_model.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class StorageService;

class PGALocalDataSource {
public:
    virtual ~PGALocalDataSource() = default;
    // Never throws: a missing or unreadable entry gives nothing (unreadable ones are reported).
    virtual QCoro::Task<std::optional<PGADetailsModel>> getCachedPGADetails(QString matchId, QString steamId) = 0;
    // Throws CacheException "Failed to cache PGA details" when the write fails.
    virtual QCoro::Task<void> cachePGADetails(QString matchId, PGADetailsModel model, QString steamId) = 0;
};

class PGALocalDataSourceImpl : public PGALocalDataSource {
public:
    explicit PGALocalDataSourceImpl(StorageService& storage);
    static QString cacheKey(const QString& matchId, const QString& steamId);
    QCoro::Task<std::optional<PGADetailsModel>> getCachedPGADetails(QString matchId, QString steamId) override;
    QCoro::Task<void> cachePGADetails(QString matchId, PGADetailsModel model, QString steamId) override;

private:
    StorageService& m_storage;
    std::weak_ptr<const void> m_storageAlive;
};
