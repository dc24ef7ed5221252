/*
 * Offers one asynchronous path to the statistics and one immediate one. getPlayerStats is a
 * coroutine that weighs the remote source against the local store, while getCachedPlayerStats goes
 * straight to the local store, with no connectivity check and no request.
 */
#pragma once
// The player's statistics, cache first for network and server trouble. Never throws. A Steam id that
// is not 17 digits gives a ValidationFailure without a request.
#include "core/errors/result.h"
#include "core/network/network_info.h"
#include "data/datasources/local/player_local_data_source.h"
#include "data/datasources/remote/player_stats_remote_data_source.h"

#include <memory>

using PlayerStatsResult = DataResult<PlayerStatsResponseModel>;

class PlayerStatsRepository {
public:
    virtual ~PlayerStatsRepository() = default;
    // steamId is taken by value because the coroutine reads it again after suspending, when a
    // caller's string behind a reference could be gone.
    virtual QCoro::Task<PlayerStatsResult> getPlayerStats(QString steamId, int limit = 20) = 0;
    virtual std::optional<PlayerStatsResponseModel> getCachedPlayerStats(const QString& steamId) = 0;
};

class PlayerStatsRepositoryImpl : public PlayerStatsRepository {
public:
    PlayerStatsRepositoryImpl(std::shared_ptr<PlayerStatsRemoteDataSource> remote,
                              std::shared_ptr<PlayerLocalDataSource> local, NetworkInfo networkInfo = NetworkInfo())
        : m_remote(std::move(remote)), m_local(std::move(local)), m_networkInfo(std::move(networkInfo)) {}
    QCoro::Task<PlayerStatsResult> getPlayerStats(QString steamId, int limit = 20) override;
    // Not a coroutine: the read runs on the calling thread and is finished when this returns.
    std::optional<PlayerStatsResponseModel> getCachedPlayerStats(const QString& steamId) override {
        return m_local->getCachedPlayerStats(steamId);
    }

private:
    std::shared_ptr<PlayerStatsRemoteDataSource> m_remote;
    std::shared_ptr<PlayerLocalDataSource> m_local;
    NetworkInfo m_networkInfo;
};
