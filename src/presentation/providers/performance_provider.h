#pragma once
// The signed-in player's statistics for the performance profile, and their mini-goal progress.
//
// A load asks for the statistics of the last 20 matches and the mini-goals together. When the
// backend cannot answer (server, network or unknown trouble) and nothing is shown yet, the cached
// statistics of the player are shown; a failure while statistics are shown keeps them. A trend
// reload replaces only the trend series, and the number of matches it asked for stays the trend's:
// a later load of the statistics keeps the trend shown and reloads it for that number, so a chosen
// range is never swapped for the default one under the chart. The player's rank goes to analytics and crash reporting,
// and the "performance profile seen" milestone is logged once per account.
#include "core/di/provider_scope.h"
#include "core/errors/failure.h"
#include "data/datasources/remote/mini_goals_remote_data_source.h"
#include "data/repositories/player_stats_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class ApiClient;
class ConsentService;
class StorageService;

enum class PlayerStatsState { initial, loading, loaded, error };
// What the performance screen shows, compared in this order.
enum class ProfileViewState { building, content, error };

class PerformanceProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatsMatches = 20;

    explicit PerformanceProvider(QObject* parent = nullptr);
    // The statistics cache on `storage` and the milestone through `consent` instead of the
    // process-wide services.
    PerformanceProvider(StorageService& storage, ConsentService& consent, QObject* parent = nullptr);
    ~PerformanceProvider() override;

    // Rebuilds the data access when the Steam id, the API key or the new-sign-up flag changed;
    // loaded statistics stay either way.
    void updateAuth(const PlayerCredentials& credentials, bool isNewSignup);
    // One statistics client with the API key serves the statistics stack and the mini-goals source.
    void initRepository();

    QCoro::Task<void> loadPlayerStats(QString steamId);
    QCoro::Task<void> loadMiniGoals(QString steamId);
    QCoro::Task<void> updateTrendData(int matchCount);
    void reset();
    void dispose();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    bool isNewSignup() const { return m_isNewSignup; }
    PlayerStatsRepository* repository() const { return m_repository.get(); }
    MiniGoalsRemoteDataSource* miniGoalsSource() const { return m_miniGoalsSource.get(); }
    PlayerStatsState state() const { return m_state; }
    const std::optional<PlayerStatsResponseModel>& stats() const { return m_stats; }
    const std::optional<Failure>& failure() const { return m_failure; }
    const std::optional<MiniGoalsDocument>& miniGoals() const { return m_miniGoals; }
    bool miniGoalsMissing() const { return m_miniGoalsMissing; }
    bool isUpdatingTrend() const { return m_isUpdatingTrend; }
    // How many matches the trend is asked for: the last trend reload's number, the load's until one.
    int trendLimit() const { return m_trendLimit; }
    const std::optional<QString>& loadedSteamId() const { return m_loadedSteamId; }
    bool milestoneChecked() const { return m_milestoneChecked; }
    ProfileViewState profileViewState() const;
    // The rank name of the statistics' rank number, or none.
    std::optional<QString> rankInfo() const;
    std::optional<QString> performanceSummary() const;

Q_SIGNALS:
    void changed();

private:
    void publishRank(const PlayerStatsResponseModel& stats);
    void lookAtMilestone();
    QCoro::Task<void> checkMilestone();
    void notify();

    StorageService* m_storage;
    ConsentService* m_consent;
    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<PlayerStatsRepository> m_repository;
    std::shared_ptr<MiniGoalsRemoteDataSource> m_miniGoalsSource;
    QString m_steamId;
    QString m_apiKey;
    bool m_isNewSignup = false;
    bool m_milestoneChecked = false;
    bool m_disposed = false;
    PlayerStatsState m_state = PlayerStatsState::initial;
    std::optional<PlayerStatsResponseModel> m_stats;
    std::optional<Failure> m_failure;
    std::optional<MiniGoalsDocument> m_miniGoals;
    bool m_miniGoalsMissing = false;
    bool m_isUpdatingTrend = false;
    int m_trendLimit = kStatsMatches;
    // Counts trend reloads; only the latest one's answer is the trend (answers can cross).
    quint64 m_trendRequest = 0;
    std::optional<QString> m_loadedSteamId;
};
