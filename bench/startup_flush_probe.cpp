// Preloaded into the programs bench_startup starts: every QBackingStore::flush appends one line
// "<CLOCK_MONOTONIC ns> <window width>x<height> <flushed area in px> <region rect count>" to the
// file named by VEXARIN_FLUSH_LOG, then hands the flush on. The programs themselves carry nothing
// for the benchmark.
#include <QBackingStore>
#include <QRegion>
#include <QWindow>

#include <dlfcn.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {
using FlushFn = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

FlushFn realFlush() {
    static FlushFn fn = reinterpret_cast<FlushFn>(dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    return fn;
}

int logFd() {
    static int fd = [] {
        const char* path = std::getenv("VEXARIN_FLUSH_LOG");
        return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}
} // namespace

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    QWindow* w = window ? window : this->window();
    long long area = 0;
    for (const QRect& r : region) area += static_cast<long long>(r.width()) * r.height();
    if (const int fd = logFd(); fd >= 0) {
        char line[160];
        const int n = std::snprintf(line, sizeof line, "%lld %dx%d %lld %d\n", ns, w ? w->width() : 0, w ? w->height() : 0, area,
                                    region.rectCount());
        if (n > 0) [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
    }
    if (FlushFn fn = realFlush()) fn(this, region, window, offset);
}
