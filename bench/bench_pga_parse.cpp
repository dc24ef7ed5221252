// Throughput of reading an analysis document into PGADetailsModel (decode into Json, then fromJson)
// beside the plain decode of the same bytes into nlohmann::ordered_json: the largest fixture, and a
// generated document of about 1 MB (long graph series and thousands of item timings).
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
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
    for (int i = 0; jr::toJsonText(doc).size() < targetBytes; ++i) {
        for (int k = 0; k < 500; ++k) {
            raw["gold"].push_back(1000 + i * 500 + k);
            raw["net_worth"].push_back(1200 + i * 500 + k);
            raw["xp"].push_back(900.5 + i * 500 + k);
            doc["graph_info"]["benchmarks"]["gold"].push_back(std::to_string(1000 + k));
        }
        for (int k = 0; k < 50; ++k)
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
    const int rounds = bytes.size() > 100000 ? 5 : 500;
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
    const double ratio = raw / model;
    std::printf("%-24s %9lld bytes  ordered_json parse %7.1f MB/s  Json decode %7.1f MB/s  decode+PGADetailsModel %7.1f MB/s  ratio %.2f\n",
                label, static_cast<long long>(bytes.size()), mb / raw, mb / decode, mb / model, ratio);
    return ratio;
}
} // namespace

int main(int argc, char** argv) {
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../tests/fixtures/pga/analysis_carry.json");
    QByteArray largest = readFixture(path);
    // A cached build may record the source path relative to the build directory.
    if (largest.isEmpty() && argc <= 1) largest = readFixture(QStringLiteral("tests/fixtures/pga/analysis_carry.json"));
    if (largest.isEmpty()) {
        std::fprintf(stderr, "fixture not found\n");
        return 1;
    }
    const double fixtureRatio = measure("largest fixture", largest);
    const double bigRatio = measure("generated 1 MB document", generated(largest, 1024 * 1024));
    // The figure a script reads: the weaker of the two.
    std::printf("bench_pga_parse: ratio %.2f\n", std::min(fixtureRatio, bigRatio));
    return 0;
}
