/*
 * Builds the application's route table and the router that runs on it. Each table entry pairs a
 * path pattern and its level with a builder that makes a placeholder widget, passing on arguments
 * drawn from the matched path or from the extras sent along with the navigation. createRouter
 * hands the table and a redirect guard to the router, sets the shell frame and then opens the
 * login path.
 */
#include "core/navigation/router_config.h"

#include "presentation/screens/placeholder/placeholder_page.h"

namespace {
// Screens not built yet are placeholders named after the screen.
RouteDef page(const QString& pattern, RouteLevel level, const QString& screen, int branch = -1,
              std::function<QVariantMap(const RouteMatch&)> args = nullptr) {
    // The screen name and the argument function are captured by copy because the builder outlives
    // this call. Arguments are worked out at each build from that build's match, and a route
    // without an argument function gets an empty map.
    return RouteDef{pattern, level, branch, [screen, args](const RouteMatch& m) -> QWidget* {
                        return new PlaceholderPage(screen, args ? args(m) : QVariantMap{});
                    }};
}

bool boolExtra(const RouteMatch& m, const char* key, bool def) {
    const QVariant v = m.extra.value(QLatin1String(key));
    // Only a real bool is accepted: the text "true", the number 1 or a missing key all give the
    // default, with no QVariant conversion.
    return v.typeId() == QMetaType::Bool ? v.toBool() : def;
}
} // namespace

std::vector<RouteDef> RouterConfig::routes() {
    using L = RouteLevel;
    return {
        page(QStringLiteral("/gsi-setup"), L::top, QStringLiteral("GsiSetupScreen")),
        page(QStringLiteral("/login"), L::top, QStringLiteral("LoginScreen")),
        page(QStringLiteral("/end-user-license-agreement"), L::top, QStringLiteral("EndUserLicenseAgreementScreen"), -1,
             [](const RouteMatch& m) { return QVariantMap{{QStringLiteral("isReconsent"), boolExtra(m, "isReconsent", false)}}; }),
        page(QStringLiteral("/manual-auth"), L::top, QStringLiteral("ManualAuthScreen")),
        page(QStringLiteral("/diagnostics"), L::top, QStringLiteral("DiagnosticsScreen")),
        page(QStringLiteral("/performance-monitor"), L::top, QStringLiteral("PerformanceMonitorScreen")),
        page(QStringLiteral("/lesson/:matchId"), L::top, QStringLiteral("LessonViewerScreen"), -1,
             [](const RouteMatch& m) {
                 // An extra of another type, or none, becomes an empty string, so the screen gets
                 // the viewerUrl key in either case.
                 const QVariant url = m.extra.value(QStringLiteral("viewerUrl"));
                 return QVariantMap{{QStringLiteral("matchId"), m.params.value(QStringLiteral("matchId"))},
                                    {QStringLiteral("viewerUrl"), url.typeId() == QMetaType::QString ? url.toString() : QString()}};
             }),
        page(QStringLiteral("/performance-profile"), L::branch, QStringLiteral("PerformanceScreen"), 0),
        page(QStringLiteral("/game-analysis"), L::branch, QStringLiteral("GameAnalysisScreen"), 1),
        page(QStringLiteral("/goals"), L::branch, QStringLiteral("GoalsScreen"), 2),
        page(QStringLiteral("/profile"), L::shell, QStringLiteral("ProfileScreen")),
        page(QStringLiteral("/settings"), L::shell, QStringLiteral("SettingsScreen")),
        page(QStringLiteral("/settings/coach-callouts"), L::shell, QStringLiteral("CoachCalloutsScreen")),
        page(QStringLiteral("/performance-profile-no-data"), L::shell, QStringLiteral("PerformanceProfileEmptyScreen"), -1,
             [](const RouteMatch& m) { return QVariantMap{{QStringLiteral("isNoData"), boolExtra(m, "isNoData", true)}}; }),
        page(QStringLiteral("/postgame-game-analysis/:matchId"), L::shell, QStringLiteral("PgaDetailScreen"), -1,
             [](const RouteMatch& m) { return QVariantMap{{QStringLiteral("matchId"), m.params.value(QStringLiteral("matchId"))}}; }),
        page(QStringLiteral("/session"), L::shell, QStringLiteral("SessionAnalysis")),
    };
}

std::unique_ptr<Router> RouterConfig::createRouter(std::function<RouteGuardInputs()> inputs) {
    // The inputs function is called anew for each redirect check, so the guard decides on the
    // state of that moment and not on that of router creation. It must hold a callable, since an
    // empty std::function throws when called.
    auto router = std::make_unique<Router>(routes(), [inputs](const QString& path) { return routeRedirect(path, inputs()); });
    router->setShellBuilder([](QWidget* content, int) {
        // PLACEHOLDER frame until the main layout screen (app bar, tabs, start-up gate) is built.
        content->setObjectName(QStringLiteral("MainLayoutScreen"));
        return content;
    });
    // Comes last so that the guard and the shell builder are both in place before the first
    // navigation.
    router->go(QStringLiteral("/login"));
    return router;
}
