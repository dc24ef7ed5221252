#pragma once
// The coached-session state: the link between the signed-in player and the coach. This header
// holds what the provider tree needs: the credentials, the update rule that starts the coach once
// per transition from no player to a player, and the coach start-up for that player. The session,
// match, launch, goal-setting, hotkey and voice state the screens use comes with the goal-setting
// screens.
#include "core/di/provider_scope.h"
#include "data/models/goal_setting/goal_setting_models.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QString>

class GoalSettingsRepository;
class StorageService;
class VexarinBackendService;

enum class MetadataFetchState { initial, loading, loaded, error };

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

    // Areas to focus of `roles` (role keys) merged into areasToFocus, the answer's roles laid over
    // the ones held. Nothing without a Steam id, roles or repository; never throws.
    QCoro::Task<void> fetchAreasToFocus(QStringList roles);
    // The meta picks of one position (1 carry .. 5 hard support) at a rank tier into
    // metaByPosition; a position already being fetched is not asked twice. Never throws.
    QCoro::Task<void> fetchMetaForPosition(std::optional<int> rankTier, int position);
    // Stores the player's rank name for the benchmarks of the session; does not notify.
    void updatePlayerRank(const QString& rank);

    const std::optional<AreasToFocusResponse>& areasToFocus() const { return m_areasToFocus; }
    bool isLoadingAreasToFocus() const { return m_isLoadingAreasToFocus; }
    const QMap<int, MetaDataModel>& metaByPosition() const { return m_metaByPosition; }
    MetadataFetchState metaFetchState(int position) const { return m_metaFetchStates.value(position, MetadataFetchState::initial); }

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
    std::optional<AreasToFocusResponse> m_areasToFocus;
    bool m_isLoadingAreasToFocus = false;
    QMap<int, MetaDataModel> m_metaByPosition;
    QMap<int, MetadataFetchState> m_metaFetchStates;
    QSet<int> m_metaInFlight;
};
