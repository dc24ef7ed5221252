/*
 * Registers the .ttf files of the :/fonts resource folder on the first call and returns their
 * family names without duplicates; later calls return that same list.
 */
#include "core/theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>

QStringList FontLoader::loadEmbeddedFonts() {
    static QStringList families = [] {
        QStringList out;
        const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + f);
            // A font Qt cannot load is left out, and the others still register.
            if (id < 0) continue;
            for (const QString& fam : QFontDatabase::applicationFontFamilies(id))
                if (!out.contains(fam)) out.append(fam);
        }
        return out;
    }();
    return families;
}
