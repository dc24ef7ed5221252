#pragma once
// The player-statistics state behind the performance profile. This header holds what the provider
// tree needs: the credentials the data access was built for and the rebuild rule. The statistics
// state and the load operations the screens use come with the performance screens.
#include "core/di/provider_scope.h"
#include "data/datasources/remote/mini_goals_remote_data_source.h"
#include "data/repositories/player_stats_repository.h"

#include <QObject>
#include <QString>
#include <memory>

class ApiClient;

class PerformanceProvider : public QObject {
    Q_OBJECT
public:
    explicit PerformanceProvider(QObject* parent = nullptr);
    ~PerformanceProvider() override;

    // Rebuilds the data access when the Steam id, the API key or the new-sign-up flag changed;
    // loaded statistics stay either way.
    void updateAuth(const PlayerCredentials& credentials, bool isNewSignup);
    // One statistics client with the API key serves the statistics stack and the mini-goals source.
    void initRepository();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    bool isNewSignup() const { return m_isNewSignup; }
    PlayerStatsRepository* repository() const { return m_repository.get(); }
    MiniGoalsRemoteDataSource* miniGoalsSource() const { return m_miniGoalsSource.get(); }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<PlayerStatsRepository> m_repository;
    std::shared_ptr<MiniGoalsRemoteDataSource> m_miniGoalsSource;
    QString m_steamId;
    QString m_apiKey;
    bool m_isNewSignup = false;
};
