// Resident memory of the signed-in app on the performance profile: the sandbox runs the whole app
// against its loopback fakes with the sample player, opens the profile, and the reading is taken
// once the page has settled. The fakes (sample data, HTTP servers and their threads) live in the
// same process, so the figure stands a few MiB above the shipped app's; it is for catching a
// regression that names itself by the part of memory that grew (anonymous, file-backed, shared).
//
//   bench-build/bench/bench_signed_in_rss [runs=5] [settle ms=15000] [route=/performance-profile]
//
// VEXARIN_SANDBOX names the sandbox binary; VEXARIN_BENCH_PORTS its port base; VEXARIN_BENCH_SMAPS a
// directory that gets each run's /proc smaps ("run-N.smaps") for a per-mapping look. Each run also
// splits the resident set by where it lives: the executable's own pages, the heap (brk heap and
// anonymous mappings, malloc arenas and thread stacks among them) and the shared libraries, and
// names the part of the libraries that only the fakes load (those the sandbox links and the app
// does not: the HTTP server, libcrypto for signing releases, libzip, Qt Test). The fakes' heap is
// not split off here; heaptrack on the sandbox puts it at about 3.5 MiB of live allocations (the
// sample data's answers and the servers' buffers). Each run also gives the proportional set (PSS):
// a library page mapped by several processes counts a share in each, so it says how much of the
// resident set is this process's alone. The last line reads
// "bench_signed_in_rss: median RSS R MiB (anon A, file F, shmem S; ...; PSS P) over N runs".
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

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int settleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 15000;
    const QString route = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/performance-profile");

    const QString smapsDir = qEnvironmentVariable("VEXARIN_BENCH_SMAPS");
    const QSet<QString> fakeLibraries = fakesOnlyLibraries(BenchSandboxApp::sandboxPath(), QStringLiteral(VEXARIN_APP_BINARY));
    std::vector<double> rss, anon, file, shmem, exe, heap, libs, fakeLibs, pss;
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
        std::printf("run %d: RSS %.1f MiB (anon %.1f, file %.1f, shmem %.1f; executable %.1f, heap %.1f, libraries %.1f of which "
                    "the fakes' %.1f, other %.1f; PSS %.1f) on %s after %d ms\n",
                    run, rss.back(), anon.back(), file.back(), shmem.back(), split.executable, split.heap, split.libraries,
                    split.fakeLibraries, split.other, pss.back(), qPrintable(route), settleMs);
        std::fflush(stdout);
        app.stop();
    }
    std::printf("bench_signed_in_rss: median RSS %.1f MiB (anon %.1f, file %.1f, shmem %.1f; executable %.1f, heap %.1f, libraries %.1f "
                "of which the fakes' %.1f; PSS %.1f) over %d runs\n",
                median(rss), median(anon), median(file), median(shmem), median(exe), median(heap), median(libs), median(fakeLibs),
                median(pss), runs);
    return 0;
}
