#pragma once
// The goal-setting repository: areas to focus per role (cache per role, only the missing roles
// fetched), the meta of a role at a rank (cache per role and rank bucket), the session analysis and
// the benchmark of a match (neither cached). Never throws.
#include "core/errors/result.h"
#include "core/network/network_info.h"
#include "data/datasources/local/goal_settings_local_data_source.h"
#include "data/datasources/remote/goal_settings_remote_datasource.h"

#include <memory>

// Every failure of the meta fetch ends as a result without data.
struct GoalSettingsResult {
    std::optional<MetaDataModel> data;
};
struct BenchmarkResult {
    std::optional<BenchmarGCSModel> data;
};
using SessionAnalyticsResult = DataResult<SessionAnalyticsModel>;

class GoalSettingsRepository {
public:
    virtual ~GoalSettingsRepository() = default;
    virtual QCoro::Task<std::optional<AreasToFocusResponse>> fetchAreasToFocus(QStringList roles, QString steamId) = 0;
    virtual QCoro::Task<GoalSettingsResult> fetchMetaData(std::optional<int> playerRank, QString selectedRole) = 0;
    virtual QCoro::Task<SessionAnalyticsResult> analyzeSession(BenchmarkList benchmarks, MatchList matches) = 0;
    virtual QCoro::Task<BenchmarkResult> fetchBenchmarkDataV2(qint64 durationSeconds, qint64 heroId, QString rank,
                                                              QString role) = 0;
};

class GoalSettingsRepositoryImpl : public GoalSettingsRepository {
public:
    GoalSettingsRepositoryImpl(std::shared_ptr<GoalSettingsRemoteDatasource> remote,
                               std::shared_ptr<GoalSettingsLocalDataSource> local, NetworkInfo networkInfo = NetworkInfo())
        : m_remote(std::move(remote)), m_local(std::move(local)), m_networkInfo(std::move(networkInfo)) {}

    QCoro::Task<std::optional<AreasToFocusResponse>> fetchAreasToFocus(QStringList roles, QString steamId) override;
    QCoro::Task<GoalSettingsResult> fetchMetaData(std::optional<int> playerRank, QString selectedRole) override;
    QCoro::Task<SessionAnalyticsResult> analyzeSession(BenchmarkList benchmarks, MatchList matches) override;
    QCoro::Task<BenchmarkResult> fetchBenchmarkDataV2(qint64 durationSeconds, qint64 heroId, QString rank,
                                                      QString role) override;

private:
    std::shared_ptr<GoalSettingsRemoteDatasource> m_remote;
    std::shared_ptr<GoalSettingsLocalDataSource> m_local;
    NetworkInfo m_networkInfo;
};
