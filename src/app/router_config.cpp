#include "app/router_config.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "ui/navigation/crash_navigation_observer.h"

#include "core/di/provider_scope.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/screens/auth/end_user_license_agreement_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/manual_auth_screen.h"
#include "presentation/screens/diagnostics/diagnostics_screen.h"
#include "presentation/screens/error/route_error_page.h"
#include "presentation/screens/callouts/coach_callouts_screen.h"
#include "presentation/screens/goals/goals_screen.h"
#include "presentation/screens/gsi_setup/gsi_setup_screen.h"
#include "presentation/screens/main_layout/main_layout_shell.h"
#include "presentation/screens/match_history/game_analysis_screen.h"
#include "presentation/screens/match_history/lesson_viewer_screen.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/screens/pga_detail/pga_detail_route.h"
#include "presentation/screens/performance/performance_profile_empty_screen.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "ui/navigation/navigation_history.h"
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/screens/session/session_analysis_screen.h"
#include "presentation/providers/pga_detail_provider.h"
#include "core/services/coach/coach_health_service.h"
#include "core/services/coach_updater_service.h"
#include "core/services/storage/storage_service.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/tour_provider.h"

#include <QPointer>

namespace {
// The router the routed screens navigate with: the one createRouter built last.
QPointer<Router>& appRouter() {
    static QPointer<Router> router;
    return router;
}

ProviderScope*& appScope() {
    static ProviderScope* scope = nullptr;
    return scope;
}

// The main layout the router's shell built, if any.
QPointer<MainLayoutScreen>& appLayout() {
    static QPointer<MainLayoutScreen> layout;
    return layout;
}

template <class T>
T* scopeProvider() {
    return appScope() ? appScope()->get<T>() : nullptr;
}

// The moves the player asks for: a page holding unsaved edits is asked before it is left.
ScreenGo routerGo() {
    return [](const QString& location, const QVariantMap& extra) {
        Router* r = appRouter();
        if (!r) return;
        NavigationHistory& history = NavigationHistory::instance();
        if (history.hasLeaveGuard()) history.go(location, extra);
        else r->go(location, extra);
    };
}

RouteDef screen(const QString& pattern, std::function<QWidget*(const RouteMatch&)> build) {
    return RouteDef{pattern, RouteLevel::top, -1, std::move(build)};
}

// The main layout reads the app's providers; without a provider tree (tests of the route table) it
// stays on its start-up view.
MainLayoutConfig mainLayoutConfig() {
    MainLayoutConfig cfg;
    ProfileProvider* profile = scopeProvider<ProfileProvider>();
    // The layout lives as long as the router's shell; `owner` of the readers' helpers is the router.
    cfg.sources = MainLayoutSources::fromProviders(appRouter().data(), scopeProvider<GoalSettingProvider>(), profile,
                                                   scopeProvider<PerformanceProvider>(), scopeProvider<GameAnalysisProvider>(),
                                                   appScope() ? scopeProvider<CoachUpdaterService>() : nullptr,
                                                   appScope() ? &CoachHealthService::instance() : nullptr);
    cfg.go = routerGo();
    cfg.tour = scopeProvider<TourProvider>();
    cfg.telemetrySelected = [] { return StorageService::instance().getTelemetrySelected(); };
    QPointer<ProfileProvider> p = profile;
    cfg.signOut = [p] {
        Router* r = appRouter();
        QWidget* context = r ? r->view() : nullptr;
        if (!context) return;
        showSignOutDialog(context, SignOutActions{p ? p->performanceProvider() : nullptr, p, AuthProvider::appInstance()});
    };
    return cfg;
}

// The signed-in frame's bar, over the providers of the current tree.
QWidget* makeAppBar() {
    AppBarConfig c;
    c.go = [](const QString& to) { routerGo()(to, {}); };
    c.auth = AuthProvider::appInstance();
    c.profile = scopeProvider<ProfileProvider>();
    c.performance = scopeProvider<PerformanceProvider>();
    c.tour = scopeProvider<TourProvider>();
    return new CustomAppBar(c);
}

GoalsDeps goalsDeps() {
    GoalsDeps d;
    d.goals = scopeProvider<GoalSettingProvider>();
    d.performance = scopeProvider<PerformanceProvider>();
    d.profile = scopeProvider<ProfileProvider>();
    d.tour = [] { return scopeProvider<TourProvider>(); };
    d.location = [] {
        Router* r = appRouter();
        return r ? r->currentLocation() : QString();
    };
    return d;
}

bool boolExtra(const RouteMatch& m, const char* key, bool def) {
    const QVariant v = m.extra.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool ? v.toBool() : def;
}
} // namespace

std::vector<RouteDef> RouterConfig::routes() {
    using L = RouteLevel;
    return {
        screen(QStringLiteral("/gsi-setup"), [](const RouteMatch&) { return new GsiSetupScreen(scopeProvider<GsiSetupProvider>(), routerGo()); }),
        screen(QStringLiteral("/login"), [](const RouteMatch&) { return new LoginScreen(AuthProvider::appInstance(), routerGo()); }),
        screen(QStringLiteral("/end-user-license-agreement"),
               [](const RouteMatch& m) {
                   return new EndUserLicenseAgreementScreen(AuthProvider::appInstance(), routerGo(), boolExtra(m, "isReconsent", false));
               }),
        screen(QStringLiteral("/manual-auth"), [](const RouteMatch&) { return new ManualAuthScreen(AuthProvider::appInstance(), routerGo()); }),
        screen(QStringLiteral("/diagnostics"),
               [](const RouteMatch&) {
                   return new DiagnosticsScreen(scopeProvider<GoalSettingProvider>(), [] { NavigationHistory::instance().goBack(); });
               }),
        screen(QStringLiteral("/performance-monitor"), [](const RouteMatch&) { return new PerformanceMonitorScreen(); }),
        screen(QStringLiteral("/lesson/:matchId"),
               [](const RouteMatch& m) -> QWidget* {
                   const QVariant url = m.extra.value(QStringLiteral("viewerUrl"));
                   LessonViewerNavigation nav;
                   nav.canGoBack = [] { return NavigationHistory::instance().canGoBack(); };
                   nav.goBack = [] { NavigationHistory::instance().goBack(); };
                   nav.go = [](const QString& to) { routerGo()(to, {}); };
                   return new LessonViewerScreen(m.params.value(QStringLiteral("matchId")),
                                                 url.typeId() == QMetaType::QString ? url.toString() : QString(), std::move(nav));
               }),
        RouteDef{QStringLiteral("/performance-profile"), L::branch, 0,
                 [](const RouteMatch&) -> QWidget* {
                     return new PerformanceScreen({scopeProvider<PerformanceProvider>(), scopeProvider<ProfileProvider>(),
                                                   scopeProvider<GoalSettingProvider>(), nullptr, scopeProvider<PGADetailProvider>()});
                 }},
        RouteDef{QStringLiteral("/game-analysis"), L::branch, 1,
                 [](const RouteMatch&) -> QWidget* {
                     GameAnalysisDeps deps;
                     deps.history = scopeProvider<GameAnalysisProvider>();
                     deps.performance = scopeProvider<PerformanceProvider>();
                     deps.profile = scopeProvider<ProfileProvider>();
                     deps.goals = scopeProvider<GoalSettingProvider>();
                     deps.tour = [] { return scopeProvider<TourProvider>(); };
                     deps.router = appRouter();
                     deps.go = [](const QString& to) { routerGo()(to, {}); };
                     return new GameAnalysisScreen(std::move(deps));
                 }},
        RouteDef{QStringLiteral("/goals"), L::branch, 2, [](const RouteMatch&) -> QWidget* { return new GoalsScreen(goalsDeps()); }},
        RouteDef{QStringLiteral("/profile"), L::shell, -1,
                 [](const RouteMatch&) { return new ProfileScreen(scopeProvider<ProfileProvider>(), AuthProvider::appInstance()); }},
        RouteDef{QStringLiteral("/settings"), L::shell, -1,
                 [](const RouteMatch&) -> QWidget* {
                     SettingsScreenDeps d;
                     d.settings = scopeProvider<SettingsProvider>();
                     d.goals = scopeProvider<GoalSettingProvider>();
                     d.auth = AuthProvider::appInstance();
                     d.performance = scopeProvider<PerformanceProvider>();
                     d.profile = scopeProvider<ProfileProvider>();
                     d.tour = scopeProvider<TourProvider>();
                     d.go = [](const QString& to) { routerGo()(to, {}); };
                     return new SettingsScreen(d);
                 }},
        RouteDef{QStringLiteral("/settings/coach-callouts"), L::shell, -1,
                 [](const RouteMatch&) -> QWidget* { return new CoachCalloutsScreen(scopeProvider<CoachCalloutsProvider>()); }},
        RouteDef{QStringLiteral("/performance-profile-no-data"), L::shell, -1,
                 [](const RouteMatch& m) -> QWidget* {
                     PerformanceEmptyActions actions;
                     actions.go = [](const QString& to) { routerGo()(to, {}); };
                     actions.profile = scopeProvider<ProfileProvider>();
                     return new PerformanceProfileEmptyScreen(boolExtra(m, "isNoData", true), scopeProvider<PerformanceProvider>(), actions);
                 }},
        PgaDetailRoute::make(&RouterConfig::providerScope, &RouterConfig::currentRouter, [](const QString& to) { routerGo()(to, {}); }),
        RouteDef{QStringLiteral("/session"), L::shell, -1,
                 [](const RouteMatch&) -> QWidget* {
                     SessionAnalysisDeps deps;
                     deps.goals = [] { return scopeProvider<GoalSettingProvider>(); };
                     deps.pga = scopeProvider<PGADetailProvider>();
                     deps.steamId = [] {
                         AuthProvider* auth = AuthProvider::appInstance();
                         return auth ? auth->steamId().value_or(QString()) : QString();
                     };
                     deps.tour = [] { return scopeProvider<TourProvider>(); };
                     deps.go = [](const QString& to) { routerGo()(to, {}); };
                     deps.offsets = []() -> ScrollOffsetStore* { return appLayout() ? appLayout()->scrollOffsets() : nullptr; };
                     return new SessionAnalysis(std::move(deps));
                 }},
    };
}

Router* RouterConfig::currentRouter() { return appRouter(); }
void RouterConfig::setCurrentRouter(Router* router) { appRouter() = router; }

void RouterConfig::setProviderScope(ProviderScope* scope) {
    appScope() = scope;
    // A shell shown before the tree existed (a sign-in that lands on a shell page first) reads it from now on.
    if (appLayout()) {
        appLayout()->setConfig(mainLayoutConfig());
        appLayout()->setAppBar(makeAppBar());
    }
}
ProviderScope* RouterConfig::providerScope() { return appScope(); }

ErrorPageBuilder RouterConfig::errorPage() {
    return [](QWidget* shown, const QString& path) -> QWidget* {
        auto* page = qobject_cast<RouteErrorPage*>(shown);
        if (!page) page = new RouteErrorPage([] { NavigationHistory::instance().goBack(); });
        page->setLocation(path);
        return page;
    };
}

namespace {
// Long enough for a reader to have taken in (or dropped) the burst a page's show sends.
constexpr int kPageSaidAfterMs = 2000;

// A page that takes over the window starts with the keyboard on its first control, as a page
// opened by keys must: the control that opened it went with the old page, and Qt leaves focus
// nowhere (Enter would press nothing) or on something that is no control (the window, a page, a
// view). A control the player is on stays, and so does a dialog's hold on the keyboard. Pages
// inside the main layout are its own to land (the way back, or the tab the player used).
void landFocusOn(QWidget* page) {
    if (appLayout() && appLayout()->isAncestorOf(page)) return;
    QWidget* window = page->window();
    if (OverlayHost* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly); host && !host->focusScope().isEmpty()) return;
    QWidget* f = window->focusWidget();
    if (f && f != window && focus_order::isTabStop(f)) return;
    const QList<QWidget*> stops = focus_order::tabStops(page);
    if (!stops.isEmpty()) stops.first()->setFocus(Qt::OtherFocusReason);
}
}  // namespace

std::unique_ptr<Router> RouterConfig::createRouter(std::function<RouteGuardInputs()> inputs) {
    auto router = std::make_unique<Router>(routes(), [inputs](const QString& path) { return routeRedirect(path, inputs()); });
    router->setErrorPageBuilder(errorPage());
    appRouter() = router.get();
    CrashNavigationObserver::attach(router.get());
    // A page that takes over the window says what it is: the control that opened it went with
    // the old page, or stayed outside the new one (a main tab), and a screen reader speaks nothing
    // for a focus that did not move into the page. The view that scrolls the page is named after
    // it as soon as it is up, so the reader says so as the focus comes into the page. The page is
    // said a while later: showing a page tells a reader of every widget in it, thousands on a long
    // page, and Orca drops the notifications that come in such a burst.
    QObject::connect(router.get(), &Router::locationChanged, router.get(), [r = router.get()] {
        QPointer<QWidget> shown(r->currentPage());
        if (!shown) return;
        const QString location = r->currentLocation();
        auto stillShown = [shown, location] {
            Router* now = appRouter();
            return shown && now && now->currentLocation() == location && now->currentPage() == shown && shown->isVisible();
        };
        QMetaObject::invokeMethod(
            shown,
            [shown, stillShown] {
                if (!stillShown()) return;
                kit_a11y::nameScrollViews(shown);
                landFocusOn(shown);
            },
            Qt::QueuedConnection);
        QTimer::singleShot(kPageSaidAfterMs, shown, [shown, stillShown] {
            if (!stillShown()) return;
            // The same page again (the redirect checked once more) has nothing new to say.
            static QPointer<QWidget> lastSaid;
            if (shown == lastSaid) return;
            lastSaid = shown;
            if (QWidget* focus = QApplication::focusWidget(); focus && shown->isAncestorOf(focus)) return;
            kit_a11y::say(shown, kit_a11y::pageTitle(shown));
        });
    });
    installMainLayoutShell(*router, [] { return mainLayoutConfig(); }, [](MainLayoutScreen* layout) {
        appLayout() = layout;
        layout->setAppBar(makeAppBar());
    });
    router->go(QStringLiteral("/login"));
    return router;
}
