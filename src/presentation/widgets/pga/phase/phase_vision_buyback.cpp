/*
 * Builds and paints two displays for a phase: a proportional bar of ward counts with its legend,
 * and the glyphs and tallies that show the buyback state of deaths. PhaseVisionBar filters its
 * counts through presentKinds() and passes the remaining kinds to a strip of segments and to a
 * wrapping legend. Segments and swatches share one paint routine and differ through the virtual
 * clip(). On the buyback side, buybackDeathState() classifies a death, and colour, marker size and
 * tallies follow from that state. Sizes are in design pixels, multiplied by the current zoom when
 * laid out or painted.
 */
#include "presentation/widgets/pga/phase/phase_vision_buyback.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_painters.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

using namespace pga_colour;

// Dewarded leaves the switch and shares the final return, which a value outside the enum would
// reach too. With no default, the compiler can still warn about an enumerator that has no case.
QString visionLabel(VisionKind kind) {
    switch (kind) {
    case VisionKind::observer: return QStringLiteral("Observer");
    case VisionKind::sentry: return QStringLiteral("Sentry");
    case VisionKind::dewarded: break;
    }
    return QStringLiteral("Dewarded");
}

// Object names of segments, legend items and swatches are built from this, so rewording a label
// also renames widgets: "Sentry" gives "vision-seg-sentry".
QString visionKeyName(VisionKind kind) { return visionLabel(kind).toLower(); }

QColor visionCountColour(VisionKind kind) { return c(kind == VisionKind::observer ? 0xFF04101F : phase_colour::deep); }

// Fills

VisionFill::VisionFill(VisionKind kind, bool rounded, QWidget* parent) : QWidget(parent), m_kind(kind), m_rounded(rounded) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath VisionFill::clip() const {
    QPainterPath path;
    const double z = UiMetrics::of(this).zoom;
    if (m_rounded) path.addRoundedRect(rect(), 2 * z, 2 * z);
    else path.addRect(rect());
    return path;
}

// The shape comes from the virtual clip(), so a subclass can change the outline and keep this
// fill; the second hatch argument is true for dewarded alone.
void VisionFill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip());
    VisionHatchPainter(visionColour(m_kind), m_kind == VisionKind::dewarded).paint(p, QSizeF(size()), UiMetrics::of(this).zoom);
}

VisionSegment::VisionSegment(VisionKind kind, std::int64_t count, QWidget* parent) : VisionFill(kind, false, parent), m_count(count) {
    setObjectName(QStringLiteral("vision-seg-") + visionKeyName(kind));
    // The count is painted, not held by a text widget, so it is passed on separately as the
    // accessible text.
    kit_a11y::setPaintedText(this, countText());
}

// Moves the bar's rounded box into segment coordinates and keeps the part inside the segment. A
// segment at x = 202 sees the box start at -202, so inner edges stay straight and only the bar's
// outer corners are round. Without a parent it falls back to the plain rectangle.
QPainterPath VisionSegment::clip() const {
    QPainterPath path;
    const QWidget* bar = parentWidget();
    if (!bar) return VisionFill::clip();
    const double z = UiMetrics::of(this).zoom;
    path.addRoundedRect(QRectF(bar->rect()).translated(-pos()), 2 * z, 2 * z);
    QPainterPath own;
    own.addRect(rect());
    return path.intersected(own);
}

void VisionSegment::paintEvent(QPaintEvent* e) {
    // The base call must finish first: its painter is gone on return, and a widget may have only
    // one active painter at a time. Its clip goes with it, hence the new one below.
    VisionFill::paintEvent(e);
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setClipRect(rect());
    KitTextOptions o;
    o.maxLines = 2;
    o.alignment = Qt::AlignCenter;
    // Lets a count wider than its segment run past the box instead of being shortened; the clip
    // rectangle above then cuts it at the segment's edges.
    o.overflowVisible = true;
    drawKitText(p, rect(), countText(), phase_text::mono(m, 10, visionCountColour(m_kind)), o);
}

namespace {
// The bar's ground and its segments with 2 px gaps, each segment's share of the width its count.
class VisionStrip : public QWidget {
public:
    VisionStrip(const std::vector<std::pair<VisionKind, std::int64_t>>& parts, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("vision-bar"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                // A gap is a bare widget that paints nothing, so the strip's dark ground shows
                // through. Gap i lies before segment i and is stored at m_gaps[i - 1].
                auto* gap = new QWidget(this);
                gap->setObjectName(QStringLiteral("vision-gap-%1").arg(i));
                m_gaps.push_back(gap);
            }
            m_segments.push_back(new VisionSegment(parts[i].first, parts[i].second, this));
            m_weights.push_back(double(parts[i].second));
        }
        watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(qRound(30 * m.zoom)); });
    }
protected:
    void resizeEvent(QResizeEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        // At zoom 1, a width of 302 with counts 2 and 1 leaves 300 after the 2 px gap: segments at
        // 0 and 202, 200 and 100 wide, with the gap from 200 to 202.
        const auto spans = PhaseFlexRow::spans(width(), m_weights, 2 * z);
        for (size_t i = 0; i < m_segments.size(); ++i) {
            m_segments[i]->setGeometry(spans[i].first, 0, spans[i].second, height());
            if (i > 0) {
                // Taken from the rounded spans rather than from 2 * z, so the gap fills exactly
                // what lies between its neighbours.
                const int left = spans[i - 1].first + spans[i - 1].second;
                m_gaps[i - 1]->setGeometry(left, 0, spans[i].first - left, height());
            }
        }
    }
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c(phase_colour::deep));
        p.drawRoundedRect(rect(), 2 * z, 2 * z);
    }
private:
    std::vector<QWidget*> m_segments, m_gaps;
    std::vector<double> m_weights;
};

// A one-line note in italics (the kit's styles have no slant of their own).
class ItalicNote : public QWidget {
public:
    ItalicNote(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        setObjectName(QStringLiteral("vision-empty"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override {
        const QFont f = font();
        const QFontMetricsF fm(f);
        // Both sides round up, because a width cut even by a fraction of a pixel would make
        // paintEvent() elide the text at its preferred size.
        return QSize(int(std::ceil(fm.horizontalAdvance(m_text) + 2)), int(std::ceil(style().lineHeightPx())));
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(style().color);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, width()));
    }
private:
    // This and font() hide the QWidget methods of the same names, so setFont() has no effect on
    // the note. Both are worked out afresh from the current metrics on each call.
    TextStyle style() const {
        const UiMetrics m = UiMetrics::of(this);
        return phase_text::smallLabel(m, 0, 500);
    }
    QFont font() const {
        QFont f = style().font();
        f.setItalic(true);
        return f;
    }
    QString m_text;
};

QWidget* legendItem(VisionKind kind, QWidget* parent) {
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("vision-legend-") + visionKeyName(kind));
    auto* swatch = new VisionFill(kind, true, item);
    swatch->setObjectName(QStringLiteral("vision-swatch-") + visionKeyName(kind));
    watchUiScale(swatch, [swatch](const UiMetrics& m) { swatch->setFixedSize(qRound(10 * m.zoom), qRound(10 * m.zoom)); });
    auto* text = phaseText(visionLabel(kind), [](const UiMetrics& m) { return phase_text::smallLabel(m, 0.4); }, 1, item);
    auto* row = new QHBoxLayout(item);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    pgaSpacingFollowsScale(item, row, 6);
    return item;
}
}  // namespace

PhaseVisionBar::PhaseVisionBar(std::int64_t observers, std::int64_t sentries, std::int64_t dewarded, QWidget* parent)
    : QWidget(parent), m_counts{observers, sentries, dewarded} {
    setObjectName(QStringLiteral("phase-vision-bar"));
    const std::vector<VisionKind> kinds = presentKinds();
    if (kinds.empty()) {
        // With no count above 0 the note is the sole content, and neither strip nor legend exists.
        phaseStack(this, {{new ItalicNote(QStringLiteral("No vision activity"), this)}});
        return;
    }
    std::vector<std::pair<VisionKind, std::int64_t>> parts;
    std::vector<QWidget*> items;
    for (VisionKind k : kinds) {
        // Indexing by the enum value requires observer, sentry and dewarded to be 0, 1 and 2,
        // matching the order in which m_counts is filled.
        parts.emplace_back(k, m_counts[size_t(k)]);
        items.push_back(legendItem(k, nullptr));
    }
    auto* legend = new PhaseWrap(items, 14, 4, Qt::AlignLeft, this);
    legend->setObjectName(QStringLiteral("vision-legend"));
    phaseStack(this, {{new VisionStrip(parts, this)}, {legend, 8}});
}

// Zero and negative counts are dropped, so the strip never receives a weight that is not positive.
std::vector<VisionKind> PhaseVisionBar::presentKinds() const {
    std::vector<VisionKind> out;
    for (VisionKind k : {VisionKind::observer, VisionKind::sentry, VisionKind::dewarded})
        if (m_counts[size_t(k)] > 0) out.push_back(k);
    return out;
}

// Buyback

BuybackDeathState buybackDeathState(const DeathLog& death) {
    // Used is tested first, so a death that reports both a used and an available buyback counts as
    // used, not ready.
    if (death.usedBuyback()) return BuybackDeathState::used;
    return death.hadBuyback() ? BuybackDeathState::ready : BuybackDeathState::exposed;
}

QColor buybackStateColour(BuybackDeathState state) {
    switch (state) {
    case BuybackDeathState::ready: return c(good);
    case BuybackDeathState::exposed: return c(bad);
    case BuybackDeathState::used: break;
    }
    return c(accent);
}

// Height of a cut whose slope is 61 degrees: a cut width of 2 gives about 3.6, since tan 61° is
// about 1.8.
double BuybackMarkerPainter::cutHeight(double cutWidth) { return cutWidth * std::tan(61.0 * M_PI / 180.0); }

QPainterPath BuybackMarkerPainter::cutSquare(QPointF centre, double side, double cutWidth) {
    const QRectF r(centre.x() - side / 2, centre.y() - side / 2, side, side);
    return cutShapePath(r, QSizeF(cutWidth, cutHeight(cutWidth)));
}

// Draws from the outside in, ring, halo, then the coloured square, because each later shape covers
// the middle of the one before. The saved state gives the caller its pen, brush and render hints
// back.
void BuybackMarkerPainter::paint(QPainter& p, QSizeF box, double unit) const {
    const QPointF centre(box.width() / 2, box.height() / 2);
    const double s = kSize * unit;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_ringed) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c(accent), 1.5 * unit));
        // The ring's path has side 10 + 5.5 = 15.5 and its 1.5 pen straddles it, so the stroke
        // runs from 14, where the halo ends, out to 17.
        p.drawPath(cutSquare(centre, s + 2 * 2.75 * unit, 3.2 * unit));
    }
    p.setPen(Qt::NoPen);
    if (m_outlined) p.fillPath(cutSquare(centre, s + 4 * unit, 2.6 * unit), c(phase_colour::deep));
    p.fillPath(cutSquare(centre, s, 2 * unit), m_colour);
    p.restore();
}

PhaseBuybackMarker::PhaseBuybackMarker(BuybackDeathState state, bool halo, double size, QWidget* parent)
    : QWidget(parent), m_state(state), m_halo(halo), m_size(size) {
    setObjectName(QStringLiteral("bb-marker-glyph"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Must agree with the shapes in BuybackMarkerPainter::paint(), or the ring is clipped. A used
// death takes 10 + 4 + 3 = 17 even without a halo, since its ring keeps the same distance.
double PhaseBuybackMarker::sideFor(BuybackDeathState state, bool halo, double size) {
    const bool used = state == BuybackDeathState::used;
    return size + ((halo || used) ? 4 : 0) + (used ? 3 : 0);
}

QSize PhaseBuybackMarker::sizeHint() const {
    const int s = qRound(side() * UiMetrics::of(this).zoom);
    return QSize(s, s);
}

void PhaseBuybackMarker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BuybackMarkerPainter(buybackStateColour(m_state), m_halo, m_state == BuybackDeathState::used).paint(p, QSizeF(size()), UiMetrics::of(this).zoom);
}

// Each death adds to exactly one counter, so the three sum to the list's size; an empty list gives
// zeros.
BuybackCounts countBuybackStates(const std::vector<DeathLog>& deaths) {
    BuybackCounts n;
    for (const DeathLog& d : deaths) {
        switch (buybackDeathState(d)) {
        case BuybackDeathState::ready: ++n.ready; break;
        case BuybackDeathState::exposed: ++n.exposed; break;
        case BuybackDeathState::used: ++n.used; break;
        }
    }
    return n;
}

namespace {
KitText::StyleFn legendWords(unsigned colour) {
    return [colour](const UiMetrics& m) {
        TextStyle s = AppTheme::caption11Fixed().withFontSize(11 * m.textScale());
        // A colour of 0 means keep the caption style's own colour.
        if (colour) s.color = c(colour);
        return s;
    };
}
KitText::StyleFn legendCount(unsigned colour) {
    return [colour](const UiMetrics& m) { return rajdhani17Tabular(m.textScale(), c(colour)); };
}

// Takes parentless widgets, each with the gap wanted before it, and makes them children of the
// group. The layout's own spacing is 0; gaps are separate widgets whose width follows the UI
// scale.
QWidget* legendGroup(const char* key, std::vector<std::pair<QWidget*, double>> parts) {
    auto* g = new QWidget;
    g->setObjectName(QString::fromLatin1(key));
    auto* row = new QHBoxLayout(g);
    row->setSpacing(0);
    for (auto& [w, gap] : parts) {
        // A gap before the first entry is ignored, so a caller may drop a leading widget without
        // adjusting the next one's gap.
        if (gap > 0 && row->count() > 0) {
            auto* space = new QWidget(g);
            watchUiScale(space, [space, gap = gap](const UiMetrics& m) { space->setFixedWidth(qRound(gap * m.zoom)); });
            row->addWidget(space);
        }
        w->setParent(g);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    pgaSpacingFollowsScale(g, row, 0);
    return g;
}

std::vector<QWidget*> legendGroups(const std::vector<DeathLog>& deaths) {
    const BuybackCounts n = countBuybackStates(deaths);
    const auto text = [](const QString& t, KitText::StyleFn s) { return phaseText(t, std::move(s), 1); };
    std::vector<QWidget*> out;
    out.push_back(legendGroup("bb-legend-ready", {{new PhaseBuybackMarker(BuybackDeathState::ready, false), 0},
                                                  {text(QStringLiteral("Buyback ready"), legendWords(0)), 6},
                                                  {text(QString::number(n.ready), legendCount(value)), 6}}));
    out.push_back(legendGroup("bb-legend-exposed", {{new PhaseBuybackMarker(BuybackDeathState::exposed, false), 0},
                                                    {text(QStringLiteral("No buyback"), legendWords(0)), 6},
                                                    {text(QString::number(n.exposed), legendCount(value)), 6}}));
    std::vector<std::pair<QWidget*, double>> used;
    // With no used deaths the marker is left out and the count leads the group, "0 used"; its gap
    // of 6 is then skipped by legendGroup().
    if (n.used > 0) used.push_back({new PhaseBuybackMarker(BuybackDeathState::used, false), 0});
    used.push_back({text(QString::number(n.used), legendCount(muted)), 6});
    used.push_back({text(QStringLiteral("used"), legendWords(muted)), 4});
    out.push_back(legendGroup("bb-legend-used", used));
    return out;
}
}  // namespace

// The groups are built before the base class is constructed, so they cannot take this widget as
// parent and are created without one.
PhaseBuybackLegend::PhaseBuybackLegend(const std::vector<DeathLog>& deaths, QWidget* parent)
    : PhaseWrap(legendGroups(deaths), 16, 4, Qt::AlignRight, parent) {
    setObjectName(QStringLiteral("bb-legend"));
}
