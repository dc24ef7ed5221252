#include "ui/theme/font_loader.h"
#include "ui/app/vexarin_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    QApplication::setDesktopFileName(QStringLiteral("vexarin"));
    FontLoader::loadEmbeddedFonts();
    return runVexarinApp(app.arguments());
}
