// The production wiring of the full-update service: the build's manifest keys, the running AppImage,
// the coach service, the global hotkeys, analytics and the game monitor.
#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/update_service.h"

#include "core/services/app_update/app_update_track.h"
#include "core/services/app_update/manifest_signature.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/game_monitor.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "core/services/process_hard_exit.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"

// Fills every hook except manifestUrl, which stays unset so that the default address for the track
// applies. The hooks look up their singletons when called, so building the service does not by
// itself bring up the coach, hotkey, analytics or game monitor instances.
std::unique_ptr<BinaryUpdateService> createBinaryUpdateService() {
    BinaryUpdateHooks hooks;
    hooks.runningVersion = [] { return QStringLiteral(VEXARIN_VERSION); };
    hooks.readTrack = [] { return readAppUpdateTrack(); };
    hooks.analyticsChannel = [] { return AppUpdateTrack::analyticsChannel(); };
    // The monitor's answer passes through unchanged: an empty result lets the install go ahead, a
    // text is the reason to wait.
    hooks.waitReason = []() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> reason = co_await GameMonitor::instance().busyReason();
        co_return reason;
    };
    hooks.stopCoach = []() -> QCoro::Task<void> { co_await VexarinBackendService::instance().stopBackend(); };
    hooks.startCoach = []() -> QCoro::Task<void> { co_await VexarinBackendService::instance().startBackend(); };
    hooks.unregisterHotkeys = []() -> QCoro::Task<void> { co_await HotkeyManagerService::instance().unregisterAll(); };
    hooks.endProcess = [] { hardExitProcess(0); };
    hooks.logEvent = [](const QString& name, const QVariantMap& fields) { AnalyticsService::instance().logEvent(name, fields); };
    return std::make_unique<BinaryUpdateService>(
        AppManifestFetcher(manifestKeys()), BinaryDownloader(DownloadLimits{}), LinuxAppImageApplier(),
        LocalBinaryUpdateStore([] { return StorageService::instance().updateSettingsBox(); }), std::move(hooks));
}

QCoro::Task<void> initializeBinaryUpdates() {
    logUpdateConfiguration();
    BinaryUpdateService& service = BinaryUpdateService::instance();
    // The predicate goes in before the awaited initialize(), so a patch check that runs during
    // that wait already consults it. It holds a reference, which works because instance() is
    // process-wide, and it is evaluated afresh at each patch check, since the answer changes with
    // the service's state.
    UpdateService::supersededByBinaryUpdate() = [&service] { return binaryUpdateSupersedesPatches(service); };
    co_await service.initialize();
}
