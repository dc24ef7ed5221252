/*
 * Shows a tooltip beside a child widget while the pointer is over it. Entering and leaving only
 * set a flag and put the work off until after the next frame, where the flag is read again, so a
 * quick pass shows nothing. showTip() picks a side with place(), builds box and arrow, and shows
 * them on the window's overlay, or in the window itself when it has none. From then on an event
 * filter on the child and its ancestors moves a tip below along with the child and takes down a
 * tip above. removeTip() ends both tip and filter.
 */
#include "presentation/widgets/custom/custom_hover_container.h"

#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

// Gives the corners clockwise and repeats the first to close the shape: 12 by 6 pointing down is
// (0,0), (12,0), (6,6), (0,0).
QPolygonF HoverTooltipArrowPainter::triangle(QSizeF size, bool pointsDown) {
    const double w = size.width(), h = size.height();
    QPolygonF t;
    if (pointsDown) t << QPointF(0, 0) << QPointF(w, 0) << QPointF(w / 2, h);
    else t << QPointF(w / 2, 0) << QPointF(w, h) << QPointF(0, h);
    t << t.first();
    return t;
}

void HoverTooltipArrowPainter::paint(QPainter& p, QSizeF size) const {
    QPainterPath path;
    path.addPolygon(triangle(size, pointsDown));
    path.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, fillColor);
    p.strokePath(path, QPen(borderColor, 1.0));
    p.restore();
}

namespace {
// The top-left corner of w in the coordinates of area, which need not be one of w's ancestors.
QPoint cornerIn(const QWidget* w, const QWidget* area) {
    // Goes by way of the window because mapTo() and mapFrom() only accept an ancestor. Both
    // widgets must therefore be in the same window, and an area that is the window itself needs no
    // second step.
    const QWidget* win = w->window();
    const QPoint inWindow = w->mapTo(win, QPoint(0, 0));
    return area == win ? inWindow : area->mapFrom(win, inWindow);
}

class ArrowWidget : public QWidget {
public:
    explicit ArrowWidget(bool pointsDown, QWidget* parent) : QWidget(parent) {
        m_painter.pointsDown = pointsDown;
        setObjectName(QStringLiteral("hover-tooltip-arrow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        watchUiScale(this, [this](const UiMetrics& m) {
            setFixedSize(qRound(m.logical(CustomHoverContainer::kArrowWidth)), qRound(m.logical(CustomHoverContainer::kArrowHeight)));
        });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_painter.paint(p, size());
    }
private:
    HoverTooltipArrowPainter m_painter;
};
}  // namespace

// A null content gives an empty padded box. The width includes the padding: at one pixel per
// design pixel, a width of 200 leaves 176 for the content.
HoverTooltipBox::HoverTooltipBox(QWidget* content, double width, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hover-tooltip-box"));
    auto* l = new QVBoxLayout(this);
    if (content) l->addWidget(content);
    watchUiScale(this, [this, l, width](const UiMetrics& m) {
        const int pad = qRound(m.logical(12));
        l->setContentsMargins(pad, pad, pad, pad);
        setFixedWidth(qRound(m.logical(width)));
    });
}

void HoverTooltipBox::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = z;
    // A stroke is centred on its path, so the rectangle is drawn in by half the pen width. At zoom
    // 2 that is 1 pixel, and the 2 pixel border stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.setPen(QPen(QColor::fromRgba(0xFF262D3A), bw));
    p.setBrush(QColor::fromRgba(0xFF04070C));
    p.drawRoundedRect(r, 2 * z, 2 * z);
}

// Picks the side by the estimated height, and the position by the real tip size. In an area 600
// high, a child at top 500 with height 40 leaves 60 below; with an estimate of 100 and a gap of 8
// that is too little, so a tip 50 high goes above, at 500 - 8 - 50 = 442. Only the position above
// is kept within the sides of the area.
CustomHoverContainer::Placement CustomHoverContainer::place(const QRectF& child, QSizeF area, QSizeF tip, double gap, double estimatedHeight) {
    Placement out;
    const double roomBelow = area.height() - (child.top() + child.height());
    out.below = !(roomBelow < estimatedHeight + gap);  // NaN room cannot be compared: below
    if (out.below) {
        out.topLeft = QPointF(child.center().x() - tip.width() / 2, child.bottom() + gap);
    } else {
        // The inner max keeps the upper bound from dropping below 0 when the tip is wider than the
        // area, since std::clamp needs its bounds in order. Such a tip starts at the left edge.
        const double left = std::clamp(child.center().x() - tip.width() / 2, 0.0, std::max(0.0, area.width() - tip.width()));
        out.topLeft = QPointF(left, child.top() - gap - tip.height());
    }
    return out;
}

CustomHoverContainer::CustomHoverContainer(QWidget* child, TooltipFn tooltip, std::optional<double> width, QWidget* parent)
    : QWidget(parent), m_child(child), m_tooltip(std::move(tooltip)), m_width(width.value_or(kDefaultWidth)) {
    setObjectName(QStringLiteral("custom-hover-container"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (m_child) l->addWidget(m_child);
}

// The tip is a child of the overlay or the window, not of this container, so it would stay up if
// it were not removed here.
CustomHoverContainer::~CustomHoverContainer() { removeTip(); }

void CustomHoverContainer::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    m_hovered = true;
    // By the time this runs the container may be gone, the pointer may have left, or a tip may
    // still be up from before; each of these is checked.
    afterNextFrame(this, [self = QPointer<CustomHoverContainer>(this)] {
        if (self && self->m_hovered && !self->m_tip) self->showTip();
    });
}

void CustomHoverContainer::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    m_hovered = false;
    // If the pointer has come back before this runs, m_hovered is true again and the tip stays up
    // without being rebuilt.
    afterNextFrame(this, [self = QPointer<CustomHoverContainer>(this)] {
        if (self && !self->m_hovered) self->removeTip();
    });
}

void CustomHoverContainer::showTip() {
    QWidget* target = m_child ? m_child : this;
    // Not laid out yet: there is nothing to attach to until the pointer comes again.
    if (!target->isVisible() || target->width() <= 0 || target->height() <= 0 || !window()) return;
    OverlayHost* host = OverlayHost::of(this);
    QSizeF area = host ? QSizeF(host->size()) : QSizeF();
    QWidget* areaWidget = host;
    // Without an overlay, or with one that has no size yet, the tip is placed by the window's own
    // area.
    if (area.isEmpty()) {
        area = window()->size();
        areaWidget = window();
    }
    const QRectF childRect(cornerIn(target, areaWidget), target->size());
    removeTip();
    const UiMetrics m = UiMetrics::of(this);
    const double gap = m.logical(kGap);
    // Only the side is taken from this first call, because the tip must know it to put its arrow
    // at the top or the bottom. The side does not depend on the tip's size, so the second call
    // below, made with the real size, arrives at the same one.
    const bool below = place(childRect, area, QSizeF(), gap, m.logical(kEstimatedHeight)).below;
    // Built inside the window it will show in, so its content measures itself on that window's
    // scale from the start (a top-level tip would size its texts for a window of its own).
    auto* tip = new QWidget(areaWidget);
    tip->hide();
    tip->setObjectName(QStringLiteral("hover-tooltip"));
    tip->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(tip);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* box = new HoverTooltipBox(m_tooltip ? m_tooltip() : nullptr, m_width, tip);
    if (below) {
        col->addWidget(new ArrowWidget(false, tip), 0, Qt::AlignHCenter);
        col->addWidget(box);
    } else {
        col->addWidget(box);
        col->addWidget(new ArrowWidget(true, tip), 0, Qt::AlignHCenter);
    }
    // Must come before the second place() call, which centres the tip by its final size.
    tip->adjustSize();
    m_below = below;
    m_tip = tip;
    const Placement pl = place(childRect, area, tip->size(), gap, m.logical(kEstimatedHeight));
    if (host) host->showPopup(tip, pl.topLeft.toPoint());
    else {
        tip->setParent(window());
        tip->move(pl.topLeft.toPoint());
        tip->show();
    }
    // Below, the tip follows the child through scrolling and moves. Above, it is placed once, so it
    // goes when the child moves: a tip left pinned where the child was points at something else.
    watchAncestors(true);
}

// Takes the filters off even when no tip is up. m_tip is cleared before the tip is closed, so
// nothing that closing sets off can act on the same tip again.
void CustomHoverContainer::removeTip() {
    watchAncestors(false);
    if (!m_tip) return;
    QWidget* tip = m_tip;
    m_tip = nullptr;
    if (auto* host = qobject_cast<OverlayHost*>(tip->parentWidget())) host->closePopup(tip);
    else tip->deleteLater();
}

void CustomHoverContainer::watchAncestors(bool on) {
    for (const auto& w : m_watched)
        if (w) w->removeEventFilter(this);
    m_watched.clear();
    if (!on) return;
    // Starts at the child and stops short of the window: when the window moves, child and tip move
    // with it.
    for (QWidget* w = m_child ? m_child : this; w && !w->isWindow(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.push_back(w);
    }
}

bool CustomHoverContainer::eventFilter(QObject* o, QEvent* e) {
    const QEvent::Type type = e->type();
    if (m_tip && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide || type == QEvent::Show)) {
        // m_below is set when the tip is built, so a tip keeps its side for as long as it is up,
        // even if the child moves to where place() would choose the other.
        if (m_below) {
            follow();
        } else if (type != QEvent::Show) {
            // Not from inside the filter that is being taken down: on the next turn, and only if
            // the same tip is still up.
            QMetaObject::invokeMethod(this, [this, tip = QPointer<QWidget>(m_tip)] {
                if (tip && tip == m_tip) removeTip();
            }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(o, e);
}

// Uses the same position as place() does for a tip below, so the first event does not make it
// jump: with the child's centre at x 30, its bottom at 140, a tip 200 wide and a gap of 8, the
// corner is (-70, 148).
void CustomHoverContainer::follow() {
    QWidget* target = m_child ? m_child : this;
    QWidget* area = m_tip ? m_tip->parentWidget() : nullptr;
    if (!area) return;
    // Hidden while the child is scrolled out of sight or hidden.
    if (!target->isVisible() || target->visibleRegion().isEmpty()) {
        // Hidden but not removed: m_tip and the filters remain, so a later move or show event can
        // bring the tip back.
        m_tip->hide();
        return;
    }
    const UiMetrics m = UiMetrics::of(this);
    const QRectF childRect(cornerIn(target, area), target->size());
    const QPointF bottomCentre(childRect.center().x(), childRect.bottom());
    m_tip->move(QPointF(bottomCentre.x() - m_tip->width() / 2.0, bottomCentre.y() + m.logical(kGap)).toPoint());
    m_tip->show();
    m_tip->raise();
}
