#pragma once
// The fixed start-up order of the app, from binding the UI toolkit to running the root view.
//
// Each step is a hook so the order, budgets and failure handling live in one place and can be run
// by tests with fast, failing or hanging steps; `defaultStartupHooks()` wires the real services.
// Marks "main_start", "storage_ready", "sentry_ready", "services_ready", "auth_restored" and
// "run_app" are recorded in that order (the root view adds "first_frame").
//
// The window and its first page (the router on "/login" while sign-in is still initializing) are
// painted as soon as the store is open; everything after that, the keyring restore included, runs
// once that page is out (the sign-in page with its title painted), in the fixed order, so nothing
// that awaits a step sees another order.
// On a first run (no store left by an earlier one) nothing stored can change that page, so it is
// painted before the store is created, once this copy holds the single-instance lock.
#include "core/utils/async_budget.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

struct StorageInitResult {
    enum class Kind { ok, locked, failed } kind = Kind::ok;
    QString message; // the exception text (locked) or the error (failed)
    QString path;    // what could not be opened (failed)
};

// How the optional configuration file was read.
struct ConfigLoad {
    QString error;        // "" when it was read
    bool absent = false;  // there is none, as in shipped builds: said on the console, not an error
};

struct StartupHooks {
    std::function<void()> clientIdentityInit;          // background
    AsyncWork unregisterAllHotkeys;
    std::function<void()> installErrorHooks;
    std::function<void()> sizeImageCache;
    std::function<ConfigLoad()> loadConfig;
    std::function<void()> loadTourCopy;                 // throws on failure
    std::function<QString()> appSupportDir;
    // Takes the single-instance lock alone (kind locked when another copy holds it); storageInit
    // takes it too, so it may be left unset.
    std::function<StorageInitResult()> storageLock;
    // Whether an earlier run left a store behind; unset counts as yes (the page waits for the store).
    std::function<bool()> storeExists;
    std::function<StorageInitResult()> storageInit;
    // Shows the window with its first page; finishes once that page has been painted (the sign-in
    // page once its title has been).
    AsyncWork showFirstPage;
    std::function<void()> telemetryInit;                // throws on failure
    AsyncWork startCrashReporting;
    std::function<void()> coachFailureRelay;            // background; a throw is a synchronous failure
    std::function<void()> bootForensics;                // background; a throw is a synchronous failure
    AsyncWork restartLoopGuard;
    std::function<void()> wireCoachUpdater;
    QList<QPair<QString, AsyncWork>> initialisers;      // label, initialiser
    std::function<void()> afterServicesReady;           // coach version, pending auto-install
    AsyncWork analyticsInit;
    std::function<void()> createAuthProvider;
    AsyncWork restoreSession;
    std::function<QString()> currentRestoreStep;
    std::function<void()> registerDeepLinks;
    std::function<void()> restoreUiScale;
    std::function<void()> showWindow;
    AsyncWork applyPatchTags;
    std::function<void()> listenUpdateService;
    std::function<void()> restartLoopTimers;
    std::function<void()> runRootView;
    // Whether the player asked to quit meanwhile: start-up stops at its next step, so nothing it
    // would start outlives the quit steps, and no step runs on a window already gone. Read after
    // the run itself may have ended, so it holds nothing of the run's own state.
    std::function<bool()> quitRequested;

    qint64 initialiserBudgetMs = 30000;
    qint64 analyticsBudgetMs = 30000;
    qint64 restoreBudgetMs = 45000;
    // A window that is never exposed (no compositor answer) must not hold start-up.
    qint64 firstPageBudgetMs = 2000;
};

enum class StartupOutcome { rootView, storageLocked, fatal, quit };

struct StartupResult {
    StartupOutcome outcome = StartupOutcome::rootView;
    StorageInitResult storage;
};

QCoro::Task<StartupResult> runStartupSequence(StartupHooks hooks);

// The real wiring (services not built yet are inert placeholders).
StartupHooks defaultStartupHooks();
