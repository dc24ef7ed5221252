#include "ui/theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>

// The fonts live in a static library's resource file; nothing else references its initialiser, so
// the linker would drop it unless it is named here.
static void initAssetResources() { Q_INIT_RESOURCE(assets); }

namespace {
struct Registry {
    bool holding = false;
    bool resourcesReady = false;
    bool complete = false; // every face is registered
    QStringList registeredFiles;
    QStringList families;
};

Registry& registry() {
    static Registry r;
    return r;
}

// A font stored as it is in the resources is handed over in place: read through a file it would be
// copied whole first, paging in and copying megabytes of which the font engine reads a few tables.
int addResourceFont(const QString& path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        const auto* bytes = reinterpret_cast<const char*>(resource.data());
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(bytes, qsizetype(resource.size())));
    }
    return QFontDatabase::addApplicationFont(path);
}

// Registers each of files not registered yet, keeping the family names in order of first sight.
void registerFiles(const QStringList& files) {
    Registry& r = registry();
    for (const QString& f : files) {
        if (r.registeredFiles.contains(f)) continue;
        r.registeredFiles.append(f);
        const int id = addResourceFont(QStringLiteral(":/fonts/") + f);
        if (id < 0) continue;
        for (const QString& fam : QFontDatabase::applicationFontFamilies(id))
            if (!r.families.contains(fam)) r.families.append(fam);
    }
}

void ensureResources() {
    Registry& r = registry();
    if (r.resourcesReady) return;
    r.resourcesReady = true;
    initAssetResources();
}

QStringList allFaceFiles() {
    ensureResources();
    return QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
}
} // namespace

QStringList FontLoader::loadEmbeddedFonts() {
    Registry& r = registry();
    ensureResources();
    if (r.complete || r.holding) return r.families;
    registerFiles(allFaceFiles());
    r.complete = true;
    return r.families;
}

void FontLoader::holdFacesForFirstPage() { registry().holding = true; }

void FontLoader::loadSignInFaces() {
    Registry& r = registry();
    // Outside the hold every face is registered with the theme, or, where no theme is installed,
    // none is: a page must not bring three of them in on its own.
    if (r.complete || !r.holding) return;
    ensureResources();
    registerFiles({QStringLiteral("Geist-Regular.ttf"), QStringLiteral("Rajdhani-SemiBold.ttf"), QStringLiteral("Rajdhani-Bold.ttf")});
}

void FontLoader::loadHeldFaces() {
    Registry& r = registry();
    if (!r.holding) return;
    r.holding = false;
    loadEmbeddedFonts();
}
