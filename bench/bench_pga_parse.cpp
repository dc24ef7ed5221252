// Throughput of reading an analysis document into PGADetailsModel beside the plain decode of the same
// bytes into nlohmann::ordered_json: the largest fixture, and generated documents of about 30 KB, 100 KB
// and 1 MB (longer graph series and more item timings). Both reads are timed: decode into Json then fromJson
// (the tree read, kept for comparison), and fromJsonText straight from the text, which is how both a
// cached copy and a freshly fetched analysis are read (the data source has the client leave the fetched
// body undecoded and reads it on a worker); the ratio is the text read's, and the fetched ratio the
// weakest of it at the three sizes a fetched analysis has (the fixture, 30 KB, 100 KB).
//   bench_pga_parse --fetch <file>   serves the file on loopback and fetches it once through the
//                                    statistics client and the analysis data source (run under
//                                    heaptrack for the fetched path's peak)
#include "bench_file_server.h"
#include "core/json/json_read.h"
#include "core/network/api_client.h"
#include "data/datasources/remote/pga_remote_data_source.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {
QByteArray readFixture(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Into a buffer of exactly its size, as the client now reads a body (readAll would size it up to the
    // next power of two).
    QByteArray bytes(qsizetype(f.size()), Qt::Uninitialized);
    bytes.truncate(qsizetype(std::max<qint64>(f.read(bytes.data(), bytes.size()), 0)));
    return bytes;
}

// One step of growth, about 1.5 KB: 50 more points in each raw series and the benchmark gold, and five
// more item timings.
void growOnce(Json& doc, Json& raw, Json& items, int i) {
    for (int k = 0; k < 50; ++k) {
        raw["gold"].push_back(1000 + i * 50 + k);
        raw["net_worth"].push_back(1200 + i * 50 + k);
        raw["xp"].push_back(900.5 + i * 50 + k);
        doc["graph_info"]["benchmarks"]["gold"].push_back(std::to_string(1000 + k));
    }
    for (int k = 0; k < 5; ++k)
        items["item_" + std::to_string(i) + "_" + std::to_string(k)] = Json{{"id", k}, {"img_name", "item"}, {"time", 60 * k}};
}

QByteArray generated(const QByteArray& seed, qsizetype targetBytes) {
    Json doc = jr::parseJsonObject(seed);
    Json& raw = doc["graph_info"]["raw"];
    Json& items = doc["key_items_timing"];
    const qsizetype start = jr::toJsonText(doc).size();
    // Small steps, so the smaller sizes come out close to their target. The size is taken again only
    // when half of the steps still to go (at the growth so far) are done, not after every step, which
    // would make a large document slow to write.
    int steps = 0;
    for (qsizetype size = start; size < targetBytes; size = jr::toJsonText(doc).size()) {
        const qsizetype perStep = steps == 0 ? targetBytes : std::max<qsizetype>(1, (size - start) / steps);
        const int more = std::max<int>(1, int((targetBytes - size) / perStep / 2));
        for (int k = 0; k < more; ++k) growOnce(doc, raw, items, steps++);
    }
    return jr::toJsonText(doc);
}

volatile std::size_t g_sink = 0;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds per round of each of `fs`, and each one's time over the first one's: the medians of several
// batches. Every batch times all of them one after the other, so a change of the machine's load
// between batches moves all of them alike and the ratios stay put.
template <std::size_t N, class F>
void timeSideBySide(int rounds, const F (&fs)[N], double (&seconds)[N], double (&overFirst)[N]) {
    std::vector<double> times[N], ratios[N];
    for (int b = 0; b < 9; ++b) {
        double batch[N];
        for (std::size_t k = 0; k < N; ++k) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < rounds; ++i) fs[k]();
            batch[k] = double(t.nsecsElapsed()) / 1e9 / rounds;
            times[k].push_back(batch[k]);
        }
        for (std::size_t k = 0; k < N; ++k) ratios[k].push_back(batch[0] / batch[k]);
    }
    for (std::size_t k = 0; k < N; ++k) {
        seconds[k] = median(times[k]);
        overFirst[k] = median(ratios[k]);
    }
}

// Our throughput over the plain decode's.
double measure(const char* label, const QByteArray& bytes) {
    const int rounds = bytes.size() > 200000 ? 5 : bytes.size() > 20000 ? 50 : 500;
    const double mb = double(bytes.size()) / (1024.0 * 1024.0);
    const std::function<void()> reads[] = {
        [&] {
            const auto j = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
            g_sink = g_sink + j.size();
        },
        [&] { g_sink = g_sink + jr::parseJsonObject(bytes).size(); },
        [&] {
            const PGADetailsModel m = parsePGADetailsForCompute(jr::parseJsonObject(bytes));
            g_sink = g_sink + std::size_t(m.keyItemsTiming().size());
        },
        [&] {
            const PGADetailsModel m = PGADetailsModel::fromJsonText(bytes);
            g_sink = g_sink + std::size_t(m.keyItemsTiming().size());
        },
    };
    double seconds[4], ratios[4];
    timeSideBySide(rounds, reads, seconds, ratios);
    const double raw = seconds[0], decode = seconds[1], model = seconds[2], text = seconds[3];
    const double ratio = ratios[3];
    std::printf("%-24s %9lld bytes  ordered_json parse %7.1f MB/s  Json decode %7.1f MB/s  tree: decode+PGADetailsModel %7.1f MB/s (ratio %.2f)"
                "  text (cached and fetched) to PGADetailsModel %7.1f MB/s  ratio %.2f\n",
                label, static_cast<long long>(bytes.size()), mb / raw, mb / decode, mb / model, ratios[2], mb / text, ratio);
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

// One fetch of the document in `path` the way the app fetches an analysis: a loopback server answers
// the statistics client's GET with the file (sent from the file, so the server holds no copy of it in
// this process's heap), and the analysis data source reads the answer into the model.
int fetchOnce(int argc, char** argv, const QString& path) {
    QCoreApplication app(argc, argv);
    const qint64 size = QFileInfo(path).size();
    FileServer server;
    if (size <= 0 || !server.start(path, size, "application/json")) return 1;
    auto client = std::make_shared<ApiClient>(QStringLiteral("http://127.0.0.1:%1").arg(server.port));
    PGARemoteDataSourceImpl source(client);
    int rc = 1;
    try {
        const std::optional<PGADetailsModel> m =
            QCoro::waitFor(source.fetchMatchAnalysis(QStringLiteral("7411000001"), QStringLiteral("76561198000000001")));
        if (m) {
            std::printf("fetched: %lld bytes, %lld item timings, %zu gold points\n", static_cast<long long>(size),
                        static_cast<long long>(m->keyItemsTiming().size()), m->graphInfo().gold().size());
            rc = 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fetch failed: %s\n", e.what());
    }
    server.stop();
    return rc;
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
    if (argc > 2 && std::strcmp(argv[1], "--fetch") == 0) return fetchOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
    //   bench_pga_parse --loop <file> <rounds> [plain]  only the text read (or only the plain decode), for a profiler
    if (argc > 3 && std::strcmp(argv[1], "--loop") == 0) {
        const QByteArray bytes = readFixture(QString::fromLocal8Bit(argv[2]));
        const bool plain = argc > 4 && std::strcmp(argv[4], "plain") == 0;
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i)
            g_sink = g_sink + (plain ? nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd()).size()
                                     : std::size_t(PGADetailsModel::fromJsonText(bytes).keyItemsTiming().size()));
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
    double fetched = measure("largest fixture", largest);
    fetched = std::min(fetched, measure("generated 30 KB document", generated(largest, 30 * 1024)));
    fetched = std::min(fetched, measure("generated 100 KB document", generated(largest, 100 * 1024)));
    const double weakest = std::min(fetched, measure("generated 1 MB document", generated(largest, 1024 * 1024)));
    // The figures a script reads: the weakest of them, and the weakest at a fetched analysis's sizes.
    std::printf("bench_pga_parse: ratio %.2f\n", weakest);
    std::printf("bench_pga_parse: fetched ratio %.2f\n", fetched);
    return 0;
}
