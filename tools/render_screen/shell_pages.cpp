/*
 * Registers four pages for the app's locked, failed and signed-out states. The two error pages
 * build their text through describeStorageFailure, one from a problem found on disk and the other
 * from fixed strings, so that the second needs no full disk. The signed-out page uses the real
 * router inside a root window.
 */
#include "page_registry.h"

#include "app/router_config.h"
#include "presentation/screens/error/fatal_error_screen.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "app/root/root_window.h"
#include "app/startup/storage_failure_text.h"
#include "core/services/storage/storage_directory.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QWidget* signedOutWindow() {
    auto* window = new RootWindow;
    // The router lives as long as the window.
    auto router = RouterConfig::createRouter([] { return RouteGuardInputs{}; }).release();
    // release() gave up the smart pointer, so without this parent nothing would delete the router.
    router->setParent(window);
    window->setContent(router->view());
    return window;
}
} // namespace

static RenderPageRegistrar storageLocked("storage-locked", "Another copy holds the storage lock",
                                         [] { return VexarinStorageLockedApp(QStringLiteral("vexarin.lock")).createWindow(); });
static RenderPageRegistrar fatalError("fatal-error", "A file stands where the data folder should be", [] {
    // A real file in the folder's place, so the page says what it says for one on disk.
    static QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Vexarin"));
    QFile blocker(folder);
    // Opening for writing creates the empty file, and closing leaves it there. home is static, so
    // its folder lasts until the program exits.
    if (blocker.open(QIODevice::WriteOnly)) blocker.close();
    return new FatalErrorScreen(describeStorageFailure(folder, StorageDirectory::problemWith(folder).message()));
});
static RenderPageRegistrar fatalDiskFull("fatal-error-disk-full", "The disk of the data folder is full", [] {
    return new FatalErrorScreen(describeStorageFailure(QStringLiteral("/home/player/.local/share/Vexarin"),
                                                       QStringLiteral("database or disk is full Unable to fetch row")));
});
static RenderPageRegistrar rootSignedOut("root-signed-out", "The app window on its first route", signedOutWindow);
