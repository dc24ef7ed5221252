/*
 * Runs the app's start-up hooks one after another as a single coroutine and reports how the run
 * ended. Synchronous hooks mostly go through a wrapper that turns a throw into a log entry, and
 * asynchronous ones are awaited under a time budget, so a failing step normally leaves start-up
 * running without it. Only a storage failure or a quit request ends the run early, by setting the
 * outcome in the shared result before returning. The quit check is repeated after waits, because
 * control goes back to the event loop there and the request can arrive meanwhile.
 */
#include "app/startup/startup_sequence.h"

#include "core/utils/exception_text.h"

#include "core/services/app_error_log.h"
#include "core/services/error_reporting.h"
#include "core/services/performance/perf_monitor.h"
#include "core/services/startup_initialiser.h"
#include "core/utils/console_log.h"

#include <exception>
#include <vector>

namespace {
// Console line, error log, and (when given) a crash report tagged with the failing step.
void startupFailure(const QString& line, const QString& tagValue = QString(), const QString& error = QString()) {
    consoleLog(line);
    appendAppErrorLog(line);
    // An empty tag keeps the failure local, on the console and in the error log. A tag such as
    // "MyApp" also sends a report with the reason "Startup Error - main.MyApp".
    if (!tagValue.isEmpty()) {
        ErrorReport r;
        r.reason = QStringLiteral("Startup Error - main.") + tagValue;
        r.error = error.isEmpty() ? line : error;
        r.tags.insert(QStringLiteral("startup_init_failure"), tagValue);
        reportError(r);
    }
}

// Runs one synchronous hook and swallows whatever it throws, so the caller goes on to its next
// step. An unset hook is skipped silently, and without a tag the failure is logged but not
// reported.
template <class F>
void guarded(const F& fn, const QString& prefix, const QString& tag = QString()) {
    if (!fn) return;
    try {
        fn();
    } catch (...) {
        const QString err = exceptionText();
        startupFailure(prefix + err, tag, err);
    }
}

// QCoro tasks start running when they are created, so these are already under way and awaiting
// them in order doesn't run them in sequence: waits of 3 s and 5 s take about 5 s together. Taking
// the vector by value keeps the tasks alive in this coroutine's frame until the last is done.
QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>> tasks) {
    for (auto& t : tasks) co_await t;
}
} // namespace

// The hooks are taken by value so they live in the coroutine frame: the lambdas below hold
// references to them across suspensions, when the caller's own object may be gone.
QCoro::Task<StartupResult> runStartupSequence(StartupHooks h) {
    StartupResult result;
    // Checked after each wait: the quit may have come meanwhile.
    auto quitting = [&h, &result] {
        // An unset hook means nobody can ask to quit. Otherwise the outcome is set here, so a
        // caller only has to return the result when this answers true.
        if (!h.quitRequested || !h.quitRequested()) return false;
        consoleLog(QStringLiteral("[main] quit during start-up: the remaining start-up steps are skipped"));
        result.outcome = StartupOutcome::quit;
        return true;
    };
    PerfMonitor& perf = PerfMonitor::instance();
    perf.mark(QStringLiteral("main_start"));

    guarded(h.clientIdentityInit, QStringLiteral("[main] client identity init failed: "));
    {
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.unregisterAllHotkeys), 5000);
        if (!r.ok()) startupFailure(QStringLiteral("[main] hotkey unregistration failed (continuing): ") + r.error);
    }
    if (quitting()) co_return result;
    guarded(h.installErrorHooks, QStringLiteral("[main] error hooks not installed: "));
    guarded(h.sizeImageCache, QStringLiteral("[main] image cache sizing failed: "));

    if (h.loadConfig) {
        ConfigLoad config;
        try {
            config = h.loadConfig();
        } catch (...) {
            // A throw counts as a real error, not as a missing file, so it reaches the error log
            // below.
            config = {exceptionText(), false};
        }
        const QString line = QStringLiteral("[main] .env not loaded (expected in shipped builds): ") + config.error;
        // An asset that is simply not there is how shipped builds run: the error log is for errors.
        if (config.absent) consoleLog(line);
        else if (!config.error.isEmpty()) startupFailure(line);
    }

    const QString supportDir = h.appSupportDir ? h.appSupportDir() : QString();
    consoleLog(QStringLiteral("[main] Storage directory: ") + supportDir);

    // A storage step that fails ends start-up here: the lock held elsewhere runs the storage-locked
    // view, any other failure the fatal page.
    auto storageStopped = [&](const std::function<StorageInitResult()>& step) {
        // An unset step counts as passed. True means start-up must end, with the outcome and
        // storage details already in the result.
        if (!step) return false;
        StorageInitResult storage;
        try {
            storage = step();
        } catch (...) {
            // An exception carries no path, so the support directory stands in for it in the
            // message and the result.
            storage = {StorageInitResult::Kind::failed, exceptionText(), supportDir};
        }
        if (storage.kind == StorageInitResult::Kind::locked) {
            consoleLog(QStringLiteral("[main] StorageLockException — ") + storage.message);
            result.outcome = StartupOutcome::storageLocked;
            result.storage = storage;
            return true;
        }
        if (storage.kind == StorageInitResult::Kind::failed) {
            // Without its store the app cannot keep anything; say so plainly instead of running blind.
            startupFailure(QStringLiteral("[main] storage could not be opened at ") + storage.path + QStringLiteral(": ") + storage.message,
                           QStringLiteral("StorageService"), storage.message);
            result.outcome = StartupOutcome::fatal;
            result.storage = storage;
            return true;
        }
        return false;
    };
    // The page shown first reads the sign-in provider and the stored UI scale; creating the
    // provider does no I/O (its restore stays where it was, after analytics).
    auto showFirstPage = [&]() -> QCoro::Task<void> {
        // Running out of budget is passed over without a log line, and start-up simply goes on;
        // only a page that failed is recorded.
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.showFirstPage), h.firstPageBudgetMs);
        if (r.outcome == BudgetOutcome::failed) startupFailure(QStringLiteral("[main] first page not shown (continuing): ") + r.error);
    };

    // This comes before the store is looked at or a page is shown, so a copy that finds the lock
    // held elsewhere stops without doing either.
    if (storageStopped(h.storageLock)) co_return result;
    bool firstRun = false;
    if (h.storeExists) {
        try {
            // If the hook is unset or throws, this stays false and the page waits for the store,
            // as on a later run.
            firstRun = !h.storeExists();
        } catch (...) {
        }
    }
    if (firstRun) {
        // Creating a new store waits on the disk several times; with nothing stored yet, the page
        // looks the same before it as after it.
        guarded(h.createAuthProvider, QStringLiteral("[main] sign-in provider could not be created: "));
        co_await showFirstPage();
        if (quitting()) co_return result;
    }
    if (storageStopped(h.storageInit)) co_return result;
    perf.mark(QStringLiteral("storage_ready"));

    // On a first run the provider was already created before the page; the condition keeps it from
    // being created twice.
    if (!firstRun) guarded(h.createAuthProvider, QStringLiteral("[main] sign-in provider could not be created: "));
    // On later runs this must come before the page, which reads the stored scale.
    guarded(h.restoreUiScale, QStringLiteral("[main] UI scale restore failed: "));
    if (!firstRun) co_await showFirstPage();
    if (quitting()) co_return result;
    // Only the guided tour reads its copy, and the tour starts with the root view.
    guarded(h.loadTourCopy, QStringLiteral("[main] tour_copy_data load failed (tour disabled): "));

    guarded(h.telemetryInit, QStringLiteral("[main] TelemetryService init failed (consent defaults off): "));
    {
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.startCrashReporting), 10000);
        if (!r.ok()) startupFailure(QStringLiteral("[main] crash reporting did not start (continuing without it): ") + r.error);
    }
    if (quitting()) co_return result;
    perf.mark(QStringLiteral("sentry_ready"));

    if (h.coachFailureRelay) {
        try {
            h.coachFailureRelay();
        } catch (...) {
            // Unlike the wrapped steps, a failure here goes to the console only, not to the error
            // log.
            consoleLog(QStringLiteral("[main] coach failure relay skipped: ") + exceptionText());
        }
    }
    if (h.bootForensics) {
        try {
            h.bootForensics();
        } catch (...) {
            consoleLog(QStringLiteral("[main] boot forensics skipped: ") + exceptionText());
        }
    }
    {
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.restartLoopGuard), 10000);
        if (!r.ok())
            startupFailure(QStringLiteral("[main] RestartLoopGuard init failed (loop detection disabled): ") + r.error,
                           QStringLiteral("RestartLoopGuard"), r.error);
    }
    if (quitting()) co_return result;
    guarded(h.wireCoachUpdater, QStringLiteral("[main] coach updater wiring failed: "));

    {
        std::vector<QCoro::Task<void>> running;
        // Each initialiser starts in this loop and has its own budget, so a slow one doesn't use
        // up the time of the others.
        for (const auto& [label, init] : h.initialisers)
            running.push_back(runStartupInitialiser(label, init, h.initialiserBudgetMs));
        co_await awaitAll(std::move(running));
    }
    if (quitting()) co_return result;
    perf.mark(QStringLiteral("services_ready"));
    guarded(h.afterServicesReady, QStringLiteral("[main] coach updater follow-up failed: "));

    {
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.analyticsInit), h.analyticsBudgetMs);
        if (!r.ok())
            startupFailure(QStringLiteral("[main] AnalyticsService init failed (analytics off): ") + r.error,
                           QStringLiteral("AnalyticsService"), r.error);
    }
    if (quitting()) co_return result;

    {
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.restoreSession), h.restoreBudgetMs);
        // A restore that runs out of time is reported as a warning naming the step it had reached,
        // while one that fails takes the ordinary failure path. Start-up continues after both.
        if (r.outcome == BudgetOutcome::timedOut) {
            QString step = h.currentRestoreStep ? h.currentRestoreStep() : QString();
            if (step.isEmpty()) step = QStringLiteral("unknown");
            const QString line = QStringLiteral("[main] restoreManualSession exceeded its 45s budget at step=") + step +
                                 QStringLiteral(": ") + r.error;
            consoleLog(line);
            appendAppErrorLog(line);
            ErrorReport w;
            w.reason = QStringLiteral("restoreManualSession exceeded 45s (step: ") + step + QLatin1Char(')');
            w.error = w.reason;
            w.warning = true;
            w.tags.insert(QStringLiteral("startup_init_failure"), QStringLiteral("restoreManualSession"));
            w.tags.insert(QStringLiteral("restore_step"), step);
            reportError(w);
        } else if (r.outcome == BudgetOutcome::failed) {
            startupFailure(QStringLiteral("[main] restoreManualSession failed: ") + r.error, QStringLiteral("restoreManualSession"), r.error);
        }
    }
    if (quitting()) co_return result;
    perf.mark(QStringLiteral("auth_restored"));

    guarded(h.registerDeepLinks, QStringLiteral("[main] deep-link handler not registered: "));
    guarded(h.showWindow, QStringLiteral("[main] window setup failed (continuing): "));
    {
        const BudgetResult r = co_await awaitWithBudget(orNothing(h.applyPatchTags), 5000);
        if (!r.ok()) consoleLog(QStringLiteral("[Sentry] patch tagging failed (non-fatal): ") + r.error);
    }
    // The last quit check: nothing below suspends, so the remaining steps run straight through to
    // the root view.
    if (quitting()) co_return result;
    guarded(h.listenUpdateService, QStringLiteral("[main] update listener not installed: "));
    guarded(h.restartLoopTimers, QStringLiteral("[main] restart-loop timers not scheduled: "));

    perf.mark(QStringLiteral("run_app"));
    // A throw here is logged and reported, but the outcome keeps its default, rootView.
    guarded(h.runRootView, QStringLiteral("[main] root view error: "), QStringLiteral("MyApp"));
    co_return result;
}
