/*
 * Ties together the signed-in player, the coach process and the running game, and emits changed()
 * for the screens. updateAuth starts the coach on the first sign-in through startup, which
 * installs and starts it and hands over to setUpReadyCoach; initialize wires the webhook callbacks
 * that bring match and session events. Those events fill m_sessionMatches, whose benchmarks and
 * analysis are fetched by coroutines running on behind the handlers. A resumed coroutine learns
 * from m_abandonedSignIns or m_sessionId whether its sign-in or session is still current, and from
 * a QPointer whether the provider still exists.
 */
#include "presentation/providers/goal_setting_provider.h"

#include "core/utils/bool_text.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/error_reporting.h"
#include "core/services/game_monitor.h"
#include "core/services/gsi/gsi_service.h"
#include "core/services/hibernation_service.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/logging/vexarin_logger.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/webhook/webhook_server.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/json/json_read.h"
#include "data/repositories/goal_settings_repository.h"
#include "presentation/providers/coached_session_webhook.h"
#include "core/utils/detached.h"

#include <stdexcept>

namespace {

// A function-local static is built on first use, so the check can be set before any provider
// exists. setFramePhaseCheck writes through the returned reference; while it is empty,
// notifySafely treats every call as outside a frame.
std::function<bool()>& framePhaseCheck() {
    static std::function<bool()> check;
    return check;
}
// Counted for the whole process, not for each provider.
int g_deferredNotifications = 0;

void sessionBreadcrumb(const QString& message) {
    SentryService::instance().addBreadcrumb(message, QStringLiteral("session"), {});
}

// An absent id gives an empty string. Other ids become trimmed text, because they are compared
// with m_currentMatchId, which is text.
QString matchIdText(const Json& body) {
    const Json& id = jr::at(body, "match_id");
    return jr::isAbsent(id) ? QString() : jr::textForm(id).trimmed();
}

// The coach's player record says which player it coaches; only whether one is set and the status
// are worth a console line, and those pass the redactor like every other line.
QString describePlayerInfo(const std::optional<Json>& info) {
    if (!info || !info->is_object()) return QStringLiteral("none");
    const bool steamSet = !jr::lenientText(*info, "steam_id").trimmed().isEmpty();
    const QString status = jr::lenientText(*info, "status");
    return SecretRedactor::redact(QStringLiteral("status=%1, steam id set=%2").arg(status.isEmpty() ? QStringLiteral("-") : status,
                                                                                   boolText(steamSet)));
}

void logWithStack(const QString& message, const QString& tag) {
    VexarinLogger::instance().log(message + QLatin1Char('\n') + currentStackTrace(), tag);
}

const QString kMatchStartedReason = QStringLiteral("match_started webhook");
const QString kMatchEndedReason = QStringLiteral("match_ended webhook");
const QString kSessionEndedReason = QStringLiteral("session_ended webhook");
}  // namespace

QString toString(LaunchGameState state) {
    switch (state) {
    case LaunchGameState::ready: return QStringLiteral("LaunchGameState.ready");
    case LaunchGameState::launching: return QStringLiteral("LaunchGameState.launching");
    case LaunchGameState::running: return QStringLiteral("LaunchGameState.running");
    case LaunchGameState::error: return QStringLiteral("LaunchGameState.error");
    }
    // With no default label above, a compiler can warn about an enumerator that is not handled. A
    // value outside the enum gives an empty string.
    return {};
}

// Leaves every service but the backend and the storage empty, and the main constructor fills those
// in with its defaults.
GoalSettingProvider::GoalSettingProvider(VexarinBackendService* backend, StorageService* storage, QObject* parent)
    : GoalSettingProvider(Services{backend, storage, nullptr, nullptr, nullptr, {}}, parent) {}

// A null service falls back to the process-wide instance, except the launcher, which gets a new
// object. An injected backend must outlive the provider, because the destructor still writes to
// it.
GoalSettingProvider::GoalSettingProvider(Services services, QObject* parent)
    : QObject(parent),
      m_gameLauncher(services.gameLauncher ? services.gameLauncher : std::make_shared<GameLauncher>()),
      m_backend(services.backend ? *services.backend : VexarinBackendService::instance()),
      m_storage(services.storage ? *services.storage : StorageService::instance()),
      m_webhook(services.webhook ? services.webhook : &CoachWebhookHost::instance().server()),
      m_hotkeys(services.hotkeys ? *services.hotkeys : HotkeyManagerService::instance()),
      m_autoSetupGsi(services.autoSetupGsi) {
    if (!m_autoSetupGsi)
        m_autoSetupGsi = []() -> QCoro::Task<void> {
            // A local of the coroutine's frame, so it lasts until the awaited set-up has ended.
            // The lambda captures nothing, which matters here: captures would live in the closure
            // and not in the frame.
            GsiService gsi = GsiService::forApp();
            co_await gsi.autoSetupGsi();
        };
    consoleLog(QStringLiteral("[Provider] 🚀 GoalSettingProvider constructor called"));
    // A coach the recovery supervisor brings up after our start failed must leave the app where a
    // start that succeeded would.
    connect(&m_backend, &VexarinBackendService::ready, this, [this] { adoptRecoveredCoach(); });
    // The settings say when the combinations could not be taken, and again once they are.
    connect(&m_hotkeys, &HotkeyManagerService::registrationChanged, this, [this] { notifySafely(); });
}

GoalSettingProvider::~GoalSettingProvider() {
    // The tree's teardown: nothing of this object may be called any more. Stopping the coach and
    // the hotkeys belongs to dispose and to the quit steps.
    m_disposed = true;
    // The callbacks hold a bare this, so they have to be emptied before the object goes. dispose
    // does the same, and doing it twice changes nothing.
    if (m_webhook) {
        m_webhook->onMatchStarted = {};
        m_webhook->onMatchEnded = {};
        m_webhook->onSessionEnded = {};
    }
    m_backend.isMatchInProgress = {};
    m_watcherTimer.reset();
    unsubscribeFromGameMonitor();
}

void GoalSettingProvider::setFramePhaseCheck(std::function<bool()> check) { framePhaseCheck() = std::move(check); }

int GoalSettingProvider::deferredNotificationCount() { return g_deferredNotifications; }

void GoalSettingProvider::notifySafely() {
    if (m_disposed) return;
    // Outside a frame the signal goes out at once. Inside one it is queued, so that no listener
    // alters widgets in the middle of a paint or layout.
    const std::function<bool()>& inFrame = framePhaseCheck();
    if (!inFrame || !inFrame()) {
        Q_EMIT changed();
        return;
    }
    // Deferred signals are not merged: three calls within one frame emit changed() three times
    // afterwards.
    ++g_deferredNotifications;
    SentryService::instance().setExtra(QStringLiteral("gsp_build_phase_deferrals"), g_deferredNotifications);
    // A queued call runs once the paint or layout that is under way has returned to the loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // dispose may have run between queueing and now, so the flag is read again. If the
            // object has been destroyed, Qt drops the queued call itself.
            if (!m_disposed) Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- lifecycle

QCoro::Task<void> GoalSettingProvider::initialize() {
    consoleLog(QStringLiteral("[Vexarin] Initializing..."));
    // The callbacks go in before the server is bound below, so that the first request to arrive
    // finds them set.
    if (m_webhook) {
        m_webhook->onMatchStarted = [this](const QString& matchId) { handleMatchStarted(matchId); };
        // The disposition returned here is the server's answer about what became of the match.
        m_webhook->onMatchEnded = [this](const Json& body) { return handleMatchEnded(body); };
        m_webhook->onSessionEnded = [this](const Json& body) { handleSessionEnded(body); };
    }
    m_backend.isMatchInProgress = [this] { return isMatchInProgress(); };
    try {
        // Thrown into the catch below so that a missing binder is logged like a failed bind. In
        // both cases initialize ends normally.
        if (!m_backend.bindWebhookServer) throw std::runtime_error("no webhook server is wired");
        m_backend.bindWebhookServer();
        consoleLog(QStringLiteral("[Vexarin] Webhook server started on port %1").arg(CoachPorts::webhook));
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to start webhook server: ") + exceptionText());
    }
    co_return;
}

void GoalSettingProvider::updateAuth(const PlayerCredentials& credentials) {
    const QString& s = credentials.steamId;
    consoleLog(QStringLiteral("[Provider] 📝 updateAuth called"));
    consoleLog(QStringLiteral("[Provider] Steam ID: ") + s + QStringLiteral(" (empty: ") + boolText(s.isEmpty()) + QLatin1Char(')'));
    consoleLog(QStringLiteral("[Provider] Current _steamId: ") + m_steamId + QStringLiteral(" (empty: ")
               + boolText(m_steamId.isEmpty()) + QLatin1Char(')'));
    // Taken before m_steamId is overwritten. It separates a first sign-in, which starts the coach,
    // from a switch or sign-out, where the coach still has a player to clear.
    const bool wasEmpty = m_steamId.isEmpty();
    if (s == m_steamId && credentials.apiKey == m_apiKey) return;

    const bool steamIdChanged = s != m_steamId;
    if (steamIdChanged) {
        // Nothing of the previous player may be re-applied to a respawned coach.
        m_backend.forgetPlayerSettings();
        // The coach's player is cleared below: the next start-up sets it up afresh, even on the
        // same coach process.
        m_readySetup.reset();
        if (!wasEmpty) {
            m_isPlayerConfigured = false;
            // Not awaited, so the rest of the sign-in goes on without the coach's reply.
            detached(m_backend.clearPlayer());
        }
    }
    m_steamId = s;
    m_apiKey = credentials.apiKey;
    // Without a key there is no repository, and the fetches check for null and return early. A
    // coroutine still using the old repository holds its own shared_ptr to it.
    if (!m_apiKey.isEmpty()) initRepository();
    else m_repository.reset();

    // Only the step from no player to a player starts the coach. Going from A to B leads to
    // reconfigureForNewPlayer at the end, and going from A to an empty id only clears the player.
    const bool start = wasEmpty && !m_steamId.isEmpty();
    consoleLog(QStringLiteral("[Provider] Checking backend start condition..."));
    consoleLog(QStringLiteral("[Provider]   wasEmpty: ") + boolText(wasEmpty));
    consoleLog(QStringLiteral("[Provider]   _steamId.isNotEmpty: ") + boolText(!m_steamId.isEmpty()));
    consoleLog(QStringLiteral("[Provider]   Will start backend: ") + boolText(start));
    if (start) {
        consoleLog(QStringLiteral("[Vexarin] Auth completed, starting backend..."));
        // startup sends its own notifications, hence the return before the notifySafely below.
        startup();
        return;
    }
    consoleLog(QStringLiteral("[Provider] ❌ Skipping backend start (wasEmpty=") + boolText(wasEmpty) + QStringLiteral(", isNotEmpty=")
               + boolText(!m_steamId.isEmpty()) + QLatin1Char(')'));
    // The player and their key are part of what this provider shows (a sign-out among them).
    notifySafely();
    // A switch straight from one player to another: the coach keeps running, so it must be told
    // the new player, or it would stay without one after the clear above.
    if (steamIdChanged && !wasEmpty && !m_steamId.isEmpty()) reconfigureForNewPlayer();
}

// The remote source is bound to the key it is made with, so a changed key needs a new repository
// and not just a new member value.
void GoalSettingProvider::initRepository() {
    m_repository = std::make_shared<GoalSettingsRepositoryImpl>(GoalSettingsRemoteDatasourceImpl::forApiKey(m_apiKey),
                                                                std::make_shared<GoalSettingsLocalDataSourceImpl>(m_storage),
                                                                NetworkInfo());
}

QCoro::Task<void> GoalSettingProvider::reconfigureForNewPlayer() {
    // A start-up in flight configures whichever player is current when the coach is ready.
    if (m_startupRunning || !m_isBackendReady) co_return;
    QPointer<GoalSettingProvider> self(this);
    // Copied because another sign-in may change the members while the coach is answering.
    const QString steamId = m_steamId;
    const QString apiKey = m_apiKey;
    consoleLog(QStringLiteral("[Vexarin] Player changed, configuring the coach for the new player..."));
    try {
        co_await configurePlayer(apiKey, steamId);
    } catch (...) {
        // configurePlayer has already logged the error, so only the state is set here. The
        // QPointer is asked first, because the failure may arrive after the provider has gone.
        if (!self) co_return;
        m_isPlayerConfigured = false;
        notifySafely();
    }
}

QCoro::Task<void> GoalSettingProvider::runCoachInstall() {
    if (!m_backend.installCoachIfNeeded) co_return;  // no install tree: the coach in place is started as it is
    QPointer<GoalSettingProvider> self(this);
    // The callbacks that change the provider capture the QPointer and not this, since the
    // installer may call them after the provider has gone. Even then keptInstalled still records
    // and reports the failed upgrade, because it does so before it looks at self.
    VexarinBackendService::InstallCallbacks callbacks;
    callbacks.downloadStarted = [] { consoleLog(QStringLiteral("[Vexarin] Coach missing or out of date, downloading...")); };
    callbacks.progress = [self](double fraction, const QString& text) {
        if (!self) return;
        self->m_coachDownloadProgress = fraction;
        self->m_coachDownloadStatus = text;
        self->notifySafely();
    };
    callbacks.downloadEnded = [self] {
        if (!self) return;
        // Zero and an empty text stand for no download under way.
        self->m_coachDownloadProgress = 0.0;
        self->m_coachDownloadStatus.clear();
        self->notifySafely();
    };
    callbacks.keptInstalled = [self](std::exception_ptr error) {
        const QString text = exceptionText(error);
        CoachLifecycleLog::instance().record(QStringLiteral("[Vexarin] Coach upgrade failed, starting the installed Coach: ") + text);
        reportError(ErrorReport{QStringLiteral("coach_upgrade_failed_kept_installed"), text,
                                {{QStringLiteral("stack_trace"), currentStackTrace()}}, {}, false});
        if (!self) return;
        self->m_statusMessage = QStringLiteral("Couldn't update the coach. Starting the installed version...");
        self->notifySafely();
    };
    // An exception from here passes on to startup, which ends in failStartup unless the sign-in
    // was abandoned meanwhile.
    co_await m_backend.installCoachIfNeeded(callbacks);
}

void GoalSettingProvider::onCoachStatusLine(const QString& chunk) {
    // A chunk with nothing to show leaves the previous status line standing.
    const std::optional<QString> text = coachStatusText(chunk);
    if (!text) return;
    // Coach output can carry anything the coach printed; what reaches the screen is scrubbed.
    const QString shown = SecretRedactor::redact(*text);
    // Compared after redaction with the text already on show, so a coach that repeats a line
    // causes no further signals.
    if (shown == m_statusMessage) return;
    m_statusMessage = shown;
    notifySafely();
}

// Installs, starts, asks whether the coach is ready and then sets it up. After the install and the
// start it looks again at the provider and at the sign-in, since either may have gone during the
// wait. While m_startupRunning is set, reconfigureForNewPlayer and adoptRecoveredCoach stay out of
// the way.
QCoro::Task<void> GoalSettingProvider::startup() {
    consoleLog(QStringLiteral("[Vexarin] Steam ID: ") + m_steamId + QStringLiteral(" (empty: ") + boolText(m_steamId.isEmpty())
               + QLatin1Char(')'));
    if (m_steamId.isEmpty()) {
        consoleLog(QStringLiteral("[Vexarin] No Steam ID yet, skipping backend startup"));
        co_return;
    }
    QPointer<GoalSettingProvider> self(this);
    m_startupRunning = true;
    m_startupEndedNotReady = false;
    // abandonSignIn raises the counter, so a difference after a wait means that this run's sign-in
    // was taken back. With 2 noted here and 3 found after the install, the run ends before the
    // coach is started.
    const int signIn = m_abandonedSignIns;
    // C++ allows no co_await inside a catch handler, so the exception is kept and dealt with after
    // the block, where the coach can still be stopped.
    std::exception_ptr failure;
    try {
        co_await runCoachInstall();
        if (!self || m_disposed) co_return;
        if (signIn != m_abandonedSignIns) {
            m_startupRunning = false;
            co_return;
        }
        m_statusMessage = QStringLiteral("Starting backend...");
        notifySafely();
        const VexarinBackendService::StatusLineFn onStatus = [self](const QString& chunk) {
            if (self) self->onCoachStatusLine(chunk);
        };
        co_await m_backend.startBackend(false, onStatus);
        if (!self || m_disposed) co_return;
        if (signIn != m_abandonedSignIns) {
            // The sign-in went while the coach was starting: the stop asked for then may have come
            // before the spawn, so the coach that came up is stopped here.
            m_statusMessage.clear();
            co_await stopBackend();
            if (self) m_startupRunning = false;
            co_return;
        }
        m_statusMessage.clear();
        const bool ready = co_await m_backend.isBackendReady();
        if (!self || m_disposed) co_return;
        m_isBackendReady = ready;
        // A false answer means that the provider has gone or been disposed during the set-up, so
        // no member may be touched after it.
        if (ready && !m_steamId.isEmpty() && !co_await setUpReadyCoach()) co_return;
        m_startupRunning = false;
        // A start can end without an exception and still leave a coach that is not ready. This
        // flag sets that apart from a start that is still running.
        m_startupEndedNotReady = !m_isBackendReady;
        notifySafely();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    if (signIn != m_abandonedSignIns) {
        // The start failed because the abandoned sign-in stopped it: nothing to report.
        co_await stopBackend();
        if (self) m_startupRunning = false;
        co_return;
    }
    failStartup(failure);
}

// The common end of a failed startup and a failed adoptRecoveredCoach. It leaves m_startupRunning
// and m_isBackendReady false, which lets a later ready signal from the backend pass the guard in
// adoptRecoveredCoach and finish the job.
void GoalSettingProvider::failStartup(std::exception_ptr failure) {
    m_startupRunning = false;
    m_startupEndedNotReady = true;
    const QString error = exceptionText(failure);
    CoachLifecycleLog::instance().record(QStringLiteral("[Vexarin] Backend startup failed: ") + error);
    reportError(ErrorReport{QStringLiteral("coach_startup_failed"), error,
                            {{QStringLiteral("stack_trace"), currentStackTrace()},
                             {QStringLiteral("failure_type"), exceptionTypeName(failure)}},
                            {}, false});
    m_statusMessage = ::coachStartupErrorText(failure);
    m_isBackendReady = false;
    notifySafely();
}

// Sets up a ready coach in a fixed order: player, GSI file, volume, bindings and watcher state,
// then hotkeys and polling. False means that the provider has gone or been disposed and the caller
// must not touch it. An abandoned sign-in returns true, because the object itself is still there.
QCoro::Task<bool> GoalSettingProvider::configureReadyCoach() {
    QPointer<GoalSettingProvider> self(this);
    const int signIn = m_abandonedSignIns;
    // The player may change while a configuration is on its way; end with the current one.
    QString configured;
    // If A is replaced by B while A's configuration is on its way, the second pass sends B. A
    // sign-out empties m_steamId and ends the loop.
    while (!m_steamId.isEmpty() && configured != m_steamId) {
        configured = m_steamId;
        const QString apiKey = m_apiKey;
        co_await configurePlayer(apiKey, configured);
        if (!self || m_disposed) co_return false;
    }
    // Empty only when nobody was signed in as this began, and then there is nothing to set up.
    if (configured.isEmpty()) co_return true;
    consoleLog(QStringLiteral("[Vexarin] ✅ Backend ready for settings"));
    // Writes or repairs the game's GSI file for the port this spawn uses; never fails.
    co_await m_autoSetupGsi();
    if (!self || m_disposed) co_return false;
    // Handles its own errors, so a volume the coach does not take cannot end the start-up.
    co_await restoreSavedVolume();
    if (!self || m_disposed) co_return false;
    // The three start together and are all awaited.
    QCoro::Task<void> bindings = loadHotkeyBindings();
    QCoro::Task<void> keybinds = loadDotaKeybinds();
    QCoro::Task<void> watcher = refreshWatcherStatus();
    // A QCoro task starts running when it is created, so awaiting these in turn does not run them
    // in turn. The steps below rely on the bindings and the detection state they leave behind.
    co_await std::move(bindings);
    co_await std::move(keybinds);
    co_await std::move(watcher);
    if (!self || m_disposed) co_return false;
    // A sign-in taken back while these steps ran has stopped the coach: no hotkeys are pushed or
    // registered for it and its watcher is not polled again.
    if (signIn != m_abandonedSignIns) co_return true;
    if (m_hotkeyBindings) {
        const Json body = m_hotkeyBindings->toJson();
        co_await m_backend.pushHotkeyConfig(body);
        if (!self || m_disposed) co_return false;
    }
    // Hotkeys are taken only while the game is detected. If it is not running yet,
    // pollWatcherStatus registers them once it appears.
    if (m_isDotaDetected && m_hotkeyBindings) {
        const HotkeyBindingModel current = *m_hotkeyBindings;
        const QString failurePrefix = QStringLiteral("[Hotkeys] registerAll on startup failed: ");
        co_await registerHotkeys(current, failurePrefix);
        if (!self || m_disposed) co_return false;
    }
    // Asked again because the push and the registration were waits too. Without it, polling would
    // start after abandonSignIn had stopped it.
    if (signIn != m_abandonedSignIns) co_return true;
    startWatcherPolling();
    // A player who signed in while the steps above ran is the one the coach must end with.
    while (!m_steamId.isEmpty() && configured != m_steamId) {
        configured = m_steamId;
        const QString apiKey = m_apiKey;
        co_await configurePlayer(apiKey, configured);
        if (!self || m_disposed) co_return false;
    }
    co_return true;
}

// Sees to it that a coach process is set up once for a player, even when startup and
// adoptRecoveredCoach both arrive here. A second caller waits for the run under way, or returns at
// once if that run succeeded. The shared record in m_readySetup is what they meet on.
QCoro::Task<bool> GoalSettingProvider::setUpReadyCoach() {
    QPointer<GoalSettingProvider> self(this);
    const quint64 spawn = m_backend.spawnSerial();
    // The record counts only for the same process and the same player: a set-up of spawn 3 for A
    // says nothing about spawn 4 or about B. run is a copy of the pointer, so it outlasts an
    // updateAuth that resets m_readySetup during the wait.
    if (const std::shared_ptr<ReadyCoachSetup> run = m_readySetup; run && run->spawn == spawn && run->steamId == m_steamId) {
        if (!run->done->isDone()) {
            consoleLog(QStringLiteral("[Vexarin] The coach's start-up is already under way, waiting for it"));
            co_await run->done->wait();
            // The run that was under way has set this object's state and reported a failure itself.
            co_return self && !m_disposed;
        }
        // A finished run that did not succeed falls through and is done anew.
        if (run->succeeded) co_return true;
    }
    auto run = std::make_shared<ReadyCoachSetup>();
    run->spawn = spawn;
    run->steamId = m_steamId;
    run->done = std::make_shared<CoachCompletion>();
    // Published before the first wait, or a second caller would find no record and set the coach
    // up in parallel.
    m_readySetup = run;
    bool carryOn = false;
    try {
        carryOn = co_await configureReadyCoach();
    } catch (...) {
        // Those waiting must be released after a failure too, or they would wait forever. The run
        // is not marked as succeeded, so the next caller tries again.
        run->done->complete();
        throw;
    }
    // Set before complete(), so that a run is never seen as done without its result.
    run->succeeded = carryOn;
    run->done->complete();
    co_return carryOn;
}

QCoro::Task<void> GoalSettingProvider::adoptRecoveredCoach() {
    // Only a coach that came up with no start of ours waiting for it: a start-up or a launch-flow
    // start in flight takes its own ready answer, and a coach that was ready before is given its
    // settings again by the coach service itself.
    if (m_disposed || m_startupRunning || m_providerStartRunning || m_isBackendReady || m_steamId.isEmpty()) co_return;
    QPointer<GoalSettingProvider> self(this);
    // Marked as a start-up, so that another ready signal or a change of player during the wait
    // does not begin a second configuration beside this one.
    m_startupRunning = true;
    std::exception_ptr failure;
    try {
        const bool ready = co_await m_backend.isBackendReady();
        if (!self || m_disposed) co_return;
        // If the coach is not ready after all, only m_startupRunning goes back, and a later ready
        // signal can try again.
        if (ready) {
            consoleLog(QStringLiteral("[Vexarin] Coach is up after a failed start, finishing its start-up"));
            // The line of the failed start (or of the new coach's first output) is over.
            m_statusMessage.clear();
            m_isBackendReady = true;
            m_startupEndedNotReady = false;
            if (!co_await setUpReadyCoach()) co_return;
        }
        m_startupRunning = false;
        notifySafely();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    failStartup(failure);
}

// The start that launchGame uses. Unlike startup it installs nothing and sets up neither hotkeys
// nor polling. A start that fails is thrown on to the caller, while a player configuration that
// fails is only logged.
QCoro::Task<void> GoalSettingProvider::startBackend() {
    consoleLog(QStringLiteral("[Vexarin] Starting backend..."));
    VexarinLogger::instance().log(QStringLiteral("Starting backend..."), QStringLiteral("BACKEND"));
    QPointer<GoalSettingProvider> self(this);
    // Keeps adoptRecoveredCoach from acting on the ready signal of this very start. The inner try
    // holds the exception back so that the flag is cleared on failure as well, before the
    // exception goes on.
    m_providerStartRunning = true;
    try {
        std::exception_ptr startFailure;
        try {
            co_await m_backend.startBackend();
        } catch (...) {
            startFailure = std::current_exception();
        }
        if (self) m_providerStartRunning = false;
        if (startFailure) std::rethrow_exception(startFailure);
        if (!self) co_return;
        const bool ready = co_await m_backend.isBackendReady();
        if (!self) co_return;
        m_isBackendReady = ready;
        if (ready) {
            if (!m_steamId.isEmpty()) {
                const QString apiKey = m_apiKey;
                const QString steamId = m_steamId;
                std::optional<QString> configError;
                try {
                    co_await configurePlayer(apiKey, steamId);
                } catch (...) {
                    configError = exceptionText();
                }
                if (!self) co_return;
                if (configError) {
                    logWithStack(QStringLiteral("Player config failed: ") + *configError, QStringLiteral("ERROR"));
                    // The coach stays up without a player, and this method still returns normally,
                    // so a launch goes on.
                    m_isPlayerConfigured = false;
                } else {
                    m_isPlayerConfigured = true;
                }
            }
            // Asked for the log line only; the answer changes no state.
            const std::optional<Json> info = co_await m_backend.getPlayerInfo();
            if (!self) co_return;
            consoleLog(QStringLiteral("[Vexarin] Player info after config: ") + describePlayerInfo(info));
            notifySafely();
            co_return;
        }
        // A coach that is not ready throws nothing here: launchGame sees a normal return and
        // starts the game all the same.
        consoleLog(QStringLiteral("[Vexarin] Backend not ready, continuing anyway..."));
        VexarinLogger::instance().log(QStringLiteral("Backend not ready after start"), QStringLiteral("WARNING"));
        notifySafely();
    } catch (...) {
        logWithStack(QStringLiteral("Backend start failed: ") + exceptionText(), QStringLiteral("ERROR"));
        throw;
    }
}

// Sends the player to the coach and throws unless the coach confirms, so that each caller decides
// what a failure means. The parameters are values because a coroutine can go on after its caller's
// strings have gone.
QCoro::Task<void> GoalSettingProvider::configurePlayer(QString apiKey, QString steamId) {
    if (!m_isBackendReady) throw std::runtime_error("Backend not running. Launch the game first.");
    QPointer<GoalSettingProvider> self(this);
    try {
        // The account's user id goes to the coach only with the player's telemetry consent.
        const std::optional<QString> uid = m_storage.getTelemetrySelected() ? m_storage.getFirebaseUid() : std::nullopt;
        const bool autoUpload = m_storage.getMatchLogAutoUpload();
        const Json reply = co_await m_backend.configurePlayer(apiKey, autoUpload, steamId, uid, true);
        // That a reply came is not enough. Only this exact status counts, and anything else is
        // thrown with the coach's own message as its text.
        if (jr::lenientText(reply, "status") != QLatin1String("success"))
            throw std::runtime_error(jr::lenientText(reply, "message").toStdString());
        if (!self) co_return;
        m_isPlayerConfigured = true;
        notifySafely();
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to configure player: ") + exceptionText());
        throw;
    }
}

// Sends a changed upload consent at once by repeating the player's configuration. A failure is
// only logged, because configurePlayer reads the same stored value the next time it runs.
QCoro::Task<void> GoalSettingProvider::pushMatchLogConsent() {
    if (m_steamId.isEmpty() || m_apiKey.isEmpty()) {
        consoleLog(QStringLiteral("[Consent] skip immediate push \u2014 player not configured yet (value will be sent on next "
                                  "configurePlayer call)"));
        co_return;
    }
    try {
        const bool flag = m_storage.getMatchLogAutoUpload();
        const QString apiKey = m_apiKey;
        const QString steamId = m_steamId;
        const Json reply = co_await m_backend.configurePlayer(apiKey, flag, steamId);
        (void)reply;
        consoleLog(QStringLiteral("[Consent] pushed match_log_auto_upload = ") + (flag ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        consoleLog(QStringLiteral("[Consent] immediate push failed (non-fatal): ") + exceptionText());
    }
}

QCoro::Task<void> GoalSettingProvider::restoreSavedVolume() {
    try {
        const std::optional<QString> stored = m_storage.getCachedString(QStringLiteral("mentor_volume"));
        if (!stored) co_return;
        bool ok = false;
        const int volume = stored->toInt(&ok);
        // A stored text that is not a whole number is ignored and the coach keeps its own volume:
        // "70" is sent as 70, while "70.5" sends nothing.
        if (!ok) co_return;
        co_await m_backend.setTtsVolume(volume);
        consoleLog(QStringLiteral("[Vexarin] Restored saved volume: %1").arg(volume));
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to restore volume: ") + exceptionText());
    }
}

void GoalSettingProvider::startWatcherPolling() {
    // Drops an earlier timer first, so that setting up a second coach does not leave two timers
    // polling.
    stopWatcherPolling();
    m_watcherTimer = Clock::instance().createTimer(this);
    connect(m_watcherTimer.get(), &ClockTimer::timeout, this, [this] { pollWatcherStatus(); });
    m_watcherTimer->start(kWatcherIntervalMs);
    consoleLog(QStringLiteral("[Hotkeys] Watcher polling started (5s interval)"));
}

void GoalSettingProvider::stopWatcherPolling() {
    if (m_watcherTimer) m_watcherTimer->stop();
    m_watcherTimer.reset();
}

// Compares the coach's answer with m_isDotaDetected and acts when it changes: from false to true
// the hotkeys are registered, from true to false they are released. A failed request counts as no
// answer and leaves both the state and the hotkeys as they are.
QCoro::Task<void> GoalSettingProvider::pollWatcherStatus() {
    if (!m_isBackendReady || m_disposed) co_return;
    QPointer<GoalSettingProvider> self(this);
    bool detected = false;
    try {
        detected = co_await m_backend.getWatcherDotaDetected();
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    // A combination another application held at registration is asked for again while the game
    // runs: the player may have closed that application or changed its keys since.
    if (!m_disposed && detected && m_isDotaDetected && !m_hotkeys.refused().isEmpty()) m_hotkeys.retryRefused();
    if (m_disposed || detected == m_isDotaDetected) co_return;
    // Stored before the registration is awaited, so that a poll that fires meanwhile sees no
    // change and does not register a second time.
    m_isDotaDetected = detected;
    notifySafely();
    if (detected) {
        consoleLog(QStringLiteral("[Hotkeys] Dota detected: registering hotkeys"));
        if (m_hotkeyBindings) {
            const HotkeyBindingModel bindings = *m_hotkeyBindings;
            const QString failurePrefix = QStringLiteral("[Hotkeys] registerAll on Dota launch failed: ");
            co_await registerHotkeys(bindings, failurePrefix);
        }
    } else {
        consoleLog(QStringLiteral("[Hotkeys] Dota no longer detected: unregistering hotkeys"));
        co_await m_hotkeys.unregisterAll();
    }
}

// Turns a failed registration into a log line, so that start-up, polling and saving carry on.
// failurePrefix tells in the log which of them it was.
QCoro::Task<void> GoalSettingProvider::registerHotkeys(HotkeyBindingModel bindings, QString failurePrefix) {
    try {
        co_await m_hotkeys.registerRoleHotkeys(bindings);
    } catch (...) {
        consoleLog(failurePrefix + exceptionText());
    }
}

QCoro::Task<void> GoalSettingProvider::stopBackend() {
    consoleLog(QStringLiteral("[Vexarin] Stopping backend..."));
    QPointer<GoalSettingProvider> self(this);
    try {
        co_await m_backend.stopBackend();
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Error stopping backend: ") + exceptionText());
        // m_isBackendReady is left as it was, since the coach may still be running after a stop
        // that failed.
        co_return;
    }
    if (!self) co_return;
    m_isBackendReady = false;
    notifySafely();
}

void GoalSettingProvider::abandonSignIn() {
    // Raised before the stop is asked for, so that a startup or configureReadyCoach waiting for a
    // reply finds its sign-in outdated when it resumes.
    ++m_abandonedSignIns;
    consoleLog(QStringLiteral("[Vexarin] Sign-in rolled back, stopping the coach"));
    stopWatcherPolling();
    m_isPlayerConfigured = false;
    // Without this, a coach that is respawned could be given the settings of the player whose
    // sign-in was taken back.
    m_backend.forgetPlayerSettings();
    stopBackend();
}

void GoalSettingProvider::dispose() {
    if (m_disposed) return;
    // Set first: notifySafely is silent from here on, so neither the steps below nor a reply that
    // comes later reaches a listener.
    m_disposed = true;
    if (m_webhook) {
        m_webhook->onMatchStarted = {};
        m_webhook->onMatchEnded = {};
        m_webhook->onSessionEnded = {};
    }
    m_backend.isMatchInProgress = {};
    stopWatcherPolling();
    // This and the stopBackend call below run on by themselves; dispose returns without waiting
    // for either.
    detached(m_hotkeys.unregisterAll());
    unsubscribeFromGameMonitor();
    stopBackend();
}

// ---------------------------------------------------------------- match and session events

void GoalSettingProvider::handleMatchStarted(const QString& matchId) {
    try {
        // Kept so that handleMatchEnded can tell whether the match that ends is the one that
        // began.
        m_currentMatchId = matchId;
        consoleLog(QStringLiteral("[Vexarin] 🎮 Match started: ") + matchId);
        detached(HibernationService::instance().hibernate(kMatchStartedReason));
        notifySafely();
    } catch (...) {
        const QString error = exceptionText();
        consoleLog(QStringLiteral("[Vexarin] Failed to handle match started: ") + error);
        reportException(error, QStringLiteral("GoalSettingProvider._handleMatchStarted"), currentStackTrace());
        VexarinLogger::instance().log(QStringLiteral("Error handling match started: ") + error, QStringLiteral("goal_setting_provider"));
    }
}

// A malformed body returns before anything has changed. After that the app is woken and the
// current match cleared even if the match turns out not to count, and only a match with no reason
// to be ignored enters the history and the session.
MatchEndDisposition GoalSettingProvider::handleMatchEnded(const Json& body) {
    const QString matchId = matchIdText(body);
    if (const std::optional<QString> malformed = matchEndMalformedReason(body)) {
        sessionBreadcrumb(QStringLiteral("session: ignored malformed match_end %1 (%2)").arg(matchId, *malformed));
        return MatchEndDisposition::malformed;
    }
    detached(HibernationService::instance().wake(kMatchEndedReason, true));
    // Clears the current match and keeps its id for the comparison in one step. A different id is
    // only noted, and the match is still handled under its own.
    const std::optional<QString> previous = std::exchange(m_currentMatchId, std::nullopt);
    if (previous && *previous != matchId)
        sessionBreadcrumb(QStringLiteral("session: match_end %1 while tracking %2").arg(matchId, *previous));
    try {
        const Json& sessionData = jr::at(body, "session_data");
        if (const std::optional<QString> reason = matchEndIgnoreReason(sessionData)) {
            sessionBreadcrumb(QStringLiteral("session: ignored match_end %1 (%2)").arg(matchId, *reason));
            // The current match was cleared above, so the screens need telling even though nothing
            // is recorded.
            notifySafely();
            return MatchEndDisposition::endedNotRecorded;
        }
        const MatchEndModel match = MatchEndModel::fromJson(body);
        // Newest first, which is why the limit below removes from the end.
        m_matchHistory.prepend(match);
        // The first match after a session end begins the next session: the ended one's summary
        // must not take this match in, nor this session's summary the ended one's matches.
        if (m_sessionEnded || m_sessionMatches.isEmpty()) {
            if (m_sessionEnded) {
                m_sessionMatches.clear();
                m_sessionBenchmarks.clear();
                m_sessionAnalytics.reset();
                m_sessionAnalyticsFailure.reset();
            }
            m_sessionEnded = false;
            // An analysis of the earlier session that is still under way must not land in this
            // one. If that session was 5, this one is 6, and the summary that arrives holding 5 is
            // dropped.
            ++m_sessionId;
        }
        m_sessionMatches.append(match);
        while (m_matchHistory.size() > kMatchHistoryLimit) m_matchHistory.removeLast();
        notifySafely();
        // Not awaited, so the webhook gets its answer without waiting for the benchmark.
        benchmarkMatchEnd(match);
        return MatchEndDisposition::recorded;
    } catch (...) {
        reportException(exceptionText(), QStringLiteral("GoalSettingProvider._handleMatchEnded"), currentStackTrace());
        notifySafely();
        // By now the match has been taken as ended, so the answer says that much although handling
        // it failed.
        return MatchEndDisposition::endedNotRecorded;
    }
}

// An empty result stands for no repository as well as for a reply without data, while an exception
// passes to the caller. Rank and role are copied before the request, so a change of rank during it
// has no effect on this match.
QCoro::Task<std::optional<BenchmarGCSModel>> GoalSettingProvider::fetchBenchmark(MatchEndModel match) {
    const std::shared_ptr<GoalSettingsRepository> repository = m_repository;
    if (!repository) co_return std::nullopt;
    const QString rank = m_playerRank;
    const QString role = match.role();
    const BenchmarkResult result = co_await repository->fetchBenchmarkDataV2(match.gameTime(), match.heroId(), rank, role);
    co_return result.data;
}

QCoro::Task<void> GoalSettingProvider::benchmarkMatchEnd(MatchEndModel match) {
    QPointer<GoalSettingProvider> self(this);
    try {
        const std::optional<BenchmarGCSModel> benchmark = co_await fetchBenchmark(match);
        if (!self || m_disposed) co_return;
        // An empty benchmark is stored as well. The entry then means that the question was asked,
        // and handleSessionEnded does not ask it again.
        m_processedMatches.insert(match.matchId(), ProcessedMatchData{benchmark});
        // Profile and history are reloaded after a recorded match, not only at the end of the
        // session.
        co_await refreshAfterSession();
    } catch (...) {
        reportException(exceptionText(), QStringLiteral("GoalSettingProvider.benchmarkMatchEnd"), currentStackTrace());
        if (self) notifySafely();
    }
}

// Turns the collected matches into an ended session: it gathers one benchmark for each match,
// marks the summary as ready and leaves the analysis running behind it. With no matches there is
// no summary, and only the current match and the benchmark cache are reset.
QCoro::Task<void> GoalSettingProvider::handleSessionEnded(Json body) {
    Q_UNUSED(body);
    QPointer<GoalSettingProvider> self(this);
    detached(HibernationService::instance().wake(kSessionEndedReason));
    consoleLog(QStringLiteral("[SessionEnd] Session ended with %1 matches").arg(m_sessionMatches.size()));
    for (const MatchEndModel& m : m_sessionMatches)
        consoleLog(QStringLiteral("[SessionEnd]   match %1: hero %2, %3, %4, %5")
                       .arg(m.matchId())
                       .arg(m.heroId())
                       .arg(m.result(), m.role(), m.kdaText()));
    if (m_sessionMatches.isEmpty()) {
        consoleLog(QStringLiteral("[Vexarin] No matches to analyze"));
        m_currentMatchId.reset();
        notifySafely();
        m_processedMatches.clear();
        co_return;
    }
    const std::shared_ptr<GoalSettingsRepository> repository = m_repository;
    // No analysis is possible without a repository, so the collected matches are dropped and no
    // summary is announced.
    if (!repository) {
        consoleLog(QStringLiteral("[Analytics] Repository not initialized"));
        m_sessionMatches.clear();
        m_processedMatches.clear();
        m_currentMatchId.reset();
        notifySafely();
        co_return;
    }
    std::exception_ptr failure;
    try {
        // A copy, because m_sessionMatches may grow or be cleared during the waits below, while
        // the benchmarks are paired with this list by position.
        const QList<MatchEndModel> matches = m_sessionMatches;
        notifySafely();
        std::vector<std::optional<BenchmarGCSModel>> benchmarks;
        for (const MatchEndModel& m : matches) {
            // benchmarks[i] belongs to matches[i]. A match with no stored result still gets an
            // empty entry, or those behind it would move up by one.
            const auto it = m_processedMatches.constFind(m.matchId());
            benchmarks.push_back(it == m_processedMatches.constEnd() ? std::nullopt : it->benchmark);
        }
        m_sessionBenchmarks = benchmarks;
        // Benchmarks still on their way are fetched here, so the analysis never waits on them.
        for (qsizetype i = 0; i < matches.size(); ++i) {
            if (m_processedMatches.contains(matches[i].matchId())) continue;
            consoleLog(QStringLiteral("[Cache] ⚠ Match %1 not in cache, fetching now...").arg(matches[i].matchId()));
            const MatchEndModel match = matches[i];
            const std::optional<BenchmarGCSModel> benchmark = co_await fetchBenchmark(match);
            if (!self || m_disposed) co_return;
            // Written by position, so the order holds: if the second of three matches is the one
            // not cached, only benchmarks[1] is replaced.
            benchmarks[std::size_t(i)] = benchmark;
            m_sessionBenchmarks = benchmarks;
        }
        m_currentMatchId.reset();
        m_sessionAnalyticsFailure.reset();
        m_sessionSummaryReady = true;
        // An ended session is one of its own: a screen that was open while it was collecting
        // did not show its summary, and does not clear it.
        m_sessionEnded = true;
        ++m_sessionId;
        notifySafely();
        // The results have been copied into the session's list by now, so the next session can
        // begin with an empty cache.
        m_processedMatches.clear();
        consoleLog(QStringLiteral("[Analytics] Analyzing session with LLM (background)..."));
        // Called after the id was raised, because the analysis notes m_sessionId before its first
        // wait. Called any earlier, it would take its own session for an outdated one.
        analyzeSessionInBackground(repository, benchmarks, matches);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    const QString error = exceptionText(failure);
    consoleLog(QStringLiteral("[Analytics] Error processing session: ") + error);
    reportException(error, QStringLiteral("GoalSettingProvider._handleSessionEnded"));
    // Matches and benchmarks are cleared together, since one list without the other would break
    // their pairing by position.
    m_sessionMatches.clear();
    m_sessionBenchmarks.clear();
    m_currentMatchId.reset();
    m_processedMatches.clear();
    notifySafely();
}

// Its inputs are values because it runs on after handleSessionEnded has returned. The repository
// pointer also keeps the data access alive if updateAuth replaces or drops it meanwhile.
QCoro::Task<void> GoalSettingProvider::analyzeSessionInBackground(std::shared_ptr<GoalSettingsRepository> repository,
                                                                   std::vector<std::optional<BenchmarGCSModel>> benchmarks,
                                                                   QList<MatchEndModel> matches) {
    QPointer<GoalSettingProvider> self(this);
    // The summary belongs to this session only: one that arrives after the next session began (or
    // after the screen cleared this one) is dropped.
    const quint64 session = m_sessionId;
    std::exception_ptr failure;
    try {
        const MatchList list(matches.begin(), matches.end());
        const SessionAnalyticsResult result = co_await repository->analyzeSession(benchmarks, list);
        if (!self || m_disposed) co_return;
        // The second test covers the paths that empty the list without raising the id, such as a
        // session end with no repository.
        if (session != m_sessionId || m_sessionMatches.isEmpty()) {
            // The player left the summary first: this analysis is no longer shown, but the matches
            // it covered still have to reach the profile and the history.
            refreshAfterSession();
            co_return;
        }
        if (result.data()) {
            m_sessionAnalytics = *result.data();
            consoleLog(QStringLiteral("[Analytics] Session analysis complete: ") + m_sessionAnalytics->result().sessionId());
            consoleLog(QStringLiteral("[Analytics] Summary: ") + m_sessionAnalytics->result().llmSummary());
        } else {
            // Kept so the session screen can say so instead of waiting for a summary forever.
            const Failure why = result.failure().value_or(Failure::analysisFailed());
            consoleLog(QStringLiteral("[Analytics] Failed: ") + why.message());
            m_sessionAnalyticsFailure = why;
        }
        notifySafely();
        refreshAfterSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    // The same test as for a result: a late failure must not put an error on the next session's
    // screen. It is reported below in either case.
    if (session == m_sessionId && !m_sessionMatches.isEmpty()) {
        m_sessionAnalyticsFailure = Failure::analysisFailed();
        notifySafely();
    }
    reportException(exceptionText(failure), QStringLiteral("GoalSettingProvider.analyzeSession"));
}

void GoalSettingProvider::clearSessionSummaryReady() {
    m_sessionSummaryReady = false;
    notifySafely();
}

void GoalSettingProvider::clearSession(quint64 session) {
    // A screen passes the id of the session it showed. If the current one is 7 and 6 is passed, a
    // new session has begun and its matches must stay.
    if (session != m_sessionId) return;
    clearSession();
}

void GoalSettingProvider::clearSession() {
    // What comes next is a new session, even for a screen that opened on this one.
    if (!m_sessionMatches.isEmpty()) ++m_sessionId;
    m_sessionEnded = false;
    m_sessionAnalytics.reset();
    m_sessionAnalyticsFailure.reset();
    // Only the session's own lists go; m_matchHistory keeps these matches.
    m_sessionMatches.clear();
    m_sessionBenchmarks.clear();
    m_processedMatches.clear();
    notifySafely();
}

QCoro::Task<void> GoalSettingProvider::refreshAfterSession() {
    consoleLog(QStringLiteral("[Refresh] Refreshing data after session..."));
    // Held as QPointers across the waits: if the game analysis provider is destroyed while the
    // player's statistics load, it is skipped.
    const QPointer<PerformanceProvider> performance = m_performance;
    const QPointer<GameAnalysisProvider> gameAnalysis = m_gameAnalysis;
    const QString steamId = m_steamId;
    try {
        if (performance) co_await performance->loadPlayerStats(steamId);
        if (gameAnalysis) co_await gameAnalysis->loadGameAnalysis(steamId);
        consoleLog(QStringLiteral("[Refresh] Data refresh complete"));
    } catch (...) {
        consoleLog(QStringLiteral("[Refresh] Error refreshing data: ") + exceptionText());
    }
}

// ---------------------------------------------------------------- launch

void GoalSettingProvider::setLaunchState(LaunchGameState state) {
    m_launchState = state;
    notifySafely();
}

void GoalSettingProvider::clearLaunchMessage() {
    if (!m_launchMessage) return;
    m_launchMessage.reset();
    notifySafely();
}

void GoalSettingProvider::onGameRunningChanged(bool running) {
    consoleLog(running ? QStringLiteral("[Notifier] onGameStarted") : QStringLiteral("[Notifier] onGameExited"));
    // The end of the game leads back to ready, a state launchGame accepts, so the game can be
    // launched again.
    setLaunchState(running ? LaunchGameState::running : LaunchGameState::ready);
}

void GoalSettingProvider::subscribeToGameMonitor() {
    // Kept to one connection, because a second one would deliver each change twice.
    if (m_gameStateSubscription) return;
    m_gameStateSubscription =
        connect(&GameMonitor::instance(), &GameMonitor::changed, this, [this](bool running) { onGameRunningChanged(running); });
}

void GoalSettingProvider::unsubscribeFromGameMonitor() {
    if (m_gameStateSubscription) disconnect(m_gameStateSubscription);
    m_gameStateSubscription = {};
}

// Brings the coach up if needed, applies the role, subscribes to the game monitor and only then
// starts the game. A coach start that throws ends the launch in the error state with a normal
// return, whereas a game that cannot be launched sets the same state and also throws.
QCoro::Task<void> GoalSettingProvider::launchGame(QString roleOverride) {
    // A failed launch may be tried again: it subscribes to the game monitor afresh.
    if (m_launchState != LaunchGameState::ready && m_launchState != LaunchGameState::error) {
        consoleLog(QStringLiteral("[Notifier] launch ignored, state=") + toString(m_launchState));
        co_return;
    }
    QPointer<GoalSettingProvider> self(this);
    // Set before the first wait, so that a second launch meanwhile is refused by the check above.
    setLaunchState(LaunchGameState::launching);

    if (!m_isBackendReady) {
        consoleLog(QStringLiteral("[Launch] Backend not ready, starting now..."));
        std::optional<QString> startError;
        try {
            co_await startBackend();
        } catch (...) {
            startError = exceptionText();
        }
        if (!self) co_return;
        if (startError) {
            consoleLog(QStringLiteral("[Launch] Backend start failed: ") + *startError);
            logWithStack(QStringLiteral("Backend start failed: ") + *startError, QStringLiteral("ERROR"));
            setLaunchState(LaunchGameState::error);
            co_return;
        }
    } else {
        consoleLog(QStringLiteral("[Launch] Backend already running"));
    }

    m_launchMessage.reset();
    // Skipped when the role, the player or the key is empty; the launch goes on without an
    // override.
    if (!roleOverride.isEmpty() && !m_steamId.isEmpty() && !m_apiKey.isEmpty()) {
        const QString apiKey = m_apiKey;
        const QString steamId = m_steamId;
        const bool autoUpload = m_storage.getMatchLogAutoUpload();
        const std::optional<QStringList> roles = QStringList{roleOverride};
        const std::optional<QString> noUid;
        std::optional<QString> overrideError;
        try {
            const Json reply = co_await m_backend.configurePlayer(apiKey, autoUpload, steamId, noUid, true, roles);
            // Only a reply that says so counts as applied, as for the player configuration itself.
            if (jr::lenientText(reply, "status") != QLatin1String("success")) {
                const QString message = jr::lenientText(reply, "message");
                throw std::runtime_error((message.isEmpty() ? QStringLiteral("the coach did not apply the role") : message).toStdString());
            }
        } catch (...) {
            overrideError = exceptionText();
        }
        if (!self) co_return;
        if (overrideError) {
            consoleLog(QStringLiteral("[Launch] role override apply failed: ") + *overrideError);
            // A role that could not be applied leaves a warning on show and does not stop the
            // launch.
            m_launchMessage = kRoleOverrideWarning;
            notifySafely();
        } else {
            consoleLog(QStringLiteral("[Launch] applied role override: ") + roleOverride);
        }
    }

    // Subscribed before the monitor is started and the game launched, so that the change to
    // running is not missed.
    subscribeToGameMonitor();
    GameMonitor::instance().start();
    GameMonitor::instance().enterFastMode();

    consoleLog(QStringLiteral("[Launch] 🎮 Launching Dota 2..."));
    // Held here because the provider, and its own pointer with it, may be gone before launch() has
    // returned.
    const std::shared_ptr<GameLauncher> launcher = m_gameLauncher;
    std::exception_ptr launchError;
    try {
        co_await launcher->launch();
    } catch (...) {
        launchError = std::current_exception();
    }
    if (!self) co_return;
    if (!launchError) {
        consoleLog(QStringLiteral("[Launch] ✅ Dota 2 launch command sent"));
        // The state stays at launching: it is the monitor's signal, not the sent command, that
        // turns it to running.
        co_return;
    }
    const QString error = exceptionText(launchError);
    consoleLog(QStringLiteral("[Launch] Game launch failed: ") + error);
    logWithStack(QStringLiteral("Game launch failed: ") + error, QStringLiteral("ERROR"));
    // Done before the error state is set, or a later signal from the monitor could overwrite it.
    unsubscribeFromGameMonitor();
    setLaunchState(LaunchGameState::error);
    std::rethrow_exception(launchError);
}

// ---------------------------------------------------------------- goal-setting data

QCoro::Task<void> GoalSettingProvider::fetchAreasToFocus(QStringList roles) {
    if (m_steamId.isEmpty() || roles.isEmpty() || !m_repository) co_return;
    QPointer<GoalSettingProvider> self(this);
    const std::shared_ptr<GoalSettingsRepository> repository = m_repository;
    const QString steamIdAsked = m_steamId;
    m_isLoadingAreasToFocus = true;
    notifySafely();
    try {
        const std::optional<AreasToFocusResponse> answer = co_await repository->fetchAreasToFocus(roles, steamIdAsked);
        if (!self) co_return;
        if (answer) {
            // Starts from the goals already held, so that asking for one role keeps those of the
            // others.
            RoleGoalsMap goals = m_areasToFocus ? m_areasToFocus->goals() : RoleGoalsMap();
            for (const auto& entry : answer->goals()) goals.insert(entry.first, entry.second);
            QString steamId = answer->steamId();
            // The first id that is not empty wins: the one in the answer, then the one already
            // held, then the signed-in player's.
            if (steamId.isEmpty() && m_areasToFocus) steamId = m_areasToFocus->steamId();
            if (steamId.isEmpty()) steamId = m_steamId;
            m_areasToFocus = AreasToFocusResponse(std::move(goals), steamId, answer->success());
        }
    } catch (...) {
        if (!self) co_return;
        consoleLog(QStringLiteral("[Notifier] Failed to fetch areas to focus"));
    }
    // Reached after a caught failure too, so the loading mark does not stay behind.
    m_isLoadingAreasToFocus = false;
    notifySafely();
}

QCoro::Task<void> GoalSettingProvider::fetchMetaForPosition(std::optional<int> rankTier, int position) {
    // One request at a time for each position, while different positions may load side by side.
    if (m_metaInFlight.contains(position) || !m_repository) co_return;
    QPointer<GoalSettingProvider> self(this);
    const std::shared_ptr<GoalSettingsRepository> repository = m_repository;
    m_metaInFlight.insert(position);
    m_metaFetchStates.insert(position, MetadataFetchState::loading);
    notifySafely();
    const QString role = QString::number(position);
    try {
        const GoalSettingsResult result = co_await repository->fetchMetaData(rankTier, role);
        if (!self) co_return;
        if (m_disposed) {
            m_metaInFlight.remove(position);
            co_return;
        }
        if (result.data) {
            m_metaByPosition.insert(position, *result.data);
            m_metaFetchStates.insert(position, MetadataFetchState::loaded);
        } else {
            // Data fetched earlier for this position stays in m_metaByPosition; only the state
            // says that the latest request failed.
            m_metaFetchStates.insert(position, MetadataFetchState::error);
        }
    } catch (...) {
        const QString error = exceptionText();
        if (!self) co_return;
        if (m_disposed) {
            m_metaInFlight.remove(position);
            co_return;
        }
        m_metaFetchStates.insert(position, MetadataFetchState::error);
        reportException(error, QStringLiteral("GoalSettingProvider.fetchMetaForPosition(position=%1)").arg(position));
    }
    m_metaInFlight.remove(position);
    notifySafely();
}

void GoalSettingProvider::updatePlayerRank(const QString& rank) {
    // Sends no signal: fetchBenchmark reads the value the next time it runs.
    m_playerRank = rank;
    consoleLog(QStringLiteral("[Analytics] Player rank updated to: ") + rank);
}

// ---------------------------------------------------------------- hotkeys, voice and volume

QCoro::Task<void> GoalSettingProvider::loadHotkeyBindings() {
    std::optional<HotkeyBindingModel> loaded;
    try {
        const std::optional<Json> stored = m_storage.getHotkeyBindings();
        if (stored) loaded = HotkeyBindingModel::fromJson(*stored);
    } catch (...) {
        consoleLog(QStringLiteral("[Hotkeys] stored bindings unreadable, using the defaults: ") + exceptionText());
    }
    // Absent, unreadable and empty bindings all end in the defaults, so m_hotkeyBindings is set
    // from here on and the start-up has something to push and register.
    m_hotkeyBindings = loaded && !loaded->bindings().isEmpty() ? *loaded : HotkeyBindingModel::defaults();
    notifySafely();
    // Makes this a coroutine although it never waits, so that configureReadyCoach can hold it as a
    // task beside the other two.
    co_return;
}

QCoro::Task<void> GoalSettingProvider::loadDotaKeybinds() {
    if (!m_isBackendReady) co_return;
    QPointer<GoalSettingProvider> self(this);
    try {
        const std::optional<QList<DotaBinding>> bindings = co_await m_backend.getDotaKeybinds();
        // No answer leaves the keybinds of an earlier load in place.
        if (!self || !bindings) co_return;
        m_dotaKeybinds = *bindings;
        notifySafely();
    } catch (...) {
        consoleLog(QStringLiteral("[Hotkeys] loadDotaKeybinds error: ") + exceptionText());
    }
}

// Sets the detection state but leaves the hotkeys alone; configureReadyCoach registers them
// afterwards, once the bindings are loaded too. A failed request keeps the old state, and the next
// poll asks again.
QCoro::Task<void> GoalSettingProvider::refreshWatcherStatus() {
    if (!m_isBackendReady) co_return;
    QPointer<GoalSettingProvider> self(this);
    try {
        const bool detected = co_await m_backend.getWatcherDotaDetected();
        if (!self || detected == m_isDotaDetected) co_return;
        m_isDotaDetected = detected;
        notifySafely();
    } catch (...) {
    }
}

std::optional<QString> GoalSettingProvider::dotaBindingConflicts(const QString& key, const QStringList& modifiers) const {
    return dotaBindingConflict(m_dotaKeybinds, key, modifiers);
}

// An empty answer means that the binding stands, also when the role already had it; otherwise the
// answer is the text to show. The new set goes to storage first, then to a ready coach, and only
// after the coach has confirmed it into m_hotkeyBindings.
QCoro::Task<std::optional<QString>> GoalSettingProvider::saveHotkeyBinding(QString key, QStringList modifiers, QString roleKey) {
    if (!m_hotkeyBindings) co_return kHotkeyNotSaved;
    QPointer<GoalSettingProvider> self(this);
    QStringList lowered;
    // Lower-cased along with the key, so that "Ctrl" and "F5" are saved and compared as "ctrl" and
    // "f5".
    for (const QString& m : modifiers) lowered << m.toLower();
    const SingleHotkey wanted(lowered, key.toLower());
    const HotkeyBindingModel previous = *m_hotkeyBindings;
    if (const SingleHotkey* current = previous.bindings().find(roleKey); current && *current == wanted) co_return std::nullopt;
    // A combination may serve one role only. This is checked before anything is written, so a
    // refusal has nothing to undo.
    for (const auto& [role, hotkey] : previous.bindings())
        if (role != roleKey && hotkey == wanted) co_return kHotkeyTaken;
    const HotkeyBindingModel next = previous.withBinding(roleKey, wanted);
    try {
        m_storage.saveHotkeyBindings(next.toJson());
    } catch (...) {
        consoleLog(QStringLiteral("[Hotkeys] saving the bindings failed: ") + exceptionText());
        co_return kHotkeyNotSaved;
    }
    // With no coach running the stored set is enough: configureReadyCoach loads and pushes it at
    // the next start-up.
    if (m_isBackendReady) {
        bool confirmed = false;
        try {
            const Json body = next.toJson();
            confirmed = co_await m_backend.pushHotkeyConfig(body);
        } catch (...) {
            // An exception counts as a refusal, so the previous bindings are written back in both
            // cases.
            confirmed = false;
        }
        if (!self) co_return kHotkeyNotSaved;
        if (!confirmed) {
            // Storage, coach and provider keep agreeing on the bindings the coach still has.
            try {
                m_storage.saveHotkeyBindings(previous.toJson());
            } catch (...) {
            }
            co_return kHotkeyNotSaved;
        }
    }
    m_hotkeyBindings = next;
    notifySafely();
    // Otherwise pollWatcherStatus registers the new set when the game is next detected.
    if (m_isDotaDetected) {
        const QString failurePrefix = QStringLiteral("[Hotkeys] registerAll after binding change failed: ");
        co_await registerHotkeys(next, failurePrefix);
    }
    co_return std::nullopt;
}

const QMap<int, QString>& GoalSettingProvider::hotkeyRefusals() const { return m_hotkeys.refused(); }

std::optional<QString> GoalSettingProvider::hotkeysUnavailable() const { return m_hotkeys.unavailable(); }

std::unique_ptr<HotkeyCaptureHold> GoalSettingProvider::holdHotkeysForCapture() { return std::make_unique<HotkeyCaptureHold>(m_hotkeys); }

QCoro::Task<std::optional<QString>> GoalSettingProvider::resetHotkeyToDefault(QString roleKey) {
    const HotkeyBindingModel defaults = HotkeyBindingModel::defaults();
    const SingleHotkey* fallback = defaults.bindings().find(roleKey);
    // A role with no default counts as done and not as an error.
    if (!fallback) co_return std::nullopt;
    const QString key = fallback->key();
    const QStringList modifiers = fallback->modifiers();
    // Taking this way means that a default can be refused as well: if another role now uses that
    // combination, the answer is kHotkeyTaken and nothing changes.
    const std::optional<QString> answer = co_await saveHotkeyBinding(key, modifiers, roleKey);
    co_return answer;
}

// Empty means that the coach was not ready and was not asked, false that it refused or the call
// failed, and true that it accepted the voice.
QCoro::Task<std::optional<bool>> GoalSettingProvider::setVoice(QString voiceId) {
    if (!m_isBackendReady) co_return std::nullopt;
    try {
        const bool accepted = co_await m_backend.setVoice(voiceId);
        if (accepted) consoleLog(QStringLiteral("[Vexarin] Voice set to ") + voiceId);
        else consoleLog(QStringLiteral("[Vexarin] Failed to set voice: the coach refused ") + voiceId);
        co_return accepted;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to set voice: ") + exceptionText());
        co_return false;
    }
}

QCoro::Task<bool> GoalSettingProvider::previewVoice(QString voiceId) {
    // With a plain bool, a coach that is not ready looks the same to the caller as one that
    // refused.
    if (!m_isBackendReady) co_return false;
    try {
        const bool accepted = co_await m_backend.previewVoice(voiceId);
        consoleLog(QStringLiteral("[Vexarin] Voice preview for %1 accepted=%2").arg(voiceId, boolText(accepted)));
        co_return accepted;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to preview voice: ") + exceptionText());
        co_return false;
    }
}

QCoro::Task<std::optional<bool>> GoalSettingProvider::toggleTts(bool enabled) {
    if (!m_isBackendReady) co_return std::nullopt;
    QPointer<GoalSettingProvider> self(this);
    try {
        const std::optional<bool> state = co_await m_backend.setTtsEnabled(enabled);
        // No answer is no confirmation, whichever state was wanted.
        const bool confirmed = state && *state == enabled;
        // Only the signal needs the provider. confirmed belongs to the coroutine's frame, so the
        // answer is right even when self has gone.
        if (confirmed && self) notifySafely();
        co_return confirmed;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to toggle TTS: ") + exceptionText());
        co_return false;
    }
}

// Writes nothing itself to the mentor_volume entry that restoreSavedVolume reads at the next
// start-up, and failures show only in the log.
QCoro::Task<void> GoalSettingProvider::setVolume(int volume) {
    if (!m_isBackendReady) co_return;
    try {
        co_await m_backend.setTtsVolume(volume);
        consoleLog(QStringLiteral("[Vexarin] Volume set to %1").arg(volume));
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to set volume: ") + exceptionText());
    }
}

// Empty covers a coach that is not ready, a request that failed and a coach that named no voice;
// only the failed request leaves a log line.
QCoro::Task<std::optional<QString>> GoalSettingProvider::getVoice() {
    if (!m_isBackendReady) co_return std::nullopt;
    try {
        const std::optional<QString> voice = co_await m_backend.getVoice();
        co_return voice;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to get voice: ") + exceptionText());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<QVariantMap>>> GoalSettingProvider::getVoiceList() {
    if (!m_isBackendReady) co_return std::nullopt;
    try {
        const std::optional<Json> reply = co_await m_backend.getVoiceList();
        if (!reply) co_return std::nullopt;
        const Json& voices = jr::at(*reply, "voices");
        // Anything but an array counts as no list, whereas an empty array gives an empty list. The
        // caller can so tell a request without a usable answer from a coach that offers no voices.
        if (!voices.is_array()) co_return std::nullopt;
        QList<QVariantMap> out;
        for (const Json& v : voices) {
            QVariantMap entry;
            entry.insert(QStringLiteral("id"), jr::lenientText(v, "id"));
            entry.insert(QStringLiteral("name"), jr::lenientText(v, "name"));
            entry.insert(QStringLiteral("description"), jr::lenientText(v, "description"));
            out << entry;
        }
        co_return out;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to get voice list: ") + exceptionText());
        co_return std::nullopt;
    }
}

// Passes on the coach's TTS status. Empty means that the status is not known, because the coach is
// not ready, gave none or failed to answer, and must not be read as off.
QCoro::Task<std::optional<bool>> GoalSettingProvider::isTtsAvailable() {
    if (!m_isBackendReady) co_return std::nullopt;
    try {
        const std::optional<bool> enabled = co_await m_backend.getTtsStatus();
        co_return enabled;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Error checking TTS availability: ") + exceptionText());
        co_return std::nullopt;
    }
}

// An empty answer means that the volume is not known, which is different from a volume of 0.
QCoro::Task<std::optional<qint64>> GoalSettingProvider::getVolume() {
    if (!m_isBackendReady) co_return std::nullopt;
    try {
        const std::optional<qint64> volume = co_await m_backend.getTtsVolume();
        co_return volume;
    } catch (...) {
        consoleLog(QStringLiteral("[Vexarin] Failed to get volume: ") + exceptionText());
        co_return std::nullopt;
    }
}
