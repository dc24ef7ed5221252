#include "presentation/widgets/pga/pga_paint.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QPainter>

using namespace pga_colour;

bool pgaAnimates(const QWidget* widget) { return !reduceMotionOf(widget) && AppLifecycle::instance().isAppInForeground(); }

KitTextOptions pgaOneLine(Qt::Alignment alignment) {
    KitTextOptions o;
    o.wrap = false;
    o.alignment = alignment;
    return o;
}

void pgaStrokeBox(QPainter& p, const QRectF& r, double zoom, const QColor& border, std::optional<QColor> fill) {
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = zoom;
    p.setPen(QPen(border, bw));
    p.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 2 * zoom, 2 * zoom);
}

void pgaGradientFill(QPainter& p, const QPainterPath& clip, const QRectF& box) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, c(tooltip));
    g.setColorAt(1, c(card));
    p.fillPath(clip, g);
}
