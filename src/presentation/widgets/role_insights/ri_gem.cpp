#include "presentation/widgets/role_insights/ri_gem.h"

#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <cmath>

RiGem::RiGem(QColor color, double size, QWidget* parent) : QWidget(parent), m_color(color), m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QPolygonF RiGem::diamond(QPointF centre, double size) {
    // A square of side `size` turned by 45 degrees: its corners lie half a diagonal from the centre.
    const double d = size / std::sqrt(2.0);
    return QPolygonF({centre + QPointF(0, -d), centre + QPointF(d, 0), centre + QPointF(0, d), centre + QPointF(-d, 0)});
}

void RiGem::paint(QPainter& p, QPointF centre, double size, const QColor& color) {
    if (!(size > 0)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(diamond(centre, size));
    p.restore();
}

QSize RiGem::sizeHint() const {
    // A widget cannot paint outside its box, so the box is the turned square's extent (side x sqrt 2).
    const int s = int(std::ceil(UiMetrics::of(this).px(m_size * std::sqrt(2.0))));
    return QSize(s, s);
}

void RiGem::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).px(1.0);
    QPainter p(this);
    paint(p, QPointF(width() / 2.0, height() / 2.0), m_size * z, m_color);
}
