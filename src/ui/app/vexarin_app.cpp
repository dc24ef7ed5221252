/*
 * Runs the application from its arguments to its exit code. A deep link among the arguments goes
 * first to a copy already running, and if that copy takes it, this process ends at once. Otherwise
 * the event loop starts, and startApp fills in hooks that the startup sequence uses to open the
 * link server, the window and the router. The hooks share one AppState, which lives in
 * runVexarinApp and so outlasts the loop.
 */
#include "ui/app/vexarin_app.h"

#include "core/navigation/navigation_history.h"
#include "core/navigation/router_config.h"
#include "core/services/deep_link_channel.h"
#include "core/utils/console_log.h"
#include "presentation/screens/error/fatal_error_screen.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "ui/root/root_window.h"
#include "ui/root/shell_services.h"
#include "ui/startup/startup_sequence.h"

#include <QApplication>
#include <QTimer>
#include <memory>

namespace {
struct AppState {
    std::unique_ptr<RootWindow> window;
    std::unique_ptr<DeepLinkServer> deepLinks;
    std::unique_ptr<QWidget> lockedWindow;
    std::unique_ptr<Router> router;
    QStringList pendingLinks;
};

QCoro::Task<void> startApp(AppState* state) {
    StartupHooks hooks = defaultStartupHooks();
    hooks.registerDeepLinks = [state] {
        state->deepLinks = std::make_unique<DeepLinkServer>();
        QObject::connect(state->deepLinks.get(), &DeepLinkServer::linkReceived, [state](const QString& url) {
            // A link that arrives before there is a window waits in pendingLinks, next to one from
            // the command line, until runRootView replays them.
            if (state->window) state->window->handleDeepLink(url);
            else state->pendingLinks << url;
        });
        // Failing to listen is only logged; the start goes on without the link server.
        if (!state->deepLinks->listen())
            consoleLog(QStringLiteral("[main] deep-link socket not available: ") + state->deepLinks->errorString());
    };
    hooks.showWindow = [state] {
        state->window = std::make_unique<RootWindow>();
        state->window->sizeAndShow();
    };
    hooks.runRootView = [state] {
        // Until the sign-in provider exists nobody is signed in, so the guard keeps the player on "/login".
        state->router = RouterConfig::createRouter([] { return RouteGuardInputs{}; });
        // Attached before the content is set and the held links are replayed, so the history sees
        // the moves they may cause.
        NavigationHistory::instance().attach(state->router.get());
        state->window->setContent(state->router->view());
        // The exchange empties the list before the loop, so no held link is replayed twice.
        for (const QString& url : std::exchange(state->pendingLinks, {})) state->window->handleDeepLink(url);
    };
    const StartupResult result = co_await runStartupSequence(std::move(hooks));
    if (result.outcome == StartupOutcome::storageLocked) {
        VexarinStorageLockedApp locked(QStringLiteral("vexarin.lock"));
        // `locked` ends with this block, so the window it creates is kept in the state.
        state->lockedWindow.reset(locked.createWindow());
        state->lockedWindow->show();
    } else if (result.outcome == StartupOutcome::fatal) {
        QApplication::exit(runFatalErrorApp(QStringLiteral("The local storage could not be opened."), result.storage.path,
                                            result.storage.message));
    }
}
} // namespace

int runVexarinApp(const QStringList& arguments) {
    AppState state;
    if (const auto link = DeepLinks::linkFromArguments(arguments)) {
        // A browser sign-in callback arrives as a new process: hand it to the running copy before
        // this one touches the storage lock.
        if (DeepLinks::forwardToRunningInstance(*link)) {
            consoleLog(QStringLiteral("[main] deep link handed to the running copy: ") + DeepLinks::describeForLog(*link));
            return 0;
        }
        // No running copy took the link, so this process keeps it for its own window if it is
        // acceptable.
        if (DeepLinks::isAcceptableLink(*link)) state.pendingLinks << *link;
    }
    // Started from inside the loop because QApplication::exit, used after a fatal start, has no
    // effect before exec runs.
    QTimer::singleShot(0, [&state] { startApp(&state); });
    const int code = QApplication::exec();
    // The window goes before the router whose view it shows; left to the members' reverse order,
    // the router would go first.
    state.window.reset();
    state.router.reset();
    return code;
}
