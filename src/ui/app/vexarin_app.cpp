#include "ui/app/vexarin_app.h"

#include "core/services/deep_link_channel.h"
#include "core/utils/console_log.h"
#include "presentation/screens/error/fatal_error_screen.h"
#include "presentation/screens/error/storage_locked_screen.h"
#include "ui/root/root_window.h"
#include "ui/root/shell_services.h"
#include "ui/startup/startup_sequence.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {
// PLACEHOLDER page until the router and the sign-in screen exist.
QWidget* placeholderPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("placeholder-login"));
    auto* col = new QVBoxLayout(page);
    col->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("Vexarin"), page);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: #E8EEF7; font-family: Rajdhani; font-size: 48px; font-weight: 700;"));
    auto* note = new QLabel(QStringLiteral("Sign-in screen (placeholder)"), page);
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: #8FA6C4; font-family: Geist; font-size: 14px;"));
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addWidget(note, 0, Qt::AlignHCenter);
    return page;
}

struct AppState {
    std::unique_ptr<RootWindow> window;
    std::unique_ptr<DeepLinkServer> deepLinks;
    std::unique_ptr<QWidget> lockedWindow;
    QStringList pendingLinks;
};

QCoro::Task<void> startApp(AppState* state) {
    StartupHooks hooks = defaultStartupHooks();
    hooks.registerDeepLinks = [state] {
        state->deepLinks = std::make_unique<DeepLinkServer>();
        QObject::connect(state->deepLinks.get(), &DeepLinkServer::linkReceived, [state](const QString& url) {
            if (state->window) state->window->handleDeepLink(url);
            else state->pendingLinks << url;
        });
        if (!state->deepLinks->listen())
            consoleLog(QStringLiteral("[main] deep-link socket not available: ") + state->deepLinks->errorString());
    };
    hooks.showWindow = [state] {
        state->window = std::make_unique<RootWindow>();
        state->window->sizeAndShow();
    };
    hooks.runRootView = [state] {
        state->window->setContent(placeholderPage());
        for (const QString& url : std::exchange(state->pendingLinks, {})) state->window->handleDeepLink(url);
    };
    const StartupResult result = co_await runStartupSequence(std::move(hooks));
    if (result.outcome == StartupOutcome::storageLocked) {
        VexarinStorageLockedApp locked(QStringLiteral("vexarin.lock"));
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
        if (DeepLinks::isAcceptableLink(*link)) state.pendingLinks << *link;
    }
    QTimer::singleShot(0, [&state] { startApp(&state); });
    const int code = QApplication::exec();
    state.window.reset();
    return code;
}
