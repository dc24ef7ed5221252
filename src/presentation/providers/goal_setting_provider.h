#pragma once
// The coached-session state: the link between the signed-in player and the coach. It starts the
// coach once per sign-in (installing it first when needed) and configures it, follows the coach's
// match and session events, launches the game, holds the goal-setting data, and carries the role
// hotkeys and the coach's voice, speech and volume.
#include "core/di/provider_scope.h"
#include "core/errors/failure.h"
#include "core/services/live_match_gate.h"
#include "data/models/game_session/match_end_model.h"
#include "data/models/game_session/session_analytics_model.h"
#include "data/models/goal_setting/goal_setting_models.h"
#include "core/services/hotkeys/hotkey_binding_model.h"
#include "presentation/providers/coached_session_texts.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class ClockTimer;
class CoachCompletion;
class GameLauncher;
class GoalSettingsRepository;
class HotkeyCaptureHold;
class HotkeyManagerService;
class StorageService;
class VexarinBackendService;
class WebhookServer;

enum class MetadataFetchState { initial, loading, loaded, error };

// In this order: the goals screen labels its launch button by the position.
enum class LaunchGameState { ready, launching, running, error };
QString toString(LaunchGameState state);  // "LaunchGameState.ready"

struct ProcessedMatchData {
    std::optional<BenchmarGCSModel> benchmark;
};

class GoalSettingProvider : public QObject {
    Q_OBJECT
public:
    // What the provider works with; each absent one is the process-wide instance (a new launcher
    // of the desktop's opener, the app's webhook server, the app's GSI repair).
    struct Services {
        VexarinBackendService* backend = nullptr;
        StorageService* storage = nullptr;
        WebhookServer* webhook = nullptr;
        HotkeyManagerService* hotkeys = nullptr;
        std::shared_ptr<GameLauncher> gameLauncher;
        std::function<QCoro::Task<void>()> autoSetupGsi;
    };

    // `backend` and `storage` default to the process-wide instances.
    explicit GoalSettingProvider(VexarinBackendService* backend = nullptr, StorageService* storage = nullptr,
                                 QObject* parent = nullptr);
    explicit GoalSettingProvider(Services services, QObject* parent = nullptr);
    ~GoalSettingProvider() override;

    // Whether the UI is painting, laying out or polishing right now; notifications asked for then
    // wait for the end of that frame. Set once by the UI layer.
    static void setFramePhaseCheck(std::function<bool()> check);
    // Notifications deferred past a frame in this process so far.
    static int deferredNotificationCount();

    // ---- lifecycle and coach start-up ----
    // Run once by the tree right after construction: the webhook handlers and the server.
    QCoro::Task<void> initialize();
    void updateAuth(const PlayerCredentials& credentials);
    void setPerformanceProvider(PerformanceProvider* p) { m_performance = p; }
    void setGameAnalysisProvider(GameAnalysisProvider* p) { m_gameAnalysis = p; }
    // Starts the coach and configures it for the stored player. Never throws: a failure becomes
    // the status message and a report.
    QCoro::Task<void> startup();
    // The launch flow's start: no status line; throws when the start fails.
    QCoro::Task<void> startBackend();
    // Sends the player to the running coach; throws when the coach is not ready or refuses.
    QCoro::Task<void> configurePlayer(QString apiKey, QString steamId);
    QCoro::Task<void> restoreSavedVolume();
    // Sends the stored match-log upload choice to the coach at once when the player is known (else
    // it goes with the next configuration). Never throws; the outcome is only logged.
    QCoro::Task<void> pushMatchLogConsent();
    void startWatcherPolling();
    void stopWatcherPolling();
    bool isWatcherPolling() const { return m_watcherTimer != nullptr; }
    QCoro::Task<void> stopBackend();
    // The sign-in that made the player known was rolled back (its credentials could not be
    // kept): the coach it started is stopped, and a start-up still on its way stops the coach as
    // soon as it returns. The player itself is cleared by the next updateAuth.
    void abandonSignIn();
    // The start-up after a sign-in is still on its way.
    bool isStartupRunning() const { return m_startupRunning; }
    // Clears the handlers, stops the polls and the coach; nothing is notified afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // ---- match and session events ----
    void handleMatchStarted(const QString& matchId);
    MatchEndDisposition handleMatchEnded(const Json& body);
    QCoro::Task<void> handleSessionEnded(Json body);
    bool isMatchInProgress() const { return m_currentMatchId.has_value(); }
    void clearSessionSummaryReady();
    void clearSession();
    // Clears the session only while it is still the one numbered `session`: a screen that opened on
    // one session never clears the next one, whichever order the pages are built and hidden in.
    void clearSession(quint64 session);
    // The number of the session now held; a match end after a session end (or into an empty
    // session) begins the next number.
    quint64 sessionId() const { return m_sessionId; }
    QCoro::Task<void> refreshAfterSession();
    QCoro::Task<void> benchmarkMatchEnd(MatchEndModel match);

    // ---- launch ----
    // Fails only when the launch command fails; a failed coach start ends in the error state.
    QCoro::Task<void> launchGame(QString roleOverride = {});
    void setLaunchState(LaunchGameState state);
    void clearLaunchMessage();
    void onGameRunningChanged(bool running);

    // ---- goal-setting data ----
    // Areas to focus of `roles` (role keys) merged into areasToFocus, the answer's roles laid over
    // the ones held. Nothing without a Steam id, roles or repository; never throws.
    QCoro::Task<void> fetchAreasToFocus(QStringList roles);
    // The meta picks of one position (1 carry .. 5 hard support) at a rank tier into
    // metaByPosition; a position already being fetched is not asked twice. Never throws.
    QCoro::Task<void> fetchMetaForPosition(std::optional<int> rankTier, int position);
    // Stores the player's rank name for the benchmarks of the session; does not notify.
    void updatePlayerRank(const QString& rank);

    // ---- hotkeys, voice and volume ----
    QCoro::Task<void> loadHotkeyBindings();
    QCoro::Task<void> loadDotaKeybinds();
    QCoro::Task<void> refreshWatcherStatus();
    std::optional<QString> dotaBindingConflicts(const QString& key, const QStringList& modifiers) const;
    // An error text for the settings row, or none when the binding stands.
    QCoro::Task<std::optional<QString>> saveHotkeyBinding(QString key, QStringList modifiers, QString roleKey);
    QCoro::Task<std::optional<QString>> resetHotkeyToDefault(QString roleKey);
    // For as long as the player records a new combination: the live role hotkeys are let go (their
    // keys reach the recording, not the coach) and taken again, with any binding saved meanwhile,
    // when the hold ends.
    std::unique_ptr<HotkeyCaptureHold> holdHotkeysForCapture();
    // Whether the coach took the voice; none while it is not ready.
    QCoro::Task<std::optional<bool>> setVoice(QString voiceId);
    QCoro::Task<bool> previewVoice(QString voiceId);
    // Whether the coach now has speech in the wanted state; none while it is not ready.
    QCoro::Task<std::optional<bool>> toggleTts(bool enabled);
    QCoro::Task<void> setVolume(int volume);
    QCoro::Task<std::optional<QString>> getVoice();
    QCoro::Task<std::optional<QList<QVariantMap>>> getVoiceList();
    QCoro::Task<std::optional<bool>> isTtsAvailable();
    QCoro::Task<std::optional<qint64>> getVolume();

    // ---- read by screens ----
    bool isBackendReady() const { return m_isBackendReady; }
    // Whether the last coach start-up run here ended without a ready coach (it failed, or the coach
    // did not answer); cleared when a start-up begins or a recovered coach is taken up.
    bool startupEndedNotReady() const { return m_startupEndedNotReady; }
    bool isPlayerConfigured() const { return m_isPlayerConfigured; }
    double coachDownloadProgress() const { return m_coachDownloadProgress; }
    const QString& coachDownloadStatus() const { return m_coachDownloadStatus; }
    const QString& statusMessage() const { return m_statusMessage; }
    const std::optional<QString>& currentMatchId() const { return m_currentMatchId; }
    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    // The goal-settings stack of the current API key (areas to focus, meta, session summary,
    // benchmarks); none before a key is known.
    std::shared_ptr<GoalSettingsRepository> goalSettingsRepository() const { return m_repository; }
    const QMap<QString, ProcessedMatchData>& processedMatches() const { return m_processedMatches; }
    LaunchGameState launchState() const { return m_launchState; }
    const std::optional<HotkeyBindingModel>& hotkeyBindings() const { return m_hotkeyBindings; }
    const QList<DotaBinding>& dotaKeybinds() const { return m_dotaKeybinds; }
    bool isDotaDetected() const { return m_isDotaDetected; }
    // The role hotkeys wanted while the game runs that could not be registered: position to the
    // facility's reason; and why none can be, when the desktop has no hotkey facility.
    const QMap<int, QString>& hotkeyRefusals() const;
    std::optional<QString> hotkeysUnavailable() const;
    const QList<MatchEndModel>& matchHistory() const { return m_matchHistory; }
    const std::optional<AreasToFocusResponse>& areasToFocus() const { return m_areasToFocus; }
    bool isLoadingAreasToFocus() const { return m_isLoadingAreasToFocus; }
    const QList<MatchEndModel>& sessionMatches() const { return m_sessionMatches; }
    const std::vector<std::optional<BenchmarGCSModel>>& sessionBenchmarks() const { return m_sessionBenchmarks; }
    const std::optional<SessionAnalyticsModel>& sessionAnalytics() const { return m_sessionAnalytics; }
    // Why the last session's summary could not be had; none while it runs or after a success.
    const std::optional<Failure>& sessionAnalyticsFailure() const { return m_sessionAnalyticsFailure; }
    bool sessionSummaryReady() const { return m_sessionSummaryReady; }
    const QString& playerRank() const { return m_playerRank; }
    PerformanceProvider* performanceProvider() const { return m_performance; }
    GameAnalysisProvider* gameAnalysisProvider() const { return m_gameAnalysis; }
    const std::optional<QString>& launchMessage() const { return m_launchMessage; }
    const QMap<int, MetaDataModel>& metaByPosition() const { return m_metaByPosition; }
    MetadataFetchState metaFetchState(int position) const { return m_metaFetchStates.value(position, MetadataFetchState::initial); }

    // The start-up failure text for the main layout.
    static QString coachStartupErrorText(const QString& error) { return ::coachStartupErrorText(error); }

    static constexpr int kMatchHistoryLimit = 50;
    static constexpr qint64 kWatcherIntervalMs = 5000;
    static inline const QString kRoleOverrideWarning = QStringLiteral(
        "Couldn't apply role override — coaching will use the default role. You can change it from Settings or try again next "
        "match.");
    static inline const QString kHotkeyNotSaved = QStringLiteral("The hotkey was not saved. Try again.");
    static inline const QString kHotkeyTaken = QStringLiteral("This combo is already assigned to another role.");

Q_SIGNALS:
    void changed();

private:
    void initRepository();
    // Steps of a start once the coach answered ready: the player, GSI, volume, hotkeys, watcher.
    // False when this object went away on the way.
    QCoro::Task<bool> configureReadyCoach();
    // The steps above once per spawn: a second caller for the same coach process and player (a
    // recovered coach's adoption and the Retry's start-up meet there) waits for the first one's
    // run instead of configuring the coach again. Same result as configureReadyCoach.
    QCoro::Task<bool> setUpReadyCoach();
    void failStartup(std::exception_ptr failure);
    // A coach the recovery supervisor brought up after a start of ours had failed.
    QCoro::Task<void> adoptRecoveredCoach();
    QCoro::Task<void> reconfigureForNewPlayer();
    QCoro::Task<void> runCoachInstall();
    void onCoachStatusLine(const QString& chunk);
    QCoro::Task<void> pollWatcherStatus();
    QCoro::Task<std::optional<BenchmarGCSModel>> fetchBenchmark(MatchEndModel match);
    QCoro::Task<void> analyzeSessionInBackground(std::shared_ptr<GoalSettingsRepository> repository,
                                                 std::vector<std::optional<BenchmarGCSModel>> benchmarks, QList<MatchEndModel> matches);
    QCoro::Task<void> registerHotkeys(HotkeyBindingModel bindings, QString failurePrefix);
    void subscribeToGameMonitor();
    void unsubscribeFromGameMonitor();
    // The only way this class notifies.
    void notifySafely();

    // In declaration order of the coached session's fields.
    std::shared_ptr<GameLauncher> m_gameLauncher;
    bool m_disposed = false;
    QMetaObject::Connection m_gameStateSubscription;
    VexarinBackendService& m_backend;
    bool m_isBackendReady = false;
    bool m_providerStartRunning = false;
    bool m_isPlayerConfigured = false;
    double m_coachDownloadProgress = 0.0;
    QString m_coachDownloadStatus;
    QString m_statusMessage;
    std::optional<QString> m_currentMatchId;
    QString m_steamId;
    QString m_apiKey;
    std::shared_ptr<GoalSettingsRepository> m_repository;
    QMap<QString, ProcessedMatchData> m_processedMatches;
    LaunchGameState m_launchState = LaunchGameState::ready;
    std::optional<HotkeyBindingModel> m_hotkeyBindings;
    QList<DotaBinding> m_dotaKeybinds;
    bool m_isDotaDetected = false;
    std::unique_ptr<ClockTimer> m_watcherTimer;
    QList<MatchEndModel> m_matchHistory;
    std::optional<AreasToFocusResponse> m_areasToFocus;
    bool m_isLoadingAreasToFocus = false;
    QList<MatchEndModel> m_sessionMatches;
    std::vector<std::optional<BenchmarGCSModel>> m_sessionBenchmarks;
    std::optional<SessionAnalyticsModel> m_sessionAnalytics;
    std::optional<Failure> m_sessionAnalyticsFailure;
    bool m_sessionSummaryReady = false;
    bool m_sessionEnded = false;
    quint64 m_sessionId = 1;
    QString m_playerRank = QStringLiteral("Legend");
    QPointer<PerformanceProvider> m_performance;
    QPointer<GameAnalysisProvider> m_gameAnalysis;
    std::optional<QString> m_launchMessage;
    QMap<int, MetaDataModel> m_metaByPosition;
    QMap<int, MetadataFetchState> m_metaFetchStates;
    QSet<int> m_metaInFlight;

    // Collaborators and bookkeeping.
    StorageService& m_storage;
    WebhookServer* m_webhook = nullptr;
    HotkeyManagerService& m_hotkeys;
    std::function<QCoro::Task<void>()> m_autoSetupGsi;
    bool m_startupRunning = false;
    bool m_startupEndedNotReady = false;
    // The run of setUpReadyCoach for the coach's latest spawn: which spawn and player, whether it
    // is over, and whether it got through (a failed one is run again by the next caller).
    struct ReadyCoachSetup {
        quint64 spawn = 0;
        QString steamId;
        std::shared_ptr<CoachCompletion> done;
        bool succeeded = false;
    };
    std::shared_ptr<ReadyCoachSetup> m_readySetup;
    // Counts abandoned sign-ins; a start-up that sees it change stops the coach it started.
    int m_abandonedSignIns = 0;
};
