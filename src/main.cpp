#include "ui/adapters/frame_timing.h"
#include "ui/app/vexarin_app.h"
#include "ui/theme/font_loader.h"

int main(int argc, char** argv) {
    FrameTimingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    QApplication::setDesktopFileName(QStringLiteral("vexarin"));
    FontLoader::loadEmbeddedFonts();
    return runVexarinApp(app.arguments());
}
