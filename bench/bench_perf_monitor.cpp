// Costs of the performance monitor on the UI thread, each beside an empty loop of the same count:
//   - handleFrameTimings per frame, with full phase/route/hibernation histories, a full frame ring
//     and a full unfocused-frame queue (ns/frame; aim < 5 us);
//   - one tick with its /proc reads (us; aim < 1 ms);
//   - one child-process pass over 8 descendants through the children files, and the same pass with
//     the full /proc scan that kernels without children files take (us; aim < 2 ms for 8);
//   - the monitor screen at 1440x900 over a full snapshot: a whole repaint at the top and scrolled
//     to its trends, and the once-a-second refresh with the repaint it causes (ms; aim < 16 ms).
//   bench_perf_monitor [screen]   (screen: only the screen's part, for a profiler)
#include "core/services/performance/perf_monitor.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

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
// Volatile makes the compiler carry out each read and write of it, so the loop in emptyLoopNs that
// adds to it cannot be optimised away.
volatile qint64 g_sink = 0;

// A frame clock far ahead of the frames, so no history entry is ever settled and every frame walks
// all eight entries of each history.
class FarFrameSource : public PerfFrameSource {
public:
    // The benchmark hands its frames to handleFrameTimings itself, so this source drops both
    // callbacks and never delivers a frame.
    void setFrameTimingsCallback(std::function<void(const QList<PerfFrameTiming>&)>) override {}
    void addPersistentFrameCallback(std::function<void()>) override {}
    // 2^50 us is roughly 35 years, while the last frame stamp in benchFrames is near 3.2e9 us
    // (201000 frames of 16000 us), so the clock stays ahead for the whole run.
    qint64 currentFrameStartUs() const override { return qint64(1) << 50; }
    bool animationsScheduled() const override { return false; }
};

// Mean cost of one turn of a loop that only adds to g_sink, in nanoseconds; callers that report
// microseconds divide it by 1000. It divides by n, so n must be above zero. The sum needs 64 bits:
// for n = 200000 it is about 2e10.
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
    // Phase, route and hibernation each get a new value on every turn, so each call is a real
    // change. The phase set just before is unfocusedVisible and turn 0 sets hidden, so even the
    // first turn changes it.
    for (int i = 0; i < PerfMonitor::kMaxHistory + 2; ++i) {
        m.setPhase(i % 2 ? PerfPhase::unfocusedVisible : PerfPhase::hidden);
        m.setRoute(QStringLiteral("/route/r%1").arg(i));
        m.setHibernating(i % 2 == 0);
    }
    m.setPhase(PerfPhase::hidden);
    const int warm = 1000;
    const int n = 200000;
    // The stamp runs on from the warm-up into the timed loop, so frame times never step back
    // between the two.
    qint64 vsync = 1000;
    for (int i = 0; i < warm; ++i) {
        PerfFrameTiming t{vsync, vsync, vsync + 4000, vsync + 4000, vsync + 9000};
        m.handleFrameTimings({t});
        vsync += 16000;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        // The build ends 4 to 10 ms after vsync and the last stamp is 9 to 19 ms after it, so some
        // frames overrun the 16 ms spacing. Steps of 7 and 11 repeat together only after 77
        // frames, which keeps the input from being one constant case.
        PerfFrameTiming t{vsync, vsync, vsync + 4000 + (i % 7) * 1000, vsync + 4000 + (i % 7) * 1000, vsync + 9000 + (i % 11) * 1000};
        m.handleFrameTimings({t});
        vsync += 16000;
    }
    const double perFrame = double(timer.nsecsElapsed()) / n;
    // Taken after the timer has been read, so it adds nothing to the cost per frame. The queue
    // length it gives is printed to show that the frames did take the unfocused path.
    const PerfSnapshot s = m.snapshot(false);
    std::printf("handleFrameTimings: %.0f ns/frame (empty loop %.2f ns), %d frames, unfocused queue %d, aim < 5000 ns\n", perFrame,
                emptyLoopNs(n), s.framesTotal, s.unfocusedFramesLastMinute);
    // The monitor is a singleton and outlives this function, while source is a local. It must be
    // detached here, or the monitor would keep a pointer to a destroyed object.
    m.setFrameSource(nullptr);
}

void benchTick() {
    PerfMonitor& m = PerfMonitor::instance();
    m.resetForTest();
    m.setFrameSource(nullptr);
    m.start();
    const int n = 2000;
    // Untimed ticks first, so that one-time costs of the first reads stay out of the mean.
    for (int i = 0; i < 50; ++i) m.tick();
    QElapsedTimer timer;
    timer.start();
    // Ticks run back to back rather than once per timer interval, so the figure is the work of a
    // tick and not its waiting time.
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
        // Only entries whose name is a number are processes; others, such as self or sys, are
        // skipped.
        bool ok = false;
        e.toLongLong(&ok);
        if (!ok) continue;
        if (!QDir().mkpath(dir + QLatin1Char('/') + e)) return false;
        // A link and not a copy, so each pass still reads the live stat file. Making a symbolic
        // link does not need its target, so a process that exits after the listing does not fail
        // the mirror. The link call does fail if the name is taken, so dir must start out empty.
        if (!QFile::link(QStringLiteral("/proc/") + e + QStringLiteral("/stat"), dir + QLatin1Char('/') + e + QStringLiteral("/stat")))
            return false;
    }
    return true;
}

void benchChildPass() {
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<QProcess>();
        // The children must outlive both runs. At the aim of 2 ms, 500 passes take about a second,
        // so 120 s leaves ample room even for slow machines.
        p->start(QStringLiteral("sleep"), {QStringLiteral("120")});
        if (!p->waitForStarted()) {
            std::printf("child pass: could not start sleep\n");
            // The children already started need no cleanup here: destroying a QProcess kills its
            // process and waits for it.
            return;
        }
        children.push_back(std::move(p));
    }
    const qint64 self = qint64(::getpid());
    PerfMonitor& m = PerfMonitor::instance();
    const int n = 500;
    // Times the same pass against a given process root. Both roots use this process's real pid as
    // the top of the tree, since the mirror keeps the real pids as folder names.
    const auto run = [&](const QString& root, const char* label) {
        m.resetForTest();
        m.setProcessSource(root, self);
        // One pass outside the timer, so that meeting the eight children for the first time is not
        // counted.
        m.sampleChildProcesses(0);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < n; ++i) {
            // Credits 5 s of wall time to each pass instead of waiting for it; 500 real intervals
            // would take about 42 minutes. The call is inside the timed loop, so its own small
            // cost is part of the result.
            m.creditChildWallMs(5000);
            m.sampleChildProcesses(i);
        }
        const double perPass = double(timer.nsecsElapsed()) / n / 1000.0;
        int seen = 0;
        // Guards against a fast but empty result: a pass that did not find the children prints
        // MISSING beside its time.
        for (const auto& p : m.processSnapshots()) seen += p.name == QStringLiteral("sleep") ? 1 : 0;
        std::printf("child pass, %s: %.1f us/pass (empty loop %.3f us), %d ringed pids, sleep group %s, aim < 2000 us\n", label, perPass,
                    emptyLoopNs(n) / 1000.0, int(m.ringedPids().size()), seen ? "seen" : "MISSING");
    };
    run(QStringLiteral("/proc"), "8 descendants via children files");
    QTemporaryDir mirror;
    if (mirrorWithoutChildren(mirror.path())) {
        const int processes = int(QDir(mirror.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
        // The text behind qPrintable lives until the end of this full expression. That covers the
        // call, but run must not keep the label.
        run(mirror.path(), qPrintable(QStringLiteral("full scan of %1 processes").arg(processes)));
    } else {
        std::printf("child pass, full scan: mirror of /proc not made\n");
    }
    for (auto& p : children) {
        p->kill();
        p->waitForFinished();
    }
    // Runs while the mirror folder still exists, since the temporary folder is removed only when
    // the function returns.
    m.resetForTest();
}
// A monitor that has run for two hours: every history, ring and table full.
PerfSnapshot fullSnapshot(int second) {
    PerfSnapshot s;
    // A fixed start in UTC keeps runs comparable whatever the machine's clock or zone; only second
    // moves it.
    s.takenAt = QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7), Qt::UTC).addSecs(second);
    s.uptimeMs = 2 * 3600000 + 5 * 60000 + 12000 + qint64(second) * 1000;
    s.phase = PerfPhase::focused;
    s.route = QStringLiteral("/postgame-game-analysis/:id");
    s.cores = 8;
    s.framesTotal = 48210 + second * 60;
    s.framesJank = 611;
    s.framesSevere = 42;
    s.framesFreeze = 3;
    s.recentFps = 58.5;
    s.recentP50Ms = 7.9;
    s.recentP95Ms = 14.2;
    s.recentBuildP95Ms = 9.8;
    s.recentRasterP95Ms = 11.3;
    s.recentWorkP95Ms = 18.4;
    s.stallCount = 3;
    s.worstStallMs = 412.5;
    s.rssMb = 342.7 + second * 0.1;
    s.rssMaxMb = 388.1;
    s.cpuPct = 3.4;
    s.phases = {PhaseSnapshot{PerfPhase::focused, 5400000, 47000, 221000.0}, PhaseSnapshot{PerfPhase::unfocusedVisible, 1800000, 1180, 9100.0}};
    for (int r = 0; r < 8; ++r) {
        RouteSnapshot x;
        x.route = QStringLiteral("/route-%1").arg(r);
        x.frames = 14200 - r * 1000;
        x.jank = 402 - r * 40;
        x.worstWorkMs = 212.4 - r * 20;
        x.worstFrameMs = x.worstWorkMs * 1.3;
        x.avgBuildMs = 4.2;
        x.avgRasterMs = 5.1;
        x.timeOnRouteMs = 2400000 - r * 100000;
        s.routes << x;
    }
    for (int o = 0; o < 8; ++o) {
        OperationSnapshot x;
        x.name = QStringLiteral("http GET /v1/op/%1").arg(o);
        x.count = 14 + o;
        x.p50Ms = 120.0 + o;
        x.p95Ms = 344.0 + o;
        x.maxMs = 512.0 + o;
        x.avgMs = 200.0;
        x.lastMs = 130.0;
        s.operations << x;
    }
    for (int i = 0; i < 6; ++i) s.marks << PerfMark{QStringLiteral("mark_%1").arg(i), qint64(12 + i * i * 41)};
    for (int i = 0; i < 60; ++i) {
        PerfEvent e;
        // Events lie 117 s apart, the last at 60000 + 59 * 117000 = 6963000 ms, which is still
        // before the uptime of 7512000 ms.
        e.tMs = 60000 + qint64(i) * 117000;
        e.kind = i % 2 ? PerfEventKind::route : PerfEventKind::operation;
        e.route = QStringLiteral("/session");
        e.message = QStringLiteral("http GET /v1/matches/:id/analysis took 1210 ms");
        s.events << e;
    }
    for (int i = 0; i < 600; ++i) {
        FrameSample f;
        f.tMs = s.uptimeMs - (600 - i) * 16;
        // Adding second shifts the wave, so each refresh gets different curves to draw instead of
        // the same ones again.
        f.buildMs = 4 + 3 * std::sin((i + second) / 9.0);
        f.rasterMs = 5 + 2 * std::cos((i + second) / 13.0);
        f.spanMs = f.buildMs + f.rasterMs;
        s.frameSamples << f;
    }
    for (int i = 0; i < 360; ++i) {
        ResourceSample r;
        r.tMs = s.uptimeMs - (360 - i) * 4500;
        r.rssMb = 320 + 40 * std::sin((i + second) / 40.0);
        r.cpuPct = 2.5 + 2 * std::fabs(std::sin(i / 17.0));
        s.resourceSamples << r;
    }
    for (int i = 0; i < 720; ++i) {
        for (int part = 0; part < 2; ++part) {
            ProcessSample p;
            // 720 steps of 5 s cover the last hour. Both parts share each time stamp and differ by
            // pid and name.
            p.tMs = s.uptimeMs - (720 - i) * 5000;
            p.pid = 4100 + part;
            p.name = part == 0 ? QStringLiteral("Vexarin Coach") : QStringLiteral("vexarin coach worker");
            p.cpuPct = 0.6 + std::fabs(std::sin((i + second) / 7.0));
            p.residentMb = (part ? 420.0 : 910.0) + 10 * std::sin(i / 25.0);
            // Flips every 120 steps, or 10 minutes. The last block, steps 600 to 719, gives 5 % 2
            // = 1, so the series ends live and agrees with the snapshot's own coachLive.
            p.coachLive = (i / 120) % 2 == 1;
            p.coachReady = true;
            s.processSamples << p;
        }
    }
    s.coachLive = true;
    for (int i = 0; i < 3; ++i) {
        ProcessSnapshot p;
        p.name = QStringLiteral("coach part %1").arg(i);
        p.pid = 4100 + i;
        p.residentMbNow = 690.2;
        p.residentMbMax = 720.4;
        p.cpuPctNow = 1.6;
        p.threads = 14;
        p.samples = 720;
        s.processes << p;
    }
    return s;
}

// Takes the times by value, so sorting leaves the caller's list alone. The list must not be empty,
// as the median and the last value are read unchecked. With 40 runs the median is index 20 and p90
// index 36; with 10 runs p90 is index 9, the same as the maximum.
void reportMs(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("screen, %s: %zu runs: median %.2f ms, mean %.2f ms, p90 %.2f ms, max %.2f ms (aim < 16 ms)\n", what, ms.size(), ms[ms.size() / 2],
                sum / double(ms.size()), ms[size_t(double(ms.size()) * 0.9)], ms.back());
}

void benchScreen(int runs) {
    Reveal::markSeen(QStringLiteral("perf-monitor.header"));
    int second = 0;
    // The lambda holds second by reference, so second is declared before the screen and outlives
    // it. The made-up snapshot is built inside the call, so that work counts towards the refresh
    // times.
    PerformanceMonitorScreen screen([&second] { return fullSnapshot(second); },
                                    []() -> QCoro::Task<QList<FlightRecorderSample>> { co_return QList<FlightRecorderSample>{}; });
    screen.resize(1440, 900);
    screen.show();
    screen.refresh();
    screen.finishAnimations();
    for (Reveal* r : screen.findChildren<Reveal*>()) r->finishNow();
    QApplication::processEvents();
    QImage target(screen.size(), QImage::Format_ARGB32_Premultiplied);
    screen.render(&target);  // the first paint, as on screen

    auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("perf-scroll"));
    auto timeRepaint = [&](const char* what) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            screen.render(&target);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        reportMs(what, ms);
    };
    const auto timeRefresh = [&](const char* what) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            // Advanced before the timer starts, so that every refresh has new values to show.
            ++second;
            QElapsedTimer t;
            t.start();
            screen.refresh();
            // repaint paints at once, whereas update would leave the painting to a later turn of
            // the event loop and outside the timer.
            screen.repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        reportMs(what, ms);
    };
    timeRepaint("whole repaint at the top");
    timeRefresh("refresh and its repaint, at the top");
    if (scroll) {
        for (PerfSection* section : screen.findChildren<PerfSection*>())
            if (section->title() == QStringLiteral("Subprocesses"))
                scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 24);
        QApplication::processEvents();
        timeRepaint("whole repaint scrolled to the trends");
        timeRefresh("refresh and its repaint, at the trends");
    }
}
} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value set
    // by the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    // Read after QApplication has taken Qt's own options out of argv, so those do not shift the
    // argument.
    const bool screenOnly = argc > 1 && qstrcmp(argv[1], "screen") == 0;
    if (!screenOnly) {
        benchFrames();
        benchTick();
        benchChildPass();
    }
    benchScreen(screenOnly ? 10 : 40);
    return 0;
}
