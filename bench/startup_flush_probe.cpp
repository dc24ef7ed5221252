// Preloaded into the programs bench_startup starts. It appends lines to the file named by
// VEXARIN_FLUSH_LOG, each stamped on CLOCK_MONOTONIC, and hands every call it sees on:
//   "<ns> <window width>x<height> <flushed area in px> <region rect count> <cpu ns> <faults> <title> <card>"
//                        for every QBackingStore::flush; <title> is 1 when the text named by
//                        VEXARIN_PROBE_TITLE was drawn (QPainter::drawText, at any opacity above
//                        none) since the flush before, else 0; <card> is 1 when the window's
//                        middle column shows at least 40 px of the colour VEXARIN_PROBE_CARD_RGB
//                        ("rrggbb": the sign-in card's box), else 0
//   "<ns> phase <name> <pid> <cpu ns> <faults>"  for the start-up phases: "loaded" (the libraries
//                        are mapped and relocated, just before the program's own initialisers and
//                        main), "qapplication" (the application object is constructed) and "exec"
//                        (the event loop is entered)
// <cpu ns> is the CPU time the process has used so far (all its threads), which a busy machine
// disturbs far less than the time on the clock; <faults> is its minor page faults so far. The
// programs themselves carry nothing for the benchmark, and what they start runs without the
// probe: it leaves the environment the moment it is loaded.
// With VEXARIN_PROBE_EXIT_AT_FRAME set, the process ends right after its first flush of a window of
// at least 1280x800, so a whole-process counter (`perf stat`, `strace -c`) covers the start alone;
// set to "title", right after the flush of the frame that has the title.
#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <QWindow>

#include <dlfcn.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace {
long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long cpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The minor page faults so far: where a start spends CPU time without running more instructions of
// its own (libraries mapped and relocated, code read in, pages first touched or copied).
long minorFaults() {
    rusage u{};
    return getrusage(RUSAGE_SELF, &u) == 0 ? u.ru_minflt : -1;
}

int logFd() {
    static int fd = [] {
        const char* path = std::getenv("VEXARIN_FLUSH_LOG");
        return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

void writeLine(const char* line, int n) {
    if (const int fd = logFd(); fd >= 0 && n > 0) [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
}

void phase(const char* name) {
    char line[160];
    writeLine(line,
              std::snprintf(line, sizeof line, "%lld phase %s %d %lld %ld\n", nowNs(), name, int(::getpid()), cpuNs(), minorFaults()));
}

// The text whose first drawing marks the title frame, and the card's colour; read once.
const QString& titleText() {
    static const QString text = QString::fromUtf8(std::getenv("VEXARIN_PROBE_TITLE") ? std::getenv("VEXARIN_PROBE_TITLE") : "");
    return text;
}

long cardRgb() {
    static const long rgb = std::getenv("VEXARIN_PROBE_CARD_RGB") ? std::strtol(std::getenv("VEXARIN_PROBE_CARD_RGB"), nullptr, 16) : -1;
    return rgb;
}

bool g_titleDrawn = false;

// Whether the image about to be flushed shows the card: a run of its colour down the middle.
bool showsCard(QPaintDevice* device) {
    if (cardRgb() < 0 || !device || device->devType() != QInternal::Image) return false;
    const QImage* image = static_cast<const QImage*>(device);
    if (image->isNull() || image->depth() != 32) return false;
    const int x = image->width() / 2;
    int seen = 0;
    for (int y = 0; y < image->height(); ++y)
        if ((reinterpret_cast<const QRgb*>(image->constScanLine(y))[x] & 0xFFFFFF) == QRgb(cardRgb()) && ++seen >= 40) return true;
    return false;
}

template <class Fn>
Fn next(const char* symbol) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

__attribute__((constructor)) void librariesLoaded() {
    phase("loaded");
    // A child the program starts would load Qt's GUI library with the probe and slow the start
    // measured here; the log stays open (close-on-exec) for this process alone.
    logFd();
    ::unsetenv("LD_PRELOAD");
}
} // namespace

// The application object's constructors: the complete one (a QApplication itself) and the base one
// (a subclass's constructor calls it), both QApplication(int&, char**, int).
extern "C" void _ZN12QApplicationC1ERiPPci(void* self, int& argc, char** argv, int flags) {
    using Ctor = void (*)(void*, int&, char**, int);
    static Ctor real = next<Ctor>("_ZN12QApplicationC1ERiPPci");
    real(self, argc, argv, flags);
    phase("qapplication");
}

extern "C" void _ZN12QApplicationC2ERiPPci(void* self, int& argc, char** argv, int flags) {
    using Ctor = void (*)(void*, int&, char**, int);
    static Ctor real = next<Ctor>("_ZN12QApplicationC2ERiPPci");
    real(self, argc, argv, flags);
    phase("qapplication");
}

// QApplication::exec(), static.
extern "C" int _ZN12QApplication4execEv() {
    using Exec = int (*)();
    static Exec real = next<Exec>("_ZN12QApplication4execEv");
    phase("exec");
    return real();
}

// QPainter::drawText(const QPointF&, const QString&): what both programs draw their title with.
void QPainter::drawText(const QPointF& p, const QString& s) {
    using DrawFn = void (*)(QPainter*, const QPointF&, const QString&);
    static DrawFn real = next<DrawFn>("_ZN8QPainter8drawTextERK7QPointFRK7QString");
    if (!g_titleDrawn && !titleText().isEmpty() && s == titleText()) g_titleDrawn = true;
    if (real) real(this, p, s);
}

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    using FlushFn = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);
    static FlushFn real = next<FlushFn>("_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint");
    const long long ns = nowNs();
    QWindow* w = window ? window : this->window();
    long long area = 0;
    for (const QRect& r : region) area += static_cast<long long>(r.width()) * r.height();
    // The title belongs to the main window's frame; a popup's flush in between leaves it.
    const bool mainWindow = w && w->width() >= 1280 && w->height() >= 800;
    const bool title = mainWindow && std::exchange(g_titleDrawn, false);
    const bool card = showsCard(paintDevice());
    char line[200];
    writeLine(line, std::snprintf(line, sizeof line, "%lld %dx%d %lld %d %lld %ld %d %d\n", ns, w ? w->width() : 0, w ? w->height() : 0,
                                  area, region.rectCount(), cpuNs(), minorFaults(), int(title), int(card)));
    if (real) real(this, region, window, offset);
    static const char* exitAt = std::getenv("VEXARIN_PROBE_EXIT_AT_FRAME");
    static const bool exitAtTitle = exitAt && std::strcmp(exitAt, "title") == 0;
    if (exitAt && mainWindow && (!exitAtTitle || title)) ::_exit(0);
}
