// The signed-in app resting on the performance profile, nothing touched: what its main thread costs
// a core and how often it wakes, shown and minimised, beside the floor: a bare Qt window of the same
// size that draws the same baked web core with the same breath (the same controller, 1800 ms each
// way) and nothing else, so the figures say what the app spends beyond the animation itself.
//
//   bench-build/bench/bench_profile_idle [runs=3] [seconds=30]
//
// It needs an X display (run it under Xvfb: Xvfb :N -screen 0 1440x900x24 & DISPLAY=:N ...). The app
// is the sandbox of a build with the tests (VEXARIN_SANDBOX names another), started signed in with a
// 1440x900 window; each run waits for the profile's entrance to end, then measures for `seconds`
// shown and `seconds` minimised. CPU is the main thread's time on a core (its schedstat), beside the
// whole process's (the sandbox's fakes run in threads of it); wake-ups are the main thread's context
// switches a second. The signed-out page (the sign-in, nothing of the player's) is measured the same
// way, shown, as what a page with nothing moving should not wake more than. The last lines read
// "bench_profile_idle: app shown M % (process P %, W wake-ups/s) ... signed-out page S % ... floor shown F % ...".
#include "bench_sandbox_app.h"

#include "presentation/widgets/role_insights/ri_web_core.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Time on a core (seconds) and context switches of one thread, or of the whole process (tid 0).
struct Sample {
    double cpuSeconds = 0.0;
    long long switches = 0;
    double processSeconds = 0.0;
};

double processCpuSeconds(long long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name (which may hold spaces) in parentheses; utime and stime are the
    // 14th and 15th of the line.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

Sample sample(long long pid, long long tid) {
    Sample s;
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    std::ifstream sched(task + "/schedstat");
    long long ns = 0;
    if (sched >> ns) s.cpuSeconds = double(ns) / 1e9;
    std::ifstream status(task + "/status");
    std::string name;
    while (status >> name) {
        long long value = 0;
        if (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:") {
            status >> value;
            s.switches += value;
        }
        std::string rest;
        std::getline(status, rest);
    }
    s.processSeconds = processCpuSeconds(pid);
    return s;
}

struct Figures {
    double mainPercent = 0.0;
    double processPercent = 0.0;
    double wakeupsPerSecond = 0.0;
};

Figures between(const Sample& a, const Sample& b, double seconds) {
    return {100.0 * (b.cpuSeconds - a.cpuSeconds) / seconds, 100.0 * (b.processSeconds - a.processSeconds) / seconds,
            double(b.switches - a.switches) / seconds};
}

// Runs `wait` (which must keep whatever is measured running) for `seconds`, sampling around it.
template <class Wait>
Figures measure(long long pid, long long tid, int seconds, Wait wait) {
    const Sample a = sample(pid, tid);
    QElapsedTimer t;
    t.start();
    wait(seconds * 1000);
    const double elapsed = t.elapsed() / 1000.0;
    return between(a, sample(pid, tid), elapsed);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// The floor: a window of the app's size whose only content is the web core's picture, baked once over
// the page colour, with the breath's glow over it faded by the breath level, repainting only the
// core's part on each tick of the same controller the app uses, held while minimised.
class FloorWindow : public QWidget {
public:
    FloorWindow(QSize window, QRect core, double webSide) : m_core(core), m_breath(riBreathStillT(), this) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(window);
        const RiCoreGeometry geometry = RiCoreGeometry::forSize(webSide);
        auto bake = [&](double value, bool opaque) {
            QImage img(core.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(opaque ? QColor(0x0A, 0x11, 0x1B) : QColor(Qt::transparent));
            QPainter p(&img);
            // The web's square is centred on the core's part.
            p.translate(-(webSide - core.width()) / 2.0, -(webSide - core.height()) / 2.0);
            PerfCorePainter painter;
            painter.geometry = geometry;
            painter.value = value;
            painter.paint(p, QSizeF(webSide, webSide));
            return img;
        };
        m_base = bake(0.15, true);
        m_glow = bake(1.0, false);
        QObject::connect(&m_breath, &RiBreathController::ticked, this, [this] { update(m_core); });
        m_breath.repeatReverse();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!m_painted) {
            p.fillRect(rect(), QColor(0x0A, 0x11, 0x1B));
            m_painted = true;
        }
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(m_core.topLeft(), m_base);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(RiBreathTween::levelAt(m_breath.value()));
        p.drawImage(m_core.topLeft(), m_glow);
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() != QEvent::WindowStateChange) return;
        if (isMinimized()) m_breath.stop();
        else m_breath.repeatReverse();
        m_painted = false;
    }

private:
    QRect m_core;
    RiBreathController m_breath;
    QImage m_base;
    QImage m_glow;
    bool m_painted = false;
};

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the app's output while waiting, so its pipe never fills.
void waitDraining(BenchSandboxApp& app, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) app.drainFor(int(std::max<qint64>(1, ms - t.elapsed())));
    app.drain();
}

struct Place {
    QRect core;  // in the window
    int webSide = 0;
};

// Where the web core sits in the app's window, once the profile shows it; none after a minute.
std::optional<Place> waitForCore(BenchSandboxApp& app) {
    static const QRegularExpression rect(QStringLiteral("rect web-core = (-?\\d+) (-?\\d+) (\\d+) (\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        const std::optional<QString> line = app.command(QStringLiteral("rect web-core"), QStringLiteral("rect web-core"));
        if (line)
            if (const auto m = rect.match(*line); m.hasMatch()) {
                Place place;
                place.webSide = m.captured(3).toInt();
                // The breath's part of a web of that side: the core's glow reach about the centre.
                RiWebCore probe;
                probe.setWebGeometry(RiCoreGeometry::forSize(place.webSide));
                probe.resize(place.webSide, place.webSide);
                place.core = probe.breathRect().translated(m.captured(1).toInt(), m.captured(2).toInt());
                return place;
            }
        waitDraining(app, 500);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_profile_idle needs an X display (run it under Xvfb), not \"%s\"\n", qPrintable(QGuiApplication::platformName()));
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const QSize window(1440, 900);

    std::vector<double> shown, shownProcess, shownWake, hidden, hiddenProcess, hiddenWake;
    std::optional<Place> place;
    for (int run = 1; run <= runs; ++run) {
        BenchSandboxApp app;
        app.setEcho(qEnvironmentVariableIsSet("VEXARIN_BENCH_ECHO"));
        if (!app.start({QStringLiteral("--route"), QStringLiteral("/performance-profile"), QStringLiteral("--size"), QStringLiteral("1440x900")}))
            return 1;
        place = waitForCore(app);
        if (!place) {
            std::fprintf(stderr, "the profile never showed its web core\n");
            return 1;
        }
        // The entrance (the panels' reveals) is long over by then.
        waitDraining(app, 5000);
        const long long pid = app.pid();
        const Figures on = measure(pid, pid, seconds, [&](int ms) { waitDraining(app, ms); });
        if (app.command(QStringLiteral("minimise"), QStringLiteral("window")) != QStringLiteral("window minimised")) {
            std::fprintf(stderr, "the window did not minimise\n");
            return 1;
        }
        waitDraining(app, 2000);
        const Figures off = measure(pid, pid, seconds, [&](int ms) { waitDraining(app, ms); });
        std::printf("run %d: app shown %.2f %% of a core (process %.2f %%, %.0f wake-ups/s), minimised %.3f %% (process %.3f %%, %.1f wake-ups/s)\n",
                    run, on.mainPercent, on.processPercent, on.wakeupsPerSecond, off.mainPercent, off.processPercent, off.wakeupsPerSecond);
        std::fflush(stdout);
        shown.push_back(on.mainPercent);
        shownProcess.push_back(on.processPercent);
        shownWake.push_back(on.wakeupsPerSecond);
        hidden.push_back(off.mainPercent);
        hiddenProcess.push_back(off.processPercent);
        hiddenWake.push_back(off.wakeupsPerSecond);
        app.stop();
    }

    // The signed-out page: what the app wakes for with nothing of the player's to show.
    std::vector<double> signedOut, signedOutWake;
    for (int run = 1; run <= runs; ++run) {
        BenchSandboxApp app;
        app.setEcho(qEnvironmentVariableIsSet("VEXARIN_BENCH_ECHO"));
        if (!app.startSignedOut({QStringLiteral("--size"), QStringLiteral("1440x900")})) return 1;
        waitDraining(app, 5000);
        const long long pid = app.pid();
        const Figures on = measure(pid, pid, seconds, [&](int ms) { waitDraining(app, ms); });
        std::printf("signed-out run %d: shown %.2f %% of a core (%.0f wake-ups/s)\n", run, on.mainPercent, on.wakeupsPerSecond);
        std::fflush(stdout);
        signedOut.push_back(on.mainPercent);
        signedOutWake.push_back(on.wakeupsPerSecond);
        app.stop();
    }

    std::vector<double> floorShown, floorWake;
    const long long self = getpid();
    const long long mainTid = syscall(SYS_gettid);
    for (int run = 1; run <= runs; ++run) {
        FloorWindow floor(window, place->core, place->webSide);
        floor.show();
        runEventLoop(2000);
        const Figures on = measure(self, mainTid, seconds, runEventLoop);
        std::printf("floor run %d: shown %.2f %% of a core (%.0f wake-ups/s), core part %dx%d\n", run, on.mainPercent, on.wakeupsPerSecond,
                    place->core.width(), place->core.height());
        std::fflush(stdout);
        floorShown.push_back(on.mainPercent);
        floorWake.push_back(on.wakeupsPerSecond);
    }

    std::printf("bench_profile_idle: app shown %.2f %% of a core (process %.2f %%, %.0f wake-ups/s), minimised %.3f %% (process %.3f %%, %.1f wake-ups/s); "
                "signed-out page %.2f %% (%.0f wake-ups/s); floor shown %.2f %% (%.0f wake-ups/s); medians of %d runs of %d s\n",
                median(shown), median(shownProcess), median(shownWake), median(hidden), median(hiddenProcess), median(hiddenWake),
                median(signedOut), median(signedOutWake), median(floorShown), median(floorWake), runs, seconds);
    return 0;
}
