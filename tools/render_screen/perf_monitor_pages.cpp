// The performance monitor screen over a scripted monitor state (full rings, coach rows and trends,
// alerts, marks), with no data, and paused with a notice; and its settings row.
#include "page_registry.h"

#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QDateTime>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace {
// Draws the real PerformanceMonitorScreen from scripted data, which it receives through two
// injected providers, one for the snapshot and one for the coach samples. monitorPage() is the
// shared path: it builds and shows the screen, runs an optional drive step that puts it in a
// state, then finishes the animations so the picture is still. Scrolling cannot happen in that
// step, because the page gets its final size later, so ScrollOnShow waits for the resize. Times
// and values are fixed, which keeps renders repeatable.
PerfSnapshot scriptedSnapshot() {
    PerfSnapshot s;
    s.takenAt = QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7), Qt::UTC);
    // Comes to 7512000 ms. The three phase durations below add up to exactly this, so change them
    // together.
    s.uptimeMs = 2 * 3600000 + 5 * 60000 + 12000;
    s.phase = PerfPhase::focused;
    s.route = QStringLiteral("/postgame-game-analysis/:id");
    s.cores = 8;
    // The totals agree with the tables: phase frames 47000 + 1180 + 30 and route frames 14200 +
    // 22000 + 9000 + 3010 both give 48210. The routes' jank, severe and freeze counts likewise add
    // up to 611, 42 and 3.
    s.framesTotal = 48210;
    s.framesJank = 611;
    s.framesSevere = 42;
    s.framesFreeze = 3;
    s.framesUnfocused = 128;
    s.framesHidden = 4;
    s.unfocusedFramesLastMinute = 12;
    s.recentFps = 58.5;
    s.recentP50Ms = 7.9;
    s.recentP95Ms = 14.2;
    s.recentBuildP95Ms = 9.8;
    s.recentRasterP95Ms = 11.3;
    s.recentWorkP95Ms = 18.4;
    // Matches the routes, whose stalls are 2 + 1 and whose worst one is 412.5 ms.
    s.stallCount = 3;
    s.worstStallMs = 412.5;
    s.rssMb = 342.7;
    s.rssMaxMb = 388.1;
    s.cpuPct = 3.4;
    s.phases = {PhaseSnapshot{PerfPhase::focused, 5400000, 47000, 221000.0}, PhaseSnapshot{PerfPhase::unfocusedVisible, 1800000, 1180, 9100.0},
                PhaseSnapshot{PerfPhase::hidden, 312000, 30, 350.0}};
    const auto route = [](const char* r, int frames, int jank, int severe, int freeze, double worstWork, int stalls, double worstStall, qint64 time) {
        RouteSnapshot x;
        x.route = QString::fromLatin1(r);
        x.frames = frames;
        x.jank = jank;
        x.severe = severe;
        x.freeze = freeze;
        x.worstWorkMs = worstWork;
        // Derived to keep the whole frame longer than its work: 212.4 ms of work gives a frame of
        // about 276.1 ms.
        x.worstFrameMs = worstWork * 1.3;
        x.avgBuildMs = 4.2;
        x.avgRasterMs = 5.1;
        x.stalls = stalls;
        x.worstStallMs = worstStall;
        x.timeOnRouteMs = time;
        return x;
    };
    s.routes = {route("/postgame-game-analysis/:id", 14200, 402, 30, 3, 212.4, 2, 412.5, 2400000),
                route("/performance-profile", 22000, 150, 10, 0, 48.1, 1, 260.0, 3100000),
                route("/session", 9000, 51, 2, 0, 21.0, 0, 0, 1200000), route("/settings", 3010, 8, 0, 0, 12.2, 0, 0, 400000)};
    const auto op = [](const char* n, int count, int failures, double p50, double p95, double max) {
        OperationSnapshot o;
        o.name = QString::fromLatin1(n);
        o.count = count;
        o.failures = failures;
        o.p50Ms = p50;
        o.p95Ms = p95;
        o.maxMs = max;
        // A plain midpoint that keeps the average between the two percentiles, for example (380.2
        // + 1210.5) / 2 = 795.35.
        o.avgMs = (p50 + p95) / 2;
        o.lastMs = p50;
        return o;
    };
    s.operations = {op("http GET /v1/matches/:id/analysis", 14, 1, 380.2, 1210.5, 1804.0), op("http GET /v1/players/:id/stats", 42, 0, 120.4, 344.0, 512.3),
                    op("coach.ready_wait", 1, 0, 2210.0, 2210.0, 2210.0), op("storage.flush", 311, 0, 1.2, 4.8, 19.7)};
    const char* marks[] = {"main_start", "storage_ready", "telemetry_ready", "auth_restored", "window_shown", "first_frame"};
    // Squaring the index widens the gaps: 12, 53, 176, 381, 668 and 1037 ms. The bound of 6 must
    // match the length of the array above.
    for (int i = 0; i < 6; ++i) s.marks << PerfMark{QString::fromLatin1(marks[i]), qint64(12 + i * i * 41)};
    s.alerts = {QStringLiteral("main_isolate_stall"), QStringLiteral("coach_cpu_idle_high")};
    for (int i = 0; i < 60; ++i) {
        PerfEvent e;
        // Spreads the 60 events over the run. The last falls at 60000 + 59 * 117000 = 6963000 ms,
        // still before the uptime.
        e.tMs = 60000 + qint64(i) * 117000;
        const PerfEventKind kinds[] = {PerfEventKind::route, PerfEventKind::phase, PerfEventKind::stall, PerfEventKind::operation,
                                       PerfEventKind::freeze, PerfEventKind::alert, PerfEventKind::mark, PerfEventKind::sleepGap};
        // Cycles through the eight kinds, so each appears at least seven times in 60 events. The
        // modulus must equal the array length.
        e.kind = kinds[i % 8];
        e.route = i % 3 == 0 ? QStringLiteral("/session") : QStringLiteral("/postgame-game-analysis/:id");
        e.message = e.kind == PerfEventKind::stall ? QStringLiteral("main thread late by 412 ms")
                    : e.kind == PerfEventKind::route ? QStringLiteral("/session → /settings")
                                                     : QStringLiteral("http GET /v1/matches/:id/analysis took 1210 ms");
        s.events << e;
    }
    for (int i = 0; i < 600; ++i) {
        FrameSample f;
        // Frames are 16 ms apart and end 16 ms before the snapshot, covering the last 9.6 seconds.
        f.tMs = s.uptimeMs - (600 - i) * 16;
        // Smooth waves with rare spikes. The build and raster spikes have different periods and
        // coincide at i = 0 alone, where 34 + 21 gives a span of 55 ms.
        f.buildMs = 4 + 3 * std::sin(i / 9.0) + (i % 97 == 0 ? 30 : 0);
        f.rasterMs = 5 + 2 * std::cos(i / 13.0) + (i % 151 == 0 ? 14 : 0);
        f.spanMs = f.buildMs + f.rasterMs;
        s.frameSamples << f;
    }
    for (int i = 0; i < 360; ++i) {
        ResourceSample r;
        // 360 samples at 4.5 s cover the last 27 minutes. Memory swings around a slow rise of 0.05
        // MB per sample, about 18 MB in total.
        r.tMs = s.uptimeMs - (360 - i) * 4500;
        r.rssMb = 320 + 40 * std::sin(i / 40.0) + i * 0.05;
        r.cpuPct = 2.5 + 2 * std::fabs(std::sin(i / 17.0));
        s.resourceSamples << r;
    }
    for (int i = 0; i < 720; ++i) {
        // 120 samples of 5 s make ten-minute blocks that alternate between idle and live. The hour
        // starts idle and ends live, which agrees with coachLive being set to true below.
        const bool live = (i / 120) % 2 == 1;
        for (int part = 0; part < 2; ++part) {
            ProcessSample p;
            p.tMs = s.uptimeMs - (720 - i) * 5000;
            // Gives pids 4100 and 4101, the same as in the process rows below, so a trend and its
            // row belong together.
            p.pid = 4100 + part;
            p.name = part == 0 ? QStringLiteral("Vexarin Coach") : QStringLiteral("vexarin coach worker");
            p.cpuPct = (live ? 6.0 : 0.6) + (part ? 1.2 : 0.4) * std::fabs(std::sin(i / 7.0));
            p.residentMb = (part ? 420.0 : 910.0) + (live ? 260.0 : 0.0) + 10 * std::sin(i / 25.0);
            p.coachLive = live;
            p.coachReady = true;
            s.processSamples << p;
        }
    }
    s.coachLive = true;
    const auto proc = [](const char* n, std::optional<qint64> pid, double now, double max, std::optional<double> cpu, std::optional<double> live,
                         std::optional<double> idle, std::optional<int> threads, int restarts) {
        ProcessSnapshot p;
        p.name = QString::fromLatin1(n);
        p.pid = pid;
        p.residentMbNow = now;
        p.residentMbMax = max;
        p.cpuPctNow = cpu;
        p.liveAvg = live;
        p.idleAvg = idle;
        p.threads = threads;
        p.restarts = restarts;
        p.samples = 720;
        return p;
    };
    // The middle row has no pid and no averages, to show missing values. The last has an idle
    // average above its live one, 7.2 against 6.8, a peak far above its current memory, and one
    // restart.
    s.processes = {proc("vexarin coach worker", 4101, 690.2, 720.4, 1.6, 7.1, 0.9, 14, 0), proc("xdg-open", std::nullopt, 4.1, 4.1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0),
                   proc("Vexarin Coach", 4100, 1170.4, 3120.0, 6.3, 6.8, 7.2, 38, 1)};
    return s;
}

// There is nothing to await, so the task finishes with its one sample as soon as it is called.
QCoro::Task<QList<FlightRecorderSample>> scriptedCoach() {
    FlightRecorderSample f;
    // The same instant as takenAt in the snapshot, in seconds since the epoch, so the two change
    // together.
    f.ts = 1772701447;
    f.rssMb = 1184.3;
    f.cpuPct = 6.4;
    f.gpuUtil = 41;
    f.gpuMemUsedMb = 2210;
    f.gpuMemTotalMb = 8192;
    f.gpuTempC = 63;
    f.providerInUse = 3;
    co_return QList<FlightRecorderSample>{f};
}

QWidget* monitorPage(PerformanceMonitorScreen::SnapshotProvider provider, const std::function<void(PerformanceMonitorScreen*)>& drive = {}) {
    // Has to come before the screen is built, so that the header's key already counts as seen when
    // its Reveal is created.
    Reveal::markSeen(QStringLiteral("perf-monitor.header"));
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* screen = new PerformanceMonitorScreen(std::move(provider), [] { return scriptedCoach(); }, w);
    l->addWidget(screen);
    w->show();
    // Runs after show() and before the animations are finished, so whatever the step starts is
    // brought to its end as well. A default-constructed function is false and is skipped.
    if (drive) drive(screen);
    screen->finishAnimations();
    for (Reveal* r : w->findChildren<Reveal*>()) r->finishNow();
    // Delivers pending layout and paint events before the caller gets the page.
    QApplication::processEvents();
    return w;
}
} // namespace

static RenderPageRegistrar perfMonitor("perf-monitor", "Performance monitor over a scripted monitor state",
                                       [] { return monitorPage([] { return scriptedSnapshot(); }); });
static RenderPageRegistrar perfMonitorEmpty("perf-monitor-empty", "Performance monitor whose snapshot fails", [] {
    // The return type is spelled out because a lambda that just throws would be deduced as void
    // and would not fit the provider type.
    return monitorPage([]() -> PerfSnapshot { throw std::runtime_error("monitor not started"); });
});
static RenderPageRegistrar perfMonitorPaused("perf-monitor-paused", "Performance monitor paused, with a notice", [] {
    return monitorPage([] { return scriptedSnapshot(); }, [](PerformanceMonitorScreen* s) {
        s->togglePaused();
        s->showNotice(QStringLiteral("Performance report copied to the clipboard."));
    });
});
// The same screen scrolled down to a section (the render is one window high).
// Scrolls the screen to a section once the tool has sized and laid it out.
class ScrollOnShow : public QObject {
public:
    // Being a child of the screen, the filter is deleted with it, which is why the caller can drop
    // the pointer.
    ScrollOnShow(PerformanceMonitorScreen* screen, QString title) : QObject(screen), m_screen(screen), m_title(std::move(title)) {
        screen->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // The tool gives the page its window size after building it.
        if (e->type() != QEvent::Resize || m_done || m_screen->width() < 1000) return false;
        // Set before the timer is queued, so later resizes, including those during processEvents()
        // below, do not schedule a second scroll.
        m_done = true;
        // The zero delay lets the current resize finish first. Passing this as context cancels the
        // call if the filter is destroyed before then.
        QTimer::singleShot(0, this, [this] {
            auto* scroll = m_screen->findChild<QScrollArea*>(QStringLiteral("perf-scroll"));
            // Several passes, since handling one layout request can post another for a nested
            // widget.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            // Titles are compared exactly, so renaming a section leaves its page unscrolled. A
            // section at y = 500 scrolls to 476, leaving 24 pixels above it, and one at y = 10 is
            // clamped to the top.
            for (PerfSection* section : m_screen->findChildren<PerfSection*>())
                if (section->title() == m_title)
                    scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 24);
        });
        // Returning false passes the resize on to the screen, which still needs it.
        return false;
    }

private:
    PerformanceMonitorScreen* m_screen;
    QString m_title;
    bool m_done = false;
};

static QWidget* scrolledTo(const QString& title) {
    return monitorPage([] { return scriptedSnapshot(); }, [title](PerformanceMonitorScreen* s) { new ScrollOnShow(s, title); });
}
static RenderPageRegistrar perfMonitorTrends("perf-monitor-trends", "Performance monitor scrolled to the subprocesses and trends",
                                             [] { return scrolledTo(QStringLiteral("Subprocesses")); });
static RenderPageRegistrar perfMonitorTables("perf-monitor-tables", "Performance monitor scrolled to the route and operation tables",
                                             [] { return scrolledTo(QStringLiteral("Where (routes, worst first)")); });
static RenderPageRegistrar perfMonitorExport("perf-monitor-export", "Performance monitor after an export, with its dialog", [] {
    // The export writes into a temporary application-support folder the page owns.
    auto* dir = new QTemporaryDir;
    // Set before the page is built because the export runs inside monitorPage(). It changes the
    // environment of the whole process, and later pages in the same run see it too.
    qputenv("XDG_DATA_HOME", dir->path().toUtf8());
    // waitFor blocks until the export is done, so its dialog exists when the animations are
    // finished.
    QWidget* page = monitorPage([] { return scriptedSnapshot(); }, [](PerformanceMonitorScreen* s) { QCoro::waitFor(s->exportJson()); });
    // Ties the folder to the page: deleting the QTemporaryDir also removes its files from disk.
    QObject::connect(page, &QObject::destroyed, [dir] { delete dir; });
    return page;
});
// Nothing answers the question, so the render shows it still open.
static RenderPageRegistrar perfMonitorReset("perf-monitor-reset", "Performance monitor asking to reset", [] {
    return monitorPage([] { return scriptedSnapshot(); }, [](PerformanceMonitorScreen* s) { s->confirmReset(); });
});
static RenderPageRegistrar perfMonitorRow("perf-monitor-row", "The settings row that opens the performance monitor", [] {
    auto* w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    w->setPalette(pal);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(48, 48, 48, 48);
    // The callback is empty, so opening the monitor from this row goes nowhere.
    l->addWidget(new PerformanceMonitorWidget([](const QString&) {}, w));
    l->addStretch(1);
    return w;
});
