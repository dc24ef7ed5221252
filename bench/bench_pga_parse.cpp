// Throughput of reading an analysis document into PGADetailsModel beside the plain decode of the same
// bytes into nlohmann::ordered_json: the largest fixture, and generated documents of about 30 KB, 100 KB
// and 1 MB (longer graph series and more item timings). Both reads are timed: decode into Json then fromJson
// (what a body the HTTP client has already decoded goes through), and fromJsonText straight from the
// text (the cache); the ratio is the text read's.
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
QByteArray readFixture(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray generated(const QByteArray& seed, qsizetype targetBytes) {
    Json doc = jr::parseJsonObject(seed);
    Json& raw = doc["graph_info"]["raw"];
    Json& items = doc["key_items_timing"];
    // Grown in steps of about 1.5 KB, so the smaller sizes come out close to their target.
    for (int i = 0; jr::toJsonText(doc).size() < targetBytes; ++i) {
        for (int k = 0; k < 50; ++k) {
            raw["gold"].push_back(1000 + i * 50 + k);
            raw["net_worth"].push_back(1200 + i * 50 + k);
            raw["xp"].push_back(900.5 + i * 50 + k);
            doc["graph_info"]["benchmarks"]["gold"].push_back(std::to_string(1000 + k));
        }
        for (int k = 0; k < 5; ++k)
            items["item_" + std::to_string(i) + "_" + std::to_string(k)] = Json{{"id", k}, {"img_name", "item"}, {"time", 60 * k}};
    }
    return jr::toJsonText(doc);
}

volatile std::size_t g_sink = 0;

// Seconds per round of `f`, the median of several timed batches.
template <class F>
double secondsPerRound(int rounds, F&& f) {
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i) f();
        batches.push_back(double(t.nsecsElapsed()) / 1e9 / rounds);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

// Our throughput over the plain decode's.
double measure(const char* label, const QByteArray& bytes) {
    const int rounds = bytes.size() > 200000 ? 5 : bytes.size() > 20000 ? 50 : 500;
    const double mb = double(bytes.size()) / (1024.0 * 1024.0);
    const double raw = secondsPerRound(rounds, [&] {
        const auto j = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        g_sink = g_sink + j.size();
    });
    const double decode = secondsPerRound(rounds, [&] { g_sink = g_sink + jr::parseJsonObject(bytes).size(); });
    const double model = secondsPerRound(rounds, [&] {
        const PGADetailsModel m = parsePGADetailsForCompute(jr::parseJsonObject(bytes));
        g_sink = g_sink + std::size_t(m.keyItemsTiming().size());
    });
    const double text = secondsPerRound(rounds, [&] {
        const PGADetailsModel m = PGADetailsModel::fromJsonText(bytes);
        g_sink = g_sink + std::size_t(m.keyItemsTiming().size());
    });
    const double ratio = raw / text;
    std::printf("%-24s %9lld bytes  ordered_json parse %7.1f MB/s  Json decode %7.1f MB/s  decode+PGADetailsModel %7.1f MB/s (ratio %.2f)"
                "  text to PGADetailsModel %7.1f MB/s  ratio %.2f\n",
                label, static_cast<long long>(bytes.size()), mb / raw, mb / decode, mb / model, raw / model, mb / text, ratio);
    return ratio;
}

// One read of a document from a file, for a heap profiler: "tree" decodes it and reads the decoded
// document, "text" reads the model straight from the text.
int parseOnce(const QString& path, const QString& mode) {
    const QByteArray bytes = readFixture(path);
    if (bytes.isEmpty()) return 1;
    const PGADetailsModel m = mode == QLatin1String("tree") ? parsePGADetailsForCompute(jr::parseJsonObject(bytes))
                                                            : PGADetailsModel::fromJsonText(bytes);
    std::printf("%s: %lld bytes, %lld item timings, %zu gold points\n", qPrintable(mode), static_cast<long long>(bytes.size()),
                static_cast<long long>(m.keyItemsTiming().size()), m.graphInfo().gold().size());
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    //   bench_pga_parse --write <file> <MB>      writes a generated document of about that size
    //   bench_pga_parse --once <file> tree|text  reads it once (run under heaptrack for the peak)
    if (argc > 3 && std::strcmp(argv[1], "--write") == 0) {
        const QByteArray seed = readFixture(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../tests/fixtures/pga/analysis_carry.json"));
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (seed.isEmpty() || !out.open(QIODevice::WriteOnly)) return 1;
        out.write(generated(seed, qsizetype(std::atof(argv[3]) * 1024 * 1024)));
        return 0;
    }
    if (argc > 3 && std::strcmp(argv[1], "--once") == 0) return parseOnce(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    //   bench_pga_parse --loop <file> <rounds>  only the text read, for a profiler
    if (argc > 3 && std::strcmp(argv[1], "--loop") == 0) {
        const QByteArray bytes = readFixture(QString::fromLocal8Bit(argv[2]));
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) g_sink = g_sink + std::size_t(PGADetailsModel::fromJsonText(bytes).keyItemsTiming().size());
        return 0;
    }
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../tests/fixtures/pga/analysis_carry.json");
    QByteArray largest = readFixture(path);
    // A cached build may record the source path relative to the build directory.
    if (largest.isEmpty() && argc <= 1) largest = readFixture(QStringLiteral("tests/fixtures/pga/analysis_carry.json"));
    if (largest.isEmpty()) {
        std::fprintf(stderr, "fixture not found\n");
        return 1;
    }
    double weakest = measure("largest fixture", largest);
    weakest = std::min(weakest, measure("generated 30 KB document", generated(largest, 30 * 1024)));
    weakest = std::min(weakest, measure("generated 100 KB document", generated(largest, 100 * 1024)));
    weakest = std::min(weakest, measure("generated 1 MB document", generated(largest, 1024 * 1024)));
    // The figure a script reads: the weakest of them.
    std::printf("bench_pga_parse: ratio %.2f\n", weakest);
    return 0;
}
