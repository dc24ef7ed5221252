// Start-up cost as a new player sees it: exec to the first painted frame of the main window, the
// app against a bare Qt Widgets program with the same fonts and one SVG (startup_reference).
//   bench_startup [--pairs N] [--mode both|xvfb|offscreen] [--app PATH]
// (--app: another build of the app, an earlier one to compare with; by default the one built here.)
// Each run gets a fresh temporary home. The frame is timed from outside: a preloaded probe
// (libstartup_flush_probe.so) stamps every QBackingStore::flush and the start-up phases (libraries
// loaded, application object made, event loop entered) on the same monotonic clock as the exec
// here, with the CPU time the process has used by each of them (far less disturbed than the clock
// on a busy machine) and its page faults by then. The two programs are started alternately;
// medians of N pairs (after one warm-up pair) are compared, phase by phase. Under Xvfb (when
// xvfb-run is installed) and offscreen (on a screen as large as the Xvfb one); the last line is
// "bench_startup: ratio R", R being the app's median time over the reference's, the worse mode.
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
};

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
                               parts.size() > 4 ? parts[4].toLongLong() : -1, parts.size() > 5 ? parts[5].toLongLong() : -1});
    }
    return out;
}

struct Run {
    double firstFrameMs = 0;
    double phaseMs[kPhaseCount] = {-1, -1, -1}; // from the spawn; -1 when the probe did not see it
    // The CPU time the process had used by then (the phases, then the first frame).
    double cpuMs[kPhaseCount + 1] = {-1, -1, -1, -1};
    double faults[kPhaseCount + 1] = {-1, -1, -1, -1}; // minor page faults by then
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
        << QStringLiteral("VEXARIN_FLUSH_LOG=") + log << QStringLiteral("LD_PRELOAD=") + probe;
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
    while (nowNs() - start < kGiveUpMs * 1000000LL) {
        if (!first) {
            for (const Flush& f : readProbeLog(log, pid).flushes)
                if (isMainWindow(f)) {
                    first = f;
                    break;
                }
        } else if (nowNs() >= first->ns + kWindowMs * 1000000LL) {
            break;
        }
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
    Run r;
    r.firstFrameMs = double(first->ns - start) / 1e6;
    r.cpuMs[kPhaseCount] = double(first->cpuNs) / 1e6;
    r.faults[kPhaseCount] = double(first->faults);
    const ProbeLog probeLog = readProbeLog(log, spawned);
    for (int i = 0; i < kPhaseCount; ++i) {
        if (!probeLog.phases[i]) continue;
        r.phaseMs[i] = double(probeLog.phases[i]->ns - start) / 1e6;
        r.cpuMs[i] = double(probeLog.phases[i]->cpuNs) / 1e6;
        r.faults[i] = double(probeLog.phases[i]->faults);
    }
    for (const Flush& f : probeLog.flushes) {
        if (!isMainWindow(f) || f.ns < first->ns || f.ns > first->ns + kWindowMs * 1000000LL) continue;
        ++r.flushes;
        if (f.area * 10 >= static_cast<long long>(f.width) * f.height * 9) ++r.wholeWindow;
    }
    return r;
}

std::string phaseText(const double (&phases)[kPhaseCount]) {
    std::string out;
    for (int k = 0; k < kPhaseCount; ++k) {
        char part[48];
        std::snprintf(part, sizeof part, "%s%s %.1f", k ? ", " : "", kPhases[k], phases[k]);
        out += part;
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Prints the pairs and the mode's summary; returns the ratio of medians, or none on failure.
std::optional<double> measureMode(bool xvfb, int pairs, const QString& app, const QString& reference, const QString& probe) {
    const char* mode = xvfb ? "xvfb" : "offscreen";
    std::vector<double> ours, theirs, ourFlushes, theirFlushes, ourWhole, theirWhole;
    std::vector<double> ourPhases[kPhaseCount], theirPhases[kPhaseCount];
    std::vector<double> ourCpu[kPhaseCount + 1], theirCpu[kPhaseCount + 1];
    std::vector<double> ourFaults[kPhaseCount + 1], theirFaults[kPhaseCount + 1];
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
        for (int k = 0; k < kPhaseCount; ++k) {
            ourPhases[k].push_back(a->phaseMs[k]);
            theirPhases[k].push_back(b->phaseMs[k]);
        }
        for (int k = 0; k <= kPhaseCount; ++k) {
            ourCpu[k].push_back(a->cpuMs[k]);
            theirCpu[k].push_back(b->cpuMs[k]);
            ourFaults[k].push_back(a->faults[k]);
            theirFaults[k].push_back(b->faults[k]);
        }
        std::printf("%s pair %2d: vexarin %7.1f ms (%s)  reference %7.1f ms (%s)  ratio %.2f\n", mode, i + 1, a->firstFrameMs,
                    phaseText(a->phaseMs).c_str(), b->firstFrameMs, phaseText(b->phaseMs).c_str(), a->firstFrameMs / b->firstFrameMs);
        std::fflush(stdout);
    }
    // Where the time goes: the median of each phase, from the spawn and as the step from the one before.
    std::printf("%s phases, median ms from the spawn (step from the phase before):\n", mode);
    std::printf("  %-10s", "");
    for (const char* name : kPhases) std::printf(" %20s", name);
    std::printf(" %20s\n", "first frame");
    for (int who = 0; who < 2; ++who) {
        const std::vector<double>* phases = who == 0 ? ourPhases : theirPhases;
        std::printf("  %-10s", who == 0 ? "vexarin" : "reference");
        double before = 0;
        for (int k = 0; k <= kPhaseCount; ++k) {
            const double at = k < kPhaseCount ? median(phases[k]) : median(who == 0 ? ours : theirs);
            std::printf("  %8.1f (%+7.1f)", at, at - before);
            before = at;
        }
        std::printf("\n");
    }
    // Each row: what both programs had reached by each phase, and the step from the phase before.
    const auto printSteps = [&](const std::vector<double>* ourRow, const std::vector<double>* theirRow, bool counts) {
        for (int who = 0; who < 2; ++who) {
            const std::vector<double>* row = who == 0 ? ourRow : theirRow;
            std::printf("  %-10s", who == 0 ? "vexarin" : "reference");
            double before = 0;
            for (int k = 0; k <= kPhaseCount; ++k) {
                const double at = median(row[k]);
                if (counts)
                    std::printf("  %8.0f (%+7.0f)", at, at - before);
                else
                    std::printf("  %8.1f (%+7.1f)", at, at - before);
                before = at;
            }
            std::printf("\n");
        }
    };
    // The same phases in CPU time the process had used (all its threads; from its exec), which
    // other work on a busy machine disturbs far less than the clock.
    std::printf("%s phases, median CPU ms used by then (step from the phase before):\n", mode);
    printSteps(ourCpu, theirCpu, false);
    // Work that is not the programs' own instructions: each first touch of a page (libraries mapped
    // and relocated, code read in, memory handed out) is a fault the kernel serves.
    std::printf("%s phases, median minor page faults by then (step from the phase before):\n", mode);
    printSteps(ourFaults, theirFaults, true);
    std::printf("%s: CPU to the first frame: vexarin %.1f ms, reference %.1f ms, ratio %.2f\n", mode, median(ourCpu[kPhaseCount]),
                median(theirCpu[kPhaseCount]), median(ourCpu[kPhaseCount]) / median(theirCpu[kPhaseCount]));
    const double ratio = median(ours) / median(theirs);
    std::printf("%s: vexarin median %.1f ms (flushes in the first %lld ms: %.0f, whole-window: %.0f); reference median %.1f ms "
                "(flushes: %.0f, whole-window: %.0f); ratio %.2f\n",
                mode, median(ours), kWindowMs, median(ourFlushes), median(ourWhole), median(theirs), median(theirFlushes),
                median(theirWhole), ratio);
    std::fflush(stdout);
    return ratio;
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

    std::vector<double> ratios;
    const bool inner = qEnvironmentVariableIsSet("VEXARIN_BENCH_XVFB_INNER");
    if (inner) {
        // Running under xvfb-run, started by the outer copy below.
        const auto r = measureMode(true, pairs, vexarin, reference, probe);
        if (!r) return 1;
        std::printf("bench_startup: ratio %.2f\n", *r);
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
            else if (!line.isEmpty()) std::printf("%s\n", line.constData());
        }
        if (ratios.empty()) {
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
        ratios.push_back(*r);
    }
    std::printf("bench_startup: ratio %.2f\n", *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
