#pragma once
// The player's statistics document, from the statistics API ("/player/<id>").
//
// Unlike the other sources this one retries by itself: up to three attempts of 12 s each (the
// client's own transient retry is switched off for it), 500 ms and 1000 ms apart, and only for
// transient errors (timeouts, connection errors, 502/503/504, protocol or socket failures). The
// whole sequence is cut off after 45 s with TimeoutException; an attempt still under way then is
// left to finish and its outcome is dropped.
#include "data/models/player_stats/player_stats_models.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class ApiClient;

class PlayerStatsRemoteDataSource {
public:
    virtual ~PlayerStatsRemoteDataSource() = default;
    // Throws AppException kinds.
    virtual QCoro::Task<PlayerStatsResponseModel> fetchPlayerStats(QString steamId, int matchLimit) = 0;
};

class PlayerStatsRemoteDataSourceImpl : public PlayerStatsRemoteDataSource {
public:
    using DelayFn = std::function<QCoro::Task<void>(qint64 ms)>;
    static constexpr qint64 kAttemptTimeoutMs = 12000;

    // `delay` defaults to a wait on the process clock.
    explicit PlayerStatsRemoteDataSourceImpl(std::shared_ptr<ApiClient> client, int maxRetries = 2,
                                             qint64 overallTimeoutMs = 45000, DelayFn delay = {});
    QCoro::Task<PlayerStatsResponseModel> fetchPlayerStats(QString steamId, int matchLimit) override;

private:
    std::shared_ptr<ApiClient> m_client;
    int m_maxRetries;
    qint64 m_overallTimeoutMs;
    DelayFn m_delay;
};
