#include "page_registry.h"

#include "app/router_config.h"
#include "presentation/screens/error/fatal_error_screen.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "app/root/root_window.h"

namespace {
QWidget* signedOutWindow() {
    auto* window = new RootWindow;
    // The router lives as long as the window.
    auto router = RouterConfig::createRouter([] { return RouteGuardInputs{}; }).release();
    router->setParent(window);
    window->setContent(router->view());
    return window;
}
} // namespace

static RenderPageRegistrar storageLocked("storage-locked", "Another copy holds the storage lock",
                                         [] { return VexarinStorageLockedApp(QStringLiteral("vexarin.lock")).createWindow(); });
static RenderPageRegistrar fatalError("fatal-error", "Storage could not be opened", [] {
    return new FatalErrorScreen(QStringLiteral("The local storage could not be opened."), QStringLiteral("/home/player/.local/share/Vexarin"),
                                QStringLiteral("disk I/O error"));
});
static RenderPageRegistrar rootSignedOut("root-signed-out", "The app window on its first route", signedOutWindow);
