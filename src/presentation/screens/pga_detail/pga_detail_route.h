#pragma once
// The route of the analysis detail screen: builds the screen from the routed-screen provider tree
// and hands a new match id to the screen already shown, so moving between matches keeps one screen.
#include "ui/navigation/router.h"

#include <functional>

class ProviderScope;

namespace PgaDetailRoute {
inline const QString kPattern = QStringLiteral("/postgame-game-analysis/:matchId");
// `scope` gives the provider tree (may answer none), `router` the router the screen reads its
// path parameter from, `go` navigates.
RouteDef make(std::function<ProviderScope*()> scope, std::function<Router*()> router, std::function<void(const QString&)> go);
}  // namespace PgaDetailRoute
