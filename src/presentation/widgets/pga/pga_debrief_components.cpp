/*
 * Builds and paints the small widgets of the debrief tab: portrait, score dial, benchmark panel,
 * hover read-out, legend swatch, chip and information tip. Sizes are kept in unscaled units and
 * multiplied by the current zoom when a widget measures or paints itself, while layouts get theirs
 * through watchUiScale. Several widgets draw their text by hand, so sizeHint and paintEvent repeat
 * the same sums and must change together. The chip keeps its state in one config, from which its
 * painted layers, tap behaviour and accessible state are all derived.
 */
#include "presentation/widgets/pga/pga_debrief_components.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_painters.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/pga_tips.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <cmath>
#include <limits>

using namespace pga_colour;

namespace {
// Unscaled corner cut shared by the chip's fill, edge, sweep and tap shape, so their outlines
// coincide. The paint code multiplies it by the zoom, while CutShapeBorder receives it as it is.
const QSizeF kChipCut(6, 11);
}  // namespace

// Hero portrait

PgaV3HeroPortrait::PgaV3HeroPortrait(const QString& name, qint64 heroId, double size, QWidget* parent)
    : QWidget(parent), m_initials(PgaV3Format::initials(name)), m_image(imageResource(heroId)),
      m_monogramImage(heroId > 0 ? heroMonogramAddress(heroId) : QString()), m_size(size) {
    setObjectName(QStringLiteral("pga-hero-portrait"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The initials are only painted, so assistive technology gets the full name from here.
    setAccessibleName(name);
    ask();
}

// An id of 0 or less gives an empty address, which paintEvent later takes as the sign to draw a
// gradient behind the initials.
QString PgaV3HeroPortrait::imageResource(qint64 heroId) { return heroId > 0 ? heroPictureAddress(heroId) : QString(); }

// Called on construction, on resize and again on each paint, so both requests follow the size the
// portrait has at that moment.
void PgaV3HeroPortrait::ask() {
    // Until a widget has been given a size, size() returns Qt's default rather than a real one.
    // The size hint stands in, so the first request already asks for roughly the right box.
    const QSizeF box = testAttribute(Qt::WA_Resized) && !size().isEmpty() ? QSizeF(size()) : QSizeF(sizeHint());
    // Square: the host's wide picture is cut at the sides, keeping the face.
    m_picture.show(this, m_image, box, QPointF(0, -0.6));
    m_monogram.show(this, m_monogramImage, box);
}

QSize PgaV3HeroPortrait::sizeHint() const {
    const int s = qRound(m_size * UiMetrics::of(this).zoom);
    return QSize(s, s);
}

void PgaV3HeroPortrait::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ask();
}

void PgaV3HeroPortrait::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    ask();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, 2 * z, 2 * z);
    // The saved state confines the rounded clip to the picture; the frame drawn last must not be
    // cut by it.
    p.save();
    p.setClipPath(clip);
    // The || stops at the first success, so the monogram is painted only when the picture could
    // not be, and the initials only when both failed.
    const bool drawn = m_picture.paint(p, r) || m_monogram.paint(p, r);
    p.restore();
    if (!drawn) {
        // The gradient is for heroes without a picture address. If there is an address but nothing
        // could be drawn yet, the initials stand without a fill.
        if (m_image.isEmpty()) pgaGradientFill(p, clip, r);
        const double px = initialsSize(m_size) * z;
        drawKitText(p, r, m_initials, pgaDisplayText(px, 700, 0.04 * px, 1.0, c(value)), pgaOneLine(Qt::AlignCenter));
    }
    pgaStrokeBox(p, r, z, c(hairline));
}

// Radial phase score

PgaV3RadialPhaseScore::PgaV3RadialPhaseScore(double score, double size, QWidget* parent) : QWidget(parent), m_score(score), m_size(size) {
    setObjectName(QStringLiteral("pga-radial-phase-score"));
    kit_a11y::setPaintedText(this, scoreText() + QStringLiteral(" / 10 PHASE SCORE"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double PgaV3RadialPhaseScore::fraction(double score) {
    // std::clamp does not catch NaN, so it is turned into an empty ring here. Otherwise 7.4 gives
    // 0.74, 12 gives a full ring and -3 an empty one.
    if (std::isnan(score)) return 0.0;
    return std::clamp(score / 10.0, 0.0, 1.0);
}

// The limits of 7 and 5 are the ones phaseVerdict uses, so colour and verdict should move
// together. NaN fails both tests and takes the last colour.
QColor PgaV3RadialPhaseScore::colourFor(double score) {
    if (score >= 7) return c(good);
    if (score >= 5) return c(amber);
    return c(bad);
}

QString PgaV3RadialPhaseScore::scoreText() const { return fmtFixed(m_score, 1); }

QSize PgaV3RadialPhaseScore::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double w = m_size * m.zoom;
    // Dial, a gap of 10 and one caption line: paintEvent places the caption by the same sum, and a
    // smaller height here would cut it off.
    return QSize(qRound(w), qRound(w + 10 * m.zoom + capsLabelStyle(m.textScale()).lineHeightPx()));
}

void PgaV3RadialPhaseScore::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    const double side = m_size * z;
    QPainter p(this);
    const QColor colour = colourFor(m_score);
    RadialPainter(fraction(m_score), colour).paint(p, QSizeF(side, side), z);
    TextStyle big = bigNumberStyle(m.textScale(), colour);
    // A line height of 1 removes the extra leading, so the two lines sit close and centre by their
    // real height.
    big.lineHeight = 1.0;
    TextStyle small = AppTheme::caption11Fixed().scaled(z);
    // Tabular figures give each digit the same width.
    small.features << QStringLiteral("tnum");
    // Both lines are centred as one block. At zoom 1, a dial of 120 with lines of 40 and 12 gives
    // a block of 56, which starts at 32.
    const double blockH = big.lineHeightPx() + 4 * z + small.lineHeightPx();
    const double top = (side - blockH) / 2.0;
    drawKitText(p, QRectF(0, top, side, big.lineHeightPx()), scoreText(), big, pgaOneLine(Qt::AlignCenter));
    drawKitText(p, QRectF(0, top + big.lineHeightPx() + 4 * z, side, small.lineHeightPx()), QStringLiteral("/ 10"), small,
                pgaOneLine(Qt::AlignCenter));
    const TextStyle caps = capsLabelStyle(m.textScale());
    drawKitText(p, QRectF(0, side + 10 * z, width(), caps.lineHeightPx()), QStringLiteral("PHASE SCORE"), caps, pgaOneLine(Qt::AlignCenter));
}

// Benchmark panel

PgaV3BenchmarkPanel::PgaV3BenchmarkPanel(double score, const QString& scoringNote, const QString& sectionLabel,
                                         const QList<QWidget*>& bars, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pga-benchmark-panel"));
    auto* column = new QVBoxLayout(this);
    // The layout's own spacing is off because the gaps differ; each one is a separate spacer made
    // by gap.
    column->setSpacing(0);
    watchUiScale(this, [column](const UiMetrics& m) {
        const int pad = qRound(16 * m.zoom);
        column->setContentsMargins(pad, pad, pad, pad);
    });
    column->addWidget(new PgaV3Label(QStringLiteral("Vexarin Score"), this));
    const auto gap = [this, column](double px) {
        auto* g = new QWidget(this);
        // A spacer widget can change its height when the zoom changes, whereas a fixed addSpacing
        // would keep its first pixel value.
        watchUiScale(g, [g, px](const UiMetrics& m) { g->setFixedHeight(qRound(px * m.zoom)); });
        column->addWidget(g);
    };
    gap(4);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    std::vector<PgaRunsLine::Run> runs;
    runs.emplace_back(scoreText(score), [](const UiMetrics& m) {
        return AppTheme::displayStyle(700, m.textScale(), 43, 43, c(value), {QStringLiteral("tnum")}, 0.44 / 43);
    });
    runs.emplace_back(QStringLiteral("  /10"), [](const UiMetrics& m) { return monoStyle(m.textScale(), 15, c(muted)); });
    auto* figure = new PgaRunsLine(std::move(runs), this);
    figure->setObjectName(QStringLiteral("pga-benchmark-score"));
    figure->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(figure, 0, Qt::AlignTop);
    const QString note = scoringNote.trimmed();
    // A note of nothing but spaces counts as absent. The stretch then takes the room of the info
    // box and keeps the figure at the left.
    if (!note.isEmpty()) {
        m_infoShown = true;
        row->addWidget(new PgaV3InfoBox(QStringLiteral("How you are scored"), note, this), 1);
    } else {
        row->addStretch(1);
    }
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(14 * m.zoom)); });
    gap(12);
    column->addWidget(new PgaV3Label(sectionLabel, this));
    gap(8);
    auto* list = new QVBoxLayout;
    watchUiScale(this, [list](const UiMetrics& m) { list->setSpacing(qRound(8 * m.zoom)); });
    column->addLayout(list);
    for (QWidget* bar : bars) {
        // The panel becomes the parent and thereby the owner of the bars, which must be non-null;
        // they appear in the order of the list.
        bar->setParent(this);
        list->addWidget(bar);
    }
}

// Two decimals, where the phase dial shows one.
QString PgaV3BenchmarkPanel::scoreText(double score) { return fmtFixed(score, 2); }

void PgaV3BenchmarkPanel::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, c(hairline), c(card));
}

// Sparkline read-out

PgaHoverTooltip::PgaHoverTooltip(double areaWidth, double hoverX, double hoverY, const QString& label, const QString& value,
                                 std::optional<QString> benchmark, QWidget* parent)
    : QWidget(parent), m_areaWidth(areaWidth), m_x(hoverX), m_y(hoverY), m_label(label), m_value(value), m_benchmark(std::move(benchmark)) {
    setObjectName(QStringLiteral("pga-hover-tooltip"));
    // The read-out appears near the pointer, and if it took mouse events it would interrupt the
    // hover that it describes.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Centres the box on the pointer and pushes it back inside the area. With an area of 300 and a
// width of 120, a pointer at 20 gives 0 and one at 280 gives 180. The right edge is checked last,
// so in an area of 100 the box starts at -20.
double PgaHoverTooltip::leftEdge(double areaWidth, double hoverX, double width) {
    double left = std::max(0.0, hoverX - width / 2.0);
    if (left + width > areaWidth) left = areaWidth - width;
    return left;
}

QPointF PgaHoverTooltip::topLeft() const {
    const double z = UiMetrics::of(this).zoom;
    // Area width and pointer position are already in pixels; only the box width and the distance
    // of 12 below the pointer are scaled.
    return QPointF(leftEdge(m_areaWidth, m_x, kWidth * z), m_y + 12 * z);
}

QSize PgaHoverTooltip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double line = monoStyle(m.textScale(), 10).lineHeightPx();
    // Padding of 6 above and below, two lines and a gap of 3; a benchmark adds 2 and a line. With
    // lines of 13 at zoom 1 that makes 41, or 56 with the benchmark. Rounding up keeps the last
    // line whole.
    double h = 6 * m.zoom * 2 + line * 2 + 3 * m.zoom;
    if (m_benchmark) h += 2 * m.zoom + line;
    return QSize(qRound(kWidth * m.zoom), int(std::ceil(h)));
}

void PgaHoverTooltip::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The box sizes and places itself when shown, in its parent's coordinates, rather than relying
    // on a layout.
    resize(sizeHint());
    move(topLeft().toPoint());
}

void PgaHoverTooltip::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    pgaStrokeBox(p, rect(), z, c(edge), c(tooltip));
    const TextStyle lab = monoStyle(m.textScale(), 10, c(label));
    const TextStyle val = monoStyle(m.textScale(), 10, c(value));
    const double x = 8 * z, w = width() - 16 * z;
    double y = 6 * z;
    drawKitText(p, QRectF(x, y, w, lab.lineHeightPx()), m_label, lab, pgaOneLine());
    y += lab.lineHeightPx() + 3 * z;
    // Draws a line with its dot and moves y past it, so the calls must run from top to bottom. The
    // text starts at 11, which leaves 5 beside the dot of 6.
    const auto dotRow = [&](QColor dot, const QString& text, const TextStyle& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QRectF(x, y + (s.lineHeightPx() - 6 * z) / 2, 6 * z, 6 * z));
        drawKitText(p, QRectF(x + 11 * z, y, w - 11 * z, s.lineHeightPx()), text, s, pgaOneLine());
        y += s.lineHeightPx();
    };
    dotRow(c(accent), m_value, val);
    if (m_benchmark) {
        y += 2 * z;
        dotRow(c(muted), *m_benchmark, lab);
    }
}

// Legend swatch

PgaLegendSwatch::PgaLegendSwatch(std::optional<QColor> colour, bool dashed, QWidget* parent)
    : QWidget(parent), m_colour(colour.value_or(c(accent))), m_dashed(dashed) {
    setObjectName(QStringLiteral("pga-legend-swatch"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PgaLegendSwatch::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    // At least 2 pixels high, so that the line stays visible at a small zoom: at 0.5 the scaled
    // height would be 1.
    return QSize(qRound(14 * z), std::max(2, qRound(2 * z)));
}

void PgaLegendSwatch::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_dashed) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawRoundedRect(rect(), 2 * z, 2 * z);
        return;
    }
    // The benchmark line of the sparkline: 4 on, 4 off, 1.5 wide in the muted colour.
    QPen pen(c(muted), 1.5 * z);
    // Qt counts dash lengths in pen widths, hence the division by 1.5 to get 4 units. The flat cap
    // matters as well, since the default square cap would lengthen each dash and eat into the
    // gaps.
    pen.setDashPattern({4.0 / 1.5, 4.0 / 1.5});
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
}

// View chip

namespace {
// A blank widget that leaves its drawing to a function, so both layers of the chip can paint from
// the chip's state; without a function it draws nothing.
class ChipBody : public QWidget {
public:
    std::function<void(QPainter&, QWidget*)> painter;
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (painter) painter(p, this);
    }
};

class PgaTabChipAccessible : public QAccessibleWidget {
public:
    explicit PgaTabChipAccessible(PgaTabChip* chip) : QAccessibleWidget(chip, QAccessible::Button), m_chip(chip) {}
    // The label and the selection are the whole announcement; the painted parts are not separate.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        // Name and selection are read from the chip on each query, so they cannot lag behind
        // setChipConfig.
        return t == QAccessible::Name ? m_chip->chipConfig().label : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = m_chip->chipConfig().selected;
        return s;
    }
private:
    PgaTabChip* m_chip;
};

QAccessibleInterface* chipAccessibleFactory(const QString&, QObject* o) {
    if (auto* chip = qobject_cast<PgaTabChip*>(o)) return new PgaTabChipAccessible(chip);
    // Returning null for other objects lets Qt go on to the next factory.
    return nullptr;
}

// Runs before the chip's base class is constructed, so it must not touch the chip; the layers are
// added later in the constructor body. StackAll keeps both visible, where the default mode would
// show only one.
QWidget* makeChipContent() {
    auto* content = new QWidget;
    auto* stack = new QStackedLayout(content);
    stack->setStackingMode(QStackedLayout::StackAll);
    return content;
}
}  // namespace

// The layers and the sweep are created first, because their painters and applyLook at the end use
// m_body, m_edge and m_sweep.
PgaTabChip::PgaTabChip(Config config, QWidget* parent)
    : PressableTap(makeChipContent(), {}, {}, {}, parent), m_chip(std::move(config)) {
    // The static initialiser runs once per process, so further chips do not register the same
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(chipAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("pga-tab-chip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The unchecked cast relies on makeChipContent having installed a QStackedLayout.
    auto* stack = static_cast<QStackedLayout*>(content()->layout());
    auto* body = new ChipBody(content());
    body->setObjectName(QStringLiteral("pga-tab-chip-body"));
    auto* edge = new ChipBody(content());
    edge->setObjectName(QStringLiteral("pga-tab-chip-edge"));
    // The edge covers the whole body, so it has to let mouse events through.
    edge->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(body);
    stack->addWidget(edge);
    // A stacked layout keeps its current widget on top, and that is the body, added first. Raising
    // the edge puts the outline above the fill and the sweep.
    edge->raise();
    m_body = body;
    m_edge = edge;
    SelectSweep::Config sweep;
    sweep.selected = m_chip.selected;
    sweep.color = c(accent);
    sweep.direction = m_chip.sweep;
    sweep.shape = CutShapeBorder(kChipCut);
    m_sweep = new SelectSweep(body, sweep);
    body->painter = [this](QPainter& p, QWidget* w) {
        const UiMetrics m = UiMetrics::of(w);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = w->rect();
        // Fill, then sweep, then label: the sweep has to cover the fill and leave the text
        // readable.
        p.fillPath(cutShapePath(r, kChipCut * m.zoom), bodyColourFor(attentionShown()));
        m_sweep->paint(p, r, m.zoom);
        // A fixed 12 px label, under the zoom like every fixed size.
        const TextStyle s = AppTheme::label12(m.zoom).withColor(textColourFor(m_chip.selected, m_hot, attentionShown()));
        drawKitText(p, r.adjusted(8 * m.zoom, 0, -8 * m.zoom, 0), m_chip.label.toUpper(), s, pgaOneLine(Qt::AlignCenter));
    };
    edge->painter = [this](QPainter& p, QWidget* w) {
        const double z = UiMetrics::of(w).zoom;
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(edgeColourFor(m_chip.selected, m_hot, attentionShown()), z);
        pen.setJoinStyle(Qt::MiterJoin);
        // A stroke lies half on each side of its path, so the path is inset by half the pen width;
        // otherwise the outer half would be cut off at the widget's border.
        p.strokePath(cutShapePath(QRectF(w->rect()).adjusted(z / 2, z / 2, -z / 2, -z / 2), kChipCut * z), pen);
    };
    connect(states(), &WidgetStatesController::changed, this, [this](WidgetStates s) {
        const bool hot = s.testFlag(WidgetState::hovered) || s.testFlag(WidgetState::pressed);
        // Going from hovered to pressed leaves the chip hot, so there is nothing to repaint.
        if (hot == m_hot) return;
        m_hot = hot;
        m_body->update();
        m_edge->update();
    });
    applyLook();
}

void PgaTabChip::setChipConfig(Config config) {
    m_chip = std::move(config);
    // The direction goes in before the selection, so the sweep already has it when the selected
    // state changes.
    m_sweep->setDirection(m_chip.sweep);
    m_sweep->setSelected(m_chip.selected);
    applyLook();
}

// Shared by the constructor and setChipConfig. The tap config is built anew each time, so the
// selected chip's glow does not linger after it is deselected.
void PgaTabChip::applyLook() {
    setOnTap(m_chip.onTap);
    PressableTapConfig tap;
    tap.glowColor = c(m_chip.selected ? accent : label);
    tap.shape = CutShapeBorder(kChipCut);
    tap.borderRadius = 0;
    if (m_chip.selected) tap.shadows = AppTheme::glowTheme().scaleShadows({BoxShadow{c(AppPalette::glow), QPointF(0, 0), 12.0, 0.0}});
    setConfig(tap);
    setAccessibleName(m_chip.label);
    // The label and height may have changed, and with them the size hint, so the surrounding
    // layout has to measure again.
    updateGeometry();
    m_body->update();
    m_edge->update();
    kit_a11y::notifyChecked(this);
}

QColor PgaTabChip::bodyColourFor(bool attention) { return c(attention ? AppPalette::focusFill : card); }

QColor PgaTabChip::textColourFor(bool selected, bool hot, bool attention) {
    // Selection outranks the other states, since the text then lies on the accent colour of the
    // sweep and needs the matching contrast colour.
    if (selected) return c(AppPalette::onPrimary);
    return c(hot || attention ? value : label);
}

QColor PgaTabChip::edgeColourFor(bool selected, bool hot, bool attention) {
    // Selected and attention share the accent edge; hover only matters when neither applies.
    if (selected || attention) return c(accent);
    return c(hot ? label : edge);
}

QSize PgaTabChip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // Measured in upper case because that is how the label is painted. Of the 32 added, the
    // painter uses 8 on each side as inset, and the rest is spare room.
    const double w = kitTextWidth(m_chip.label.toUpper(), AppTheme::label12(m.zoom)) + 32 * m.zoom;
    return QSize(qRound(w), qRound(m_chip.height * m.zoom));
}

// Key-item tip layout

double PgaV3ItemTipLayout::maxTipWidth() const {
    if (!bounds) return std::numeric_limits<double>::infinity();
    // Leaves a margin of 4 units at each side, so bounds of 200 allow a tip of 192 at unit 1; very
    // narrow bounds give 0 rather than a negative width.
    return std::max(0.0, bounds->width() - 8 * unit);
}

// Coordinates are relative to the tile's top left corner, and the bounds must be too. For a tile
// 40 wide, a tip of 120 by 50 at unit 1 starts at x = 20 - 60 = -40 and y = -8 - 50 = -58.
QPointF PgaV3ItemTipLayout::position(QSizeF tip) const {
    double x = tileWidth / 2.0 - tip.width() / 2.0;
    double y = -8 * unit - tip.height();
    if (bounds) {
        const double lo = bounds->left() + 4 * unit;
        const double hi = bounds->right() - 4 * unit - tip.width();
        // std::clamp is undefined when its lower limit exceeds the upper one, which happens if the
        // tip is wider than the room. It is then pinned to the left margin.
        x = hi >= lo ? std::clamp(x, lo, hi) : lo;
        // Without enough room above, the tip is moved down to the top margin, even if it then
        // covers part of the tile.
        if (y < bounds->top() + 4 * unit) y = bounds->top() + 4 * unit;
    }
    return QPointF(x, y);
}

// Information tip

ScInfoTip::ScInfoTip(const QString& message, QWidget* parent) : QWidget(parent), m_message(message) {
    setObjectName(QStringLiteral("sc-info-tip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The tip gets two functions: one builds the box from the message, the other places it from
    // the box's size and the host's rectangle.
    m_tip = new PgaDelayedTip(
        this,
        [this] {
            PgaTipBox::Look look;
            look.style = [](const UiMetrics& m) { return pgaBodyText(10 * m.textScale(), 400, 1.35, c(value)); };
            look.padding = QSizeF(10, 6);
            look.border = c(hairline);
            return new PgaTipBox(m_message, look);
        },
        [this](QSize tip, QRect host) {
            // Above the glyph, centred on it; the overlay keeps it inside the window.
            const int gap = qRound(4 * UiMetrics::of(this).zoom);
            // The position is the box's top left corner, so its full height and the gap are
            // subtracted from the host's top edge.
            return QPoint(host.center().x() - tip.width() / 2, host.top() - gap - tip.height());
        });
}

QSize ScInfoTip::sizeHint() const {
    const int s = qRound(11 * UiMetrics::of(this).zoom);
    return QSize(s, s);
}

void ScInfoTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    InfoIconPainter().paint(p, size());
}
