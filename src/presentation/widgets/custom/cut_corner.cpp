/*
 * Builds an outline with the top-left and bottom-right corners cut off and fills it twice to draw
 * a box with a thin edge, holding at most one child. The configured sizes are unscaled; the size
 * hint, painting and the child's placement each multiply them by the zoom read at that moment, so
 * no scaled value is kept.
 */
#include "presentation/widgets/custom/cut_corner.h"

#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

QPainterPath CutCornerBorder::path(const QRectF& r) const {
    QPainterPath p;
    const double l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(rt) || !std::isfinite(b) || l >= rt || t >= b) return p;
    // Each cut stops at half its side so that opposite cuts can't cross: a 10 by 10 rect with cuts
    // 4 and 7 gets 4 and 5. A non-finite cut counts as 0.
    const double cx = std::clamp(std::isfinite(m_cutX) ? m_cutX : 0.0, 0.0, (rt - l) / 2.0);
    const double cy = std::clamp(std::isfinite(m_cutY) ? m_cutY : 0.0, 0.0, (b - t) / 2.0);
    p.moveTo(l + cx, t);
    p.lineTo(rt, t);
    p.lineTo(rt, b - cy);
    p.lineTo(rt - cx, b);
    p.lineTo(l, b);
    p.lineTo(l, t + cy);
    p.closeSubpath();
    return p;
}

CutEdgeBox::CutEdgeBox(Config config, QWidget* child, QWidget* parent) : QWidget(parent), m_config(config), m_child(child) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_child) m_child->setParent(this);
}

QSize CutEdgeBox::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(m_config.width * z), qRound(m_config.height * z));
}

void CutEdgeBox::paintBox(QPainter& p, const QRectF& rect, const Config& c, double z) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const CutCornerBorder shape = c.shape.scaled(z);
    p.fillPath(shape.path(rect), c.edgeColor);
    // The edge is the rim, z wide, that this smaller fill leaves uncovered; a translucent
    // fillColor would let the edge colour show through it.
    p.fillPath(shape.path(rect.adjusted(z, z, -z, -z)), c.fillColor);
    p.restore();
}

void CutEdgeBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBox(p, rect(), m_config, UiMetrics::of(this).zoom);
}

void CutEdgeBox::resizeEvent(QResizeEvent*) {
    if (!m_child) return;
    const double z = UiMetrics::of(this).zoom;
    const QRectF inner = QRectF(rect()).adjusted(z, z, -z, -z).marginsRemoved(m_config.padding * z);
    // The child gets its size hint, cut down to the inner space, and is centred: a 14 by 14 child
    // in a 32 by 32 box at zoom 1 without padding lands at 9, 9.
    const QSize s = m_child->sizeHint().boundedTo(inner.size().toSize());
    m_child->setGeometry(QRect(QPoint(int(inner.center().x() - s.width() / 2.0), int(inner.center().y() - s.height() / 2.0)), s));
}
