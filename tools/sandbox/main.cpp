// sandbox [--signed-in] [--play] [--keep] [--tour] [--route PATH] [--steps STEPS] [--shot FILE.png] [--size WxH] [--after MS]
//         [--update available|forced|patch] [--fault backend=500|garbage|hold]   (sandbox --help says what each does)
// The whole app, in this process, against loopback fakes of its outside systems, in a throwaway home.
#include "sandbox_home.h"
#include "sandbox_options.h"
#include "sandbox_run.h"
#include "step_meter.h"

#include "core/utils/malloc_arenas.h"
#include "core/utils/session_bus.h"
#include "ui/adapters/frame_timing.h"
#include "app/vexarin_app.h"
#include "ui/theme/font_loader.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {
// The app's own application object, with each event's delivery timed for the control channel.
class SandboxApplication final : public FrameTimingApplication {
public:
    using FrameTimingApplication::FrameTimingApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (thread() != QThread::currentThread()) return FrameTimingApplication::notify(receiver, event);
        StepMeter::enter(event->type() != QEvent::SockAct, receiver, event);
        struct Leave {
            ~Leave() { StepMeter::leave(); }
        } leave;
        return FrameTimingApplication::notify(receiver, event);
    }
};
} // namespace

int main(int argc, char** argv) {
    // The app runs in this process: the same allocator setting as its own main.
    MallocArenas::limit();
    SandboxRun::takeOverSignals();
    std::string error;
    bool help = false;
    const std::optional<SandboxOptions> options = parseSandboxOptions(argc, argv, &error, &help);
    if (!options) {
        if (!help) std::fprintf(stderr, "sandbox: %s\n", error.c_str());
        std::fputs(kSandboxUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }

    // Before Qt or the app reads any path or variable.
    SandboxHome home;
    if (!home.create(&error)) {
        std::fprintf(stderr, "[Sandbox] refusing to start: %s\n", error.c_str());
        return 1;
    }
    home.setKeep(options->keep);
    // The desktop's bus stays this process's bus once the home's XDG_RUNTIME_DIR hides its
    // standard socket; with no bus at all, none is started on our behalf (one started for us
    // outlives the run). Decided from the session's own variables, before the home replaces them.
    const QString sessionRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").trimmed().isEmpty() && SessionBus::known(QString(), sessionRuntime))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(QDir(sessionRuntime).filePath(QStringLiteral("bus"))));
    SessionBus::preventAutolaunch();
    home.applyEnvironment();
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (noDisplay || !options->shotPath.isEmpty()))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int qtArgc = 1;
    SandboxApplication app(qtArgc, argv);
    StepMeter::install();
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    QApplication::setDesktopFileName(QStringLiteral("vexarin"));
    FontLoader::loadEmbeddedFonts();

    int code = 0;
    bool clean = true;
    {
        SandboxRun run(*options, home, QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"));
        QString why;
        if (!run.prepare(&why)) {
            std::fprintf(stderr, "[Sandbox] refusing to start: %s\n", qPrintable(why));
            return 1;
        }
        code = runVexarinApp({QApplication::arguments().value(0)});
        clean = run.finish();
        if (code == 0) code = run.exitCode();
    }
    if (options->keep) std::printf("[Sandbox] home kept at %s\n", home.path().c_str());
    home.remove();
    std::fflush(stdout);
    return code != 0 ? code : (clean ? 0 : 3);
}
