/*
 * Builds the padlock and the outward arrow as vector paths from whatever box they are given, and
 * strokes them without a fill. The painters hold no pixel sizes of their own for the shapes, so
 * other widgets can call them directly with a box already in their own units. RiGlyph is the
 * widget form: it scales the painter by the UI scale and hands the chosen painter its box in
 * design units.
 */
#include "presentation/widgets/role_insights/ri_glyphs.h"

#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <cmath>

QPainterPath LockPainter::path(QSizeF size) {
    // On a 48 by 48 box s is 1, c is 24 and y is 22: the shackle stands at x 16 and 32, the body
    // spans x 11 to 37 and y 22 to 40. Only the width sets the scale, so a box that is not square
    // moves the lock vertically but never stretches it.
    const double s = size.width() / 48.0;
    const double c = size.width() / 2.0;
    const double y = size.height() / 2.0 - 2.0 * s;
    QPainterPath path;
    // Shackle: up 6 units on the left, an arch of radius 8 over the top, down 6 on the right.
    path.moveTo(c - 8 * s, y);
    path.lineTo(c - 8 * s, y - 6 * s);
    // Qt counts angles counter-clockwise from three o'clock, so 180 with a sweep of -180 runs from
    // the left end over the top to the right.
    path.arcTo(QRectF(c - 8 * s, y - 14 * s, 16 * s, 16 * s), 180.0, -180.0);
    path.lineTo(c + 8 * s, y);
    // Body.
    path.moveTo(c - 13 * s, y);
    path.lineTo(c + 13 * s, y);
    path.lineTo(c + 13 * s, y + 18 * s);
    path.lineTo(c - 13 * s, y + 18 * s);
    path.closeSubpath();
    // Keyhole.
    path.moveTo(c, y + 7 * s);
    path.lineTo(c, y + 12 * s);
    return path;
}

void LockPainter::paint(QPainter& p, QSizeF size) const { paint(p, size, kColor); }

void LockPainter::paint(QPainter& p, QSizeF size, const QColor& color) const {
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    const double s = size.width() / 48.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0 * s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path(size));
    p.restore();
}

QPainterPath OutwardArrowPainter::shaft(QSizeF size) {
    QPainterPath path(QPointF(0.1 * size.width(), 0.9 * size.height()));
    path.lineTo(0.9 * size.width(), 0.1 * size.height());
    return path;
}

QPainterPath OutwardArrowPainter::head(QSizeF size) {
    QPainterPath path(QPointF(0.35 * size.width(), 0.1 * size.height()));
    path.lineTo(0.9 * size.width(), 0.1 * size.height());
    path.lineTo(0.9 * size.width(), 0.65 * size.height());
    return path;
}

void OutwardArrowPainter::paint(QPainter& p, QSizeF size) const {
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.25);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft(size));
    p.drawPath(head(size));
    p.restore();
}

RiGlyph::RiGlyph(Kind kind, QSizeF size, QColor color, QWidget* parent) : QWidget(parent), m_kind(kind), m_size(size), m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize RiGlyph::sizeHint() const {
    const double z = UiMetrics::of(this).px(1.0);
    return QSize(int(std::ceil(m_size.width() * z)), int(std::ceil(m_size.height() * z)));
}

void RiGlyph::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).px(1.0);
    QPainter p(this);
    p.scale(z, z);
    // Dividing by z undoes the painter's scale: a widget 15 pixels wide at z 1.5 gives a box of
    // 10.
    const QSizeF box(width() / z, height() / z);
    if (m_kind == Kind::lock) LockPainter{}.paint(p, box, m_color);
    else OutwardArrowPainter{m_color}.paint(p, box);
}
