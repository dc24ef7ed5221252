/*
 * Gathers what the detail screen depends on into a RouteDef whose callbacks run later, when the
 * route is opened or its match changes. Some providers are handed over as pointers fixed at build
 * time, while the tour, the routed id and the sign-in watch stay lookups that the screen runs
 * itself.
 */
#include "presentation/screens/pga_detail/pga_detail_route.h"

#include "core/di/provider_scope.h"
#include "presentation/providers/auth_provider.h"

#include <QTimer>
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/lessons_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/pga_detail/pga_detail_screen.h"

namespace PgaDetailRoute {

RouteDef make(std::function<ProviderScope*()> scope, std::function<Router*()> router, std::function<void(const QString&)> go) {
    // The pointer argument is never read; it only carries T, so callers pass a typed null. A
    // missing scope or tree yields null, which the screen checks for.
    auto provider = [scope]<class T>(T*) -> T* {
        ProviderScope* s = scope ? scope() : nullptr;
        return s ? s->get<T>() : nullptr;
    };
    RouteDef def;
    def.pattern = kPattern;
    def.level = RouteLevel::shell;
    def.build = [provider, scope, router, go](const RouteMatch& m) -> QWidget* {
        PgaDetailDeps deps;
        deps.pga = provider(static_cast<PGADetailProvider*>(nullptr));
        deps.lessons = provider(static_cast<LessonsProvider*>(nullptr));
        deps.history = provider(static_cast<GameAnalysisProvider*>(nullptr));
        deps.tour = [provider] { return provider(static_cast<TourProvider*>(nullptr)); };
        // Reads the router's path at call time instead of capturing `m`, because `update` can give
        // this screen another match later. On nullopt, loadPgaDetailScreen returns without a
        // request.
        deps.routeMatchId = [router]() -> std::optional<QString> {
            Router* r = router ? router() : nullptr;
            if (!r) return std::nullopt;
            const auto params = Router::matchPattern(kPattern, r->currentPath());
            if (!params || !params->contains(QStringLiteral("matchId"))) return std::nullopt;
            return params->value(QStringLiteral("matchId"));
        };
        deps.go = go;
        // `context` guards both the connection and the queued timer, so `fn` can't run after the
        // screen is destroyed.
        deps.watchCredentials = [scope](QObject* context, std::function<void()> fn) -> QMetaObject::Connection {
            ProviderScope* s = scope ? scope() : nullptr;
            AuthProvider* auth = s ? s->get<AuthProvider>() : nullptr;
            if (!auth) return {};
            // The tree hands the new credentials on at the next turn of the loop; look after that.
            return QObject::connect(auth, &AuthProvider::changed, context, [context, fn] { QTimer::singleShot(0, context, fn); });
        };
        return new PgaDetailScreen(m.params.value(QStringLiteral("matchId")), std::move(deps));
    };
    def.update = [](QWidget* page, const RouteMatch& m) {
        auto* screen = qobject_cast<PgaDetailScreen*>(page);
        if (!screen) return false;
        // The same id changes nothing; a new one returns the screen to the debrief tab and loads
        // after the next frame.
        screen->setMatchId(m.params.value(QStringLiteral("matchId")));
        return true;
    };
    return def;
}

}  // namespace PgaDetailRoute
