#include "ui/adapters/frame_timing.h"
#include "app/vexarin_app.h"
#include "app/root/quit_signals.h"
#include "app/startup/command_line.h"
#include "app/startup/display_presence.h"
#include "ui/theme/font_loader.h"
#include "core/utils/malloc_arenas.h"
#include "core/services/launch_activation.h"
#include "core/utils/session_bus.h"

#include <QApplication>
#include <QDBusConnection>
#include <optional>
#include <thread>

namespace {
// The toolkit's accessibility bridge connects to the session bus on the UI thread before the first
// frame, and a desktop without a running bus starts one for it first. Connecting here, off the UI
// thread lets most of that wait run alongside the font registration. The thread is joined before
// main returns: a second copy that only hands a link over ends within milliseconds, and the bus
// library's globals go at exit while a connect still in flight uses them.
std::thread connectSessionBusEarly() {
    if (!SessionBus::available()) return {};
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return {};
    return std::thread([] { QDBusConnection::sessionBus(); });
}
} // namespace

int main(int argc, char** argv) {
    MallocArenas::limit();
    // Before any thread exists, so that every thread has the quit signals blocked and only the one
    // that waits for them takes them.
    QuitSignalWatcher::takeOverQuitSignals();
    // Read before the toolkit starts: "--help", "--version" and a mistyped option end here, with no
    // window, display connection, store or port.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> code = answerCommandLine(parseCommandLine(arguments))) return *code;
    // Without a display the toolkit would abort; one sentence instead, before any file, socket or
    // port of the start exists.
    if (const std::optional<int> code = refuseWithoutDisplay()) return *code;

    // Before the toolkit, whose accessibility bridge would otherwise start a bus of its own.
    SessionBus::preventAutolaunch();
    // A display that does not answer, or a platform not installed, ends inside the toolkit's start:
    // one sentence and code 1 then, too.
    armDisplayStartGuard();
    // Before the toolkit too, which takes the launcher's startup id out of the environment.
    LaunchActivation::captureFromEnvironment();
    FrameTimingApplication app(argc, argv);
    disarmDisplayStartGuard();
    std::thread busConnect = connectSessionBusEarly();
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    QApplication::setApplicationVersion(QStringLiteral(VEXARIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vexarin"));
    // The sign-in page registers the faces it draws with; the rest wait until its title is painted,
    // or until a page that needs them is laid out.
    FontLoader::holdFacesForFirstPage();
    const int code = runVexarinApp(app.arguments());
    if (busConnect.joinable()) busConnect.join();
    return code;
}
