#pragma once
// The app's route table and guard wiring.
#include "ui/navigation/route_guard.h"
#include "ui/navigation/router.h"

#include <functional>
#include <memory>

class ProviderScope;

namespace RouterConfig {
// A new route list each call: every screen of the app, reached by path.
std::vector<RouteDef> routes();
// The page for a location no route matches; its way out is the back button of every other page.
ErrorPageBuilder errorPage();
// Builds the router on "/login". `inputs` is read at every evaluation; call refresh() on the
// router whenever the sign-in or coached-session state notifies.
std::unique_ptr<Router> createRouter(std::function<RouteGuardInputs()> inputs);
// The router createRouter built last while it lives (developer tools navigate with it), or null.
Router* currentRouter();
// The router the routed screens go with, for a host that builds its own (a test's main layout).
void setCurrentRouter(Router* router);
// The app's provider tree, which routed screens read their providers from (not owned; null until
// the root view built it).
void setProviderScope(ProviderScope* scope);
ProviderScope* providerScope();
}
