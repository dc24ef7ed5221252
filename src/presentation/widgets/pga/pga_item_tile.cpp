/*
 * Paints an item tile with its picture, count badge and hover lift, and shows a tip with the
 * item's name and time in the window's overlay. Pointer events set the hover state, whose callback
 * applyHover runs the lift and creates or closes the tip. The visible area is stored before the
 * hover state changes, because the tip's width and position are computed from it. Tip geometry is
 * worked out in the tile's coordinates and mapped to the overlay at the end.
 */
#include "presentation/widgets/pga/pga_item_tile.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace pga_colour;

namespace {
TextStyle nameStyle(double ts) { return pgaDisplayText(11 * ts, 600, 0.12 * ts, 15.0 / 11.0, c(value)); }
TextStyle timeStyle(double ts) { return monoStyle(ts, 10, c(label)); }
// The overlay sits beside the content under the window, so points go through the window.
QPoint toOverlay(const QWidget* from, const QWidget* overlay, QPoint p) {
    return overlay->mapFrom(from->window(), from->mapTo(from->window(), p));
}
// Room around the 48 px square: 2 above for the lift, 3 right and below for the badge.
constexpr double kTop = 2, kOutside = 3;
}  // namespace

// Starts from the window's rectangle, cuts it to the nearest scroll viewport and moves it into the
// widget's coordinates, less the offset. With a viewport at (200, 100) sized 700 by 400, a widget
// at (300, 150) and offset (0, 2), the result spans -100 to 600 across and -52 to 348 down.
std::optional<QRectF> visibleArea(const QWidget* widget, QPointF offset) {
    if (!widget || widget->size().isEmpty() || !widget->window()) return std::nullopt;
    const QWidget* window = widget->window();
    QRectF area(QPointF(0, 0), QSizeF(window->size()));
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        const auto* scroll = qobject_cast<const QAbstractScrollArea*>(w);
        // A scroll area whose viewport has no size yet is passed over, and the search goes on
        // outwards.
        if (!scroll || !scroll->viewport() || scroll->viewport()->size().isEmpty()) continue;
        const QRectF box(QPointF(scroll->viewport()->mapTo(window, QPoint(0, 0))), QSizeF(scroll->viewport()->size()));
        const QRectF cut = area.intersected(box);
        // A viewport lying wholly outside the window would leave nothing to place a tip in, so the
        // window's bounds stay.
        if (cut.left() < cut.right() && cut.top() < cut.bottom()) area = cut;
        break;
    }
    return area.translated(-(QPointF(widget->mapTo(window, QPoint(0, 0))) + offset));
}

PgaItemTip::PgaItemTip(const QString& name, qint64 time, double maxWidth, QWidget* parent)
    : QWidget(parent), m_name(name), m_time(fmtClock(double(time))), m_maxWidth(maxWidth) {
    setObjectName(QStringLiteral("pga-item-tip"));
    // The tip must not take the pointer: if it came under the cursor, the tile would get a leave
    // event and close it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PgaItemTip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom, pad = 10 * z;
    // The padding comes off both sides: at zoom 1 a maximum of 192 leaves 172 for the name. An
    // infinite maximum is passed on as 0.
    const double inner = std::isfinite(m_maxWidth) ? std::max(0.0, m_maxWidth - 2 * pad) : 0.0;
    const KitTextLayout n = layoutKitText(m_name, nameStyle(m.textScale()), {}, inner);
    // One pixel of slack so the laid-out line still fits when painted into exactly its width.
    const double w = std::max(n.width, kitTextWidth(m_time, timeStyle(m.textScale()))) + 1 + 2 * pad;
    // Name, a gap of 2, the time line, then 6 above and 6 below; paintEvent uses the same insets,
    // so change both together.
    const double h = n.height + 2 * z + timeStyle(m.textScale()).lineHeightPx() + 12 * z;
    return QSize(int(std::ceil(std::isfinite(m_maxWidth) ? std::min(w, m_maxWidth) : w)), int(std::ceil(h)));
}

void PgaItemTip::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pgaStrokeBox(p, rect(), z, c(edge), c(tooltip));
    const QRectF inner = QRectF(rect()).adjusted(10 * z, 6 * z, -10 * z, -6 * z);
    const KitTextLayout n = drawKitText(p, inner, m_name, nameStyle(m.textScale()));
    drawKitText(p, QRectF(inner.left(), inner.top() + n.height + 2 * z, inner.width(), inner.height()), m_time, timeStyle(m.textScale()),
                pgaOneLine(Qt::AlignLeft | Qt::AlignTop));
}

// m_initials is built from m_displayName, which therefore has to stay declared before it in the
// class.
PgaV3ItemTile::PgaV3ItemTile(const QString& name, qint64 time, qint64 id, qint64 count, QWidget* parent)
    : QWidget(parent), m_displayName(KeyItemHelper::displayName(name)), m_time(time), m_count(count), m_icon(iconFor(id, name)),
      m_placeholder(placeholderFor(id, name)), m_initials(itemInitials(m_displayName)), m_hover(this, [this] { applyHover(); }) {
    setObjectName(QStringLiteral("pga-item-tile"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_displayName);
    ask();
    m_lift.setDuration(150);
    connect(&m_lift, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_liftValue = v.toDouble();
        update();
    });
}

// The id is tried first and the name is the fallback. An empty result matters later: paintEvent
// then draws the gradient.
QString PgaV3ItemTile::iconFor(qint64 id, const QString& name) {
    if (auto byId = KeyItemHelper::iconUrlForId(id)) return *byId;
    return KeyItemHelper::iconUrlForName(name).value_or(QString());
}

QString PgaV3ItemTile::placeholderFor(qint64 id, const QString& name) {
    if (auto byId = KeyItemHelper::placeholderForId(id)) return *byId;
    return KeyItemHelper::placeholderForName(name).value_or(QString());
}

void PgaV3ItemTile::ask() {
    const double z = UiMetrics::of(this).zoom;
    const QSizeF box(kSide * z, kSide * z);
    m_picture.show(this, m_icon, box);
    m_drawing.show(this, m_placeholder, box);
}

void PgaV3ItemTile::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ask();
}

// A single item gets no badge; the text starts at a count of 2.
QString PgaV3ItemTile::badgeText() const { return m_count > 1 ? QStringLiteral("\u00D7") + QString::number(m_count) : QString(); }

QRectF PgaV3ItemTile::tileRect() const {
    const double z = UiMetrics::of(this).zoom;
    return QRectF(0, kTop * z, kSide * z, kSide * z);
}

// At zoom 1 this is 51 by 53: the 48 square plus 3 on the right, and 2 above and 3 below.
QSize PgaV3ItemTile::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound((kSide + kOutside) * z), qRound((kTop + kSide + kOutside) * z));
}

void PgaV3ItemTile::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A full lift of 1.0 raises the tile by 2 design pixels, exactly the strip kept free above it.
    const QRectF tile = tileRect().translated(0, -2 * z * m_liftValue);
    QPainterPath clip;
    clip.addRoundedRect(tile, 2 * z, 2 * z);
    // A zoom or a move to a screen of another pixel ratio asks again; otherwise nothing new.
    ask();
    // The clip is undone before the border and badge are drawn, since the badge reaches beyond the
    // tile.
    p.save();
    p.setClipPath(clip);
    // The placeholder drawing is painted only when the picture itself could not be.
    const bool drewImage = m_picture.paint(p, tile) || m_drawing.paint(p, tile);
    p.restore();
    // The gradient is for items without a picture address; one whose picture has not been painted
    // gets the initials alone.
    if (!drewImage && m_icon.isEmpty()) pgaGradientFill(p, clip, tile);
    if (!drewImage)
        drawKitText(p, tile, m_initials, pgaDisplayText(12 * m.textScale(), 700, 0.52 * m.textScale(), 1.0, c(value)), pgaOneLine(Qt::AlignCenter));
    pgaStrokeBox(p, tile, z, lerpColor(c(hairline), c(edge), m_liftValue));
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        TextStyle s = monoStyle(m.textScale(), 9);
        s.lineHeight = 1.0;
        const QSizeF size(kitTextWidth(badge, s) + 10 * z, s.lineHeightPx() + 2 * z);
        // Anchored to the lifted tile, so the badge rises with it; its corner sits 3 design pixels
        // outside the tile's.
        const QRectF box(tile.right() + kOutside * z - size.width(), tile.bottom() + kOutside * z - size.height(), size.width(), size.height());
        pgaStrokeBox(p, box, z, c(edge), c(tooltip));
        drawKitText(p, box, badge, s, pgaOneLine(Qt::AlignCenter));
    }
}

void PgaV3ItemTile::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    // The offset moves the origin from the widget's corner to the square's, which is where
    // PgaV3ItemTipLayout measures from.
    m_tipArea = visibleArea(this, QPointF(0, tileRect().top()));
    m_hover.setHover(true);
}

void PgaV3ItemTile::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    m_hover.setHover(false);
}

void PgaV3ItemTile::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (m_tip) placeTip();
}

void PgaV3ItemTile::showTipNow() {
    m_tipArea = visibleArea(this, QPointF(0, tileRect().top()));
    m_hover.setHoverNow(true);
    // Stopped after the hover change, which may have started the lift; the tile then stands at its
    // full height at once.
    m_lift.stop();
    m_liftValue = 1.0;
    update();
}

void PgaV3ItemTile::applyHover() {
    const bool on = m_hover.hovered();
    m_lift.stop();
    if (pgaAnimates(this)) {
        // Starting from the current value keeps the tile from jumping when the pointer leaves
        // halfway through the lift.
        m_lift.setStartValue(m_liftValue);
        m_lift.setEndValue(on ? 1.0 : 0.0);
        m_lift.start();
    } else {
        // Without an animation no valueChanged arrives, so the end value is set and the repaint
        // asked for here.
        m_liftValue = on ? 1.0 : 0.0;
        update();
    }
    if (!on) {
        if (m_tip) {
            // A tip inside an overlay host is closed through that host; under any other parent it
            // is deleted directly.
            if (auto* host = qobject_cast<OverlayHost*>(m_tip->parentWidget())) host->closePopup(m_tip);
            else m_tip->deleteLater();
        }
        m_tip = nullptr;
        return;
    }
    if (!m_tip) {
        const double z = UiMetrics::of(this).zoom;
        const PgaV3ItemTipLayout layout{m_tipArea, kSide * z, z};
        OverlayHost* host = OverlayHost::of(this);
        // m_tip has to be set before the position is asked for, because tipRect measures the tip
        // and returns an empty rectangle without one.
        m_tip = new PgaItemTip(m_displayName, m_time, layout.maxTipWidth(), host);
        host->showPopup(m_tip, toOverlay(this, host, tipRect().topLeft().toPoint()), this);
    }
    // Also reached when a tip is already open, which is then resized and moved instead of built
    // again.
    placeTip();
}

QRectF PgaV3ItemTile::tipRect() const {
    if (!m_tip) return {};
    const double z = UiMetrics::of(this).zoom;
    const PgaV3ItemTipLayout layout{m_tipArea, kSide * z, z};
    const QSizeF size(m_tip->sizeHint());
    // The layout answers relative to the square, so the square's corner is added back to get
    // widget coordinates.
    return QRectF(layout.position(size) + tileRect().topLeft(), size);
}

void PgaV3ItemTile::placeTip() {
    if (!m_tip) return;
    const QRectF r = tipRect();
    m_tip->resize(r.size().toSize());
    m_tip->move(toOverlay(this, m_tip->parentWidget(), r.topLeft().toPoint()));
}
