#include "presentation/widgets/pga/pga_paint.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QImageReader>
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

QImage pgaCoverImage(const QString& resource, QSize target) {
    if (resource.isEmpty() || target.isEmpty()) return {};
    QImageReader reader(resource);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty()) return {};
    const QSize covered = natural.scaled(target, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(covered);
    QImage img = reader.read();
    if (img.isNull()) return {};
    const QRect crop((img.width() - target.width()) / 2, (img.height() - target.height()) / 2, target.width(), target.height());
    return img.copy(crop);
}

bool pgaPaintCover(QPainter& p, const QPainterPath& clip, const QRectF& box, const QString& resource, qreal dpr) {
    QImage img = pgaCoverImage(resource, (box.size() * dpr).toSize());
    if (img.isNull()) return false;
    img.setDevicePixelRatio(dpr);
    p.save();
    p.setClipPath(clip);
    p.drawImage(box.topLeft(), img);
    p.restore();
    return true;
}

bool pgaResourceReadable(const QString& resource) { return !resource.isEmpty() && !QImageReader(resource).size().isEmpty(); }
