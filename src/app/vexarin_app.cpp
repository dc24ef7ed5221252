#include "app/vexarin_app.h"

#include "app/app_providers.h"
#include "app/perf_wiring.h"
#include "app/telemetry_wiring.h"
#include "core/di/provider_scope.h"
#include "ui/navigation/navigation_history.h"
#include "app/router_config.h"
#include "core/services/deep_link_channel.h"
#include "core/services/hibernation_service.h"
#include "core/services/app_relaunch.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/game_monitor.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/console_log.h"
#include "ui/theme/app_theme.h"
#include "app/desktop_motion.h"
#include "ui/theme/ui_scale.h"
#include "ui/adapters/lifecycle_bridge.h"
#include "ui/adapters/widget_window_bridge.h"
#include "ui/adapters/window_activation.h"
#include "core/services/window_bridge.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/async_budget.h"
#include "core/utils/console_log.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/motion/select_sweep.h"  // complete type for the size row's relay pointer
#include "presentation/widgets/settings/ui_size_widget.h"
#include "presentation/widgets/tour/tour_overlay.h"
#include "presentation/widgets/app_update/binary_update_host.h"
#include "core/services/self_update/binary_update_service.h"
#include "presentation/screens/error/fatal_error_screen.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "app/root/window_placement.h"
#include "app/startup/storage_failure_text.h"
#include "presentation/screens/auth/login_screen.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/font_warmup.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/common/glow_cache.h"
#include "core/utils/clock.h"
#include "app/root/root_window.h"
#include "app/root_guard_inputs.h"
#include "app/root/shell_services.h"
#include "app/root/quit_signals.h"
#include "app/startup/startup_sequence.h"
#include "core/services/gsi/gsi_service.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "core/services/hotkeys/hotkey_binding_model.h"
#include "ui/adapters/x11_hotkey_backend.h"
#include "ui/pictures/picture_source.h"
#include "presentation/providers/coached_session_webhook.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/storage_reset_notice.h"
#include "presentation/widgets/session/session_summary_notice.h"
#include "presentation/providers/game_analysis_provider.h"
#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/off_thread.h"
#include "core/utils/test_harness.h"
#include "core/utils/ui_thread_policy.h"

#include <QApplication>
#include <QCoroSignal>
#include <QPixmapCache>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {
struct AppState {
    std::unique_ptr<RootWindow> window;
    std::unique_ptr<DeepLinkServer> deepLinks;
    // The page of a start-up failure (the store locked by another copy, or a store that cannot be
    // opened), shown in place of the app until the player closes it; the run then ends with
    // `failureExitCode`.
    std::unique_ptr<QWidget> failurePage;
    std::optional<int> failureExitCode;
    // The one provider tree of the run; outlives the router that reads it.
    std::unique_ptr<ProviderScope> providers;
    std::unique_ptr<Router> router;
    std::unique_ptr<WidgetWindowBridge> bridge;
    QStringList pendingLinks;
    // Set once the quit begins, or the run has ended: start-up, still waiting on a step, stops there.
    // Shared, since start-up may resume after this state is gone.
    std::shared_ptr<bool> quitting = std::make_shared<bool>(false);
};

void wireHibernation(RootWindow* window) {
    HibernationService& h = HibernationService::instance();
    h.autoHideEnabled = [] { return StorageService::instance().getAutoHideDuringMatches(); };
    h.diagnostic = [](const QString& line) { consoleLog(line); };
    // The raster renderer's resource cache is the pixmap cache; its limit is in KiB.
    h.setRendererCacheLimit = [](long long bytes) {
        QPixmapCache::setCacheLimit(int(std::clamp<long long>(bytes / 1024, 1, std::numeric_limits<int>::max())));
    };
    QPointer<RootWindow> guard = window;
    h.flushFrame = [guard]() -> QCoro::Task<void> {
        // Only a window that produces frames: painting one that is hidden or minimised is no frame.
        if (guard && guard->isVisible() && !guard->isMinimized()) guard->repaint();
        co_return;
    };
    QObject::connect(window, &RootWindow::windowRestored, &h, [] { HibernationService::instance().onWindowRestored(); });
    h.addPurgeTask(QStringLiteral("imageCache"), []() -> QCoro::Task<void> {
        QPixmapCache::clear();
        PictureSource::instance().clearMemory();
        co_return;
    });
    h.start([](std::function<void(bool)> onChange) {
        QObject::connect(&GameMonitor::instance(), &GameMonitor::changed, &HibernationService::instance(),
                         [onChange](bool running) { onChange(running); });
    }, [] { GameMonitor::instance().start(); });
}

// The coached-session provider of the running tree, once the root view has built it.
QPointer<GoalSettingProvider> g_goals;

// Pictures follow the deployment's picture host, named by the configuration file read early in
// start-up. They are set up (a network manager and the disk cache's folders) once the first page is
// out: no page before the root view shows a picture, and one asked for sooner waits for the host.
void configurePictures() {
    static bool configured = false;
    if (std::exchange(configured, true)) return;
    PictureSource::instance().configure(PictureSource::deploymentConfig());
}

// The global hotkeys' own display connection, and the keyboard map it reads, once the first page is
// out: no hotkey is registered before the root view runs, and unregistering none needs no backend.
void installHotkeyBackend() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    HotkeyManagerService::instance().setBackend(std::make_unique<X11HotkeyBackend>());
}

void wireGameIntegration() {
    // The one webhook server the coach posts its game events to, and the coach hooks it needs.
    CoachWebhookHost::instance().wire(VexarinBackendService::instance(), StorageService::instance());
    // The coached session holds back notifications asked for while a frame is painted or laid out.
    GoalSettingProvider::setFramePhaseCheck([] { return inFrame(); });
    // The hardware-check record is read at each spawn and corrected when the coach contradicts it.
    VexarinBackendService& backend = VexarinBackendService::instance();
    backend.calibrationCache = CalibrationCache::forStorage(StorageService::instance());
    QObject::connect(&backend, &VexarinBackendService::ttsOnGpuReported, &backend,
                     [](const QString& provider) { VexarinBackendService::instance().reconcileCalibration(provider); });
    // Each spawn asks for the token its GSI file carries (the service bounds the wait to 5 s).
    VexarinBackendService::instance().provisionGsiToken = [](int gsiPort) -> QCoro::Task<std::optional<QString>> {
        GsiService gsi = GsiService::forApp();
        co_return co_await gsi.migrateAuthToken(gsiPort);
    };
}

void wireShellServices() {
    wireGameIntegration();
    ShellServices& s = ShellServices::instance();
    s.logEvent = [](const QString& event, const QVariantMap& params) { AnalyticsService::instance().logEvent(event, params); };
    s.handleAuthCallback = [](const QString& url) {
        // Not awaited: the provider reports every outcome through its own state.
        if (AuthProvider* auth = AuthProvider::appInstance()) auth->handleAuthCallback(QUrl(url));
    };
    s.stopBackend = []() -> QCoro::Task<void> {
        // The coached session stops the coach itself, so its own state follows.
        if (QPointer<GoalSettingProvider> goals = g_goals) {
            co_await goals->stopBackend();
            co_return;
        }
        consoleLog(QStringLiteral("[Vexarin] Stopping backend..."));
        co_await VexarinBackendService::instance().stopBackend();
    };
    s.killBackend = [] {
        const pid_t pid = pid_t(VexarinBackendService::instance().processId());
        if (pid <= 0) return;
        // Its own process group goes with it, so nothing it started outlives the app.
        if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    };
    s.unregisterHotkeys = [] { return HotkeyManagerService::instance().unregisterAll(); };
    setQuitServices({[]() { return VexarinBackendService::instance().stopBackend(); },
                     [] { return HotkeyManagerService::instance().unregisterAll(); }, []() -> QCoro::Task<void> {
                         CoachLifecycleLog::instance().flush();
                         co_return;
                     }});
    setQuitStepLogger([](const QString& line) { VexarinBackendService::instance().logQuitStep(line); });
    s.clearCacheKeepingQuitKeys = []() -> QCoro::Task<void> {
        // A normal quit is not a crash: the next launch must not count this one as unclean, even
        // when the cache clear below fails.
        RestartLoopGuard::instance().markBootStable();
        // Deletes everything but the kept keys in one transaction, so nothing kept can be lost.
        StorageService::instance().clearCacheOnQuit();
        co_return;
    };
}

// A finished coached session opens its summary, unless the player is on the diagnostics page: then
// the summary is offered and opened only when asked for.
void openSessionSummary(AppState* state) {
    if (!state->router || !state->window) return;
    if (state->router->currentLocation().contains(QLatin1String("/diagnostics"))) {
        consoleLog(QStringLiteral("[App] On diagnostics screen - showing notification"));
        SessionSummaryNotice::show(state->window.get(), [state] {
            if (state->router) state->router->go(QStringLiteral("/session"));
        });
        return;
    }
    consoleLog(QStringLiteral("[App] Navigating to session summary..."));
    state->router->go(QStringLiteral("/session"));
}

// The shell's side of the coached session: the session screen after a session end, a refresh when
// the app comes back to the foreground, the coach and hotkeys stopped when it is detached.
void wireCoachedSession(AppState* state) {
    if (!g_goals || !state->window) return;
    // The route is taken at the next turn of the event loop, once the notification (and any frame
    // it arrived in) has returned: a paint of the window itself never comes while an opaque page
    // covers it. The flag stays set until then, so a return to the foreground in between still
    // routes.
    auto queued = std::make_shared<bool>(false);
    QObject::connect(g_goals.data(), &GoalSettingProvider::changed, state->window.get(), [state, queued] {
        GoalSettingProvider* goals = g_goals;
        if (*queued || !goals || !goals->sessionSummaryReady()) return;
        *queued = true;
        QTimer::singleShot(0, state->window.get(), [state, queued] {
            *queued = false;
            GoalSettingProvider* goals = g_goals;
            if (!goals || !goals->sessionSummaryReady()) return;
            openSessionSummary(state);
            goals->clearSessionSummaryReady();
        });
    });
    QObject::connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, state->window.get(), [state](AppLifecycleState s) {
        if (s == AppLifecycleState::resumed) {
            if (GameAnalysisProvider* analysis = state->providers ? state->providers->get<GameAnalysisProvider>() : nullptr)
                analysis->refreshSilently();
            GoalSettingProvider* goals = g_goals;
            if (goals && goals->sessionSummaryReady()) {
                goals->clearSessionSummaryReady();
                QTimer::singleShot(300, state->window.get(), [state] { openSessionSummary(state); });
            }
        } else if (s == AppLifecycleState::detached) {
            HotkeyManagerService::instance().unregisterAllAsync();
            if (GoalSettingProvider* goals = g_goals) goals->stopBackend();
        }
    });
}

// Test runs only: a coach bundle to start once the root view runs, so a test can watch the real
// app stop a real coach. Never read outside the test harness.
QString harnessCoachBundle() {
    return isTestHarness() ? qEnvironmentVariable("VEXARIN_TEST_COACH_BUNDLE") : QString();
}

// Building a page allocates and frees far more than the page keeps (answers parsed, texts laid out,
// images drawn and dropped), and glibc returns free memory only from the top of its heap, so the
// free pages in between stay resident; the glows of the pages before stay cached. Once a page has
// been left alone for a while, both are handed back to the machine; what the next page needs is
// made again as it is used. The program's and libraries' clean file pages are left mapped: the
// page cache keeps them whether this process maps them or not, so letting them go frees nothing
// for the machine and costs page faults on the next page.
constexpr int kSettledPageMs = 4000;

// How long start-up waits for the sign-in title before it goes on without it: longer than its
// entrance waits for the desktop's motion setting, well inside the first page's budget.
constexpr int kTitleWaitMs = 1000;

void releaseMemoryOnceSettled(Router* router, QObject* owner) {
    // The owner keeps the timer: it lives as long as the window.
    ClockTimer* settle = Clock::instance().createTimer(owner).release();
    settle->setSingleShot(true);
    QObject::connect(settle, &ClockTimer::timeout, settle, [] {
        GlowCache::instance().dropUnusedFor(kSettledPageMs);
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    });
    QObject::connect(router, &Router::locationChanged, settle, [settle] { settle->start(kSettledPageMs); });
}

// The window with the router on its first location; the router's guard reads the provider tree
// once the root view has built it, and until then only the sign-in provider.
void createWindowWithRouter(AppState* state) {
    state->window = std::make_unique<RootWindow>();
    state->bridge = std::make_unique<WidgetWindowBridge>(state->window.get());
    WindowBridge::setCurrent(state->bridge.get());
    AppScaleShell::install(state->window.get());
    UiSizeWidget::announceSaveFailures(state->window.get(), UiScaleController::instance());
    // The run ends with the quit steps, even for a window that was never mapped.
    QObject::connect(state->window.get(), &RootWindow::quitFinished, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    QObject::connect(state->window.get(), &RootWindow::quitStarted, qApp, [flag = state->quitting] { *flag = true; });
    state->router = RouterConfig::createRouter([state] {
        GsiSetupProvider* gsi = state->providers ? state->providers->get<GsiSetupProvider>() : nullptr;
        return rootGuardInputs(AuthProvider::appInstance(), gsi);
    });
    releaseMemoryOnceSettled(state->router.get(), state->window.get());
    // The full-update host wraps the routed application: first check once the coach is up, and
    // the forced-update dialog over the window.
    state->window->setContent(new BinaryUpdateHost(&BinaryUpdateService::instance(), state->router->view()));
}

// A failure page opens where the main window would: centred on the screen's available area, at
// its own size (smaller only on a screen too small for it).
void placeLikeTheMainWindow(QWidget* page, QSize design, QSize minimum) {
    // The native window first, so a platform that knows its frame before mapping says so.
    if (!page->windowHandle()) page->winId();
    QScreen* s = page->screen() ? page->screen() : QGuiApplication::primaryScreen();
    const WindowPlacement place = placeRootWindow(s ? s->availableGeometry() : QRect(),
                                                  page->windowHandle() ? page->windowHandle()->frameMargins() : QMargins(), design, minimum);
    page->setMinimumSize(place.minimum);
    page->resize(place.size);
    page->move(place.position);
}

// Brings the window forward for a later start that found the store taken: the player who starts
// the app again is looking for it, so it takes the keyboard too, from whichever application had it.
void bringWindowForward(QWidget* window, const LaunchActivation& launch) {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    // A window that was hidden can take the focus only once it is on the screen again.
    WindowActivation::whenExposed(window, [window = QPointer<QWidget>(window), launch] {
        if (window) consoleLog(QStringLiteral("[App] window activated for a later start ") + WindowActivation::activate(window, launch));
    });
}

// Shows the page of a start-up failure in place of the app. The page runs on the one event loop of
// the run (a nested one would end at once), and the run lasts until the player closes it.
void showFailurePage(AppState* state, const StartupResult& result) {
    // Its texts are measured as the page is made.
    FontLoader::loadHeldFaces();
    const bool locked = result.outcome == StartupOutcome::storageLocked;
    if (locked) {
        state->failurePage.reset(VexarinStorageLockedApp(QStringLiteral("vexarin.lock")).createWindow());
        // The locked page leads the player to the running copy's window: it must not take the
        // keyboard on its way up, or the keys meant for that window (Enter among them) would press
        // its Quit. Set before the window system's window is made, which reads it.
        state->failurePage->setAttribute(Qt::WA_ShowWithoutActivating);
        placeLikeTheMainWindow(state->failurePage.get(), QSize(720, 520), QSize(560, 440));
        // Its Quit ends the process with 0 itself; closing the window ends the run with 0 as well.
        state->failureExitCode = 0;
    } else {
        auto* page = new FatalErrorScreen(describeStorageFailure(result.storage.path, result.storage.message));
        page->setWindowTitle(QStringLiteral("Vexarin"));
        placeLikeTheMainWindow(page, QSize(720, 480), QSize(560, 400));
        QObject::connect(page, &FatalErrorScreen::quitRequested, qApp, [] { QApplication::exit(1); });
        state->failurePage.reset(page);
        state->failureExitCode = 1;
    }
    consoleLog(QStringLiteral("[main] start-up stopped; its page is shown until the player closes it"));
    QWidget* page = state->failurePage.get();
    page->show();
    if (!locked) {
        page->raise();
        page->activateWindow();
    }
    // A first run shows its sign-in page before the store is created; the failure page replaces it.
    // Hidden only now, so the app never has no window at all in between.
    if (state->window) state->window->hide();
    if (locked) {
        // The copy that holds the store is asked for its window once this page is on the screen, so
        // its window ends in front: that is the one the player was starting the app for. This page
        // stays behind it, with its Quit; it comes forward itself only when nothing answered.
        WindowActivation::whenExposed(page, [page = QPointer<QWidget>(page)] {
            const bool raised = DeepLinks::askRunningCopyToRaise();
            consoleLog(raised ? QStringLiteral("[main] the running copy brought its window forward")
                              : QStringLiteral("[main] the running copy did not answer; its window stays where it is"));
            if (!raised && page) {
                page->raise();
                page->activateWindow();
            }
        });
    }
}

// The run's workers end here, while everything they use is still there. The app's pool jobs come
// first (what they post back lands on an event loop that no longer runs, and a late one must
// not be decoding a picture for an object the exit destroys), then the store's writer: Qt's clean-up
// of the SQL connections, as the application object goes, would otherwise close the writer's
// connection from this thread while a cache write that arrived during the quit steps still used it.
void endWorkers() {
    off_thread::workers()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    StorageService::instance().endOffThreadWrites();
}

QCoro::Task<void> startApp(AppState* state) {
    wireTelemetryIdentity();
    wireShellServices();
    StartupHooks hooks = defaultStartupHooks();
    hooks.quitRequested = [flag = state->quitting] { return *flag; };
    hooks.registerDeepLinks = [state] {
        state->deepLinks = std::make_unique<DeepLinkServer>();
        QObject::connect(state->deepLinks.get(), &DeepLinkServer::raiseRequested,
                         [state](const LaunchActivation& launch) { bringWindowForward(state->window.get(), launch); });
        QObject::connect(state->deepLinks.get(), &DeepLinkServer::linkReceived, [state](const QString& url) {
            if (state->window && state->providers) state->window->handleDeepLink(url);
            else state->pendingLinks << url;
        });
        if (!state->deepLinks->listen())
            consoleLog(QStringLiteral("[main] deep-link socket not available: ") + state->deepLinks->errorString() +
                       QStringLiteral("; a browser sign-in and later starts can't reach this copy in this run"));
        else
            consoleLog(QStringLiteral("[main] later starts reach this copy through its deep-link socket"));
    };
    hooks.restoreUiScale = [] {
        StorageService& storage = StorageService::instance();
        UiScaleController::instance().attachStorage([&storage] { return storage.getUiScale(); },
                                                    [&storage](std::optional<double> v) { storage.setUiScale(v); });
    };
    hooks.showFirstPage = [state]() -> QCoro::Task<void> {
        // A sign-in already there leads past the sign-in page at once, to a page that needs every face.
        // The sign-in page registers only the faces it draws with.
        const AuthProvider* auth = AuthProvider::appInstance();
        if (!auth || (auth->state() != AuthState::unauthenticated && auth->state() != AuthState::initializing))
            FontLoader::loadHeldFaces();
        createWindowWithRouter(state);
        // The page is painted now; "first_frame" is recorded when the root view runs.
        state->window->holdFirstFrameMark();
        state->window->sizeAndShow();
        QPointer<RootWindow> window = state->window.get();
        if (!window->hasPaintedFirstFrame()) co_await qCoro(window.data(), &RootWindow::firstFrame);
        // The sign-in title, held back by its entrance until the desktop has said whether it wants
        // motion, is what the player waits for: the rest of start-up, the other faces and their
        // warm-up take the event loop only once it is painted.
        if (QPointer<LoginScreen> login = window ? window->findChild<LoginScreen*>() : nullptr;
            login && login->view() == LoginScreen::View::panel && !login->hasPaintedTitle())
            co_await qCoro(login.data(), &LoginScreen::titlePainted, std::chrono::milliseconds(kTitleWaitMs));
        // The other faces come before anything can lead to another page.
        FontLoader::loadHeldFaces();
        // The theme's fonts, and those of the font-heaviest pages, load in the idle turns from here on.
        if (window) FontWarmup::startFor(window, [](double ts, double zoom) { return pgaWarmupStyles(ts, zoom) + GameHistoryData::warmupStyles(ts, zoom); });
        // A first run shows this page before its store exists, and a store that cannot be made ends
        // the start on the fatal page: the picture cache's folders wait until the store is open.
        if (StorageService::instance().initialized()) configurePictures();
    };
    hooks.showWindow = [state] {
        // A first frame that never came (a window not exposed) holds the faces no longer.
        FontLoader::loadHeldFaces();
        configurePictures();
        installHotkeyBackend();
        if (!state->window) createWindowWithRouter(state);
        // 8 s after the first frame the boot counts as stable for the restart-loop guard.
        state->window->addPostFrameCallback([] { RestartLoopGuard::instance().scheduleBootStable(); });
        // Already shown with its first page: only the minimum size is set again.
        state->window->sizeAndShow();
    };
    hooks.runRootView = [state] {
        // The harness's coach is used as it is: no install tree, no install.
        const QString harnessBundle = harnessCoachBundle();
        if (!harnessBundle.isEmpty()) {
            VexarinBackendService& backend = VexarinBackendService::instance();
            backend.coachBundleDir = [harnessBundle] { return harnessBundle; };
            backend.prepareCachedBundle = {};
            backend.installCoachIfNeeded = {};
        }
        state->providers = std::make_unique<ProviderScope>();
        ProviderScope& scope = *state->providers;
        installProviders(scope, rootProviders(AuthProvider::appInstance()));
        // Read in this order: creating the goal-setting provider runs its first update, which starts
        // the coach when a restored sign-in is already there.
        AuthProvider* auth = scope.get<AuthProvider>();
        GoalSettingProvider* goals = scope.get<GoalSettingProvider>();
        g_goals = goals;
        if (auto* host = qobject_cast<BinaryUpdateHost*>(state->window->content())) host->setGoalProvider(goals);
        GsiSetupProvider* gsi = scope.get<GsiSetupProvider>();
        RouterConfig::setProviderScope(&scope);
        refreshRouterOnChanges(*state->router, auth, goals, gsi);
        // The restored sign-in decides where the first page leads.
        state->router->refresh();
        NavigationHistory::instance().attach(state->router.get());
        // The guided tour lies over every page of the window; the main layout starts it.
        new TourOverlay(state->window.get(), scope.get<TourProvider>(), [state](const QString& location) {
            if (state->router) state->router->go(location);
        });
        state->window->logAppStart();
        wireHibernation(state->window.get());
        wireCoachedSession(state);
        state->window->releaseFirstFrameMark();
        startPerfMonitor(state->router.get());
        for (const QString& url : std::exchange(state->pendingLinks, {})) state->window->handleDeepLink(url);
        // A store that had to be started afresh is said once, in the window.
        StorageResetNotice::showIfReset(state->window.get(), StorageService::instance().movedAsideDatabasePath());
        if (!harnessBundle.isEmpty()) VexarinBackendService::instance().startBackend();
    };
    const StartupResult result = co_await runStartupSequence(std::move(hooks));
    if (result.outcome == StartupOutcome::storageLocked || result.outcome == StartupOutcome::fatal) showFailurePage(state, result);
}
} // namespace

int runVexarinApp(const QStringList& arguments) {
    AppState state;
    if (const auto link = DeepLinks::linkFromArguments(arguments)) {
        // A browser sign-in callback arrives as a new process: hand it to the running copy before
        // this one touches the storage lock; any answer of that copy ends this process.
        if (DeepLinks::handOverAtStart(*link, state.pendingLinks)) return 0;
    }
    UiThreadPolicy::markUiThreads();
    installAppTheme(*qApp);
    // Every animation reads the desktop's wish; read once here and followed from then on.
    DesktopMotionPreference::install();
    installLifecycleBridge();
    if (QuitSignalWatcher* quitSignals = QuitSignalWatcher::install()) {
        // The quick exit on a second signal kills the coach that runs at that moment.
        VexarinBackendService& coach = VexarinBackendService::instance();
        QObject::connect(&coach, &VexarinBackendService::spawned, quitSignals, [](qint64 pid) { QuitSignalWatcher::setCoachProcess(pid); });
        QObject::connect(&coach, &VexarinBackendService::exited, quitSignals, [] { QuitSignalWatcher::setCoachProcess(0); });
        QObject::connect(quitSignals, &QuitSignalWatcher::quitRequested, qApp, [&state](int signo) {
            consoleLog(QStringLiteral("[App] ") + QuitSignalWatcher::signalName(signo) + QStringLiteral(" received, quitting"));
            // Before the window there is nothing to stop yet; the storage-locked and fatal pages
            // have no quit steps of their own.
            if (state.failureExitCode) {
                // A failure page started nothing that needs stopping.
                QCoreApplication::exit(*state.failureExitCode);
            } else if (state.window) {
                FontLoader::loadHeldFaces();
                state.window->requestQuit();
            } else {
                *state.quitting = true;
                QCoreApplication::exit(0);
            }
        });
    }
    QTimer::singleShot(0, [&state] { startApp(&state); });
    int code = QApplication::exec();
    *state.quitting = true;
    // Closing a failure page by its window ends the run like its Quit does.
    if (state.failureExitCode) code = *state.failureExitCode;
    WindowBridge::setCurrent(nullptr);
    state.failurePage.reset();
    state.window.reset();
    state.router.reset();
    state.providers.reset();
    endWorkers();
    return code;
}
