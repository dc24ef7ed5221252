#include "ui/theme/font_loader.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QResource>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// The fonts live in a static library's resource file; nothing else references its initialiser, so
// the linker would drop it unless it is named here.
static void initAssetResources() { Q_INIT_RESOURCE(assets); }

namespace {
// The bytes of one face handed over in place.
struct Span {
    quintptr begin = 0;
    quintptr end = 0;
};

struct Registry {
    bool holding = false;
    bool resourcesReady = false;
    bool complete = false; // every face is registered
    QStringList registeredFiles;
    QStringList families;
    std::vector<Span> inPlace; // faces registered in place
    std::vector<Span> releasable; // whole pages of runs of them, checked to be read-only file pages
    size_t releasableFrom = 0;    // how many of inPlace `releasable` was made from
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
        const int id = QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(bytes, qsizetype(resource.size())));
        if (id >= 0) registry().inPlace.push_back({quintptr(bytes), quintptr(bytes) + quintptr(resource.size())});
        return id;
    }
    return QFontDatabase::addApplicationFont(path);
}

// Whether [begin, end) lies inside one mapping of a file that this process cannot write: the
// read-only data of the program, where the resources are compiled in.
bool inReadOnlyFileMapping(quintptr begin, quintptr end) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    // "start-end perms offset dev inode path" per line.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6) continue;
        const QList<QByteArray> range = f[0].split('-');
        if (range.size() != 2) continue;
        bool okBegin = false, okEnd = false;
        const quintptr mapBegin = quintptr(range[0].toULongLong(&okBegin, 16));
        const quintptr mapEnd = quintptr(range[1].toULongLong(&okEnd, 16));
        if (!okBegin || !okEnd || begin < mapBegin || end > mapEnd) continue;
        return f[1].size() == 4 && f[1][1] == '-' && f[1][3] == 'p' && f[4] != "0" && f[5].startsWith('/');
    }
    return false;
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

QStringList FontLoader::signInFaceFiles() {
    return {QStringLiteral("Geist-Regular.ttf"), QStringLiteral("Rajdhani-SemiBold.ttf"), QStringLiteral("Rajdhani-Bold.ttf")};
}

QStringList FontLoader::loadEmbeddedFonts() {
    Registry& r = registry();
    ensureResources();
    if (r.complete) return r.families;
    if (r.holding) {
        registerFiles(signInFaceFiles());
    } else {
        registerFiles(allFaceFiles());
        r.complete = true;
    }
    return r.families;
}

void FontLoader::releaseFacePages() {
    Registry& r = registry();
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || r.inPlace.empty()) return;
    if (r.releasableFrom != r.inPlace.size()) {
        r.releasableFrom = r.inPlace.size();
        r.releasable.clear();
        // The faces lie one after another in the resources; whole pages inside a run are theirs.
        std::vector<Span> spans = r.inPlace;
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
        std::vector<Span> runs;
        for (const Span& s : spans) {
            // The resource format puts a few bytes of length between two files.
            if (!runs.empty() && s.begin <= runs.back().end + 16) runs.back().end = std::max(runs.back().end, s.end);
            else runs.push_back(s);
        }
        const auto mask = quintptr(page - 1);
        for (const Span& run : runs) {
            const Span whole{(run.begin + mask) & ~mask, run.end & ~mask};
            if (whole.end > whole.begin && inReadOnlyFileMapping(run.begin, run.end)) r.releasable.push_back(whole);
        }
    }
    for (const Span& s : r.releasable) ::madvise(reinterpret_cast<void*>(s.begin), s.end - s.begin, MADV_DONTNEED);
}

void FontLoader::holdFacesBeyondSignIn() { registry().holding = true; }

void FontLoader::loadHeldFaces() {
    Registry& r = registry();
    if (!r.holding) return;
    r.holding = false;
    loadEmbeddedFonts();
}
