#pragma once
// The pure side of the benchmark explorer: the player's rank turned into one of the seven public
// benchmark brackets, the request path of a benchmark file, the by-duration table read from its
// answer, the per-stat summary (typical value and game-length bands) and the texts of a stat tile.
// Nothing here touches a widget, so all of it is tested without a window.
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_models.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Why the bracket on show differs from the rank text: a rank above the highest bracket is measured
// against it (folded); without a usable rank the entry bracket is used (entry).
enum class RiBracketReason { folded, entry };

// How a stat's benchmark moves with game length; decides its duration bands.
enum class RiBenchmarkShape { flat, slow, fast, plateau, coarse };

struct RiBenchmarkSummary {
    double typical = 0.0;
    std::vector<std::pair<double, double>> bands;  // (low, high), short games first
    bool operator==(const RiBenchmarkSummary&) const = default;
};

// Bucket name -> bucket object (text keys, JSON values), as read from "by_duration".
using BenchmarkTable = QMap<QString, Json>;

struct BenchmarkMetric {
    QString appKey;
    QString fileKey;
    RiBenchmarkShape shape;
};

// In tile order.
const std::vector<BenchmarkMetric>& benchmarkMetricKeys();
// Lowest first: "herald" ... "divine".
const QStringList& benchmarkBrackets();

// Trimmed, lower-cased, white-space runs as "_", a trailing "_?<digits>" removed; none when empty.
std::optional<QString> normalizeRank(const QString& rank);
// One of the seven brackets, or none for a rank that is not recognised.
std::optional<QString> rankBracket(const QString& rank);
std::optional<RiBracketReason> bracketReason(const QString& rank);

// "/<hero>/<bracket>/<role wire>.json"; none unless the hero id is positive and the bracket is one
// of the seven, so nothing from outside can shape the path.
std::optional<QString> benchmarkRequestPath(qint64 heroId, const QString& bracket, RiRole role);

// The answer body's "by_duration" object with only its object members (copied); none when the body
// is not an object or has no such object.
std::optional<BenchmarkTable> benchmarkTableFrom(const Json& body);
// The sum of every bucket's numeric "total_games", truncated.
qint64 benchmarkGamesTotal(const BenchmarkTable& table);

std::optional<RiBenchmarkSummary> summarizeBenchmark(const BenchmarkTable& table, const QString& appKey);

// Fixed-point text of v with `decimals` decimals: the exact binary value rounded to the nearest, an
// exact tie going to the larger value (2.25 -> "2.3", -2.25 -> "-2.2").
QString roundedFixed(double v, int decimals);
// The tile's number for a stat: "-" for no number, "54%", "12.4k", "12", "2.3".
QString formatBenchmarkValue(const QString& key, std::optional<double> value);
// "12", or "8-14  ·  10-18"; empty for no bands.
QString benchmarkBandText(const QString& key, const std::vector<std::pair<double, double>>& bands);
// "LOW · MID · HIGH", "LOW · HIGH", "TYPICAL RANGE"; empty for no bands.
QString benchmarkBandHeading(int bandCount);
QString benchmarkCaption(const QString& key, const std::optional<QString>& bracketLabel);
// The stat's display label, else the key with "_" as blanks.
QString benchmarkStatLabel(const QString& key);
// Columns of the stat grid for the available width.
int explorerGridColumns(double width);

inline constexpr auto kNoBenchmarkText = "No benchmark published for this hero and role yet.";
inline constexpr auto kUnreachableText = "Couldn't reach the benchmark service. Check your connection and reopen this window.";
