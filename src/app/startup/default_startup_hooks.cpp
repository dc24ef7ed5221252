#include "app/startup/startup_sequence.h"
#include "app/desktop_motion.h"
#include "app/telemetry_wiring.h"

#include "presentation/widgets/app_bar/coach_update_indicator.h"

#include "core/config/app_config.h"
#include "core/services/app_error_log.h"
#include "core/services/coach/boot_forensics.h"
#include "core/services/crash_record.h"
#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_failure_reporter.h"
#include "core/services/coach/coach_install.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/network/client_identity.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/logging/vexarin_logger.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "ui/adapters/window_display_facts.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/coach_updater_service.h"
#include "core/services/game_monitor.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "core/services/performance/perf_monitor.h"
#include "core/services/app_relaunch.h"
#include "core/services/desktop_opener.h"
#include <QCoreApplication>
#include "core/services/app_update/appimage_rollback.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/storage/instance_lock.h"
#include "core/services/storage/sqlite_box_store.h"
#include "core/services/storage/storage_directory.h"
#include "core/services/storage/storage_errors.h"
#include "core/services/storage/storage_service.h"
#include "core/services/tour_copy.h"
#include "core/services/consent/consent_service.h"
#include "core/services/secure_store/secure_credential_store.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "core/services/self_update/update_service.h"
#include "core/services/app_update/app_update_track.h"
#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"
#include "core/utils/icon_helpers.h"
#include "core/utils/test_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmapCache>

#ifndef VEXARIN_SENTRY_DSN
// A deployment setting; without one crash reports stay on the machine.
#define VEXARIN_SENTRY_DSN ""
#endif
#include <signal.h>
#include <exception>
#include <memory>
#include <optional>

namespace {
QtMessageHandler g_previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) appendAppErrorLog(msg, QString());
    if (g_previousHandler) g_previousHandler(type, ctx, msg);
}

// A copy started directly by a relaunch may begin while the old one still holds the lock: wait
// (bounded) for that process to go before trying.
void waitForRelaunchingCopy() {
    const qint64 waitPid = qEnvironmentVariableIntValue(kRelaunchWaitPidEnv);
    if (waitPid <= 0) return;
    for (int i = 0; i < 150 && ::kill(static_cast<pid_t>(waitPid), 0) == 0; ++i) ::usleep(100 * 1000);
}

void installErrorHooks() {
    g_previousHandler = qInstallMessageHandler(messageHandler);
    // An exception that escapes everything still leaves a record behind.
    std::set_terminate([] {
        QString what = QStringLiteral("terminate called");
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                what = QString::fromUtf8(ex.what());
            } catch (...) {
            }
        }
        appendAppErrorLog(what, QString());
        std::abort();
    });
}
} // namespace

StartupHooks defaultStartupHooks() {
    StartupHooks h;
    // The record a crashed run left, found once this copy holds the data folder and reported once
    // crash reporting runs under the stored consent.
    auto previousCrash = std::make_shared<std::optional<CrashRecord>>();
    h.clientIdentityInit = [] {
        // Runs in the background: nobody waits for the identity.
        ClientIdentity::init([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral(VEXARIN_VERSION); },
                             []() -> QCoro::Task<std::optional<int>> {
                                 const std::optional<int> patch = co_await PatchUpdateChecker::readCurrentPatchNumber();
                                 co_return patch;
                             });
    };
    h.unregisterAllHotkeys = [] { return HotkeyManagerService::instance().unregisterAll(); };
    h.installErrorHooks = [] {
        installErrorHooks();
        setAppErrorLogRedactor([](const QString& text) { return SecretRedactor::redact(text); });
        VexarinLogger::instance().subscribeToConsole();
    };
    // Decoded images: 50 MiB. Qt's pixmap cache is bounded by size only, not by image count.
    h.sizeImageCache = [] { QPixmapCache::setCacheLimit(50 * 1024); };
    h.loadConfig = [] { return ConfigLoad{AppConfig::loadConfigFile(), !AppConfig::configFileExists()}; };
    h.loadTourCopy = [] { TourCopy::load(); };
    h.appSupportDir = [] { return AppPaths::appSupportDir(); };
    h.storageLock = [previousCrash]() -> StorageInitResult {
        waitForRelaunchingCopy();
        const QString directory = AppPaths::appSupportDir();
        if (!AppPaths::ensurePrivateDir(directory))
            return {StorageInitResult::Kind::failed, StorageDirectory::problemWith(directory).message(), directory};
        try {
            InstanceLock::acquire(directory);
            // Only the copy that holds the folder reads and re-arms the crash record.
            *previousCrash = CrashRecords::takePrevious(directory);
            CrashRecords::install(directory, QStringLiteral(VEXARIN_VERSION));
            return {};
        } catch (const StorageLockException& e) {
            return {StorageInitResult::Kind::locked, e.toString(), directory};
        } catch (const std::exception& e) {
            return {StorageInitResult::Kind::failed, QString::fromUtf8(e.what()), directory};
        }
    };
    h.storeExists = [] {
        return QFileInfo::exists(QDir(AppPaths::appSupportDir()).filePath(QString::fromLatin1(SqliteBoxStore::kFileName)));
    };
    h.storageInit = []() -> StorageInitResult {
        waitForRelaunchingCopy();
        try {
            StorageService::instance().init();
            // The desktop's settings outside the portal are read by another program, which writes
            // beside them: only a start that can run does that.
            DesktopMotionPreference::releaseFallback();
            return {};
        } catch (const StorageLockException& e) {
            return {StorageInitResult::Kind::locked, e.toString(), AppPaths::appSupportDir()};
        } catch (const std::exception& e) {
            return {StorageInitResult::Kind::failed, QString::fromUtf8(e.what()), AppPaths::appSupportDir()};
        }
    };
    h.telemetryInit = [] {
        // The text log stays in memory: its file is started only by the player's log export.
        TelemetryService::instance().init([] { return StorageService::instance().getTelemetrySelected(); });
    };
    h.startCrashReporting = [previousCrash]() -> QCoro::Task<void> {
        SentryService& sentry = SentryService::instance();
        sentry.displayInfo = &firstWindowDisplayTags;
        // Test runs only: a loopback stand-in for the crash-report host. Never read outside the harness.
        const QString dsn = isTestHarness() && !qEnvironmentVariableIsEmpty("VEXARIN_TEST_SENTRY_DSN")
                                ? qEnvironmentVariable("VEXARIN_TEST_SENTRY_DSN")
                                : QStringLiteral(VEXARIN_SENTRY_DSN);
        sentry.start(SentryService::configureCrashReporting(dsn, QStringLiteral(VEXARIN_VERSION)));
        sentry.installAsErrorReportHandler();
        // Failed backend calls are weighed by the network-failure reporter, not reported as errors.
        wireNetworkFailureReporting(&sentry);
        if (*previousCrash) {
            CrashRecords::report(**previousCrash);
            previousCrash->reset();
        }
        co_return;
    };
    h.analyticsInit = []() -> QCoro::Task<void> {
        StorageService& storage = StorageService::instance();
        AnalyticsService::instance().init(
            analyticsToken(), analyticsHost(),
            {[&storage] { return storage.getCachedString(AnalyticsService::kIdentityKey).value_or(QString()); },
             [&storage](const QString& id) { storage.cacheString(AnalyticsService::kIdentityKey, id); }});
        co_return;
    };
    h.coachFailureRelay = [] {
        // In the background: the previous session's unclean ending first, then the events the coach
        // spooled while it could not send them. Both swallow their own errors.
        []() -> QCoro::Task<void> {
            co_await CoachFailureReporter::instance().reportPreviousSessionExit();
            co_await CoachFailureReporter::instance().relaySpooledEvents();
        }();
    };
    h.bootForensics = [] {
        // In the background; the forensics gate on the coach's files is applied inside run().
        []() -> QCoro::Task<void> { co_await BootForensicsService::instance().run(); }();
    };
    h.restartLoopGuard = []() -> QCoro::Task<void> {
        RestartLoopGuard& guard = RestartLoopGuard::instance();
        // The patch the running code started with (none while no patch client ships).
        guard.patchNumberReader = [] { return UpdateService::instance().currentPatch(); };
        // A full update that loops is put back to the AppImage kept from before it.
        // The build's own version, as every other report of the app names it.
        attachAppImageRollback(guard, AppImageRollback::forThisProcess(), [] { return QStringLiteral(VEXARIN_VERSION); },
                               [] { relaunchApplication(); });
        co_await guard.init(StorageService::instance().updateGuardBox());
        guard.recordLaunch();
        if (guard.isLoopDetected()) co_await guard.onLoopDetected();
    };
    h.restartLoopTimers = [] { RestartLoopGuard::instance().scheduleAutoClear(); };
    h.wireCoachUpdater = [] {
        // The health service must watch the coach before anything can start it.
        CoachHealthService& health = CoachHealthService::instance();
        CoachUpdaterService& updater = CoachUpdaterService::instance();
        VexarinBackendService& coach = VexarinBackendService::instance();
        updater.stopCoachCallback = [&coach]() -> QCoro::Task<void> { co_await coach.stopBackend(); };
        updater.startCoachCallback = [&coach](const QString& path) -> QCoro::Task<void> {
            coach.customBinaryPath = path;
            consoleLog(QStringLiteral("[Vexarin] Using custom binary: ") + path);
            const VexarinBackendService::StatusLineFn noStatus;
            co_await coach.startBackend(false, noStatus);
        };
        updater.isUserBusy = []() -> QCoro::Task<bool> {
            const bool running = co_await GameMonitor::isDotaRunning();
            co_return running;
        };
        updater.isCoachDegraded = [&health] { return health.isDegraded(); };
        // The app bar's update chip reads the updater through its own source.
        CoachUpdateSource::Hooks chip;
        chip.progress = [&updater] { return updater.progress(); };
        chip.bytesReceived = [&updater] { return updater.bytesReceived(); };
        chip.bytesTotal = [&updater] { return updater.bytesTotal(); };
        chip.availableVersion = [&updater] { return updater.entry() ? updater.entry()->version() : QString(); };
        chip.lastError = [&updater] { return updater.lastError().value_or(QString()); };
        chip.installDeferred = [&updater] { return updater.installDeferred(); };
        chip.installNow = [&updater](bool force) { updater.installNow(force); };
        chip.deferInstall = [&updater] { updater.deferInstall(); };
        CoachUpdateSource::instance().setHooks(std::move(chip));
        // The coach's install tree: where the spawn finds the coach, and the install before a session.
        wireCoachInstall(VexarinBackendService::instance());
    };
    h.initialisers = {
        {QStringLiteral("HeroIconHelper"), [] { return HeroIconHelper::initialize(); }},
        {QStringLiteral("FacetIconHelper"), [] { return FacetIconHelper::initialize(); }},
        {QStringLiteral("RoleIconHelper"), [] { return RoleIconHelper::initialize(); }},
        {QStringLiteral("RankIconHelper"), [] { return RankIconHelper::initialize(); }},
        {QStringLiteral("KeyItemHelper"), [] { return KeyItemHelper::initialize(); }},
        {QStringLiteral("CoachUpdaterService"), [] { return CoachUpdaterService::instance().initialize(); }},
        {QStringLiteral("UpdateService"), [] { return UpdateService::instance().initialize(); }},
        {QStringLiteral("BinaryUpdateService"), [] { return initializeBinaryUpdates(); }},
    };
    h.createAuthProvider = [] {
        if (AuthProvider::appInstance()) return;
        // The desktop's opener opens the browser sign-in, and says when it could not: the toolkit's
        // own call counts a started opener as an opened browser.
        AuthProvider::setPlatformUrlOpener([](QUrl url, UrlLaunchMode) -> QCoro::Task<bool> {
            const bool opened = co_await DesktopUrlOpener::open(url);
            co_return opened;
        });
        auto local = std::make_shared<AuthLocalDataSource>(PlatformSecureCredentialStore::instance());
        ConsentApiService::instance().setStoredApiKeyReader([local]() { return local->getApiKey(); });
        // The one sign-in provider of the run: the provider tree and the deep-link hand-over use it.
        AuthProvider::setAppInstance(new AuthProvider(std::make_shared<AuthRemoteDatasourceImpl>(), local));
    };
    h.restoreSession = []() -> QCoro::Task<void> {
        if (AuthProvider* auth = AuthProvider::appInstance()) co_await auth->restoreManualSession();
    };
    h.currentRestoreStep = [] {
        const AuthProvider* auth = AuthProvider::appInstance();
        return auth && auth->restoreStep() ? *auth->restoreStep() : QString();
    };
    // Crash reports carry the running patch and track: once after the window, then on every change
    // while a patch is ready.
    h.applyPatchTags = []() -> QCoro::Task<void> {
        SentryService::instance().applyPatchTags([] { return UpdateService::instance().currentPatch(); },
                                                 [] { return readAppUpdateTrack(); });
        co_return;
    };
    h.listenUpdateService = [] {
        UpdateService& updates = UpdateService::instance();
        QObject::connect(&updates, &UpdateService::changed, &updates, [&updates] {
            if (updates.state() != UpdateState::ready) return;
            SentryService::instance().applyPatchTags([&updates] { return updates.currentPatch(); },
                                                     [] { return readAppUpdateTrack(); });
        });
    };
    h.afterServicesReady = [] {
        CoachUpdaterService& updater = CoachUpdaterService::instance();
        auto apply = [&updater] {
            const QString v = updater.installedVersion();
            PerfMonitor::instance().coachVersion = v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        };
        apply();
        QObject::connect(&updater, &CoachUpdaterService::changed, &updater, apply);
        if (updater.state() == CoachUpdaterState::readyToInstall) {
            consoleLog(QStringLiteral("[CoachUpdater] retryAutoInstallIfReady: state is readyToInstall, firing listener (callbacks now wired)"));
            updater.maybeAutoInstallOnReady();
        }
    };
    return h;
}
