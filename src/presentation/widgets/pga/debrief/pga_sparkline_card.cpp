/*
 * Lays out one sparkline card and draws its chart, legend and hover read-out. The card owns the
 * two value lists and the hover state; the chart widget keeps a pointer to the card and reads both
 * from it on paint. Pointer moves run from the chart to the card in design pixels, where they
 * become a point index, a new read-out and a chart repaint. Drawing works in zoomed window pixels,
 * so the zoom there sets pen widths, dash lengths and dot radii, not positions. A card without
 * values builds no children, so its chart pointer stays null and the hover code has to test for
 * it.
 */
#include "presentation/widgets/pga/debrief/pga_sparkline_card.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace pga_colour;

namespace {
// Tolerance of the dash walk, in path units. It absorbs rounding at the dash edges, where a
// leftover far below a pixel would otherwise become a step of its own.
constexpr double kEps = 0.000001;

// The seconds of a clock text such as "41:00" or "1:02:03"; none for anything else.
std::optional<double> clockSeconds(const QString& text) {
    // Reads the parts as base-60 digits: "41:00" gives 41 * 60 + 0 = 2460 and "1:02:03" gives (1 *
    // 60 + 2) * 60 + 3 = 3723. Parts are not limited to 59, so "90:75" is accepted as 5475.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    double total = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint v = part.toUInt(&ok);
        if (!ok || part.isEmpty()) return std::nullopt;
        total = total * 60 + v;
    }
    // A total of zero counts as no length, so "00:00" gives none and the points get no computed
    // times.
    return total > 0 ? std::optional<double>(total) : std::nullopt;
}

// One flattened contour with the running length at each vertex.
struct Contour {
    // Runs parallel to at: both lists have the same size, and at does not decrease along the
    // contour.
    QPolygonF points;
    std::vector<double> at;  // at[i]: length from the start to points[i]
    double length() const { return at.empty() ? 0.0 : at.back(); }
    // upper_bound finds the first vertex beyond d, and one step back is the start of the segment
    // holding it. With at = {0, 3, 7} and d = 5 that is segment 1, halfway along (2 of 4). The
    // clamps keep i + 1 valid and pin a d before the start or past the end to the end points; a
    // segment of zero length answers its first point instead of dividing by zero.
    QPointF pointAt(double d) const {
        if (points.isEmpty()) return {};
        if (points.size() < 2) return points.first();
        auto it = std::upper_bound(at.begin(), at.end(), d);
        const int i = std::clamp(int(it - at.begin()) - 1, 0, int(points.size()) - 2);
        const double seg = at[i + 1] - at[i];
        const double t = seg > 0 ? std::clamp((d - at[i]) / seg, 0.0, 1.0) : 0.0;
        return points[i] + (points[i + 1] - points[i]) * t;
    }
    // The piece between two distances, with every vertex inside it.
    void addPiece(QPainterPath& out, double from, double to) const {
        // The moveTo starts a separate subpath per piece, which leaves the gaps open. The vertex
        // test is strict at both ends so that a vertex lying exactly on an end is not added twice.
        out.moveTo(pointAt(from));
        for (int i = 0; i < points.size(); ++i)
            if (at[i] > from && at[i] < to) out.lineTo(points[i]);
        out.lineTo(pointAt(to));
    }
};

// Builds the running lengths by adding up the straight distances between neighbours. The first
// vertex is at 0, and an empty polygon gives an empty contour of length 0.
Contour contourOf(const QPolygonF& poly) {
    Contour c;
    c.points = poly;
    double total = 0;
    for (int i = 0; i < poly.size(); ++i) {
        if (i > 0) total += std::hypot(poly[i].x() - poly[i - 1].x(), poly[i].y() - poly[i - 1].y());
        c.at.push_back(total);
    }
    return c;
}

// Searches from the back, so missing values at the end are skipped. The 0 for a list with no
// values is what trend() takes as nothing to compare with.
double lastPresent(const PgaBenchValues& bench) {
    for (auto it = bench.rbegin(); it != bench.rend(); ++it)
        if (*it) return **it;
    return 0.0;
}

KitText* monoLine(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    return new KitText(text, [](const UiMetrics& m) { return monoStyle(m.textScale(), 10, c(label)); }, pgaOneLine(align));
}
}  // namespace

// The pen is solid because the dashes are cut geometrically in dashPath(). The flat cap matters: a
// square or round cap would add half the width, 0.75, to both ends of a dash and turn 4 on, 4 off
// into 5.5 on, 2.5 off.
QPen PgaV3BenchmarkDash::pen(double zoom) {
    QPen pen(c(muted), 1.5 * zoom);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The brush is cleared because a dash that bends round a vertex is an open path, which drawPath
// would fill. Save and restore hand the caller's pen and brush back unchanged.
void PgaV3BenchmarkDash::paint(QPainter& p, const QPainterPath& source, double zoom) {
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(zoom));
    p.drawPath(dashPath(source, zoom));
    p.restore();
}

// Walks the flattened contours in steps that end at a dash edge or at the contour's end. With unit
// 1, a first contour of length 10 gives dashes 0 to 4 and 8 to 10; the next one starts with before
// = 10, so phase 2, and first draws the remaining 2 of that dash.
QPainterPath PgaV3BenchmarkDash::dashPath(const QPainterPath& source, double unit) {
    QPainterPath out;
    const double period = 8 * unit, on = 4 * unit;
    double before = 0.0;  // total length of the contours already walked
    for (const QPolygonF& poly : source.toSubpathPolygons()) {
        const Contour contour = contourOf(poly);
        const double L = contour.length();
        double d = 0.0;
        while (d < L - kEps) {
            double phase = std::fmod(before + d, period);
            // A phase a hair under the full period is really the start of the next dash. Left as
            // it is, it would count as a gap with almost no length left, and d might hardly
            // advance.
            if (std::abs(phase - period) < kEps) phase = 0.0;
            const bool dash = phase < on - kEps;
            // The rest of the current dash or gap, cut off at the contour's end.
            const double step = std::min((dash ? on : period) - phase, L - d);
            if (dash) contour.addPiece(out, d, d + step);
            d += step;
        }
        before += L;
    }
    return out;
}

// Example: a last value of 500 against benchmarks {400, none} compares with 400 and gives +25%,
// tone up. From -2 to 2 inclusive the tone is flat. NaN is tested by name because it fails both
// comparisons and would otherwise fall through to down.
PgaSparkTrend PgaSparkGeometry::trend(const std::vector<double>& series, const PgaBenchValues& bench) {
    PgaSparkTrend t;
    if (series.empty()) return t;
    const double last = series.back();
    const double b = lastPresent(bench);
    t.deltaPct = b == 0.0 ? 0.0 : (last - b) / b * 100.0;
    if (t.deltaPct > 2) t.tone = PgaV3Tone::up;
    else if (t.deltaPct >= -2 || std::isnan(t.deltaPct)) t.tone = PgaV3Tone::flat;
    else t.tone = PgaV3Tone::down;
    t.badge = fmtSigned(t.deltaPct, 1) + QLatin1Char('%');
    t.headline = fmtCompact(last);
    return t;
}

// The floor of 1 keeps the division in point() away from zero: a list of zeros lies on the
// baseline. Both curves have to use this one top, or their heights could not be compared.
double PgaSparkGeometry::scaleTop(const std::vector<double>& series, const PgaBenchValues& bench) {
    double top = 1.0;
    for (double v : series) top = std::max(top, v);
    for (const auto& v : bench)
        if (v) top = std::max(top, *v);
    return top;
}

// Painter y grows downwards, so the value is taken off the height: 0 lies on the bottom edge and
// top on the upper one. Index 2 of 5 with value 50, top 200 and a 120 by 80 chart gives x = 60 and
// y = 60. A single value sits at the left edge.
QPointF PgaSparkGeometry::point(int index, int count, double value, double top, QSizeF chart) {
    const double x = count <= 1 ? 0.0 : double(index) / double(count - 1) * chart.width();
    return QPointF(x, chart.height() - value / top * chart.height());
}

// The inverse of the x in point(), rounded to the nearest point. With width 120 and 5 points they
// stand 30 apart, so x = 44 gives 1.47 and index 1, while x = 45 gives 1.5 and index 2.
int PgaSparkGeometry::hoverIndex(double x, double width, int count) {
    if (count <= 1 || width <= 0) return 0;
    const double raw = x / width * double(count - 1);
    const int i = int(std::round(raw));  // std::round goes half away from zero
    return std::clamp(i, 0, count - 1);
}

QPainterPath PgaSparkGeometry::playerLine(const std::vector<double>& series, double top, QSizeF chart) {
    QPainterPath path;
    const int n = int(series.size());
    for (int i = 0; i < n; ++i) {
        const QPointF pt = point(i, n, series[i], top, chart);
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    return path;
}

// Points are placed by their own index, not by how many are present, so a gap keeps its width:
// {100, none, 300} becomes one straight line from the left edge to the right.
QPainterPath PgaSparkGeometry::benchmarkLine(const PgaBenchValues& bench, double top, QSizeF chart) {
    QPainterPath path;
    const int n = int(bench.size());
    int points = 0;
    for (int i = 0; i < n; ++i) {
        if (!bench[i]) continue;
        const QPointF pt = point(i, n, *bench[i], top, chart);
        if (points++ == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    return points < 2 ? QPainterPath() : path;
}

// Later parts cover earlier ones: the area, the dashed benchmark, the player's line, then the
// hover marks. The two lists are borrowed pointers and must stay alive while painting.
void PgaSparklinePainter::paint(QPainter& p, QSizeF chart, double zoom) const {
    if (!m_series || m_series->empty()) return;
    const auto& series = *m_series;
    const PgaBenchValues empty;
    const auto& bench = m_bench ? *m_bench : empty;
    const double top = PgaSparkGeometry::scaleTop(series, bench);
    // The geometry is in window pixels: the chart's size is already zoomed.
    const QPainterPath line = PgaSparkGeometry::playerLine(series, top, chart);
    p.setRenderHint(QPainter::Antialiasing);

    // Closes the line into an area through the two bottom corners; the fill fades out towards the
    // baseline. The line itself is kept apart, so its stroke does not run round the area's edge.
    QPainterPath area = line;
    area.lineTo(chart.width(), chart.height());
    area.lineTo(0, chart.height());
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, chart.height());
    fill.setColorAt(0, withAlpha(c(accent), 0.18));
    fill.setColorAt(1, withAlpha(c(accent), 0.0));
    p.fillPath(area, fill);

    const QPainterPath benchLine = PgaSparkGeometry::benchmarkLine(bench, top, chart);
    if (!benchLine.isEmpty()) PgaV3BenchmarkDash::paint(p, benchLine, zoom);

    QPen own(c(accent), 2 * zoom);
    own.setJoinStyle(Qt::RoundJoin);
    p.setPen(own);
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);

    // The index is checked against the series because it is set by the caller and later used to
    // read the list.
    if (m_hover && *m_hover >= 0 && *m_hover < int(series.size())) {
        const int i = *m_hover;
        const QPointF pt = PgaSparkGeometry::point(i, int(series.size()), series[i], top, chart);
        p.setPen(QPen(c(edge), 1 * zoom));
        p.drawLine(QPointF(pt.x(), 0), QPointF(pt.x(), chart.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(c(accent));
        p.drawEllipse(pt, 3.2 * zoom, 3.2 * zoom);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c(value), 1.5 * zoom));
        p.drawEllipse(pt, 3.2 * zoom, 3.2 * zoom);
        // The benchmark dot is placed by the benchmark's own count, as its curve is. When the
        // lists differ in length, this dot stands off the vertical line drawn at the player's
        // point.
        if (i < int(bench.size()) && bench[i]) {
            const QPointF bp = PgaSparkGeometry::point(i, int(bench.size()), *bench[i], top, chart);
            p.setPen(Qt::NoPen);
            p.setBrush(c(muted));
            p.drawEllipse(bp, 2.6 * zoom, 2.6 * zoom);
        }
    }
}

// Shares the stroke of the chart's benchmark, so the legend sample matches it. At zoom 1 a width
// of 14 shows dashes at 0 to 4 and 8 to 12.
void PgaDashedLinePainter::paint(QPainter& p, QSizeF size, double zoom) const {
    QPainterPath path;
    path.moveTo(0, size.height() / 2);
    path.lineTo(size.width(), size.height() / 2);
    PgaV3BenchmarkDash::paint(p, path, zoom);
}

namespace {
// The legend's 14 by 2 dashed sample.
class DashedSwatch : public QWidget {
public:
    DashedSwatch() { setObjectName(QStringLiteral("spark-legend-dashed")); setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override {
        const double z = UiMetrics::of(this).zoom;
        // At least one pixel high, so a small zoom cannot round the sample away.
        return QSize(qRound(14 * z), std::max(1, qRound(2 * z)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PgaDashedLinePainter().paint(p, size(), UiMetrics::of(this).zoom);
    }
};

// The legend: "YOU" and the benchmark's name, each after its swatch. A word is never broken: when
// the benchmark entry's longest word does not fit beside "YOU" the entry takes the next line, and
// only a name of several words wraps, at its spaces.
class SparkLegend : public QWidget {
public:
    static constexpr double kSwatchGap = 5, kEntryGap = 10, kLineGap = 4;

    // There is no layout here: the children are positioned by arrange(). The height-for-width flag
    // tells the surrounding layout to ask for a height that suits the width it gives.
    explicit SparkLegend(const QString& benchmarkLabel) {
        setObjectName(QStringLiteral("spark-legend"));
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        m_you = new PgaLegendSwatch(std::nullopt, false, this);
        m_youText = new KitText(QStringLiteral("YOU"), KitText::scaled(capsLabelStyle), pgaOneLine(), this);
        m_bench = new DashedSwatch;
        m_bench->setParent(this);
        m_benchText = new KitText(benchmarkLabel.toUpper(), KitText::scaled(capsLabelStyle), {}, this);
        m_benchText->setObjectName(QStringLiteral("spark-benchmark-label"));
    }
    KitText* benchText() const { return m_benchText; }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing share arrange(), so the height reported here agrees with the one used
    // when the parts are placed.
    int heightForWidth(int w) const override { return arrange(w, false); }
    // The preferred width puts both entries on one line with the benchmark's name at its own
    // preferred width.
    QSize sizeHint() const override {
        const Entries e = entries();
        const int w = int(std::ceil(e.you + e.gap + e.benchLead + m_benchText->sizeHint().width()));
        return QSize(w, heightForWidth(w));
    }
    // Width 0 lets the card shrink freely; the height is that of the stacked form, with the name
    // at the width of its longest word.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(0)); }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
    // Without a layout, a change in a child's size reaches this widget as a LayoutRequest, so it
    // has to report its new size and place the parts again itself.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::StyleChange) {
            updateGeometry();
            arrange(width(), true);
        }
        return QWidget::event(e);
    }

private:
    struct Entries {
        double you = 0;        // swatch, gap and "YOU"
        double gap = 0;        // between the two entries
        double benchLead = 0;  // the dashed swatch and its gap
        double longestWord = 0;
    };
    Entries entries() const {
        const double z = UiMetrics::of(this).zoom;
        Entries e;
        e.you = m_you->sizeHint().width() + kSwatchGap * z + m_youText->sizeHint().width();
        e.gap = kEntryGap * z;
        e.benchLead = m_bench->sizeHint().width() + kSwatchGap * z;
        const TextStyle style = m_benchText->currentStyle();
        for (const QString& word : m_benchText->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            e.longestWord = std::max(e.longestWord, kitTextWidth(word, style));
        // Rounded up with one pixel to spare, so that the whole-pixel text width does not come out
        // narrower than the word.
        e.longestWord = std::ceil(e.longestWord) + 1;
        return e;
    }
    // Places the parts for width w (when apply) and answers the height they take.
    int arrange(int w, bool apply) const {
        const double z = UiMetrics::of(this).zoom;
        const Entries e = entries();
        // Example with you = 40, gap = 10, benchLead = 19 and longestWord = 50: one line needs
        // 119. At w = 120 the entries share it and the name gets 120 - 50 - 19 = 51; at w = 110
        // the benchmark drops to the next line, starts at 0 and gets 110 - 19 = 91.
        const bool sameLine = e.you + e.gap + e.benchLead + e.longestWord <= w;
        const double benchX = sameLine ? e.you + e.gap : 0.0;
        // Not less than the longest word, even when w is smaller: the text then reaches past the
        // edge rather than breaking a word.
        const int textW = std::max(int(e.longestWord), int(std::floor(w - benchX - e.benchLead)));
        const int youH = m_youText->sizeHint().height();
        const int benchH = m_benchText->heightForWidth(textW);
        const int benchY = sameLine ? 0 : youH + qRound(kLineGap * z);
        if (apply) {
            const QSize ys = m_you->sizeHint(), ds = m_bench->sizeHint();
            m_you->setGeometry(0, (youH - ys.height()) / 2, ys.width(), ys.height());
            m_youText->setGeometry(qRound(ys.width() + kSwatchGap * z), 0, m_youText->sizeHint().width(), youH);
            // The dashed swatch sits against the name's first line.
            const int firstLine = std::min(benchH, youH);
            m_bench->setGeometry(qRound(benchX), benchY + (firstLine - ds.height()) / 2, ds.width(), ds.height());
            m_benchText->setGeometry(qRound(benchX + e.benchLead), benchY, textW, benchH);
        }
        // Stacked example: with youH = 12, a line gap of 4 and benchH = 24 the name starts at 16
        // and the height is 40.
        return sameLine ? std::max(youH, benchH) : benchY + benchH;
    }

    QWidget* m_you;
    KitText* m_youText;
    QWidget* m_bench;
    KitText* m_benchText;
};
}  // namespace

PgaSparkChart::PgaSparkChart(PgaV3SparklineCard* card) : QWidget(card), m_card(card) {
    setObjectName(QStringLiteral("spark-chart"));
    // Without tracking, Qt reports moves only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PgaSparkChart::sizeHint() const { return QSize(qRound(120 * UiMetrics::of(this).zoom), qRound(PgaSparkGeometry::kChartHeight * UiMetrics::of(this).zoom)); }
// Width 0 lets a narrow card squeeze the chart below its preferred 120; the height stays fixed.
QSize PgaSparkChart::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void PgaSparkChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PgaSparklinePainter(&m_card->series(), &m_card->benchmarkSeries(), m_card->hoverIndex()).paint(p, size(), UiMetrics::of(this).zoom);
}

void PgaSparkChart::mouseMoveEvent(QMouseEvent* e) {
    const double z = UiMetrics::of(this).zoom;
    // Event positions are widget pixels; the division turns them into the design pixels that
    // hoverAt() expects.
    m_card->hoverAt(e->position() / z);
}

void PgaSparkChart::leaveEvent(QEvent*) { m_card->clearHover(); }

// A missing, infinite, NaN or non-positive endSeconds falls back to the time in endLabel, and if
// that cannot be read either the length stays empty. The two list parameters are moved from, so
// the body must read the members instead.
PgaV3SparklineCard::PgaV3SparklineCard(const QString& title, std::vector<double> series, PgaBenchValues benchmarkSeries,
                                       const QString& benchmarkLabel, const QString& endLabel, std::optional<double> endSeconds,
                                       QWidget* parent)
    : QWidget(parent), m_series(std::move(series)), m_bench(std::move(benchmarkSeries)), m_endLabel(endLabel),
      m_endSeconds(endSeconds && std::isfinite(*endSeconds) && *endSeconds > 0 ? endSeconds : clockSeconds(endLabel)) {
    setObjectName(QStringLiteral("pga-sparkline-card"));
    if (m_series.empty()) {
        // Nothing to show: the card takes no room at all.
        setFixedSize(0, 0);
        hide();
        // Returns before the chart is created, so m_chart stays null and the trend keeps its
        // defaults.
        return;
    }
    m_trend = PgaSparkGeometry::trend(m_series, m_bench);

    auto* col = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* titleText = new PgaV3Label(title);
    titleText->setOptions([] { KitTextOptions o; o.wrap = false; o.scaleToFit = true; return o; }());
    // The title's own width is ignored by the layout, so a long title cannot widen the card or
    // push the badge out; it gets the room the badge leaves.
    titleText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(titleText, 1);
    head->addSpacing(6);
    auto* badge = new PgaV3DeltaBadge(m_trend.badge, m_trend.tone);
    head->addWidget(badge, 0, Qt::AlignRight | Qt::AlignVCenter);
    col->addLayout(head);
    col->addSpacing(8);
    auto* headline = new KitText(m_trend.headline, [](const UiMetrics& m) {
        TextStyle s = bigNumberStyle(m.textScale());
        s.lineHeight = 1.0;
        return s;
    }, pgaOneLine());
    headline->setObjectName(QStringLiteral("spark-headline"));
    col->addWidget(headline);
    col->addSpacing(10);
    m_chart = new PgaSparkChart(this);
    col->addWidget(m_chart);
    col->addSpacing(6);
    auto* axis = new QHBoxLayout;
    axis->addWidget(monoLine(QStringLiteral("00:00")));
    axis->addStretch(1);
    axis->addWidget(monoLine(m_endLabel, Qt::AlignRight | Qt::AlignVCenter));
    col->addLayout(axis);
    col->addSpacing(4);
    col->addWidget(new SparkLegend(benchmarkLabel));
    // Takes up spare height, so that the content stays at the top of a taller card.
    col->addStretch(1);
    // Gaps and padding follow the zoom; the column's own fixed gaps are plain spacings, scaled here.
    watchUiScale(this, [col, head, axis](const UiMetrics& m) {
        col->setContentsMargins(qRound(16 * m.zoom), qRound(14 * m.zoom), qRound(16 * m.zoom), qRound(14 * m.zoom));
        col->setSpacing(0);
        for (auto* row : {head, axis}) row->setSpacing(0);
        // These follow the order of the fixed spacings added to the column: below the head, the
        // headline, the chart and the axis. They are matched by position, so a spacing added or
        // moved above must change this list too. The closing stretch is also a spacer item, and
        // the expanding test leaves it out.
        const int gaps[] = {8, 10, 6, 4};
        int g = 0;
        for (int i = 0; i < col->count() && g < 4; ++i)
            if (QSpacerItem* s = col->itemAt(i)->spacerItem(); s && s->expandingDirections() == Qt::Orientations()) {
                s->changeSize(0, qRound(gaps[g++] * m.zoom), QSizePolicy::Minimum, QSizePolicy::Fixed);
            }
        // QSpacerItem::changeSize does not tell the layout by itself, so the new gaps need this to
        // take effect.
        col->invalidate();
    });
}

QString PgaV3SparklineCard::readoutTitle(int index) const {
    const int n = int(m_series.size());
    // The last point shows the label exactly as given, which also covers a series of one value.
    if (index == n - 1) return m_endLabel;
    // The chart spreads its points evenly over the time axis, so the point's time is its share of it.
    if (!m_endSeconds || n < 2) return fmtClock(std::nullopt);
    // Rounded down to whole seconds. With 2460 seconds and 42 points, index 10 is 2460 * 10 / 41 =
    // 600, ten minutes in.
    return fmtClock(std::floor(*m_endSeconds * double(index) / double(n - 1)));
}

// The chart's size is divided by the zoom so that the clamp and the index work in the same design
// pixels as pos. A position outside the chart is pulled to its edge.
void PgaV3SparklineCard::hoverAt(QPointF pos) {
    if (m_series.empty() || !m_chart) return;
    const double z = UiMetrics::of(this).zoom;
    const double w = m_chart->width() / z, h = m_chart->height() / z;
    const double x = std::clamp(pos.x(), 0.0, std::max(0.0, w));
    const double y = std::clamp(pos.y(), 0.0, std::max(0.0, h));
    const int index = PgaSparkGeometry::hoverIndex(x, w, int(m_series.size()));
    // The position is compared as well as the index, because the read-out follows the pointer
    // between two points. An empty optional equals no value, so the first hover passes.
    if (m_hoverIndex == index && m_hoverX == x && m_hoverY == y) return;
    m_hoverIndex = index;
    m_hoverX = x;
    m_hoverY = y;
    rebuildReadout();
}

void PgaV3SparklineCard::clearHover() {
    // Nothing is hovered, so a repeated leave does not rebuild or repaint.
    if (!m_hoverIndex && !m_hoverX && !m_hoverY) return;
    m_hoverIndex.reset();
    m_hoverX.reset();
    m_hoverY.reset();
    rebuildReadout();
}

// Replaces the read-out as a whole instead of updating it. The count goes up on every call,
// including those that just remove it.
void PgaV3SparklineCard::rebuildReadout() {
    ++m_rebuilds;
    if (m_readout) {
        m_readout->hide();
        // Deletion waits for the event loop, hence the hide first: the old read-out must not stay
        // visible beside the new one.
        m_readout->deleteLater();
    }
    m_readout = nullptr;
    // Comes before the early return, so that clearing the hover also wipes the line and dots off
    // the chart.
    if (m_chart) m_chart->update();
    if (!m_hoverIndex || !m_chart) return;
    const int i = *m_hoverIndex;
    const double z = UiMetrics::of(this).zoom;
    std::optional<QString> bench;
    // The benchmark may be shorter than the series or have a gap here; the read-out is then given
    // no benchmark value.
    if (i < int(m_bench.size()) && m_bench[i]) bench = fmtCompact(*m_bench[i]);
    // The read-out may reach below the chart, so it lives on the card, placed in the chart's frame.
    m_readout = new PgaHoverTooltip(m_chart->width(), *m_hoverX * z, *m_hoverY * z, readoutTitle(i), fmtCompact(m_series[i]), bench, this);
    // Otherwise the read-out could slide under the pointer, the chart would get a leave event and
    // clear the hover, and the read-out would flicker.
    m_readout->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_readout->show();
    // topLeft() is in the chart's frame while the read-out is a child of the card, so the chart's
    // own position is added.
    m_readout->move(m_chart->pos() + m_readout->topLeft().toPoint());
    m_readout->raise();
}

void PgaV3SparklineCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pgaStrokeBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(card));
}
