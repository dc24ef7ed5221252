#pragma once
// The parts the trend chart of the performance profile is built from, apart from its widgets: the
// metrics and ranges it offers, the axis arithmetic, the split of the matches into coached and
// uncoached runs, the series and tooltip texts of the points, and the painters of its axes, frame
// and dots. Pure functions and plain painters, testable without a window.
//
// A point is a QVariantMap with "game", "match_id", "vexarin_score", "gpm", "xpm", "start_time",
// "isVexairn" and "result", oldest match first.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class PGADetailProvider;
class QPainter;

namespace TrendChart {

inline constexpr unsigned kCoached = 0xFF3D8BFF;
inline constexpr unsigned kCoachedGlow = 0x8C3D8BFF;
inline constexpr unsigned kUncoached = 0xFF7088A8;  // also the axes
inline constexpr unsigned kGrid = 0x14FFFFFF;       // grid and plot frame
inline constexpr double kSmoothness = 0.05;
inline constexpr int kChangeMs = 150;

struct TrendMetric {
    QString label;        // shown (upper-cased) and compared
    QString dataKey;      // the point's key
    QString tooltipWord;  // under the value in a dot's tooltip
};
// Score, GPM, XPM, in this order.
const std::vector<TrendMetric>& metrics();
// The index of a label in metrics(); the score for a label that is none of them.
int metricIndexOf(const QString& label);
// The data key of the selected label: "xpm" for XPM, "gpm" for GPM, else "vexarin_score".
QString dataKeyFor(const QString& label);

// "Last 10 Games", "Last 20 Games", "Last 50 Games".
const QStringList& ranges();
inline const QString kDefaultRange = QStringLiteral("Last 20 Games");
// The number formed by the label's digits, none when there are none (or too many to be a count).
std::optional<int> rangeDigits(const QString& label);
// The matches a range shows: its digits, 20 when it has none.
int rangeSize(const QString& label);

// The value as a real when it is a number; 0 for anything else (missing, none, text, a boolean).
double metricValue(const QVariantMap& point, const QString& key);
// Whether "isVexairn" is the boolean true.
bool isCoached(const QVariantMap& point);
// Whether the point has a score at all (a value other than none).
bool hasScore(const QVariantMap& point);
// The texts of "match_id" that are not empty, in order.
QStringList matchIdsOf(const QVariantList& points);
// The last n points (all of them when there are fewer), in order.
QVariantList lastPoints(const QVariantList& points, int n);

// The top of the y axis: 10 for the score (and without points); otherwise the greatest finite
// value times 1.1 rounded up to a hundred, 100 when that is not above 0.
double computeMaxY(const QVariantList& points, int metricIndex);

struct TrendYTicks {
    double max = 100;
    double interval = 20;
    std::vector<double> ticks;
    bool operator==(const TrendYTicks&) const = default;
};
// A fifth of the maximum rounded up unless an interval is given; at most 51 ticks.
TrendYTicks computeYTicks(std::optional<double> interval, double max);

struct TrendRun {
    bool coached = false;
    bool connector = false;
    int start = 0;  // inclusive point indexes
    int end = 0;
    bool operator==(const TrendRun&) const = default;
};
// Runs of equal flags, each pair of neighbours joined by a connector styled as the run it leads
// into; connectors first, then the runs, each group in order.
std::vector<TrendRun> coachedRuns(const std::vector<bool>& flags);

struct TrendOutcome {
    bool pending = false;     // the analysis is pending or failed
    std::optional<bool> won;  // none when the result is not known
    bool operator==(const TrendOutcome&) const = default;
};
// The prefetched outcome of a match, else the one derived from its loaded analysis, else none.
std::optional<TrendOutcome> outcomeFor(const PGADetailProvider* provider, const QString& matchId);

// The x axis: 1 below 50 matches, else 2; the slots that get a tick and a label (slot 0 always,
// then those where slot + 1 is a multiple of the step); the slots with a vertical grid line.
int xStep(int rangeSize);
std::vector<int> xLabelSlots(int count, int step);
std::vector<int> verticalGridSlots(int count, int step);
// Label size factor for a spacing between slots (logical pixels).
double xLabelScale(double spacing);

// One line of the plot.
struct TrendSeries {
    TrendRun run;
    QColor color;
    double width = 3;
    bool dashed = false;
    bool dots = false;
};
// The series of the kept points, drawn in this order (runs over connectors).
std::vector<TrendSeries> lineSeries(const QVariantList& kept, int rangeSize);
// 4 on, 4 off in pixels, written in pen widths as Qt dash patterns count them.
QList<qreal> dashPatternFor(double penWidth);
double lineWidthFor(int rangeSize);
double dotRadiusFor(int rangeSize);

// The shortest decimal that reads back as the value, without an exponent; whole numbers keep ".0".
QString shortestRealText(double value);

struct TrendTooltipData {
    QString valueText;
    QString dateText;
    QString timeText;
    QString metricLabel;
    QString resultText;  // "Failed", "Pending", "Win" or "Loss"
    bool failed = false;
    bool operator==(const TrendTooltipData&) const = default;
};
TrendTooltipData tooltipFor(const QVariantMap& point, int metricIndex, const std::optional<TrendOutcome>& outcome);

// The tick marks under the plot: one vertical line per labelled slot.
struct XAxisTicksPainter {
    int count = 0;
    QColor color = QColor::fromRgba(kUncoached);
    double strokeWidth = 1.0;
    int step = 1;
    std::vector<double> lineXs(double width) const;
    void paint(QPainter& p, QSizeF size, double zoom = 1.0) const;
    bool shouldRepaint(const XAxisTicksPainter& old) const { return old.count != count || old.step != step; }
};

// The tick marks left of the plot: one horizontal line per tick value.
struct YAxisTicksPainter {
    double maxY = 0;
    std::vector<double> ticks;
    QColor color = QColor::fromRgba(kUncoached);
    double strokeWidth = 1.0;
    std::vector<double> lineYs(double height) const;
    void paint(QPainter& p, QSizeF size, double zoom = 1.0) const;
    bool shouldRepaint(const YAxisTicksPainter& old) const { return old.maxY != maxY || old.ticks != ticks; }
};

// A 1 px dashed outline (4 on, 4 off) just inside a rectangle.
struct DashedFramePainter {
    QColor color = QColor::fromRgba(kGrid);
    static constexpr double kDash = 4;
    static constexpr double kGap = 4;
    void paint(QPainter& p, QSizeF size, double zoom = 1.0) const;
    bool shouldRepaint(const DashedFramePainter& old) const { return old.color != color; }
};

// The dot of one point. Each draw first reports the centre, then lays the two halos (blurred once
// per colour and size in GlowCache and blitted), the fill and, for a pending analysis, a white ring.
struct CapturingDotPainter {
    QColor color;
    std::optional<QColor> glowColor;
    double radius = 4;
    int index = 0;
    bool pending = false;
    std::function<void(int, QPointF)> onCaptured;

    // Halo radius, opacity factor (of the glow colour's own) and blur sigma, outer first.
    struct Halo {
        double radius;
        double opacity;
        double sigma;
    };
    std::vector<Halo> halos() const;
    double ringRadius() const { return radius + 0.4; }
    // centre in the painter's pixels; zoom turns the design sizes into them.
    void paint(QPainter& p, QPointF centre, double zoom = 1.0) const;
    // The callback takes no part.
    bool operator==(const CapturingDotPainter& o) const {
        return color == o.color && glowColor == o.glowColor && radius == o.radius && index == o.index && pending == o.pending;
    }
};
// The painter of kept point `index` (clamped into the list).
CapturingDotPainter dotPainterFor(const QVariantList& kept, int index, int rangeSize, const PGADetailProvider* provider,
                                  std::function<void(int, QPointF)> onCaptured = {});

}  // namespace TrendChart
