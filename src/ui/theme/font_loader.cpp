#include "ui/theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>

// The fonts live in a static library's resource file; nothing else references its initialiser, so
// the linker would drop it unless it is named here.
static void initAssetResources() { Q_INIT_RESOURCE(assets); }

QStringList FontLoader::loadEmbeddedFonts() {
    static QStringList families = [] {
        initAssetResources();
        QStringList out;
        const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + f);
            if (id < 0) continue;
            for (const QString& fam : QFontDatabase::applicationFontFamilies(id))
                if (!out.contains(fam)) out.append(fam);
        }
        return out;
    }();
    return families;
}
