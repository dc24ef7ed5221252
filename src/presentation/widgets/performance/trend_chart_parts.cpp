/*
 * Turns a list of match points into what a trend chart draws: line series, axis scales, tooltip
 * texts and dots. The points are first cut with lastPoints; lineSeries then splits them through
 * coachedRuns into index ranges, while tooltipFor and dotPainterFor each read one point. Match
 * results reach the tooltip and the dots as a TrendOutcome, which outcomeFor takes from the
 * provider. The painters work on plain values in the pixels of the given size, with zoom scaling
 * strokes and radii but not positions. Nothing is kept between calls except the fixed metric and
 * range lists and the shared glow cache.
 */
#include "presentation/widgets/performance/trend_chart_parts.h"

#include "presentation/providers/pga_detail_provider.h"
#include "presentation/widgets/common/glow_cache.h"
#include "ui/theme/date_formats.h"
#include "ui/theme/text_case.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace TrendChart {

namespace {
// Tests the stored type, not whether the value converts: QVariant would turn the text "12" or a
// boolean into a number, and those must count as no value here.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}
}  // namespace

// The order is relied on elsewhere: dataKeyFor reads entries 1 and 2 by position, and computeMaxY
// gives index 0 its fixed scale. The list is built on the first call and the same reference is
// returned afterwards.
const std::vector<TrendMetric>& metrics() {
    static const std::vector<TrendMetric> list = {
        {capitalizeWords(QStringLiteral("Vexarin score")), QStringLiteral("vexarin_score"), QStringLiteral("score")},
        {QStringLiteral("gpm").toUpper(), QStringLiteral("gpm"), QStringLiteral("gpm").toUpper()},
        {QStringLiteral("xpm").toUpper(), QStringLiteral("xpm"), QStringLiteral("xpm").toUpper()},
    };
    return list;
}

int metricIndexOf(const QString& label) {
    const auto& m = metrics();
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].label == label) return int(i);
    // An unknown label gives the same 0 as the score's own label, so a caller that must reject
    // unknown labels has to compare the label itself.
    return 0;
}

QString dataKeyFor(const QString& label) {
    if (label == metrics()[2].label) return QStringLiteral("xpm");
    if (label == metrics()[1].label) return QStringLiteral("gpm");
    return QStringLiteral("vexarin_score");
}

const QStringList& ranges() {
    static const QStringList list = {QStringLiteral("Last 10 Games"), QStringLiteral("Last 20 Games"), QStringLiteral("Last 50 Games")};
    return list;
}

std::optional<int> rangeDigits(const QString& label) {
    // Digits are gathered from the whole label, not from its first number: "Last 20 Games" gives
    // 20, but "1 of 20" would give 120.
    QString digits;
    for (const QChar ch : label)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) digits += ch;
    // toInt fails both for an empty string and for a number beyond int, so one check covers a
    // label without digits and one with too many.
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}

int rangeSize(const QString& label) { return rangeDigits(label).value_or(20); }

// A stored NaN or infinity is a number and passes through unchanged; computeMaxY and
// shortestRealText filter such values themselves.
double metricValue(const QVariantMap& point, const QString& key) {
    const QVariant v = point.value(key);
    return isNumber(v) ? v.toDouble() : 0.0;
}

bool isCoached(const QVariantMap& point) {
    const QVariant v = point.value(QStringLiteral("isVexairn"));
    // The type is checked first because toBool would also accept a nonzero number or a text such
    // as "true".
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// A score of 0 still counts as a score; only a missing or null one makes tooltipFor report
// "Failed".
bool hasScore(const QVariantMap& point) {
    const QVariant v = point.value(QStringLiteral("vexarin_score"));
    return v.isValid() && !v.isNull();
}

// Points without an id are skipped and duplicates stay, so the result can be shorter than the
// input and its indexes are not point indexes.
QStringList matchIdsOf(const QVariantList& points) {
    QStringList out;
    for (const QVariant& p : points) {
        const QVariant id = p.toMap().value(QStringLiteral("match_id"));
        const QString text = id.isValid() && !id.isNull() ? id.toString() : QString();
        if (!text.isEmpty()) out << text;
    }
    return out;
}

QVariantList lastPoints(const QVariantList& points, int n) {
    if (n < 0) n = 0;
    if (points.size() <= n) return points;
    // With 30 points and n = 20 this starts at index 10 and keeps 10 to 29; n = 0 yields an empty
    // list.
    return points.mid(points.size() - n);
}

double computeMaxY(const QVariantList& points, int metricIndex) {
    if (points.isEmpty() || metricIndex == 0) return 10;
    const QString key = metrics()[size_t(std::clamp(metricIndex, 0, 2))].dataKey;
    // Starting below every finite value lets a list with no usable value, or only negative ones,
    // fall through to the default of 100.
    double greatest = -std::numeric_limits<double>::infinity();
    for (const QVariant& p : points) {
        const double v = metricValue(p.toMap(), key);
        if (std::isfinite(v) && v > greatest) greatest = v;
    }
    if (std::isfinite(greatest) && greatest > 0) {
        // A greatest value of 612 gives 673.2 with the headroom, so the axis ends at 700. The
        // check below catches a value so large that the product overflows to infinity.
        const double r = std::ceil(greatest * 1.1 / 100.0) * 100.0;
        if (r > 0 && std::isfinite(r)) return r;
    }
    return 100;
}

TrendYTicks computeYTicks(std::optional<double> interval, double max) {
    TrendYTicks out;
    if (!std::isfinite(max) || max <= 0) max = 100;
    const double fifth = max / 5.0;
    double step = interval ? *interval : std::ceil(fifth);
    // Falls back to an exact fifth for a step that is unusable or would cut the axis into more
    // than 50 parts: an interval of 10 on a maximum of 700 would make 70, so the step becomes 140.
    if (!std::isfinite(step) || step <= 0 || max / step > 50) step = fifth;
    // The small addend keeps the top tick when the division lands just under a whole number; the +
    // 1 counts the tick at 0. A maximum of 10 with step 2 gives six ticks, 0 to 10.
    const int count = int(std::floor(max / step + 1e-9)) + 1;
    out.max = max;
    out.interval = step;
    out.ticks.reserve(size_t(count));
    for (int k = 0; k < count; ++k) out.ticks.push_back(k * step);
    return out;
}

// For the flags no, no, yes, yes, yes, no the runs are 0-1, 2-4 and 5-5, and the connectors 1-2
// (coached) and 4-5 (uncoached). The result lists both connectors, then the three runs.
std::vector<TrendRun> coachedRuns(const std::vector<bool>& flags) {
    std::vector<TrendRun> runs;
    const int n = int(flags.size());
    if (n == 0) return {};
    int start = 0;
    for (int i = 1; i <= n; ++i) {
        // The end test must come first: it closes the last run and keeps flags from being read
        // past its end.
        if (i == n || flags[size_t(i)] != flags[size_t(start)]) {
            runs.push_back({flags[size_t(start)], false, start, i - 1});
            start = i;
        }
    }
    std::vector<TrendRun> out;
    for (size_t i = 1; i < runs.size(); ++i) out.push_back({runs[i].coached, true, runs[i - 1].end, runs[i].start});
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

// No outcome at all differs from an outcome whose won is empty, yet tooltipFor falls back to the
// point's own "result" for both, unless the outcome is pending.
std::optional<TrendOutcome> outcomeFor(const PGADetailProvider* provider, const QString& matchId) {
    if (!provider || matchId.isEmpty()) return std::nullopt;
    // The provider answers from its prefetched outcomes first, then from the analyses it loaded.
    const std::optional<PgaOutcome> o = provider->outcomeFor(matchId);
    if (!o) return std::nullopt;
    return TrendOutcome{o->pendingOrFailed, o->won};
}

int xStep(int rangeSize) { return rangeSize < 50 ? 1 : 2; }

std::vector<int> xLabelSlots(int count, int step) {
    std::vector<int> out;
    if (step < 1) step = 1;
    // Five slots with step 2 give 0, 1 and 3; verticalGridSlots gives 1 and 3 for the same input,
    // as it does not force slot 0.
    for (int i = 0; i < count; ++i)
        if (i == 0 || (i + 1) % step == 0) out.push_back(i);
    return out;
}

std::vector<int> verticalGridSlots(int count, int step) {
    std::vector<int> out;
    if (step < 1) step = 1;
    for (int x = 0; x < count; ++x)
        if ((x + 1) % step == 0) out.push_back(x);
    return out;
}

double xLabelScale(double spacing) {
    if (spacing < 16) return 0.7;
    if (spacing < 24) return 0.85;
    return 1.0;
}

double lineWidthFor(int rangeSize) { return rangeSize < 50 ? 3.0 : 2.0; }
double dotRadiusFor(int rangeSize) { return rangeSize < 50 ? 4.0 : 3.0; }

QList<qreal> dashPatternFor(double penWidth) {
    const double w = penWidth > 0 ? penWidth : 1.0;
    return {4.0 / w, 4.0 / w};
}

// A series carries point indexes and style, not positions. Connectors get no dots because their
// two ends already belong to runs, so each point is dotted once; a run of a single match has equal
// start and end.
std::vector<TrendSeries> lineSeries(const QVariantList& kept, int rangeSize) {
    std::vector<bool> flags;
    flags.reserve(size_t(kept.size()));
    for (const QVariant& p : kept) flags.push_back(isCoached(p.toMap()));
    std::vector<TrendSeries> out;
    for (const TrendRun& run : coachedRuns(flags)) {
        TrendSeries s;
        s.run = run;
        s.color = QColor::fromRgba(run.coached ? kCoached : kUncoached);
        s.width = lineWidthFor(rangeSize);
        s.dashed = !run.coached;
        s.dots = !run.connector;
        out.push_back(s);
    }
    return out;
}

// 612 becomes "612.0" and 7.25 stays "7.25"; a negative zero loses its sign before the ".0" is
// added.
QString shortestRealText(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0.0");
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

TrendTooltipData tooltipFor(const QVariantMap& point, int metricIndex, const std::optional<TrendOutcome>& outcome) {
    const TrendMetric& metric = metrics()[size_t(std::clamp(metricIndex, 0, 2))];
    TrendTooltipData d;
    d.valueText = shortestRealText(metricValue(point, metric.dataKey));
    const QVariant start = point.value(QStringLiteral("start_time"));
    const qint64 seconds = isNumber(start) ? start.toLongLong() : 0;
    d.dateText = formatUnixDate(seconds);
    d.timeText = formatUnixClock(seconds);
    d.metricLabel = metric.tooltipWord;
    // The order of the cases matters: a missing score wins over a pending analysis, and pending
    // wins over any known result.
    if (!hasScore(point)) d.resultText = QStringLiteral("Failed");
    else if (outcome && outcome->pending) d.resultText = QStringLiteral("Pending");
    else {
        // The provider's result is preferred when known. Otherwise the point's text is compared
        // without regard to case, and anything but "won", including a missing text, reads as a
        // loss.
        const bool won = outcome && outcome->won ? *outcome->won
                                                 : point.value(QStringLiteral("result")).toString().toLower() == QLatin1String("won");
        d.resultText = won ? QStringLiteral("Win") : QStringLiteral("Loss");
    }
    d.failed = d.resultText == QLatin1String("Failed");
    return d;
}

// ---- painters -----------------------------------------------------------------------------------

std::vector<double> XAxisTicksPainter::lineXs(double width) const {
    if (count <= 0) return {};
    // A single slot sits at the left edge, which also avoids dividing by zero. Otherwise the first
    // and last slots lie on the edges: 20 slots over 380 pixels are 20 apart.
    const double s = count < 2 ? 0.0 : width / (count - 1);
    std::vector<double> out;
    for (int i : xLabelSlots(count, step)) out.push_back(i * s);
    return out;
}

void XAxisTicksPainter::paint(QPainter& p, QSizeF size, double zoom) const {
    const std::vector<double> xs = lineXs(size.width());
    if (xs.empty()) return;
    p.save();
    p.setPen(QPen(color, strokeWidth * zoom, Qt::SolidLine, Qt::FlatCap));
    for (double x : xs) p.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    p.restore();
}

std::vector<double> YAxisTicksPainter::lineYs(double height) const {
    if (maxY <= 0) return {};
    std::vector<double> out;
    // Pixels grow downwards, so 0 lands on the bottom edge and maxY on the top: 4 of 10 in a
    // height of 200 is drawn at 120.
    for (double v : ticks) out.push_back(height - v / maxY * height);
    return out;
}

void YAxisTicksPainter::paint(QPainter& p, QSizeF size, double zoom) const {
    const std::vector<double> ys = lineYs(size.height());
    if (ys.empty()) return;
    p.save();
    p.setPen(QPen(color, strokeWidth * zoom, Qt::SolidLine, Qt::FlatCap));
    for (double y : ys) p.drawLine(QPointF(size.width(), y), QPointF(0, y));
    p.restore();
}

void DashedFramePainter::paint(QPainter& p, QSizeF size, double zoom) const {
    if (size.width() <= 0 || size.height() <= 0) return;
    const double w = std::max(1.0, zoom);
    QPen pen(color, w, Qt::CustomDashLine, Qt::FlatCap);
    // Qt counts dashes in pen widths, and the pen never gets thinner than one pixel, so dividing
    // by w keeps the dash at 4 * zoom pixels: at zoom 0.5 the pen is 1 wide and the dash 2.
    pen.setDashPattern({kDash * zoom / w, kGap * zoom / w});
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width, since a stroke is centred on its path and would otherwise spill
    // over the edge.
    p.drawRect(QRectF(w / 2, w / 2, size.width() - w, size.height() - w));
    p.restore();
}

std::vector<CapturingDotPainter::Halo> CapturingDotPainter::halos() const {
    if (!glowColor) return {};
    return {{radius + 20, 0.03, 25}, {radius + 8, 0.2, 10}};
}

void CapturingDotPainter::paint(QPainter& p, QPointF centre, double zoom) const {
    // Runs inside the paint call, before any drawing, and passes the centre exactly as received,
    // without applying zoom.
    if (onCaptured) onCaptured(index, centre);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (glowColor) {
        const double a = glowColor->alphaF();
        for (const Halo& h : halos()) {
            QColor c = *glowColor;
            // The halo's factor scales the glow colour's own alpha: 0.2 on kCoachedGlow, whose
            // alpha is about 0.55, gives roughly 0.11.
            c.setAlphaF(std::clamp(h.opacity * a, 0.0, 1.0));
            QPainterPath circle;
            circle.addEllipse(centre, h.radius * zoom, h.radius * zoom);
            // Blurred once per colour, size and sigma; every later frame copies the bitmap.
            GlowCache::instance().paint(p, QStringLiteral("trend-dot-halo"), circle, c, h.sigma * zoom);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius * zoom, radius * zoom);
    if (pending) {
        QColor white(Qt::white);
        white.setAlphaF(0.95);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(white, 2 * zoom));
        // The stroke is 2 wide around radius + 0.4, so for a dot of radius 4 the ring covers 3.4
        // to 5.4 and overlaps the rim of the fill.
        p.drawEllipse(centre, ringRadius() * zoom, ringRadius() * zoom);
    }
    p.restore();
}

CapturingDotPainter dotPainterFor(const QVariantList& kept, int index, int rangeSize, const PGADetailProvider* provider,
                                  std::function<void(int, QPointF)> onCaptured) {
    CapturingDotPainter d;
    // Without points the painter stays at its defaults, with no callback, so drawing it reports
    // nothing.
    if (kept.isEmpty()) return d;
    const int i = std::clamp(index, 0, int(kept.size()) - 1);
    const QVariantMap point = kept.at(i).toMap();
    const QVariant id = point.value(QStringLiteral("match_id"));
    const std::optional<TrendOutcome> outcome = outcomeFor(provider, id.isValid() && !id.isNull() ? id.toString() : QString());
    const bool coached = isCoached(point);
    d.color = QColor::fromRgba(coached ? kCoached : kUncoached);
    if (coached) d.glowColor = QColor::fromRgba(kCoachedGlow);
    d.radius = dotRadiusFor(rangeSize);
    // The clamped index is stored, so the callback receives the point really drawn: asking for 25
    // in a list of 20 reports 19.
    d.index = i;
    d.pending = outcome ? outcome->pending : false;
    d.onCaptured = std::move(onCaptured);
    return d;
}

}  // namespace TrendChart
