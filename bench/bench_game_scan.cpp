// The game monitor's process scan over a process file system of 500 fake entries in a temporary
// folder: the cost of the first scan, of every later tick, and whether it grows from tick to tick,
// against a scan that reads every process's name at every tick (what a stateless scan must do).
//
//   build-bench/bench/bench_game_scan [ticks]
//
// The last line reads "bench_game_scan: ratio R", R being our scans per second over the reference's
// at the steady state.
#include "core/services/game_process_scanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
constexpr int kProcesses = 500;

// Reads the name of every numbered entry, as a scan without memory must.
bool referenceScan(const QString& root) {
    const QDir dir(root);
    for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile comm(dir.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QByteArray name = comm.read(64).trimmed();
        if (name == "dota2" || name == "dota2.exe") return true;
    }
    return false;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

void addProcess(const QString& root, int pid, const QByteArray& name, quint64 startTicks) {
    const QString dir = root + QLatin1Char('/') + QString::number(pid);
    QDir().mkpath(dir);
    QByteArray stat = QByteArray::number(pid) + " (" + name + ") S 1";
    for (int i = 5; i < 22; ++i) stat += " 0";
    stat += ' ' + QByteArray::number(startTicks) + " 0 0\n";
    writeFile(dir + QStringLiteral("/stat"), stat);
    writeFile(dir + QStringLiteral("/comm"), name + '\n');
}

template <typename F> double microseconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;

    QTemporaryDir tree;
    const QString root = tree.path();
    writeFile(root + QStringLiteral("/uptime"), "86400.00 0.00\n");
    for (int i = 0; i < kProcesses; ++i) addProcess(root, 1000 + i, "proc" + QByteArray::number(i), 100 + i);

    GameProcessScanner scanner(root);
    const double first = microseconds([&] { scanner.scan(); });
    const int firstReads = scanner.lastStats().filesRead;

    std::vector<double> ours, reference;
    std::vector<int> reads;
    for (int t = 0; t < ticks; ++t) {
        ours.push_back(microseconds([&] { scanner.scan(); }));
        reads.push_back(scanner.lastStats().filesRead);
        reference.push_back(microseconds([&] { referenceScan(root); }));
    }
    const int window = std::max(5, ticks / 10);
    const double early = median(std::vector<double>(ours.begin(), ours.begin() + window));
    const double late = median(std::vector<double>(ours.end() - window, ours.end()));
    const double steady = median(ours);
    const double ref = median(reference);
    const int maxReads = *std::max_element(reads.begin(), reads.end());

    // New processes cost one read each, once.
    for (int i = 0; i < 10; ++i) addProcess(root, 5000 + i, "late" + QByteArray::number(i), 8000000);
    const double withNew = microseconds([&] { scanner.scan(); });
    const int newReads = scanner.lastStats().filesRead;

    // While the game runs only its entry is looked at.
    addProcess(root, 6000, "dota2", 8000100);
    scanner.scan();
    std::vector<double> running;
    for (int t = 0; t < ticks; ++t) running.push_back(microseconds([&] { scanner.scan(); }));

    std::printf("game scan, %d fake processes, %d ticks:\n", kProcesses, ticks);
    std::printf("  first scan %.1f us (%d files read)\n", first, firstReads);
    std::printf("  later ticks: median %.1f us, first %d ticks %.1f us, last %d ticks %.1f us, at most %d files read\n",
                steady, window, early, window, late, maxReads);
    std::printf("  a tick after 10 new processes: %.1f us (%d files read)\n", withNew, newReads);
    std::printf("  while the game runs: median %.1f us per tick\n", median(running));
    std::printf("  reference (every name read at every tick): median %.1f us\n", ref);

    // The same comparison on this machine's own process list, when it may be read.
    if (qEnvironmentVariableIsEmpty("VEXARIN_TEST_HARNESS") && QFile::exists(QStringLiteral("/proc/self/stat"))) {
        GameProcessScanner live;
        live.scan();
        std::vector<double> liveOurs, liveRef;
        for (int t = 0; t < std::min(ticks, 50); ++t) {
            liveOurs.push_back(microseconds([&] { live.scan(); }));
            liveRef.push_back(microseconds([&] { referenceScan(QStringLiteral("/proc")); }));
        }
        std::printf("  this machine's /proc (%d entries): later ticks %.1f us, reference %.1f us\n",
                    live.lastStats().entriesListed, median(liveOurs), median(liveRef));
    }
    std::printf("bench_game_scan: ratio %.1f\n", ref / steady);
    return late <= early * 1.5 && maxReads == 0 ? 0 : 1;
}
