#include "ui/theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>

// The fonts live in a static library's resource file; nothing else references its initialiser, so
// the linker would drop it unless it is named here.
static void initAssetResources() { Q_INIT_RESOURCE(assets); }

namespace {
// A font stored as it is in the resources is handed over in place: read through a file it would be
// copied whole first, paging in and copying megabytes of which the font engine reads a few tables.
int addResourceFont(const QString& path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
    return QFontDatabase::addApplicationFont(path);
}
} // namespace

QStringList FontLoader::loadEmbeddedFonts() {
    static QStringList families = [] {
        initAssetResources();
        QStringList out;
        const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            const int id = addResourceFont(QStringLiteral(":/fonts/") + f);
            if (id < 0) continue;
            for (const QString& fam : QFontDatabase::applicationFontFamilies(id))
                if (!out.contains(fam)) out.append(fam);
        }
        return out;
    }();
    return families;
}
