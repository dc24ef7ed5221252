/*
 * Draws the recent matches as a score line over numbered slots, inside a card with a title,
 * summary figures and a legend. The card receives its matches newest first, cuts them to what the
 * axis holds and hands the chart a reversed copy, oldest first. The chart paints axes, line and
 * most dots itself, while child widgets laid over it carry the remaining dots, the hover cards,
 * the presses and the keyboard focus. New data replaces those children and starts an animation
 * from the scores on show to the new ones; painting and child placement read the same interpolated
 * scores, which keeps them together.
 */
#include "presentation/widgets/match_history/recent_matches_graph.h"

#include "core/utils/console_log.h"
#include "presentation/providers/provider_support.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/chart_curve.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/match_history/match_history_format.h"
#include "presentation/widgets/match_history/match_point_tooltip.h"
#include "ui/theme/app_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {
// Colours are written alpha first: 0x14 of 0xFF leaves the white grid at about 8 percent and 0x29
// the axes at about 16 percent, while the line is opaque.
constexpr unsigned kGrid = 0x14FFFFFF;
constexpr unsigned kAxis = 0x29FFFFFF;
constexpr unsigned kLine = 0xFF7088A8;
constexpr double kSmoothness = 0.25;

using argb::c;

// The chart's painter passes 1.0 here because it is already scaled by the zoom; passing the zoom
// as well would enlarge the labels twice.
TextStyle labelStyle(double zoom) { return AppTheme::bodyStyle(400, 1.0, 11, 13, c(AppPalette::dim)).scaled(zoom); }

// The dot of a first point or a point at 0, over the chart; it takes no pointer input.
class OverlayDot : public QWidget {
public:
    explicit OverlayDot(ZeroPointGlowPainter painter, QWidget* parent) : QWidget(parent), m_painter(painter) {
        setObjectName(QStringLiteral("ga-chart-overlay-dot"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const ZeroPointGlowPainter& painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // This painter is not scaled, unlike the chart's own, so the zoom is handed on as the
        // dot's scale.
        m_painter.paint(p, QSizeF(size()), UiMetrics::of(this).zoom);
    }

private:
    ZeroPointGlowPainter m_painter;
};

// The 20 by 20 target of a point: nearly invisible, taking presses over its whole area. The points
// are one stop of the keyboard: Tab comes to the current one, the arrows step along the line
// (`onStep` with -1 or +1, Home and End with the far ends), Enter or Space presses it.
class HitBox : public QWidget {
public:
    // `onPress` is fixed at construction and serves mouse and keyboard alike; the two public
    // callbacks are set by the chart afterwards and may stay empty.
    HitBox(std::function<void()> onPress, const QString& matchId, const QString& name) : m_onPress(std::move(onPress)) {
        setObjectName(QStringLiteral("ga-chart-hit-box"));
        setProperty("matchId", matchId);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        focus_ring::setShape(this, {}, MostRecentMatchesLineChart::kHitBox / 2);
    }
    std::function<void(int step)> onStep;
    std::function<void()> onFocused;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0)); }
    // Every button's press is accepted, so it does not travel on to the widgets behind, but only
    // the left one acts, and it acts on the press, not on the release.
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && m_onPress) m_onPress();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (focus_order::isPressKey(e)) {
            if (m_onPress) m_onPress();
            return;
        }
        // Matches run oldest first, so -1 goes to an older one. Home and End send a step as long
        // as the whole axis and rely on focusPoint to clamp it: from stop 7, -20 gives -13 and
        // lands on 0.
        int step = 0;
        switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: step = -1; break;
        case Qt::Key_Right:
        case Qt::Key_Down: step = 1; break;
        case Qt::Key_Home: step = -RecentMatchesChartGeometry::kMaxPoints; break;
        case Qt::Key_End: step = RecentMatchesChartGeometry::kMaxPoints; break;
        default: return QWidget::keyPressEvent(e);
        }
        if (onStep) onStep(step);
    }
    void focusInEvent(QFocusEvent* e) override {
        // Reports focus however it was gained, so a click also makes this point the one Tab
        // returns to.
        QWidget::focusInEvent(e);
        if (onFocused) onFocused();
    }

private:
    std::function<void()> m_onPress;
};

// What a point says to a screen reader: the match, its score and what it opens.
QString pointName(const GameAnalysisMatchModel& m, int number) {
    // A match without a score reads "analysis Pending" or "analysis Failed"; the 0 passed there is
    // never shown, because scoreText tests for the same two states.
    const QString score = MatchHistoryFormat::hasNoScore(m.status()) ? QStringLiteral("analysis ") + MatchHistoryFormat::scoreText(m.status(), 0)
                                                                     : QStringLiteral("Vexarin score ") + MatchHistoryFormat::scoreText(m.status(), m.vexarinScore());
    // `number` is the place on the axis, counted from 1. All four values go in with one arg call,
    // which replaces the markers in a single pass, so a "%1" inside a hero name would stay as it
    // is.
    return QStringLiteral("Match %1, %2, %3, %4. Open the analysis")
        .arg(QString::number(number), m.heroName(), m.isWin() ? QStringLiteral("win") : QStringLiteral("loss"), score);
}

// "Vexarin score", reading upwards.
class RotatedTitle : public QWidget {
public:
    explicit RotatedTitle(QString text) : m_text(std::move(text)) {
        setObjectName(QStringLiteral("ga-graph-axis-title"));
        kit_a11y::setPaintedText(this, m_text);
        // The screen lays the graph out before it joins the window, when the metrics are a
        // parentless widget's; the layout keeps that measure unless told it changed.
        watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
    }
    // Width and height are swapped against the text: one line's height becomes the width, the
    // text's length the height. Both round up so the glyphs are not cut.
    QSize sizeHint() const override {
        const TextStyle s = AppTheme::caption11(UiMetrics::of(this).textScale());
        return QSize(qCeil(s.lineHeightPx()), qCeil(kitTextWidth(m_text, s)));
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        const TextStyle s = AppTheme::caption11(UiMetrics::of(this).textScale()).withColor(c(AppPalette::dim));
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Moving the origin to the bottom left corner and then turning by -90 degrees makes x run
        // up the widget and y run to the right, which is why the text's rectangle below is
        // height() long and width() high.
        p.translate(0, height());
        p.rotate(-90);
        KitTextOptions o;
        o.wrap = false;
        o.alignment = Qt::AlignCenter;
        drawKitText(p, QRectF(0, 0, height(), width()), m_text, s, o);
    }

private:
    QString m_text;
};

class LegendDot : public QWidget {
public:
    // The size is fixed and painted at scale 1.0. The ring reaches 4.4 plus half its 2-wide pen,
    // 5.4 from the centre, which fits the 6 available.
    LegendDot(QColor colour, bool ring) : m_painter{colour, 4, ring} { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_painter.paint(p, QRectF(rect()).center(), 1.0);
    }

private:
    ZeroPointFlDotPainter m_painter;
};

// A single-line text that never wraps, with an object name to find it by.
KitText* textLine(const QString& t, KitText::StyleFn style, const QString& name) {
    KitTextOptions o;
    o.wrap = false;
    auto* k = new KitText(t, std::move(style), o);
    k->setObjectName(name);
    return k;
}

class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), c(AppPalette::outline)); }
};
}  // namespace

// --- geometry ------------------------------------------------------------------------------------

double RecentMatchesChartGeometry::xPixel(double x) const {
    // Slot 1 lies on the plot's left edge and slot kMaxPoints on its right, so 20 slots make 19
    // gaps: in a plot 380 wide, slot 3 is 2 / 19 * 380 = 40 from the left.
    const QRectF p = plot();
    return p.left() + (x - 1) / double(kMaxPoints - 1) * p.width();
}

double RecentMatchesChartGeometry::yPixel(double y) const {
    // Pixels grow downwards while scores grow upwards, so the height is taken off the bottom edge:
    // 0 lies on the x axis and kMaxScore on the top edge.
    const QRectF p = plot();
    return p.bottom() - y / kMaxScore * p.height();
}

// `index` counts from 0 and the axis from 1. The result is in the geometry's logical pixels; a
// caller that places widgets still has to add kTopRoom and apply the zoom.
QPointF RecentMatchesChartGeometry::pointAt(int index, double score) const {
    // Scores outside the axis (or not numbers) are drawn at its ends rather than over the card.
    const double y = std::isfinite(score) ? std::clamp(score, 0.0, kMaxScore) : 0.0;
    return QPointF(xPixel(index + 1), yPixel(y));
}

bool isRingedStatus(const QString& status) {
    const QString s = status.toLower();
    return s == QLatin1String("pending") || s == QLatin1String("failed");
}

// Skipped matches leave gaps: `index` stays the place in the given list, so with the third of four
// matches unscored the points carry 0, 1 and 3. Beyond kMaxPoints the rest of the list is ignored.
std::vector<RecentChartPoint> recentChartPoints(const std::vector<GameAnalysisMatchModel>& oldestFirst, const RecentMatchesChartGeometry& g) {
    std::vector<RecentChartPoint> out;
    const int n = std::min<int>(int(oldestFirst.size()), RecentMatchesChartGeometry::kMaxPoints);
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const GameAnalysisMatchModel& m = oldestFirst[size_t(i)];
        // A match still being analysed, or whose analysis failed, has no score yet: it keeps its
        // place on the axis but gets no point, rather than one at 0 that reads as a score.
        if (!m.hasVexarinScore()) continue;
        RecentChartPoint p;
        p.index = i;
        p.score = m.vexarinScore();
        p.position = g.pointAt(i, p.score);
        p.colour = c(m.isWin() ? AppPalette::good : AppPalette::error);
        p.ring = isRingedStatus(m.status());
        // Splits the dots between two painters: the chart draws those past the first slot with a
        // score above 0, and an overlay widget draws the others. Each point must fall to exactly
        // one of them.
        p.chartDot = i + 1 > 1 && p.score > 0;
        p.matchId = m.matchId();
        out.push_back(p);
    }
    return out;
}

// --- painters ------------------------------------------------------------------------------------

void ZeroPointFlDotPainter::paint(QPainter& p, QPointF centre, double scale) const {
    // Saved and restored so the pen and brush set here do not leak into the caller's next drawing.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius * scale, radius * scale);
    // The ring covers 3.4 to 5.4 from the centre at scale 1, so it overlaps the rim of a dot of
    // radius 4 without a gap. Its radius is fixed and does not follow `radius`.
    if (ring) {
        p.setBrush(Qt::NoBrush);
        QColor white(Qt::white);
        white.setAlphaF(0.95);
        p.setPen(QPen(white, 2 * scale));
        p.drawEllipse(centre, 4.4 * scale, 4.4 * scale);
    }
    p.restore();
}

// Puts the dot in the middle of its canvas, so the widget that holds it has to be centred on the
// point, as placeOverlay does.
void ZeroPointGlowPainter::paint(QPainter& p, QSizeF canvas, double scale) const {
    ZeroPointFlDotPainter{colour, radius, ring}.paint(p, QPointF(canvas.width() / 2, canvas.height() / 2), scale);
}

// --- line chart ----------------------------------------------------------------------------------

MostRecentMatchesLineChart::MostRecentMatchesLineChart(std::vector<GameAnalysisMatchModel> oldestFirst, GoFn go, QWidget* parent)
    : QWidget(parent), m_matches(std::move(oldestFirst)), m_go(std::move(go)) {
    setObjectName(QStringLiteral("ga-recent-chart"));
    {
        // The axis labels it paints, the score's and then the matches'.
        QStringList labels;
        for (int v = 0; v <= 10; v += 2) labels << QString::number(v);
        for (int x = 1; x <= RecentMatchesChartGeometry::kMaxPoints; ++x) labels << QString::number(x);
        kit_a11y::setPaintedText(this, labels.join(QLatin1Char(' ')));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The animation runs a plain 0 to 1 share, which shownScores turns into scores. Each tick
    // moves the overlay widgets as well as repainting; with the repaint alone they would stay
    // behind the line.
    m_change.setDuration(kChangeMs);
    m_change.setEasingCurve(QEasingCurve::Linear);
    m_change.setStartValue(0.0);
    m_change.setEndValue(1.0);
    connect(&m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        placeOverlay();
        update();
    });
    rebuildOverlay();
}

RecentMatchesChartGeometry MostRecentMatchesLineChart::geometryNow() const {
    // The chart's constants are logical pixels: work in them and paint under the zoom.
    const double z = UiMetrics::of(this).zoom;
    // The room kept at the top and right is taken off, and a widget smaller than that gives 0,
    // never a negative size. The geometry therefore starts kTopRoom below the widget's top edge.
    return RecentMatchesChartGeometry{QSizeF(std::max(0.0, width() / z - kRightRoom), std::max(0.0, height() / z - kTopRoom))};
}

QSize MostRecentMatchesLineChart::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(400 * z), qRound((RecentMatchesChartGeometry::kChartHeight + kTopRoom) * z));
}

// No minimum width, so the chart can shrink with its card, while the height stays at the hint.
QSize MostRecentMatchesLineChart::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void MostRecentMatchesLineChart::setMatches(std::vector<GameAnalysisMatchModel> oldestFirst) {
    // Must come before the matches are replaced: it records the scores as drawn right now, so data
    // that arrives in the middle of a change continues from there without a jump. Scores are
    // paired by slot, not by match id.
    m_fromScores = shownScores();
    m_matches = std::move(oldestFirst);
    rebuildOverlay();
    m_t = 0.0;
    m_change.stop();
    m_change.start();
}

// Skips to the end state at once, with the overlay placed and a repaint asked for.
void MostRecentMatchesLineChart::finishChange() {
    m_change.stop();
    m_t = 1.0;
    placeOverlay();
    update();
}

// One score per slot, including matches that get no point, so the result can be read with a
// point's `index`.
std::vector<double> MostRecentMatchesLineChart::shownScores() const {
    std::vector<double> out;
    const int n = std::min<int>(int(m_matches.size()), RecentMatchesChartGeometry::kMaxPoints);
    for (int i = 0; i < n; ++i) {
        const double to = m_matches[size_t(i)].vexarinScore();
        // A slot that had no score before starts at its new one and does not move. Otherwise the
        // share is linear: from 4 to 8 with m_t at 0.25 shows 5.
        const double from = i < int(m_fromScores.size()) ? m_fromScores[size_t(i)] : to;
        out.push_back(from + (to - from) * m_t);
    }
    return out;
}

QList<QWidget*> MostRecentMatchesLineChart::hitBoxes() const { return m_hits; }
QList<QWidget*> MostRecentMatchesLineChart::overlayDots() const { return m_dots; }

// `index` is the place in m_matches, which differs from the keyboard stop as soon as a match
// without a score was skipped.
void MostRecentMatchesLineChart::pressPoint(int index) {
    if (index < 0 || index >= int(m_matches.size())) return;
    const QString id = m_matches[size_t(index)].matchId();
    // Only a real match id leads anywhere: the id becomes part of a location.
    if (!isValidMatchId(id)) {
        consoleLog(QStringLiteral("[GameHistory] row tap ignored — invalid matchId \"") + id + QLatin1Char('"'));
        return;
    }
    // A point opens the analysis even of a failed match.
    if (m_go) m_go(QStringLiteral("/postgame-game-analysis/") + id.trimmed());
}

// `index` counts the points drawn and may lie outside them; it is clamped, so stepping past an end
// stays on the last point there. The focus policies are updated before the focus moves.
void MostRecentMatchesLineChart::focusPoint(int index) {
    if (m_hits.isEmpty()) return;
    m_currentPoint = std::clamp(index, 0, int(m_hits.size()) - 1);
    syncPointStops();
    m_hits[m_currentPoint]->setFocus(Qt::OtherFocusReason);
}

void MostRecentMatchesLineChart::syncPointStops() {
    // Only the current point accepts Tab, which makes the whole line a single stop. The others
    // keep click focus, so the mouse can still reach them.
    for (int i = 0; i < m_hits.size(); ++i) m_hits[i]->setFocusPolicy(i == m_currentPoint ? Qt::StrongFocus : Qt::ClickFocus);
}

void MostRecentMatchesLineChart::rebuildOverlay() {
    // A refresh builds the points again: the keyboard stays on the point it was on.
    bool hadFocus = false;
    // Has to be read before the widgets are deleted, as the focus is lost with them.
    for (QWidget* w : std::as_const(m_hits)) hadFocus = hadFocus || w->hasFocus();
    // A hit box normally sits inside its hover container, and deleting that parent deletes the box
    // too; a box placed directly on the chart is deleted itself.
    for (QWidget* w : std::as_const(m_hits)) delete (w->parentWidget() != this ? w->parentWidget() : w);
    for (QWidget* w : std::as_const(m_dots)) delete w;
    m_hits.clear();
    m_dots.clear();
    const auto points = recentChartPoints(m_matches, geometryNow());
    for (const RecentChartPoint& pt : points) {
        if (!pt.chartDot) {
            auto* dot = new OverlayDot(ZeroPointGlowPainter{pt.colour, 4, pt.ring}, this);
            dot->setProperty("pointIndex", pt.index);
            m_dots.push_back(dot);
            dot->show();
        }
    }
    for (const RecentChartPoint& pt : points) {
        // Two numbers are kept per point: `index` finds the match and the axis slot, `stop` is the
        // position among the points drawn. With the third match unscored, the fourth has index 3
        // and stop 2.
        const int index = pt.index;
        // The keyboard walks the points drawn, which skip the matches without a score.
        const int stop = int(m_hits.size());
        // A copy, which the hover card's builder captures in turn, so it stays valid after
        // m_matches is replaced.
        const GameAnalysisMatchModel match = m_matches[size_t(index)];
        auto* hit = new HitBox([this, index] { pressPoint(index); }, pt.matchId, pointName(match, index + 1));
        hit->setProperty("pointIndex", index);
        hit->onStep = [this, stop](int step) { focusPoint(stop + step); };
        // Reached by a click or by focusPoint; in the second case the current point is already set
        // and nothing is left to do.
        hit->onFocused = [this, stop] {
            if (m_currentPoint == stop) return;
            m_currentPoint = stop;
            syncPointStops();
        };
        auto* hover = new CustomHoverContainer(hit, [match] { return new ToolTipContentWidget(match, match.isWin()); }, std::nullopt, this);
        hover->setObjectName(QStringLiteral("ga-chart-hover"));
        m_hits.push_back(hit);
        hover->show();
    }
    // The new data may have fewer points. The inner max keeps the upper bound at 0 for an empty
    // list, since clamp needs bounds in order.
    m_currentPoint = std::clamp(m_currentPoint, 0, std::max(0, int(m_hits.size()) - 1));
    syncPointStops();
    placeOverlay();
    if (hadFocus && !m_hits.isEmpty()) m_hits[m_currentPoint]->setFocus(Qt::OtherFocusReason);
}

// Runs after a rebuild, on a resize and on each tick of the animation, as each of them can move
// the points.
void MostRecentMatchesLineChart::placeOverlay() {
    const double z = UiMetrics::of(this).zoom;
    const RecentMatchesChartGeometry g = geometryNow();
    const std::vector<double> scores = shownScores();
    auto centreOf = [&](int index) {
        // Mirrors the painter's transform in paintEvent: shift down by kTopRoom in logical pixels,
        // then multiply by the zoom. Changing one without the other would part the widgets from
        // the line.
        return (g.pointAt(index, index < int(scores.size()) ? scores[size_t(index)] : 0.0) + QPointF(0, kTopRoom)) * z;
    };
    for (QWidget* dot : std::as_const(m_dots)) {
        const QPointF c0 = centreOf(dot->property("pointIndex").toInt());
        const double s = ZeroPointGlowPainter::kCanvas * z;
        dot->setGeometry(QRectF(c0 - QPointF(s / 2, s / 2), QSizeF(s, s)).toRect());
        // Dots are raised first and the hit boxes after them, which leaves the boxes on top to
        // take hover and presses.
        dot->raise();
    }
    for (QWidget* hit : std::as_const(m_hits)) {
        const QPointF c0 = centreOf(hit->property("pointIndex").toInt());
        const double s = kHitBox * z;
        // The hover container is what lies on the chart, so it is moved and raised rather than the
        // box inside it.
        QWidget* box = hit->parentWidget() != this ? hit->parentWidget() : hit;
        box->setGeometry(QRectF(c0 - QPointF(s / 2, s / 2), QSizeF(s, s)).toRect());
        box->raise();
    }
}

void MostRecentMatchesLineChart::resizeEvent(QResizeEvent*) { placeOverlay(); }

void MostRecentMatchesLineChart::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    const RecentMatchesChartGeometry g = geometryNow();
    const QRectF plot = g.plot();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scale first, then shift: kTopRoom is a logical length and has to be enlarged by the zoom
    // too. From here on all coordinates are the geometry's own.
    p.scale(z, z);
    p.translate(0, kTopRoom);

    // Axes.
    p.setPen(QPen(c(kAxis), 1));
    p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(g.size.width(), plot.bottom()));
    p.drawLine(QPointF(plot.left(), 0), QPointF(plot.left(), plot.bottom()));

    // Grid: every 2 on y, every 1 on x, dashed 3 on and 6 off.
    QPen grid(c(kGrid), 1);
    // Dash lengths count in pen widths; with a pen 1 wide they equal logical pixels.
    grid.setDashPattern({3, 6});
    p.setPen(grid);
    for (int y = 0; y <= 10; y += 2) p.drawLine(QPointF(plot.left(), g.yPixel(y)), QPointF(plot.right(), g.yPixel(y)));
    for (int x = 1; x <= RecentMatchesChartGeometry::kMaxPoints; ++x) p.drawLine(QPointF(g.xPixel(x), 0), QPointF(g.xPixel(x), plot.bottom()));

    // Area and line.
    const std::vector<double> scores = shownScores();
    const auto points = recentChartPoints(m_matches, g);
    QList<QPointF> pts;
    // Positions are worked out again from the interpolated scores, because the points themselves
    // carry the final ones.
    for (const RecentChartPoint& pt : points) pts << g.pointAt(pt.index, scores[size_t(pt.index)]);
    // A line needs two points; a single match shows just its dot.
    if (pts.size() >= 2) {
        const QPainterPath line = ChartCurve::path(pts, kSmoothness, true);
        QPainterPath area = line;
        // The points run from left to right, so dropping from the last to the axis and going back
        // under the first closes the area beneath the curve.
        area.lineTo(pts.back().x(), plot.bottom());
        area.lineTo(pts.front().x(), plot.bottom());
        area.closeSubpath();
        QLinearGradient fill(0, plot.top(), 0, plot.bottom());
        QColor top = c(AppPalette::primary);
        top.setAlphaF(0.18);
        QColor bottom = top;
        // The same colour at alpha 0, so the fill fades out towards the axis without changing its
        // hue.
        bottom.setAlphaF(0.0);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(area);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c(kLine), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(line);
    }

    // The chart's own dots: x > 1 and y > 0 only.
    for (const RecentChartPoint& pt : points)
        if (pt.chartDot) ZeroPointFlDotPainter{pt.colour, 4, pt.ring}.paint(p, g.pointAt(pt.index, scores[size_t(pt.index)]));

    // The frame's dashed lines at x = 20 and y = 10, over the series.
    p.setPen(grid);
    // Half a pixel inwards keeps the full width of the line inside the plot instead of straddling
    // its edge.
    p.drawLine(QPointF(plot.right() - 0.5, 0), QPointF(plot.right() - 0.5, plot.bottom()));
    p.drawLine(QPointF(plot.left(), 0.5), QPointF(plot.right(), 0.5));

    // Labels: 0..10 by 2 on the left with a tick against the plot; 1..20 under the x axis.
    const TextStyle label = labelStyle(1.0);
    KitTextOptions o;
    o.wrap = false;
    p.setPen(QPen(c(kAxis), 1));
    for (int v = 0; v <= 10; v += 2) {
        const double y = g.yPixel(v);
        // The tick is 6 long and 1 thick, centred on the grid line by the 0.5. The number's box is
        // 16 high around the same line and ends 4 before the tick.
        p.fillRect(QRectF(plot.left() - 6, y - 0.5, 6, 1), c(kAxis));
        o.alignment = Qt::AlignRight | Qt::AlignVCenter;
        drawKitText(p, QRectF(0, y - 8, plot.left() - 6 - 4, 16), QString::number(v), label, o);
    }
    for (int x = 1; x <= RecentMatchesChartGeometry::kMaxPoints; ++x) {
        const double px = g.xPixel(x);
        p.fillRect(QRectF(px - 0.5, plot.bottom(), 1, 6), c(kAxis));
        o.alignment = Qt::AlignHCenter | Qt::AlignTop;
        // A box 24 wide around the slot centres the number under its tick, starting 6 for the tick
        // and 4 for the gap below the axis.
        drawKitText(p, QRectF(px - 12, plot.bottom() + 6 + 4, 24, 16), QString::number(x), label, o);
    }
}

// --- card ----------------------------------------------------------------------------------------

namespace {
// Keeps the front of the list, which holds the newest matches. It has to run before the list is
// reversed: the chart also stops after kMaxPoints, and from an uncut list of 25 it would keep the
// oldest 20.
MostRecentMatchesGraph::Data newestThatFit(MostRecentMatchesGraph::Data data) {
    if (data.matches && data.matches->size() > size_t(RecentMatchesChartGeometry::kMaxPoints))
        data.matches->resize(size_t(RecentMatchesChartGeometry::kMaxPoints));
    return data;
}
}  // namespace

QString MostRecentMatchesGraph::titleFor(const std::optional<std::vector<GameAnalysisMatchModel>>& matches) {
    if (!matches || matches->empty()) return QStringLiteral("Most Recent  Games");
    // Counts the matches given a slot, up to the axis limit, including those without a score and
    // therefore without a point.
    const size_t plotted = std::min(matches->size(), size_t(RecentMatchesChartGeometry::kMaxPoints));
    return QStringLiteral("Most Recent ") + QString::number(plotted) + QStringLiteral(" Games");
}

MostRecentMatchesGraph::MostRecentMatchesGraph(Data data, MostRecentMatchesLineChart::GoFn go, QWidget* parent)
    : QWidget(parent), m_data(newestThatFit(std::move(data))) {
    setObjectName(QStringLiteral("ga-recent-graph"));
    auto* body = new QWidget;
    auto* col = bare_layouts::vbox(body);
    m_title = textLine(titleFor(m_data.matches), [](const UiMetrics& m) {
        TextStyle s = AppTheme::title19(m.textScale());
        s.weight = 700;
        return s;
    }, QStringLiteral("ga-graph-title"));
    col->addWidget(m_title);
    m_figures = new QWidget;
    m_figures->setObjectName(QStringLiteral("ga-graph-figures"));
    QHBoxLayout* figuresLayout = bare_layouts::hbox(m_figures);
    watchUiScale(m_figures, [figuresLayout](const UiMetrics& m) { figuresLayout->setSpacing(qRound(m.px(24))); });
    col->addWidget(m_figures);

    auto* chartRow = new QWidget;
    auto* cr = bare_layouts::hbox(chartRow);
    auto* axisTitle = new RotatedTitle(QStringLiteral("Vexarin score"));
    cr->addWidget(axisTitle, 0, Qt::AlignVCenter);
    // A reversed copy for the chart; m_data itself stays newest first.
    std::vector<GameAnalysisMatchModel> oldestFirst = m_data.matches.value_or(std::vector<GameAnalysisMatchModel>{});
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    m_chart = new MostRecentMatchesLineChart(std::move(oldestFirst), std::move(go));
    cr->addWidget(m_chart, 1);
    col->addWidget(chartRow);

    // The legend starts level with the plot's left edge.
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("ga-graph-legend"));
    auto* ll = bare_layouts::hbox(legend);
    // Reuses the chart's dot painter, so the legend's samples match the dots on the line, ring
    // included.
    auto entry = [ll](QColor colour, bool ring, const QString& label) {
        ll->addWidget(new LegendDot(colour, ring), 0, Qt::AlignVCenter);
        ll->addWidget(textLine(label, [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); }, QStringLiteral("ga-graph-legend-label")));
    };
    entry(c(AppPalette::good), false, QStringLiteral("Victory"));
    entry(c(AppPalette::error), false, QStringLiteral("Defeat"));
    entry(c(AppPalette::good), true, QStringLiteral(" Pending/Failed Victory"));
    entry(c(AppPalette::error), true, QStringLiteral(" Pending/Failed Defeat"));
    ll->addStretch(1);
    col->addWidget(legend);

    watchUiScale(this, [col, cr, ll, axisTitle, legend](const UiMetrics& m) {
        col->setSpacing(qRound(m.pxY(16)));
        cr->setSpacing(qRound(m.logical(8)));
        ll->setSpacing(qRound(m.logical(6)));
        // Adds up what lies left of the plot: the turned title, the row's spacing of 8 and the
        // column of score labels. If the spacing above changes, this 8 has to change with it.
        legend->setContentsMargins(axisTitle->sizeHint().width() + qRound(m.logical(8 + RecentMatchesChartGeometry::kLeftLabels)), 0, 0, 0);
    });

    auto* l = bare_layouts::vbox(this);
    CustomContainerConfig cc;
    cc.alignment = Qt::Alignment();  // the card's content takes its whole width
    l->addWidget(new CustomContainer(body, cc));
    rebuildFigures();
}

// Replaces everything shown without building a new card: the title text is set, the chart animates
// to the new scores and the figures are made again. The press callback given at construction stays
// in use.
void MostRecentMatchesGraph::setData(Data data) {
    m_data = newestThatFit(std::move(data));
    m_title->setText(titleFor(m_data.matches));
    std::vector<GameAnalysisMatchModel> oldestFirst = m_data.matches.value_or(std::vector<GameAnalysisMatchModel>{});
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    m_chart->setMatches(std::move(oldestFirst));
    rebuildFigures();
}

QStringList MostRecentMatchesGraph::figureNames() const {
    QStringList out;
    // Looks at direct children and picks by name prefix, which leaves out the divider and the
    // layout.
    for (QObject* o : m_figures->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->objectName().startsWith(QStringLiteral("ga-graph-figure-"))) out << w->objectName();
    return out;
}

void MostRecentMatchesGraph::rebuildFigures() {
    // The cast relies on the constructor having given m_figures a horizontal box layout.
    auto* l = static_cast<QHBoxLayout*>(m_figures->layout());
    while (QLayoutItem* item = l->takeAt(0)) {
        // Taking an item out of a layout frees neither the item nor its widget, so both are
        // deleted here. The closing stretch has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    auto figure = [l](const QString& value, std::optional<QColor> tone, const QString& label, const QString& key) {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("ga-graph-figure-") + key);
        auto* fl = bare_layouts::vbox(w);
        // `tone` is captured by value, because the text keeps this function after the call has
        // returned.
        fl->addWidget(textLine(value, [tone](const UiMetrics& m) {
            const TextStyle s = AppTheme::metric(m.textScale());
            return tone ? s.withColor(*tone) : s;
        }, QStringLiteral("ga-graph-figure-value")));
        fl->addWidget(textLine(label, [](const UiMetrics& m) { return AppTheme::caption11(m.textScale()); }, QStringLiteral("ga-graph-figure-label")));
        l->addWidget(w);
    };
    const std::optional<GameAnalysisRecent20Model>& r = m_data.recent;
    // Without a summary the win rate, wins and losses each show a dash. With one, a rate of 50
    // reads "50.0%", as shortestDecimal keeps the decimal.
    figure(r ? MatchHistoryFormat::shortestDecimal(r->winRate()) + QLatin1Char('%') : QStringLiteral("—"), std::nullopt, QStringLiteral("Win Rate"),
           QStringLiteral("win-rate"));
    l->addWidget(new Divider);
    figure(r ? QString::number(r->wins()) + QLatin1Char('W') : QStringLiteral("—"), c(AppPalette::good), QStringLiteral("Wins"), QStringLiteral("wins"));
    figure(r ? QString::number(r->losses()) + QLatin1Char('L') : QStringLiteral("—"), c(AppPalette::error), QStringLiteral("Losses"), QStringLiteral("losses"));
    // An absent count and a count of 0 both add no figure, so the row ends after the losses when
    // nothing is pending or failed.
    if (m_data.pendingCount && *m_data.pendingCount >= 1)
        figure(QString::number(*m_data.pendingCount) + QLatin1Char('P'), std::nullopt, QStringLiteral("Pending"), QStringLiteral("pending"));
    if (m_data.failedCount && *m_data.failedCount >= 1)
        figure(QString::number(*m_data.failedCount) + QLatin1Char('F'), std::nullopt, QStringLiteral("Failed"), QStringLiteral("failed"));
    l->addStretch(1);
}
