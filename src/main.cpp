#include "ui/adapters/frame_timing.h"
#include "app/vexarin_app.h"
#include "ui/theme/font_loader.h"

#include <QApplication>
#include <QDBusConnection>
#include <thread>

namespace {
// The toolkit's accessibility bridge connects to the session bus on the UI thread before the first
// frame, and a desktop without a running bus starts one for it first. Connecting here, off the UI
// thread lets most of that wait run alongside the font registration.
void connectSessionBusEarly() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    std::thread([] { QDBusConnection::sessionBus(); }).detach();
}
} // namespace

int main(int argc, char** argv) {
    FrameTimingApplication app(argc, argv);
    connectSessionBusEarly();
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    QApplication::setDesktopFileName(QStringLiteral("vexarin"));
    FontLoader::loadEmbeddedFonts();
    return runVexarinApp(app.arguments());
}
