/*
 * Turns values and sizes into ring, stripe and icon geometry and draws it with QPainter. Both ring
 * classes share one path: a value becomes a clockwise span, ringRect() fits the circle, and
 * strokeRing() draws track and arc. Sizes arrive already scaled, while `unit` scales stroke widths
 * and stripe gaps. Painter state is saved and restored around the drawing, so callers keep their
 * pen, brush and clip.
 */
#include "presentation/widgets/pga/pga_painters.h"

#include "presentation/widgets/pga/pga_enums.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace pga_colour;

namespace {
void strokeRing(QPainter& p, const QRectF& ring, double stroke, QColor track, QColor arc, int span) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(ring);
    if (span != 0) {
        QPen pen(arc, stroke);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in 1/16 degree from three o'clock, so 90 * 16 starts at the top.
        p.drawArc(ring, 90 * 16, span);
    }
    p.restore();
}

int clockwiseSpan(double fraction) {
    // Written as a negated test so that NaN gives no arc, like zero and negative values. A
    // fraction of 0.25 gives -1440, and 1.5 is capped at a full turn, -5760.
    if (!(fraction > 0)) return 0;
    return -int(std::lround(std::min(fraction, 1.0) * 360.0 * 16.0));
}
}  // namespace

QRectF RadialPainter::ringRect(QSizeF size, double stroke) {
    // Half the stroke falls outside the circle, so a width of 100 with stroke 9 gives radius 45.5
    // and the outer edge just meets the sides.
    const double r = std::max(0.0, (size.width() - stroke) / 2.0);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
}

int RadialPainter::spanSixteenths() const { return clockwiseSpan(m_value); }

void RadialPainter::paint(QPainter& p, QSizeF size, double unit) const {
    const double stroke = kStroke * unit;
    strokeRing(p, ringRect(size, stroke), stroke, c(hairline), m_colour, spanSixteenths());
}

QRectF RingPainter::ringRect(QSizeF size, double stroke) { return RadialPainter::ringRect(size, stroke); }

int RingPainter::spanSixteenths() const { return clockwiseSpan(m_percent / 100.0); }

void RingPainter::paint(QPainter& p, QSizeF size, double unit) const {
    const double stroke = m_stroke * unit;
    strokeRing(p, ringRect(size, stroke), stroke, c(hairline), c(accent), spanSixteenths());
}

QColor VisionHatchPainter::stripeColor() {
    QColor s = c(value);
    s.setAlphaF(0.3);
    return s;
}

std::vector<VisionHatchPainter::Stripe> VisionHatchPainter::stripes(QSizeF size, double gap) {
    std::vector<Stripe> out;
    const double w = size.width(), h = size.height();
    // A gap of zero or less would keep the loop below from ending. For a 20 by 10 box with gap 5,
    // x runs -10, -5, 0, 5, 10, 15.
    if (!(w > 0) || !(h > 0) || !(gap > 0)) return out;
    for (double x = -h; x < w; x += gap) out.push_back({QPointF(x, h), QPointF(x + h, 0)});
    return out;
}

void VisionHatchPainter::paint(QPainter& p, QSizeF size, double unit) const {
    const QRectF box(QPointF(0, 0), size);
    p.save();
    p.fillRect(box, m_colour);
    if (m_hatched) {
        // Stripes start left of the box and end right of it, so the clip trims them.
        p.setClipRect(box);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(stripeColor(), 1.5 * unit));
        for (const Stripe& s : stripes(size, 5.0 * unit)) p.drawLine(s.from, s.to);
    }
    p.restore();
}

void InfoIconPainter::paint(QPainter& p, QSizeF size) const {
    const double w = size.width(), h = size.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = c(muted);
    ring.setAlphaF(0.7);
    QColor mark = c(muted);
    mark.setAlphaF(0.85);
    p.setPen(QPen(ring, std::max(1.0, w / 11.0)));
    p.setBrush(Qt::NoBrush);
    const double r = w / 2.0 - 0.5;
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    // Proportions are based on an 11-wide icon: at 11 by 11 the dot is centred at y = 3.41 and the
    // stem runs from 4.95 to 8.47.
    const double unit = w / 11.0;
    p.drawEllipse(QPointF(w / 2.0, 0.31 * h), 0.7 * unit, 0.7 * unit);
    QPainterPath stem;
    stem.addRoundedRect(QRectF(w / 2.0 - 0.6 * unit, 0.45 * h, 1.2 * unit, 0.32 * h), 2 * unit, 2 * unit);
    p.drawPath(stem);
    p.restore();
}
