// Throughput of reading an analysis document into PGADetailsModel, beside the raw JSON decode of
// the same bytes: the largest fixture, and a generated document of about 1 MB (long graph series
// and many item timings).
#include "data/models/pga_detailed/pga_details_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
// The fixtures live beside the sources; a path given on the command line takes precedence.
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

void measure(const char* label, const QByteArray& bytes) {
    const int rounds = bytes.size() > 100000 ? 20 : 2000;
    const double mb = double(bytes.size()) * rounds / (1024.0 * 1024.0);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) (void)jr::parseJsonObject(bytes);
    const double decodeSec = t.nsecsElapsed() / 1e9;
    t.restart();
    for (int i = 0; i < rounds; ++i) (void)parsePGADetailsForCompute(jr::parseJsonObject(bytes));
    const double modelSec = t.nsecsElapsed() / 1e9;
    std::printf("%-28s %9lld bytes  raw decode %8.1f MB/s  decode+PGADetailsModel %8.1f MB/s\n", label,
                static_cast<long long>(bytes.size()), mb / decodeSec, mb / modelSec);
}
} // namespace

int main(int argc, char** argv) {
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../tests/fixtures/pga/analysis_carry.json");
    const QByteArray largest = readFixture(path);
    if (largest.isEmpty()) {
        std::fprintf(stderr, "fixture not found\n");
        return 1;
    }
    measure("largest fixture", largest);
    measure("generated 1 MB document", generated(largest, 1024 * 1024));
    return 0;
}
