#include "presentation/providers/goal_setting_provider.h"

#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/gsi/gsi_service.h"
#include "core/services/error_reporting.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/repositories/goal_settings_repository.h"
#include "data/models/json_read.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Runs a call of the coach service that is not awaited; its outcome is the service's own business.
QCoro::Task<void> detached(QCoro::Task<ClearPlayerOutcome> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QString shortErrorReason(const QString& error) {
    QString s = error.trimmed();
    if (s.startsWith(QLatin1String("Exception: "))) s = s.mid(11);
    if (s.startsWith(QLatin1String("CoachInstallException"))) s = s.mid(21);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    s = s.replace(spaces, QStringLiteral(" ")).trimmed();
    if (s.size() > 120) s = s.left(117) + QStringLiteral("...");
    return s;
}
}  // namespace

GoalSettingProvider::GoalSettingProvider(VexarinBackendService* backend, StorageService* storage, QObject* parent)
    : QObject(parent),
      m_backend(backend ? *backend : VexarinBackendService::instance()),
      m_storage(storage ? *storage : StorageService::instance()) {
    consoleLog(QStringLiteral("[Provider] 🚀 GoalSettingProvider constructor called"));
}

GoalSettingProvider::~GoalSettingProvider() { m_disposed = true; }

void GoalSettingProvider::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void GoalSettingProvider::initialize() {
    consoleLog(QStringLiteral("[Vexarin] Initializing..."));
    // The match-event handlers of the coached session are attached with the session work; until
    // then the server answers the coach's posts without anyone acting on them.
    try {
        if (!m_backend.bindWebhookServer) throw std::runtime_error("no webhook server is wired");
        m_backend.bindWebhookServer();
        consoleLog(QStringLiteral("[Vexarin] Webhook server started on port %1").arg(CoachPorts::webhook));
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to start webhook server: ") + exceptionText());
    }
}

void GoalSettingProvider::updateAuth(const PlayerCredentials& credentials) {
    const QString& s = credentials.steamId;
    consoleLog(QStringLiteral("[Provider] 📝 updateAuth called"));
    consoleLog(QStringLiteral("[Provider] Steam ID: ") + s + QStringLiteral(" (empty: ") + boolText(s.isEmpty()) + QLatin1Char(')'));
    consoleLog(QStringLiteral("[Provider] Current _steamId: ") + m_steamId + QStringLiteral(" (empty: ")
               + boolText(m_steamId.isEmpty()) + QLatin1Char(')'));
    const bool wasEmpty = m_steamId.isEmpty();
    if (s == m_steamId && credentials.apiKey == m_apiKey) return;

    const bool steamIdChanged = s != m_steamId;
    if (steamIdChanged) {
        // Nothing of the previous player may be re-applied to a respawned coach.
        m_backend.forgetPlayerSettings();
        if (!wasEmpty) {
            m_isPlayerConfigured = false;
            detached(m_backend.clearPlayer());
        }
    }
    m_steamId = s;
    m_apiKey = credentials.apiKey;
    if (!m_apiKey.isEmpty()) initRepository();
    else m_goalSettingsRepository.reset();

    const bool start = wasEmpty && !m_steamId.isEmpty();
    consoleLog(QStringLiteral("[Provider] Checking backend start condition..."));
    consoleLog(QStringLiteral("[Provider]   wasEmpty: ") + boolText(wasEmpty));
    consoleLog(QStringLiteral("[Provider]   _steamId.isNotEmpty: ") + boolText(!m_steamId.isEmpty()));
    consoleLog(QStringLiteral("[Provider]   Will start backend: ") + boolText(start));
    if (start) {
        consoleLog(QStringLiteral("[Vexarin] Auth completed, starting backend..."));
        startup();
        return;
    }
    consoleLog(QStringLiteral("[Provider] ❌ Skipping backend start (wasEmpty=") + boolText(wasEmpty) + QStringLiteral(", isNotEmpty=")
               + boolText(!m_steamId.isEmpty()) + QLatin1Char(')'));
    // A switch straight from one player to another: the coach keeps running, so it must be told
    // the new player, or it would stay without one after the clear above.
    if (steamIdChanged && !wasEmpty && !m_steamId.isEmpty()) reconfigureForNewPlayer();
}

void GoalSettingProvider::initRepository() {
    m_goalSettingsRepository = std::make_shared<GoalSettingsRepositoryImpl>(
        GoalSettingsRemoteDatasourceImpl::forApiKey(m_apiKey), std::make_shared<GoalSettingsLocalDataSourceImpl>(m_storage),
        NetworkInfo());
}

QCoro::Task<void> GoalSettingProvider::fetchAreasToFocus(QStringList roles) {
    if (m_steamId.isEmpty() || roles.isEmpty() || !m_goalSettingsRepository) co_return;
    QPointer<GoalSettingProvider> self(this);
    const std::shared_ptr<GoalSettingsRepository> repository = m_goalSettingsRepository;
    m_isLoadingAreasToFocus = true;
    notify();
    try {
        const std::optional<AreasToFocusResponse> answer = co_await repository->fetchAreasToFocus(roles, m_steamId);
        if (!self) co_return;
        if (answer) {
            RoleGoalsMap goals = m_areasToFocus ? m_areasToFocus->goals() : RoleGoalsMap();
            for (const auto& entry : answer->goals()) goals.insert(entry.first, entry.second);
            QString steamId = answer->steamId();
            if (steamId.isEmpty() && m_areasToFocus) steamId = m_areasToFocus->steamId();
            if (steamId.isEmpty()) steamId = m_steamId;
            m_areasToFocus = AreasToFocusResponse(std::move(goals), steamId, answer->success());
        }
    } catch (...) {
        if (!self) co_return;
        consoleLog(QStringLiteral("[Notifier] Failed to fetch areas to focus"));
    }
    m_isLoadingAreasToFocus = false;
    notify();
}

QCoro::Task<void> GoalSettingProvider::fetchMetaForPosition(std::optional<int> rankTier, int position) {
    if (m_metaInFlight.contains(position) || !m_goalSettingsRepository) co_return;
    QPointer<GoalSettingProvider> self(this);
    const std::shared_ptr<GoalSettingsRepository> repository = m_goalSettingsRepository;
    m_metaInFlight.insert(position);
    m_metaFetchStates.insert(position, MetadataFetchState::loading);
    notify();
    try {
        const GoalSettingsResult result = co_await repository->fetchMetaData(rankTier, QString::number(position));
        if (!self) co_return;
        if (result.data) {
            m_metaByPosition.insert(position, *result.data);
            m_metaFetchStates.insert(position, MetadataFetchState::loaded);
        } else {
            m_metaFetchStates.insert(position, MetadataFetchState::error);
        }
    } catch (...) {
        const QString error = exceptionText();
        if (!self) co_return;
        m_metaFetchStates.insert(position, MetadataFetchState::error);
        reportException(error, QStringLiteral("GoalSettingProvider.fetchMetaForPosition(position=%1)").arg(position));
    }
    m_metaInFlight.remove(position);
    notify();
}

void GoalSettingProvider::updatePlayerRank(const QString& rank) {
    m_playerRank = rank;
    consoleLog(QStringLiteral("[Analytics] Player rank updated to: ") + rank);
}

QCoro::Task<void> GoalSettingProvider::reconfigureForNewPlayer() {
    // A start-up in flight configures whichever player is current when the coach is ready.
    if (m_startupRunning || !m_isBackendReady) co_return;
    QPointer<GoalSettingProvider> self(this);
    const QString steamId = m_steamId;
    consoleLog(QStringLiteral("[Vexarin] Player changed, configuring the coach for the new player..."));
    try {
        co_await configurePlayer(m_apiKey, steamId);
    } catch (...) {
        if (!self) co_return;
        m_isPlayerConfigured = false;
        notify();
    }
}

QCoro::Task<void> GoalSettingProvider::startup() {
    consoleLog(QStringLiteral("[Vexarin] Steam ID: ") + m_steamId + QStringLiteral(" (empty: ") + boolText(m_steamId.isEmpty())
               + QLatin1Char(')'));
    if (m_steamId.isEmpty()) {
        consoleLog(QStringLiteral("[Vexarin] No Steam ID yet, skipping backend startup"));
        co_return;
    }
    QPointer<GoalSettingProvider> self(this);
    m_startupRunning = true;
    try {
        // A missing or outdated coach is installed first; its progress texts are the status line.
        if (m_backend.installCoachIfNeeded) {
            const VexarinBackendService::StatusLineFn onStatus = [self](const QString& text) {
                if (!self) return;
                self->m_statusMessage = text;
                self->notify();
            };
            co_await m_backend.installCoachIfNeeded(onStatus);
            if (!self) co_return;
        }
        m_statusMessage = QStringLiteral("Starting backend...");
        notify();
        co_await m_backend.startBackend();
        if (!self) co_return;
        m_statusMessage.clear();
        const bool ready = co_await m_backend.isBackendReady();
        if (!self) co_return;
        m_isBackendReady = ready;
        if (ready) {
            // The player may change while a configuration is on its way; end with the current one.
            QString configured;
            while (!m_steamId.isEmpty() && configured != m_steamId) {
                configured = m_steamId;
                co_await configurePlayer(m_apiKey, configured);
                if (!self) co_return;
            }
            if (!configured.isEmpty()) {
                consoleLog(QStringLiteral("[Vexarin] ✅ Backend ready for settings"));
                // Writes or repairs the game's GSI file for the port this spawn uses; never fails.
                co_await GsiService::forApp().autoSetupGsi();
                if (!self) co_return;
            }
        }
        m_startupRunning = false;
        notify();
    } catch (...) {
        const QString error = exceptionText();
        if (!self) co_return;
        m_startupRunning = false;
        CoachLifecycleLog::instance().record(QStringLiteral("[Vexarin] Backend startup failed: ") + error);
        reportError(QStringLiteral("coach_startup_failed"), error);
        m_statusMessage = coachStartupErrorText(error);
        m_isBackendReady = false;
        notify();
    }
}

QCoro::Task<void> GoalSettingProvider::configurePlayer(QString apiKey, QString steamId) {
    if (!m_isBackendReady) throw std::runtime_error("Backend not running. Launch the game first.");
    QPointer<GoalSettingProvider> self(this);
    try {
        // The account's user id goes to the coach only with the player's telemetry consent.
        const std::optional<QString> uid = m_storage.getTelemetrySelected() ? m_storage.getFirebaseUid() : std::nullopt;
        const Json reply = co_await m_backend.configurePlayer(apiKey, m_storage.getMatchLogAutoUpload(), steamId, uid, true);
        if (jr::lenientText(reply, "status") != QLatin1String("success"))
            throw std::runtime_error(jr::lenientText(reply, "message").toStdString());
        if (!self) co_return;
        m_isPlayerConfigured = true;
        notify();
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to configure player: ") + exceptionText());
        throw;
    }
}

QString GoalSettingProvider::coachStartupErrorText(const QString& error) {
    const QString reason = shortErrorReason(error);
    if (reason.isEmpty()) return QStringLiteral("The coach failed to start. Restart Vexarin to try again.");
    return QStringLiteral("The coach failed to start (") + reason + QStringLiteral("). Restart Vexarin to try again.");
}
