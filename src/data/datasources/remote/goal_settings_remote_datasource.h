#pragma once
// The goal-setting data stack's backend side: areas to focus per role (goal-setting service), the
// meta of a role at a rank (static shared data first, else the meta service), the session-summary
// submission with its polling, and the benchmark of one match (static first, else the benchmark
// service).
//
// fetchAreasToFocus and fetchMetaData throw AppException kinds; analyzeSession and
// fetchBenchmarkDataV2 never throw and give none for every failure.
#include "core/network/api_client.h"
#include "data/datasources/static_data/static_shared_data.h"
#include "data/models/game_session/match_end_model.h"
#include "data/models/game_session/session_analytics_model.h"
#include "data/models/goal_setting/goal_setting_models.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using BenchmarkList = std::vector<std::optional<BenchmarGCSModel>>;
using MatchList = std::vector<MatchEndModel>;

class GoalSettingsRemoteDatasource {
public:
    virtual ~GoalSettingsRemoteDatasource() = default;
    virtual QCoro::Task<AreasToFocusResponse> fetchAreasToFocus(QStringList roles, QString steamId) = 0;
    virtual QCoro::Task<MetaDataModel> fetchMetaData(std::optional<int> playerRank, QString selectedRole) = 0;
    virtual QCoro::Task<std::optional<SessionAnalyticsModel>> analyzeSession(BenchmarkList benchmarks, MatchList matches) = 0;
    virtual QCoro::Task<std::optional<BenchmarGCSModel>> fetchBenchmarkDataV2(qint64 durationSeconds, qint64 heroId,
                                                                             QString rank, QString role) = 0;
};

class GoalSettingsRemoteDatasourceImpl : public GoalSettingsRemoteDatasource {
public:
    static constexpr qint64 kAreasRetryDelayMs = 1500;
    static constexpr qint64 kPollIntervalMs = 3000;
    static constexpr int kPollAttempts = 200;
    static constexpr int kMaxMatches = 20;

    // The subject ("meta", "benchmark") and the error that made a static read fall back.
    using StaticFallback = std::function<void(const QString& what, std::exception_ptr error)>;

    GoalSettingsRemoteDatasourceImpl(std::shared_ptr<ApiClient> metaClient, std::shared_ptr<ApiClient> goalSettingClient,
                                     std::shared_ptr<ApiClient> sessionSummaryClient,
                                     std::shared_ptr<ApiClient> benchmarkClient, StaticSharedData& staticData,
                                     StaticFallback staticFallbackBreadcrumb = &GoalSettingsRemoteDatasourceImpl::staticFallbackBreadcrumb);
    // The four clients of `apiKey`'s services and the process-wide static data.
    static std::shared_ptr<GoalSettingsRemoteDatasourceImpl> forApiKey(const QString& apiKey);

    QCoro::Task<AreasToFocusResponse> fetchAreasToFocus(QStringList roles, QString steamId) override;
    QCoro::Task<MetaDataModel> fetchMetaData(std::optional<int> playerRank, QString selectedRole) override;
    QCoro::Task<std::optional<SessionAnalyticsModel>> analyzeSession(BenchmarkList benchmarks, MatchList matches) override;
    QCoro::Task<std::optional<BenchmarGCSModel>> fetchBenchmarkDataV2(qint64 durationSeconds, qint64 heroId, QString rank,
                                                                     QString role) override;

    static QString metaVariantKey(int playerRank, const QString& selectedRole) { return ::metaVariantKey(playerRank, selectedRole); }
    // The submission body: one object per match with its benchmark (an empty object without one).
    static Json sessionBody(const BenchmarkList& benchmarks, const MatchList& matches);
    // "[static-data] <what> fell back to the function: <error>" and a "static-data" breadcrumb.
    static void staticFallbackBreadcrumb(const QString& what, std::exception_ptr error);

private:
    QCoro::Task<std::optional<SessionAnalyticsModel>> pollForResult(QString taskId);
    QCoro::Task<HttpResponse> postAreas(QStringList roles, QString steamId);

    std::shared_ptr<ApiClient> m_metaClient;
    std::shared_ptr<ApiClient> m_goalSettingClient;
    std::shared_ptr<ApiClient> m_sessionSummaryClient;
    std::shared_ptr<ApiClient> m_benchmarkClient;
    StaticSharedData& m_staticData;
    StaticFallback m_staticFallbackBreadcrumb;
};
