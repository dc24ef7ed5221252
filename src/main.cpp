#include "core/theme/font_loader.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    FontLoader::loadEmbeddedFonts();
    QWidget w;
    w.setWindowTitle(QStringLiteral("Vexarin"));
    w.resize(1440, 900);
    w.setMinimumSize(1280, 800);
    w.show();
    return app.exec();
}
