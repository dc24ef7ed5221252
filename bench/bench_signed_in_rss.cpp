// Resident memory of the signed-in app on the performance profile: the sandbox runs the whole app
// against its loopback fakes with the sample player, opens the profile, and the reading is taken
// once the page has settled. The fakes (sample data, HTTP servers and their threads) live in the
// same process, so the figure stands a few MiB above the shipped app's; it is for catching a
// regression that names itself by the part of memory that grew (anonymous, file-backed, shared).
//
//   bench-build/bench/bench_signed_in_rss [runs=5] [settle ms=15000] [route=/performance-profile]
//
// VEXARIN_SANDBOX names the sandbox binary; VEXARIN_BENCH_PORTS its port base. The last line reads
// "bench_signed_in_rss: median RSS R MiB (anon A, file F, shmem S) over N runs".
#include "bench_sandbox_app.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int settleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 15000;
    const QString route = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/performance-profile");

    std::vector<double> rss, anon, file, shmem;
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
        std::printf("run %d: RSS %.1f MiB (anon %.1f, file %.1f, shmem %.1f) on %s after %d ms\n", run, rss.back(), anon.back(),
                    file.back(), shmem.back(), qPrintable(route), settleMs);
        std::fflush(stdout);
        app.stop();
    }
    std::printf("bench_signed_in_rss: median RSS %.1f MiB (anon %.1f, file %.1f, shmem %.1f) over %d runs\n", median(rss), median(anon),
                median(file), median(shmem), runs);
    return 0;
}
