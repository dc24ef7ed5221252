// Costs of the performance monitor on the UI thread, each beside an empty loop of the same count:
//   - handleFrameTimings per frame, with full phase/route/hibernation histories, a full frame ring
//     and a full unfocused-frame queue (ns/frame; aim < 5 us);
//   - one tick with its /proc reads (us; aim < 1 ms);
//   - one child-process pass over 8 descendants through the children files, and the same pass with
//     the full /proc scan that kernels without children files take (us; aim < 2 ms for 8).
#include "core/services/performance/perf_monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {
volatile qint64 g_sink = 0;

// A frame clock far ahead of the frames, so no history entry is ever settled and every frame walks
// all eight entries of each history.
class FarFrameSource : public PerfFrameSource {
public:
    void setFrameTimingsCallback(std::function<void(const QList<PerfFrameTiming>&)>) override {}
    void addPersistentFrameCallback(std::function<void()>) override {}
    qint64 currentFrameStartUs() const override { return qint64(1) << 50; }
    bool animationsScheduled() const override { return false; }
};

double emptyLoopNs(int n) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) g_sink = g_sink + i;
    return double(t.nsecsElapsed()) / n;
}

void benchFrames() {
    PerfMonitor& m = PerfMonitor::instance();
    m.resetForTest();
    FarFrameSource source;
    m.setFrameSource(&source);
    // More changes than the history holds, so even its oldest entry is an unfocused phase and every
    // frame takes the unfocused path (queue, leak check).
    m.setPhase(PerfPhase::unfocusedVisible);
    for (int i = 0; i < PerfMonitor::kMaxHistory + 2; ++i) {
        m.setPhase(i % 2 ? PerfPhase::unfocusedVisible : PerfPhase::hidden);
        m.setRoute(QStringLiteral("/route/r%1").arg(i));
        m.setHibernating(i % 2 == 0);
    }
    m.setPhase(PerfPhase::hidden);
    const int warm = 1000;
    const int n = 200000;
    qint64 vsync = 1000;
    for (int i = 0; i < warm; ++i) {
        PerfFrameTiming t{vsync, vsync, vsync + 4000, vsync + 4000, vsync + 9000};
        m.handleFrameTimings({t});
        vsync += 16000;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        PerfFrameTiming t{vsync, vsync, vsync + 4000 + (i % 7) * 1000, vsync + 4000 + (i % 7) * 1000, vsync + 9000 + (i % 11) * 1000};
        m.handleFrameTimings({t});
        vsync += 16000;
    }
    const double perFrame = double(timer.nsecsElapsed()) / n;
    const PerfSnapshot s = m.snapshot(false);
    std::printf("handleFrameTimings: %.0f ns/frame (empty loop %.2f ns), %d frames, unfocused queue %d, aim < 5000 ns\n", perFrame,
                emptyLoopNs(n), s.framesTotal, s.unfocusedFramesLastMinute);
    m.setFrameSource(nullptr);
}

void benchTick() {
    PerfMonitor& m = PerfMonitor::instance();
    m.resetForTest();
    m.setFrameSource(nullptr);
    m.start();
    const int n = 2000;
    for (int i = 0; i < 50; ++i) m.tick();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) m.tick();
    const double perTick = double(timer.nsecsElapsed()) / n / 1000.0;
    std::printf("tick (own /proc/self/stat and statm): %.1f us/tick (empty loop %.3f us), rss %.1f MiB, aim < 1000 us\n", perTick,
                emptyLoopNs(n) / 1000.0, m.snapshot(false).rssMb);
    m.resetForTest();
}

// A copy of /proc that has every process's stat file but no children files (real folders: the scan
// follows no links), so the pass takes the full scan.
bool mirrorWithoutChildren(const QString& dir) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        e.toLongLong(&ok);
        if (!ok) continue;
        if (!QDir().mkpath(dir + QLatin1Char('/') + e)) return false;
        if (!QFile::link(QStringLiteral("/proc/") + e + QStringLiteral("/stat"), dir + QLatin1Char('/') + e + QStringLiteral("/stat")))
            return false;
    }
    return true;
}

void benchChildPass() {
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("sleep"), {QStringLiteral("120")});
        if (!p->waitForStarted()) {
            std::printf("child pass: could not start sleep\n");
            return;
        }
        children.push_back(std::move(p));
    }
    const qint64 self = qint64(::getpid());
    PerfMonitor& m = PerfMonitor::instance();
    const int n = 500;
    const auto run = [&](const QString& root, const char* label) {
        m.resetForTest();
        m.setProcessSource(root, self);
        m.sampleChildProcesses(0);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < n; ++i) {
            m.creditChildWallMs(5000);
            m.sampleChildProcesses(i);
        }
        const double perPass = double(timer.nsecsElapsed()) / n / 1000.0;
        int seen = 0;
        for (const auto& p : m.processSnapshots()) seen += p.name == QStringLiteral("sleep") ? 1 : 0;
        std::printf("child pass, %s: %.1f us/pass (empty loop %.3f us), %d ringed pids, sleep group %s, aim < 2000 us\n", label, perPass,
                    emptyLoopNs(n) / 1000.0, int(m.ringedPids().size()), seen ? "seen" : "MISSING");
    };
    run(QStringLiteral("/proc"), "8 descendants via children files");
    QTemporaryDir mirror;
    if (mirrorWithoutChildren(mirror.path())) {
        const int processes = int(QDir(mirror.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
        run(mirror.path(), qPrintable(QStringLiteral("full scan of %1 processes").arg(processes)));
    } else {
        std::printf("child pass, full scan: mirror of /proc not made\n");
    }
    for (auto& p : children) {
        p->kill();
        p->waitForFinished();
    }
    m.resetForTest();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchFrames();
    benchTick();
    benchChildPass();
    return 0;
}
