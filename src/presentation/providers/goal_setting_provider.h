#pragma once
// The coached-session state: the link between the signed-in player and the coach. This header
// holds what the provider tree needs: the credentials, the update rule that starts the coach once
// per transition from no player to a player, and the coach start-up for that player. The session,
// match, launch, goal-setting, hotkey and voice state the screens use comes with the goal-setting
// screens.
#include "core/di/provider_scope.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"

#include <memory>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class GoalSettingsRepository;
class StorageService;
class VexarinBackendService;

class GoalSettingProvider : public QObject {
    Q_OBJECT
public:
    // `backend` and `storage` default to the process-wide instances.
    explicit GoalSettingProvider(VexarinBackendService* backend = nullptr, StorageService* storage = nullptr,
                                 QObject* parent = nullptr);
    ~GoalSettingProvider() override;

    // Run once by the tree right after construction: binds the loopback webhook server.
    void initialize();

    void updateAuth(const PlayerCredentials& credentials);
    void setPerformanceProvider(PerformanceProvider* p) { m_performance = p; }
    void setGameAnalysisProvider(GameAnalysisProvider* p) { m_gameAnalysis = p; }

    // Starts the coach and configures it for the stored player. Never throws: a failure becomes
    // the status message and a report.
    QCoro::Task<void> startup();
    // Sends the player to the running coach; throws when the coach is not ready or refuses.
    QCoro::Task<void> configurePlayer(QString apiKey, QString steamId);

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    bool isBackendReady() const { return m_isBackendReady; }
    bool isPlayerConfigured() const { return m_isPlayerConfigured; }
    const QString& statusMessage() const { return m_statusMessage; }
    const QString& playerRank() const { return m_playerRank; }
    PerformanceProvider* performanceProvider() const { return m_performance; }
    GameAnalysisProvider* gameAnalysisProvider() const { return m_gameAnalysis; }
    // The goal-settings stack of the current API key (areas to focus, meta, session summary,
    // benchmarks); none before a key is known.
    std::shared_ptr<GoalSettingsRepository> goalSettingsRepository() const { return m_goalSettingsRepository; }

    // The start-up failure text for the main layout.
    static QString coachStartupErrorText(const QString& error);

Q_SIGNALS:
    void changed();

private:
    void initRepository();
    QCoro::Task<void> reconfigureForNewPlayer();
    void notify();

    VexarinBackendService& m_backend;
    StorageService& m_storage;
    bool m_disposed = false;
    bool m_isBackendReady = false;
    bool m_isPlayerConfigured = false;
    bool m_startupRunning = false;
    QString m_statusMessage;
    QString m_steamId;
    QString m_apiKey;
    QString m_playerRank = QStringLiteral("Legend");
    QPointer<PerformanceProvider> m_performance;
    QPointer<GameAnalysisProvider> m_gameAnalysis;
    std::shared_ptr<GoalSettingsRepository> m_goalSettingsRepository;
};
