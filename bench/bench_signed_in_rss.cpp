// Memory of the signed-in app as the machine sees it: the sandbox runs the whole app against its
// loopback fakes with the sample player, opens the profile, and the readings are taken once the page
// has settled, then again after a walk of every main tab (each given the settle time) back to the
// profile, and after a second walk. What counts is what the process holds of the machine's memory:
// its anonymous memory (the heap, which no other process shares and nothing but the app can give
// back) and its proportional set (PSS: a library page mapped by several processes counts a share in
// each); the resident set (RSS) also counts file pages the kernel can drop and read again at will.
// The peak is VmHWM: the highest resident set of the start, reached before the first page settles.
// The fakes (sample data, HTTP servers and their threads) live in the same process, so the figures
// stand a few MiB above the shipped app's; they are for catching a regression that names itself by
// the part of memory that grew (anonymous, file-backed, shared).
//
//   bench-build/bench/bench_signed_in_rss [runs=5] [settle ms=15000] [route=/performance-profile]
//
// VEXARIN_SANDBOX names the sandbox binary; VEXARIN_BENCH_PORTS its port base; VEXARIN_BENCH_SMAPS a
// directory that gets each run's /proc smaps on the profile ("run-N.smaps") for a per-mapping look.
// Each run also splits the resident set by where it lives: the executable's own pages, the heap (brk
// heap and anonymous mappings, malloc arenas and thread stacks among them) and the shared libraries,
// and names the part of the libraries that only the fakes load (those the sandbox links and the app
// does not: the HTTP server, libcrypto for signing releases, libzip, Qt Test). The fakes' heap is not
// split off here; heaptrack on the sandbox puts it at about 3.5 MiB of live allocations (the sample
// data's answers and the servers' buffers). The last line reads
// "bench_signed_in_rss: peak P MiB, anon A MiB (after the walk B MiB, after a second C; PSS S -> T MiB; RSS R) over N runs",
// each the median of the runs.
#include "bench_sandbox_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The resident set by where it lives, in MiB, from /proc/PID/smaps.
struct Split {
    double executable = 0; // the program file's own mappings (code, relocated data, resources)
    double heap = 0;       // [heap] and anonymous mappings
    double libraries = 0;  // every other file mapping
    double other = 0;      // stacks, vdso, shared memory
    double fakeLibraries = 0; // of `libraries`, those only the fakes load
};

#ifndef VEXARIN_APP_BINARY
#define VEXARIN_APP_BINARY ""
#endif

// The shared libraries the dynamic loader maps for a program, by their real paths.
QSet<QString> linkedLibraries(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    QSet<QString> out;
    if (!ldd.waitForFinished(30000)) return out;
    static const QRegularExpression path(QStringLiteral("(/\\S+)"));
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = path.match(line.section(QStringLiteral("=>"), -1));
        if (m.hasMatch()) out.insert(QFileInfo(m.captured(1)).canonicalFilePath());
    }
    return out;
}

// The libraries the sandbox links that the app does not: the fakes' own.
QSet<QString> fakesOnlyLibraries(const QString& sandbox, const QString& app) {
    if (app.isEmpty() || !QFileInfo::exists(app)) return {};
    return linkedLibraries(sandbox) - linkedLibraries(app);
}

Split splitOf(qint64 pid, const QString& dumpTo, const QSet<QString>& fakeLibraries) {
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    Split s;
    if (!f.open(QIODevice::ReadOnly)) return s;
    const QByteArray all = f.readAll();
    if (!dumpTo.isEmpty()) {
        QFile out(dumpTo);
        if (out.open(QIODevice::WriteOnly)) out.write(all);
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    double* into = nullptr;
    bool fake = false;
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty()) continue;
        // A mapping's header line, "start-end perms offset dev inode [path]"; the rest are "Key: value".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (!fields.front().endsWith(':')) {
            const QByteArray path = fields.size() >= 6 ? fields.mid(5).join(' ') : QByteArray();
            if (path.isEmpty() || path == "[heap]") into = &s.heap;
            else if (QString::fromLocal8Bit(path) == exe) into = &s.executable;
            else if (path.startsWith('/') && !path.startsWith("/dev/") && !path.startsWith("/memfd:")) into = &s.libraries;
            else into = &s.other;
            fake = into == &s.libraries && fakeLibraries.contains(QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath());
            continue;
        }
        if (fields.front() == "Rss:" && into) {
            const double mib = fields.value(1).toDouble() / 1024.0;
            *into += mib;
            if (fake) s.fakeLibraries += mib;
        }
    }
    return s;
}

// The proportional set of the process, in MiB; negative when it cannot be read.
double pssMiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

} // namespace

// The main tabs a player walks, each left to settle, ending back on the profile.
const char* const kWalk[] = {"/game-analysis", "/goals", "/performance-profile"};

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int settleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 15000;
    const QString route = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/performance-profile");

    const QString smapsDir = qEnvironmentVariable("VEXARIN_BENCH_SMAPS");
    const QSet<QString> fakeLibraries = fakesOnlyLibraries(BenchSandboxApp::sandboxPath(), QStringLiteral(VEXARIN_APP_BINARY));
    std::vector<double> peak, rss, anon, file, shmem, exe, heap, libs, fakeLibs, pss, firstWalkAnon, walkedAnon, walkedPss, walkedRss, walkedPeak;
    for (int run = 1; run <= runs; ++run) {
        BenchSandboxApp app;
        app.setEcho(qEnvironmentVariableIsSet("VEXARIN_BENCH_ECHO"));
        if (!app.start({QStringLiteral("--route"), route})) return 1;
        app.waitForLine(QStringLiteral("never printed"), settleMs);
        rss.push_back(app.statusMiB("VmRSS:"));
        if (rss.back() < 0) {
            std::fprintf(stderr, "cannot read the app's memory\n");
            return 1;
        }
        peak.push_back(app.statusMiB("VmHWM:"));
        anon.push_back(app.statusMiB("RssAnon:"));
        file.push_back(app.statusMiB("RssFile:"));
        shmem.push_back(app.statusMiB("RssShmem:"));
        pss.push_back(pssMiB(app.pid()));
        const Split split = splitOf(app.pid(), smapsDir.isEmpty() ? QString() : smapsDir + QStringLiteral("/run-%1.smaps").arg(run),
                                    fakeLibraries);
        exe.push_back(split.executable);
        heap.push_back(split.heap);
        libs.push_back(split.libraries);
        fakeLibs.push_back(split.fakeLibraries);
        std::printf("run %d: peak %.1f MiB; on %s after %d ms: RSS %.1f MiB (anon %.1f, file %.1f, shmem %.1f; executable %.1f, heap "
                    "%.1f, libraries %.1f of which the fakes' %.1f, other %.1f; PSS %.1f)\n",
                    run, peak.back(), qPrintable(route), settleMs, rss.back(), anon.back(), file.back(), shmem.back(), split.executable,
                    split.heap, split.libraries, split.fakeLibraries, split.other, pss.back());
        std::fflush(stdout);
        // Twice: the first walk builds the tabs the router keeps; the second shows whether
        // walking them again keeps anything more.
        for (int walk = 1; walk <= 2; ++walk) {
            for (const char* tab : kWalk) {
                const QString to = QString::fromLatin1(tab);
                if (!app.command(QStringLiteral("go ") + to, QStringLiteral("go ") + to)) {
                    std::fprintf(stderr, "the sandbox did not go to %s\n", tab);
                    return 1;
                }
                app.waitForLine(QStringLiteral("never printed"), settleMs);
                std::printf("  walk %d %s: anon %.1f MiB, PSS %.1f, RSS %.1f\n", walk, tab, app.statusMiB("RssAnon:"), pssMiB(app.pid()),
                            app.statusMiB("VmRSS:"));
                std::fflush(stdout);
            }
            if (walk == 1) firstWalkAnon.push_back(app.statusMiB("RssAnon:"));
        }
        walkedAnon.push_back(app.statusMiB("RssAnon:"));
        walkedPss.push_back(pssMiB(app.pid()));
        walkedRss.push_back(app.statusMiB("VmRSS:"));
        walkedPeak.push_back(app.statusMiB("VmHWM:"));
        std::printf("run %d after the walks: anon %.1f MiB (%+.1f on the profile's, %+.1f on the first walk's), PSS %.1f (%+.1f), RSS %.1f, "
                    "peak %.1f\n",
                    run, walkedAnon.back(), walkedAnon.back() - anon.back(), walkedAnon.back() - firstWalkAnon.back(), walkedPss.back(),
                    walkedPss.back() - pss.back(), walkedRss.back(), walkedPeak.back());
        std::fflush(stdout);
        app.stop();
    }
    std::printf("on the profile: median RSS %.1f MiB (anon %.1f, file %.1f, shmem %.1f; executable %.1f, heap %.1f, libraries %.1f "
                "of which the fakes' %.1f; PSS %.1f); peak after the walk %.1f\n",
                median(rss), median(anon), median(file), median(shmem), median(exe), median(heap), median(libs), median(fakeLibs),
                median(pss), median(walkedPeak));
    std::printf("bench_signed_in_rss: peak %.1f MiB, anon %.1f MiB (after the walk %.1f MiB, after a second %.1f; PSS %.1f -> %.1f MiB; RSS "
                "%.1f) over %d runs\n",
                median(peak), median(anon), median(firstWalkAnon), median(walkedAnon), median(pss), median(walkedPss), median(rss), runs);
    return 0;
}
