/*
 * Takes a player's rank text to a bracket and request path, and a downloaded benchmark body to the
 * numbers and texts of a stat tile. benchmarkTableFrom keeps the usable buckets,
 * summarizeBenchmark reduces them to one stat's typical value and bands, and the format functions
 * turn those into text. The constant tables here are built on first use and never change, so calls
 * do not affect one another. Input that does not fit yields an empty optional, a dash or a skipped
 * bucket.
 */
#include "presentation/widgets/benchmark_explorer/benchmark_logic.h"

#include "ui/theme/number_formats.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

// The first name is the app's key, the second the field read from a bucket; they differ for gpm,
// xpm and total_camps_stacked. The shape picks the duration cuts in summarizeBenchmark.
const std::vector<BenchmarkMetric>& benchmarkMetricKeys() {
    using S = RiBenchmarkShape;
    static const std::vector<BenchmarkMetric> keys{
        {QStringLiteral("net_worth"), QStringLiteral("net_worth"), S::slow},
        {QStringLiteral("last_hits"), QStringLiteral("last_hits"), S::fast},
        {QStringLiteral("denies"), QStringLiteral("denies"), S::plateau},
        {QStringLiteral("gpm"), QStringLiteral("gold_per_min"), S::flat},
        {QStringLiteral("xpm"), QStringLiteral("xp_per_min"), S::flat},
        {QStringLiteral("kills"), QStringLiteral("kills"), S::slow},
        {QStringLiteral("assists"), QStringLiteral("assists"), S::slow},
        {QStringLiteral("deaths"), QStringLiteral("deaths"), S::slow},
        {QStringLiteral("kda"), QStringLiteral("kda"), S::flat},
        {QStringLiteral("kill_participation"), QStringLiteral("kill_participation"), S::flat},
        {QStringLiteral("death_participation"), QStringLiteral("death_participation"), S::flat},
        {QStringLiteral("obs_placed"), QStringLiteral("obs_placed"), S::slow},
        {QStringLiteral("sen_placed"), QStringLiteral("sen_placed"), S::fast},
        {QStringLiteral("hero_damage"), QStringLiteral("hero_damage"), S::fast},
        {QStringLiteral("tower_damage"), QStringLiteral("tower_damage"), S::fast},
        {QStringLiteral("total_camps_stacked"), QStringLiteral("camps_stacked"), S::coarse},
    };
    return keys;
}

const QStringList& benchmarkBrackets() {
    static const QStringList brackets{QStringLiteral("herald"), QStringLiteral("guardian"), QStringLiteral("crusader"), QStringLiteral("archon"),
                                      QStringLiteral("legend"), QStringLiteral("ancient"),  QStringLiteral("divine")};
    return brackets;
}

// Blanks become "_" before the digits go, so the separator leaves with them: " Legend 5" ->
// "legend_5" -> "legend".
std::optional<QString> normalizeRank(const QString& rank) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression trailingDigits(QStringLiteral("_?\\d+$"));
    QString s = rank.trimmed().toLower();
    s.replace(spaces, QStringLiteral("_"));
    if (s.isEmpty()) return std::nullopt;
    s.remove(trailingDigits);
    return s;
}

// No rank and "uncalibrated" share the lowest bracket and "immortal" takes the highest.
// bracketReason explains these same substitutions, so the two must change together.
std::optional<QString> rankBracket(const QString& rank) {
    const std::optional<QString> n = normalizeRank(rank);
    if (!n) return QStringLiteral("herald");
    if (*n == QLatin1String("immortal")) return QStringLiteral("divine");
    if (*n == QLatin1String("uncalibrated")) return QStringLiteral("herald");
    if (benchmarkBrackets().contains(*n)) return *n;
    return std::nullopt;
}

// None means no substitution to explain; an unrecognised rank gives none too, so ask rankBracket
// whether a bracket exists.
std::optional<RiBracketReason> bracketReason(const QString& rank) {
    const std::optional<QString> n = normalizeRank(rank);
    if (!n || *n == QLatin1String("uncalibrated")) return RiBracketReason::entry;
    if (*n == QLatin1String("immortal")) return RiBracketReason::folded;
    return std::nullopt;
}

std::optional<QString> benchmarkRequestPath(qint64 heroId, const QString& bracket, RiRole role) {
    if (heroId <= 0 || !benchmarkBrackets().contains(bracket)) return std::nullopt;
    const QString wire = riRoleWire(role);
    if (std::find(riRoleWireNames().begin(), riRoleWireNames().end(), wire) == riRoleWireNames().end()) return std::nullopt;
    // The two-argument arg() fills both places in one pass, so neither text is searched for place
    // markers. Hero 8 in "ancient" starts the path with "/8/ancient/".
    return QStringLiteral("/%1/%2/%3.json").arg(heroId).arg(bracket, wire);
}

std::optional<BenchmarkTable> benchmarkTableFrom(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("by_duration");
    if (it == body.end() || !it->is_object()) return std::nullopt;
    BenchmarkTable table;
    for (auto m = it->begin(); m != it->end(); ++m)
        if (m.value().is_object()) table.insert(QString::fromStdString(m.key()), m.value());
    return table;
}

// Adds as doubles and truncates once at the end, so 10.5 + 10.5 counts as 21. An empty table gives
// 0.
qint64 benchmarkGamesTotal(const BenchmarkTable& table) {
    double sum = 0.0;
    for (const Json& bucket : table) {
        const auto it = bucket.find("total_games");
        if (it != bucket.end() && it->is_number()) sum += it->get<double>();
    }
    // The finite check must come before the cast, since converting an infinity or NaN to an
    // integer is undefined.
    return std::isfinite(sum) ? qint64(std::trunc(sum)) : 0;
}

namespace {
// The pointer refers into the static list, so it stays valid for the whole run; null for an
// unknown key.
const BenchmarkMetric* metricFor(const QString& appKey) {
    for (const BenchmarkMetric& m : benchmarkMetricKeys())
        if (m.appKey == appKey) return &m;
    return nullptr;
}

std::optional<double> numberAt(const Json& bucket, const QString& key) {
    const auto it = bucket.find(key.toStdString());
    if (it == bucket.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Stats for which summarizeBenchmark leaves out buckets that start before minute 30; net_worth
// belongs here although it is a total.
bool isRateKey(const QString& key) {
    return key == QLatin1String("gpm") || key == QLatin1String("xpm") || key == QLatin1String("net_worth");
}

struct Point {
    int minute;
    double value;
    double games;
};
}  // namespace

// The typical value comes from the single bucket with the most games; it is not an average. Kills
// of 5, 8 and 11 at minutes 20, 35 and 50 with 40, 100 and 60 games give typical 8 and the bands
// (5,5), (8,8), (11,11).
std::optional<RiBenchmarkSummary> summarizeBenchmark(const BenchmarkTable& table, const QString& appKey) {
    const BenchmarkMetric* metric = metricFor(appKey);
    if (!metric || metric->fileKey.isEmpty()) return std::nullopt;
    std::vector<Point> points;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        bool ok = false;
        // A bucket's minute is the number before the first "_": "30_39" -> 30. Names that do not
        // start that way are skipped.
        const int minute = it.key().section(QLatin1Char('_'), 0, 0).toInt(&ok);
        if (!ok) continue;
        const std::optional<double> games = numberAt(it.value(), QStringLiteral("total_games"));
        if (!games || *games < 10) continue;
        if (isRateKey(appKey) && minute < 30) continue;
        const std::optional<double> value = numberAt(it.value(), metric->fileKey);
        if (!value) continue;
        points.push_back({minute, *value, *games});
    }
    if (points.empty()) return std::nullopt;
    // The map iterates in text order, where "100" comes before "20", so the points need a numeric
    // sort.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.minute < b.minute; });

    RiBenchmarkSummary summary;
    const Point* top = &points.front();
    // The strict comparison lets the shortest games win when two buckets have equally many.
    for (const Point& p : points)
        if (p.games > top->games) top = &p;
    summary.typical = top->value;

    // Each cut is the first minute of the next group, so two cuts make three groups. An empty list
    // puts all points in one group, while flat and coarse stats return without bands.
    std::vector<int> cuts;
    switch (metric->shape) {
    case RiBenchmarkShape::slow: cuts = {30, 45}; break;
    case RiBenchmarkShape::plateau: cuts = {35}; break;
    case RiBenchmarkShape::fast: break;
    case RiBenchmarkShape::flat:
    case RiBenchmarkShape::coarse: return summary;
    }
    std::vector<std::vector<double>> groups(cuts.size() + 1);
    for (const Point& p : points) {
        // A minute equal to a cut belongs to the later group: with cuts 30 and 45, minute 29 is
        // group 0, 30 is group 1 and 45 is group 2.
        const auto group = std::count_if(cuts.begin(), cuts.end(), [&](int cut) { return cut <= p.minute; });
        groups[std::size_t(group)].push_back(p.value);
    }
    for (const auto& g : groups) {
        // An empty group leaves no band, so a band's position in the list does not tell which game
        // length it stands for.
        if (g.empty()) continue;
        const auto [lo, hi] = std::minmax_element(g.begin(), g.end());
        summary.bands.emplace_back(*lo, *hi);
    }
    return summary;
}

QString roundedFixed(double v, int decimals) {
    if (!std::isfinite(v)) return QStringLiteral("-");
    decimals = std::clamp(decimals, 0, 6);
    // The exact decimal expansion of the binary value (every double has a finite one), rounded by hand.
    std::string exact(1200, '\0');
    // A double has at most 1074 decimals, so 1100 leave nothing for the library to round. The sign
    // is put back at the end.
    const int n = std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(v));
    exact.resize(std::size_t(std::max(0, n)));
    const std::size_t dot = exact.find('.');
    // The point is left out so that a carry can run from the decimals into the whole part: 2.25 to
    // one decimal keeps "22" with "500..." as the rest.
    std::string kept = exact.substr(0, dot) + exact.substr(dot + 1, std::size_t(decimals));
    const std::string rest = exact.substr(dot + 1 + std::size_t(decimals));
    const bool negative = std::signbit(v);
    bool up = false;
    if (!rest.empty()) {
        if (rest[0] > '5') up = true;
        else if (rest[0] == '5') {
            // 2.25 is stored exactly and is a tie. 0.45 is stored slightly above, so a non-zero
            // digit follows the 5 and it rounds away from zero whatever its sign.
            const bool exactTie = rest.find_first_not_of('0', 1) == std::string::npos;
            // A tie goes to the larger value: away from zero above it, towards zero below it.
            up = exactTie ? !negative : true;
        }
    }
    if (up) {
        // Trailing nines turn to zeros until a digit can take the carry. For 9.96 to one decimal
        // "99" becomes "00", then a leading 1 makes it "10.0".
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[std::size_t(i)] == '9') kept[std::size_t(i--)] = '0';
        if (i < 0) kept.insert(kept.begin(), '1');
        else ++kept[std::size_t(i)];
    }
    QString digits = QString::fromStdString(kept);
    if (decimals > 0) digits.insert(digits.size() - decimals, QLatin1Char('.'));
    // A result of only zeros loses its minus: -0.04 to one decimal is "0.0".
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    return (negative && !zero ? QStringLiteral("-") : QString()) + digits;
}

// Participation values are taken as percentages already: 54.2 -> "54%". Other plain stats show a
// decimal only when the value is not whole.
QString formatBenchmarkValue(const QString& key, std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("-");
    const double v = *value;
    if (key == QLatin1String("kill_participation") || key == QLatin1String("death_participation")) return roundedFixed(v, 0) + QLatin1Char('%');
    if (key == QLatin1String("net_worth") || key == QLatin1String("hero_damage") || key == QLatin1String("tower_damage")) {
        return fmtCompact(v);
    }
    return roundedFixed(v, v == std::trunc(v) ? 0 : 1);
}

QString benchmarkBandText(const QString& key, const std::vector<std::pair<double, double>>& bands) {
    QStringList parts;
    for (const auto& [low, high] : bands) {
        const QString lo = formatBenchmarkValue(key, low), hi = formatBenchmarkValue(key, high);
        // Compares the printed texts, not the numbers, so 2.26 and 2.31 collapse to a single
        // "2.3".
        parts << (lo == hi ? lo : lo + QLatin1Char('-') + hi);
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

QString benchmarkBandHeading(int bandCount) {
    if (bandCount >= 3) return QStringLiteral("LOW \u00B7 MID \u00B7 HIGH");
    if (bandCount == 2) return QStringLiteral("LOW \u00B7 HIGH");
    if (bandCount == 1) return QStringLiteral("TYPICAL RANGE");
    return {};
}

// The first two cases ignore the bracket label; it matters only for the remaining stats.
QString benchmarkCaption(const QString& key, const std::optional<QString>& bracketLabel) {
    if (key == QLatin1String("net_worth") || key == QLatin1String("hero_damage") || key == QLatin1String("tower_damage"))
        return QStringLiteral("Typical at end of game");
    if (key == QLatin1String("deaths") || key == QLatin1String("death_participation")) return QStringLiteral("Typical per game, lower is better");
    if (bracketLabel) return QStringLiteral("Typical per game at ") + *bracketLabel;
    return QStringLiteral("Typical per game at your rank");
}

QString benchmarkStatLabel(const QString& key) {
    if (const QString* label = riStatLabels().find(key)) return *label;
    QString s = key;
    return s.replace(QLatin1Char('_'), QLatin1Char(' '));
}

int explorerGridColumns(double width) {
    // The limits are exclusive: 1000 gives 4 columns and 700 gives 3.
    if (width > 1000) return 5;
    if (width > 700) return 4;
    return 3;
}
