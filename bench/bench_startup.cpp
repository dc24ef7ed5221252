// Start-up cost as a new player sees it: exec to the first painted frame of the main window, and to
// the first frame that shows the sign-in card's title, the app against a bare Qt Widgets program
// with the same fonts, one SVG and that title in the card's face (startup_reference).
//   bench_startup [--pairs N] [--mode both|xvfb|offscreen] [--app PATH]
// (--app: another build of the app, an earlier one to compare with; by default the one built here.)
// Each run gets a fresh temporary home. The frame is timed from outside: a preloaded probe
// (libstartup_flush_probe.so) stamps every QBackingStore::flush and the start-up phases (libraries
// loaded, application object made, event loop entered) on the same monotonic clock as the exec
// here, with the CPU time the process has used by each of them (far less disturbed than the clock
// on a busy machine) and its page faults by then. The two programs are started alternately;
// medians of N pairs (after one warm-up pair) are compared, phase by phase. Besides the first frame
// the probe tells two more: the card (the first frame showing the sign-in card's box) and the title
// (the first frame in which "Sign in", the card's title, was drawn; the reference draws it in its
// first frame). Under Xvfb (when xvfb-run is installed) and offscreen (on a screen as large as the
// Xvfb one); the last lines are "bench_startup: ratio R", R being the app's median time to the first
// frame over the reference's, and "bench_startup: title ratio T", the same for the title frame,
// each the worse mode.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
constexpr long long kWindowMs = 600;    // flushes are counted over this long after the first frame
constexpr long long kGiveUpMs = 20000;  // a program that never paints fails the run

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Flush {
    long long ns = 0;
    int width = 0, height = 0;
    long long area = 0;
    long long cpuNs = -1;  // the process's CPU time at the flush
    long long faults = -1; // its minor page faults by then
    bool title = false;    // the title was drawn for this frame
    bool card = false;     // the frame shows the card's box
};

// What the probe looks for: the card's title and the colour of its box.
constexpr const char* kTitleText = "Sign in";
constexpr const char* kCardRgb = "070d16";

struct Stamp {
    long long ns = 0;
    long long cpuNs = -1;
    long long faults = -1;
};

// The start-up phases the probe stamps, in the order they come.
constexpr const char* kPhases[] = {"loaded", "qapplication", "exec"};
constexpr int kPhaseCount = 3;

struct ProbeLog {
    std::vector<Flush> flushes;
    std::optional<Stamp> phases[kPhaseCount];
};

// Phases of the started process only (pid); flushes of any window it shows.
ProbeLog readProbeLog(const QString& path, pid_t pid) {
    ProbeLog out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3) continue;
        if (parts[1] == "phase") {
            if (parts.size() < 4 || parts[3].toInt() != pid) continue;
            // The first of each: a second application object (none here) would not move the phase.
            for (int i = 0; i < kPhaseCount; ++i)
                if (parts[2] == kPhases[i] && !out.phases[i])
                    out.phases[i] = Stamp{parts[0].toLongLong(), parts.size() > 4 ? parts[4].toLongLong() : -1,
                                          parts.size() > 5 ? parts[5].toLongLong() : -1};
            continue;
        }
        const QList<QByteArray> size = parts[1].split('x');
        if (size.size() != 2) continue;
        out.flushes.push_back({parts[0].toLongLong(), size[0].toInt(), size[1].toInt(), parts[2].toLongLong(),
                               parts.size() > 4 ? parts[4].toLongLong() : -1, parts.size() > 5 ? parts[5].toLongLong() : -1,
                               parts.size() > 6 && parts[6] == "1", parts.size() > 7 && parts[7] == "1"});
    }
    return out;
}

// The stages of a run: the probe's phases, then the first frame, the card and the title.
constexpr int kFirstFrame = kPhaseCount, kCard = kPhaseCount + 1, kTitle = kPhaseCount + 2, kStageCount = kPhaseCount + 3;
constexpr const char* kStageNames[kStageCount] = {"loaded", "qapplication", "exec", "first frame", "card", "title"};

struct Run {
    double firstFrameMs = 0;
    // From the spawn, the CPU time the process had used by then, and its minor page faults by
    // then, per stage; -1 where the probe did not see the stage.
    double ms[kStageCount] = {-1, -1, -1, -1, -1, -1};
    double cpuMs[kStageCount] = {-1, -1, -1, -1, -1, -1};
    double faults[kStageCount] = {-1, -1, -1, -1, -1, -1};
    int flushes = 0;     // in the first 600 ms after the first frame, that one included
    int wholeWindow = 0; // of those, flushes that covered (nearly) the whole window
};

// The main window: the app's is at least 1280x800, the reference's 1440x900.
bool isMainWindow(const Flush& f) { return f.width >= 1280 && f.height >= 800; }

// The offscreen platform's screen: as large as the Xvfb one, so both programs open their window at
// the size they would on a desktop (the platform's own default screen is smaller than the app's
// smallest window).
QString offscreenScreen() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("offscreen.json"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        return file;
    }();
    return path;
}

std::optional<Run> runOnce(const QString& program, bool xvfb, const QString& probe) {
    QTemporaryDir home;
    if (!home.isValid()) return std::nullopt;
    const QString run = home.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString log = home.filePath(QStringLiteral("flush.log"));

    QStringList env;
    for (char** e = environ; *e; ++e) {
        const QString kv = QString::fromLocal8Bit(*e);
        const QString key = kv.section(QLatin1Char('='), 0, 0);
        // The shipped behaviour is measured: no test-harness switches, nothing of the caller's home.
        if (key.startsWith(QLatin1String("VEXARIN_")) || key.startsWith(QLatin1String("XDG_")) || key == QLatin1String("HOME")
            || key == QLatin1String("QT_QPA_PLATFORM") || key == QLatin1String("LD_PRELOAD"))
            continue;
        env << kv;
    }
    env << QStringLiteral("HOME=") + home.path() << QStringLiteral("XDG_DATA_HOME=") + home.filePath(QStringLiteral("data"))
        << QStringLiteral("XDG_CONFIG_HOME=") + home.filePath(QStringLiteral("config"))
        << QStringLiteral("XDG_CACHE_HOME=") + home.filePath(QStringLiteral("cache")) << QStringLiteral("XDG_RUNTIME_DIR=") + run
        << QStringLiteral("QT_QPA_PLATFORM=") + (xvfb ? QStringLiteral("xcb") : QStringLiteral("offscreen:configfile=") + offscreenScreen())
        << QStringLiteral("VEXARIN_FLUSH_LOG=") + log << QStringLiteral("LD_PRELOAD=") + probe
        << QStringLiteral("VEXARIN_PROBE_TITLE=") + QString::fromUtf8(kTitleText) << QStringLiteral("VEXARIN_PROBE_CARD_RGB=") + QString::fromUtf8(kCardRgb);
    std::vector<QByteArray> envBytes;
    for (const QString& kv : env) envBytes.push_back(kv.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& b : envBytes) envp.push_back(b.data());
    envp.push_back(nullptr);
    QByteArray exe = QFile::encodeName(program);
    char* argv[] = {exe.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const long long start = nowNs();
    const int rc = posix_spawn(&pid, exe.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", exe.constData());
        return std::nullopt;
    }

    const pid_t spawned = pid;
    std::optional<Flush> first;
    bool titleSeen = false;
    // Until the flush window after the first frame is over and the title has been painted.
    while (nowNs() - start < kGiveUpMs * 1000000LL) {
        if (!first || !titleSeen) {
            for (const Flush& f : readProbeLog(log, pid).flushes) {
                if (!isMainWindow(f)) continue;
                if (!first) first = f;
                if (f.title) titleSeen = true;
            }
        }
        if (first && titleSeen && nowNs() >= first->ns + kWindowMs * 1000000LL) break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        usleep(2000);
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (!first) {
        std::fprintf(stderr, "bench_startup: %s painted no main window\n", exe.constData());
        return std::nullopt;
    }
    if (!titleSeen) {
        std::fprintf(stderr, "bench_startup: %s never painted its title\n", exe.constData());
        return std::nullopt;
    }
    Run r;
    r.firstFrameMs = double(first->ns - start) / 1e6;
    const auto stage = [&](int k, long long ns, long long cpu, long long faults) {
        r.ms[k] = double(ns - start) / 1e6;
        r.cpuMs[k] = double(cpu) / 1e6;
        r.faults[k] = double(faults);
    };
    const ProbeLog probeLog = readProbeLog(log, spawned);
    for (int i = 0; i < kPhaseCount; ++i)
        if (probeLog.phases[i]) stage(i, probeLog.phases[i]->ns, probeLog.phases[i]->cpuNs, probeLog.phases[i]->faults);
    stage(kFirstFrame, first->ns, first->cpuNs, first->faults);
    for (const Flush& f : probeLog.flushes) {
        if (!isMainWindow(f)) continue;
        if (f.card && r.ms[kCard] < 0) stage(kCard, f.ns, f.cpuNs, f.faults);
        if (f.title && r.ms[kTitle] < 0) stage(kTitle, f.ns, f.cpuNs, f.faults);
    }
    for (const Flush& f : probeLog.flushes) {
        if (!isMainWindow(f) || f.ns < first->ns || f.ns > first->ns + kWindowMs * 1000000LL) continue;
        ++r.flushes;
        if (f.area * 10 >= static_cast<long long>(f.width) * f.height * 9) ++r.wholeWindow;
    }
    return r;
}

// The stages seen before the first frame, then the card and the title where they come later.
std::string phaseText(const Run& r) {
    std::string out;
    for (int k = 0; k < kStageCount; ++k) {
        if (k == kFirstFrame || r.ms[k] < 0 || (k > kFirstFrame && r.ms[k] <= r.ms[kFirstFrame])) continue;
        char part[48];
        std::snprintf(part, sizeof part, "%s%s %.1f", out.empty() ? "" : ", ", kStageNames[k], r.ms[k]);
        out += part;
    }
    return out;
}

// The median of the values seen (-1 is not seen); -1 when none was.
double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct ModeRatios {
    double firstFrame = 0;
    double title = 0;
};

// Prints the pairs and the mode's summary; returns the ratios of medians, or none on failure.
std::optional<ModeRatios> measureMode(bool xvfb, int pairs, const QString& app, const QString& reference, const QString& probe) {
    const char* mode = xvfb ? "xvfb" : "offscreen";
    std::vector<double> ours, theirs, ourFlushes, theirFlushes, ourWhole, theirWhole;
    std::vector<double> ourMs[kStageCount], theirMs[kStageCount];
    std::vector<double> ourCpu[kStageCount], theirCpu[kStageCount];
    std::vector<double> ourFaults[kStageCount], theirFaults[kStageCount];
    for (int i = -1; i < pairs; ++i) {
        // Alternate which program goes first, so neither always finds a warmer cache.
        const bool appFirst = (i % 2) == 0;
        std::optional<Run> a, b;
        if (appFirst) {
            a = runOnce(app, xvfb, probe);
            b = runOnce(reference, xvfb, probe);
        } else {
            b = runOnce(reference, xvfb, probe);
            a = runOnce(app, xvfb, probe);
        }
        if (!a || !b) return std::nullopt;
        if (i < 0) continue; // warm-up pair
        ours.push_back(a->firstFrameMs);
        theirs.push_back(b->firstFrameMs);
        ourFlushes.push_back(a->flushes);
        theirFlushes.push_back(b->flushes);
        ourWhole.push_back(a->wholeWindow);
        theirWhole.push_back(b->wholeWindow);
        for (int k = 0; k < kStageCount; ++k) {
            ourMs[k].push_back(a->ms[k]);
            theirMs[k].push_back(b->ms[k]);
            ourCpu[k].push_back(a->cpuMs[k]);
            theirCpu[k].push_back(b->cpuMs[k]);
            ourFaults[k].push_back(a->faults[k]);
            theirFaults[k].push_back(b->faults[k]);
        }
        std::printf("%s pair %2d: vexarin %7.1f ms (%s)  reference %7.1f ms (%s)  ratio %.2f, title %.2f\n", mode, i + 1,
                    a->firstFrameMs, phaseText(*a).c_str(), b->firstFrameMs, phaseText(*b).c_str(), a->firstFrameMs / b->firstFrameMs,
                    a->ms[kTitle] / b->ms[kTitle]);
        std::fflush(stdout);
    }
    // Each row: what both programs had reached by each stage (median over the runs), and the step
    // from the stage before; "-" for a stage the program does not have (the reference's card).
    const auto printSteps = [&](const std::vector<double>* ourRow, const std::vector<double>* theirRow, bool counts) {
        std::printf("  %-10s", "");
        for (const char* name : kStageNames) std::printf(" %19s", name);
        std::printf("\n");
        for (int who = 0; who < 2; ++who) {
            const std::vector<double>* row = who == 0 ? ourRow : theirRow;
            std::printf("  %-10s", who == 0 ? "vexarin" : "reference");
            double before = 0;
            for (int k = 0; k < kStageCount; ++k) {
                const double at = median(row[k]);
                if (at < 0) {
                    std::printf(" %19s", "-");
                    continue;
                }
                if (counts)
                    std::printf("  %7.0f (%+7.0f)", at, at - before);
                else
                    std::printf("  %7.1f (%+7.1f)", at, at - before);
                before = at;
            }
            std::printf("\n");
        }
    };
    // Where the time goes: the median of each stage, from the spawn and as the step from the one before.
    std::printf("%s phases, median ms from the spawn (step from the phase before):\n", mode);
    printSteps(ourMs, theirMs, false);
    // The same phases in CPU time the process had used (all its threads; from its exec), which
    // other work on a busy machine disturbs far less than the clock.
    std::printf("%s phases, median CPU ms used by then (step from the phase before):\n", mode);
    printSteps(ourCpu, theirCpu, false);
    // Work that is not the programs' own instructions: each first touch of a page (libraries mapped
    // and relocated, code read in, memory handed out) is a fault the kernel serves.
    std::printf("%s phases, median minor page faults by then (step from the phase before):\n", mode);
    printSteps(ourFaults, theirFaults, true);
    std::printf("%s: CPU to the first frame: vexarin %.1f ms, reference %.1f ms, ratio %.2f\n", mode, median(ourCpu[kFirstFrame]),
                median(theirCpu[kFirstFrame]), median(ourCpu[kFirstFrame]) / median(theirCpu[kFirstFrame]));
    std::printf("%s: CPU to the title: vexarin %.1f ms, reference %.1f ms, ratio %.2f\n", mode, median(ourCpu[kTitle]),
                median(theirCpu[kTitle]), median(ourCpu[kTitle]) / median(theirCpu[kTitle]));
    const double ratio = median(ours) / median(theirs);
    const double titleRatio = median(ourMs[kTitle]) / median(theirMs[kTitle]);
    std::printf("%s: vexarin median %.1f ms (flushes in the first %lld ms: %.0f, whole-window: %.0f); reference median %.1f ms "
                "(flushes: %.0f, whole-window: %.0f); ratio %.2f\n",
                mode, median(ours), kWindowMs, median(ourFlushes), median(ourWhole), median(theirs), median(theirFlushes),
                median(theirWhole), ratio);
    std::printf("%s: title frame: vexarin median %.1f ms, reference median %.1f ms; title ratio %.2f\n", mode, median(ourMs[kTitle]),
                median(theirMs[kTitle]), titleRatio);
    std::fflush(stdout);
    return ModeRatios{ratio, titleRatio};
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int pairs = 12;
    QString mode = QStringLiteral("both");
    QString appOverride;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--pairs")) pairs = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--mode")) mode = args[i + 1];
        if (args[i] == QLatin1String("--app")) appOverride = args[i + 1];
    }
    const QString dir = QCoreApplication::applicationDirPath();
    const QString vexarin = appOverride.isEmpty() ? QStringLiteral(VEXARIN_APP_BINARY) : QFileInfo(appOverride).absoluteFilePath();
    const QString reference = dir + QStringLiteral("/startup_reference");
    const QString probe = dir + QStringLiteral("/libstartup_flush_probe.so");
    for (const QString& f : {vexarin, reference, probe})
        if (!QFile::exists(f)) {
            std::fprintf(stderr, "bench_startup: %s is missing (build the vexarin and bench targets)\n", qPrintable(f));
            return 2;
        }

    std::vector<double> ratios, titleRatios;
    const bool inner = qEnvironmentVariableIsSet("VEXARIN_BENCH_XVFB_INNER");
    if (inner) {
        // Running under xvfb-run, started by the outer copy below.
        const auto r = measureMode(true, pairs, vexarin, reference, probe);
        if (!r) return 1;
        std::printf("bench_startup: ratio %.2f\n", r->firstFrame);
        std::printf("bench_startup: title ratio %.2f\n", r->title);
        return 0;
    }
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (mode != QLatin1String("offscreen") && !xvfbRun.isEmpty()) {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_BENCH_XVFB_INNER"), QStringLiteral("1"));
        x.setProcessEnvironment(env);
        x.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        x.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24 -nolisten tcp"),
                          QCoreApplication::applicationFilePath(), QStringLiteral("--pairs"), QString::number(pairs),
                          QStringLiteral("--app"), vexarin});
        x.waitForFinished(-1);
        const QByteArray out = x.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("bench_startup: ratio ")) ratios.push_back(line.mid(21).toDouble());
            else if (line.startsWith("bench_startup: title ratio ")) titleRatios.push_back(line.mid(27).toDouble());
            else if (!line.isEmpty()) std::printf("%s\n", line.constData());
        }
        if (ratios.empty() || titleRatios.empty()) {
            std::fprintf(stderr, "bench_startup: the Xvfb run failed\n");
            return 1;
        }
    } else if (mode == QLatin1String("xvfb")) {
        std::fprintf(stderr, "bench_startup: xvfb-run is not installed\n");
        return 2;
    }
    if (mode != QLatin1String("xvfb")) {
        const auto r = measureMode(false, pairs, vexarin, reference, probe);
        if (!r) return 1;
        ratios.push_back(r->firstFrame);
        titleRatios.push_back(r->title);
    }
    std::printf("bench_startup: ratio %.2f\n", *std::max_element(ratios.begin(), ratios.end()));
    std::printf("bench_startup: title ratio %.2f\n", *std::max_element(titleRatios.begin(), titleRatios.end()));
    return 0;
}
