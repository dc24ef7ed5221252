// Time to read the five-role role-insights fixture into RoleInsightsData (the parse the performance
// screen runs once per distinct statistics), and the memo's check of unchanged inputs that every
// other rebuild of the screen pays. Target: the parse at most 2 ms.
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_memo.h"
#include "data/models/role_insights/role_insights_payload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Times two things on one fixture and turns the first into a pass or fail. main loads the first
// candidate file that has content, parses it once into a document, then hands lambdas to
// secondsPerRound: one runs the full parse, the other asks an already filled memo again with the
// same inputs. Both feed g_sink, and only the parse time decides the exit code.
QByteArray readFixture(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Volatile, so the compiler has to perform each write and can't drop the timed results as unused.
volatile std::size_t g_sink = 0;

// Seconds per round of `f`, the median of several timed batches.
template <class F>
double secondsPerRound(int rounds, F&& f) {
    std::vector<double> batches;
    // Nine batches give a true middle value at index 4, so a few batches slowed by other work
    // don't shift the result.
    for (int b = 0; b < 9; ++b) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i) f();
        batches.push_back(double(t.nsecsElapsed()) / 1e9 / rounds);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString rel = QStringLiteral("tests/fixtures/role_insights/five_roles.json");
    QStringList candidates;
    if (argc > 1) candidates << QString::fromLocal8Bit(argv[1]);
    candidates << QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../") + rel
               << QCoreApplication::applicationDirPath() + QStringLiteral("/../../") + rel << rel;
    QByteArray bytes;
    // An unreadable file and an empty one both come back empty, so either moves on to the next
    // path.
    for (const QString& c : candidates)
        if (!(bytes = readFixture(c)).isEmpty()) break;
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "five_roles.json not found; pass its path\n");
        return 2;
    }
    const Json doc = jr::parseJsonObject(bytes);
    const Json& payload = jr::at(doc, "payload");
    const Json& insights = jr::at(doc, "insights");

    const double parse = secondsPerRound(200, [&] {
        const RoleInsightsData d = RoleInsightsPayload::parse(payload, insights);
        g_sink = g_sink + d.sheets.size();
    });
    std::size_t stats = 0;
    for (const auto& [role, sheet] : RoleInsightsPayload::parse(payload, insights).sheets) stats += sheet.stats.size();

    RoleInsightsInputs in;
    // These are addresses, not copies, so doc has to outlive the memo calls below.
    in.statClassification = &jr::at(payload, "stat_classification");
    in.roleDistribution = &jr::at(payload, "role_distribution");
    in.totalMatchesAnalyzed = 45;
    in.playerName = QStringLiteral("Tessel");
    in.rankName = QStringLiteral("ancient");
    in.insights = &jr::at(jr::at(insights, "ai_insights"), "insights_v2");
    RoleInsightsMemo memo;
    // Filled once outside the timing, so the timed calls meet unchanged inputs.
    memo.get(in);
    const double hit = secondsPerRound(200, [&] { g_sink = g_sink + std::size_t(memo.get(in) != nullptr); });

    // Seconds to milliseconds: 0.0015 gives 1.5 and exit code 0, 0.0021 gives 2.1 and exit code 1.
    const bool ok = parse * 1000.0 <= 2.0;
    std::printf("role-insights parse, five roles (%lld bytes, %zu stats): %.3f ms  (target <= 2 ms: %s)\n", static_cast<long long>(bytes.size()),
                stats, parse * 1000.0, ok ? "met" : "MISSED");
    std::printf("memo check of unchanged inputs: %.3f ms\n", hit * 1000.0);
    return ok ? 0 : 1;
}
