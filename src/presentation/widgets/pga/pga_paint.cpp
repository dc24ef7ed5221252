#include "presentation/widgets/pga/pga_paint.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QPainter>

#include <cmath>

using namespace pga_colour;

bool pgaAnimates(const QWidget* widget) { return !reduceMotionOf(widget) && AppLifecycle::instance().isAppInForeground(); }

KitTextOptions pgaOneLine(Qt::Alignment alignment) {
    KitTextOptions o;
    o.wrap = false;
    o.alignment = alignment;
    return o;
}

namespace {
void drawRoundedBox(QPainter& p, const QRectF& r, double bw, double radius) {
    p.drawRoundedRect(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), radius, radius);
}

// Whether logical whole pixels are whole device pixels: no scale, no turn, a whole-pixel offset
// and a whole device pixel ratio.
bool wholePixelDevice(const QPainter& p) {
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate) return false;
    if (t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return false;
    const QPaintDevice* d = p.device();
    return d && d->devicePixelRatio() == std::floor(d->devicePixelRatio());
}
}  // namespace

void pgaStrokeBox(QPainter& p, const QRectF& r, double zoom, const QColor& border, std::optional<QColor> fill) {
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = zoom;
    const double radius = 2 * zoom;
    const QPen pen(border, bw);
    const QBrush brush = fill ? QBrush(*fill) : QBrush(Qt::NoBrush);
    // Stroking a whole rounded outline costs far more than the pixels it sets, and the analysis
    // pages draw dozens of large boxes a frame. Away from the corners the box is straight: the
    // fill is rectangles (antialiased, so their cover is the outline's) and the border four lines,
    // and only the four corner squares are drawn as the rounded box, clipped to each square.
    // Regions do not overlap, so translucent colours blend once, fill before border, as in the
    // whole drawing.
    const double reach = radius + bw + 1;
    const double x0 = std::ceil(r.left() + reach), x1 = std::floor(r.right() - reach);
    const double y0 = std::ceil(r.top() + reach), y1 = std::floor(r.bottom() - reach);
    if (x1 - x0 < 1 || y1 - y0 < 1 || !wholePixelDevice(p)) {
        p.setPen(pen);
        p.setBrush(brush);
        drawRoundedBox(p, r, bw, radius);
        return;
    }
    p.save();
    p.setPen(pen);
    p.setBrush(brush);
    const double left = std::floor(r.left()), top = std::floor(r.top()), right = std::ceil(r.right()), bottom = std::ceil(r.bottom());
    // The corner's stand-in reaches past its square, so its far corners and edges stay clipped away.
    const double side = std::max(x0 - r.left(), y0 - r.top()) + reach + 2;
    const double sideR = std::max(r.right() - x1, r.bottom() - y1) + reach + 2;
    const double s = std::max(side, sideR);
    const QRectF squares[] = {QRectF(QPointF(left, top), QPointF(x0, y0)), QRectF(QPointF(x1, top), QPointF(right, y0)),
                              QRectF(QPointF(left, y1), QPointF(x0, bottom)), QRectF(QPointF(x1, y1), QPointF(right, bottom))};
    const QRectF standIns[] = {QRectF(r.left(), r.top(), s, s), QRectF(r.right() - s, r.top(), s, s), QRectF(r.left(), r.bottom() - s, s, s),
                               QRectF(r.right() - s, r.bottom() - s, s, s)};
    const bool clipped = p.hasClipping();
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.setClipRect(squares[i], clipped ? Qt::IntersectClip : Qt::ReplaceClip);
        drawRoundedBox(p, standIns[i], bw, radius);
        p.restore();
    }
    const double half = bw / 2;
    if (fill) {
        p.fillRect(QRectF(QPointF(x0, r.top() + half), QPointF(x1, r.bottom() - half)), *fill);
        p.fillRect(QRectF(QPointF(r.left() + half, y0), QPointF(x0, y1)), *fill);
        p.fillRect(QRectF(QPointF(x1, y0), QPointF(r.right() - half, y1)), *fill);
    }
    // The border's straight runs are stroked as lines with the same pen, each clipped to its run,
    // so their cover is the outline's own.
    const struct {
        QLineF line;
        QRectF run;
    } runs[] = {{QLineF(x0 - 2, r.top() + half, x1 + 2, r.top() + half), QRectF(QPointF(x0, top - 1), QPointF(x1, y0))},
                {QLineF(x0 - 2, r.bottom() - half, x1 + 2, r.bottom() - half), QRectF(QPointF(x0, y1), QPointF(x1, bottom + 1))},
                {QLineF(r.left() + half, y0 - 2, r.left() + half, y1 + 2), QRectF(QPointF(left - 1, y0), QPointF(x0, y1))},
                {QLineF(r.right() - half, y0 - 2, r.right() - half, y1 + 2), QRectF(QPointF(x1, y0), QPointF(right + 1, y1))}};
    for (const auto& run : runs) {
        p.save();
        p.setClipRect(run.run, clipped ? Qt::IntersectClip : Qt::ReplaceClip);
        p.drawLine(run.line);
        p.restore();
    }
    p.restore();
    // Left as the whole drawing leaves it: callers draw on with this pen and brush.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(brush);
}

void pgaGradientFill(QPainter& p, const QPainterPath& clip, const QRectF& box) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, c(tooltip));
    g.setColorAt(1, c(card));
    p.fillPath(clip, g);
}
