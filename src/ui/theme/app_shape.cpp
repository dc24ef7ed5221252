/*
 * Builds, paints and blends box borders: two kinds of outline with the top-left and bottom-right
 * corners cut off, and a rounded box with a coloured bar. Both cut-corner kinds take their outer,
 * inner and stroke outlines from cutShapePath, varying only the inset, and paint through
 * strokeAlong. For animation, lerpFrom and lerpTo return an intermediate border, where a null
 * partner means growing from or shrinking to nothing and nullopt means the pair cannot be blended.
 */
#include "ui/theme/app_shape.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {
QSizeF mixSize(QSizeF a, QSizeF b, double t) { return QSizeF(std::lerp(a.width(), b.width(), t), std::lerp(a.height(), b.height(), t)); }
size_t hashDouble(double d, size_t seed) { return qHash(d == 0.0 ? 0.0 : d, seed); }  // -0.0 == 0.0

// The pen is centred on the path, half its width falling on each side, so callers pass a path
// already shifted to the middle of the stroke. They also check paints() first, because a QPen of
// width 0 still draws a line one device pixel wide.
void strokeAlong(QPainter& p, const QPainterPath& path, const BorderSide& side) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(side.color, side.width);
    // Miter joins keep the corners of the cut outline pointed; QPen's default join would bevel
    // them.
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}
}

BorderSide BorderSide::scaled(double t) const {
    BorderSide s = *this;
    s.width = std::max(0.0, width * t);
    // At zero or below, the side also loses its style, so it no longer counts as a solid line of
    // width 0.
    if (t <= 0.0) s.style = Style::none;
    return s;
}

// Blends width, alignment and colour. From a side without style, width 0, to an opaque solid one
// of width 2, t = 0.25 gives a solid side of width 0.5 with alpha 0.25.
BorderSide BorderSide::lerp(const BorderSide& a, const BorderSide& b, double t) {
    // The ends are returned untouched, so an end without style keeps that; the blend below would
    // make it solid.
    if (t == 0.0) return a;
    if (t == 1.0) return b;
    BorderSide s;
    s.width = std::max(0.0, std::lerp(a.width, b.width, t));
    s.strokeAlign = std::lerp(a.strokeAlign, b.strokeAlign, t);
    if (a.style == Style::none && b.style == Style::none) {
        s.style = Style::none;
        // With no style on either side there is nothing to fade, so the colour simply switches at
        // the halfway point.
        s.color = t < 0.5 ? a.color : b.color;
        return s;
    }
    // A side without style fades in or out from its own colour made transparent.
    const QColor ca = a.style == Style::none ? withAlphaF(a.color, 0.0) : a.color;
    const QColor cb = b.style == Style::none ? withAlphaF(b.color, 0.0) : b.color;
    s.style = Style::solid;
    QColor c;
    c.setRgbF(float(std::lerp(ca.redF(), cb.redF(), t)), float(std::lerp(ca.greenF(), cb.greenF(), t)), float(std::lerp(ca.blueF(), cb.blueF(), t)),
              float(std::lerp(ca.alphaF(), cb.alphaF(), t)));
    s.color = c;
    return s;
}

QColor BorderSide::withAlphaF(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

size_t qHash(const BorderSide& s, size_t seed) {
    // rgba() holds 8 bits per channel, so colours that differ by less share a hash; only an
    // equality test separates them.
    seed = qHash(s.color.rgba(), seed);
    seed = hashDouble(s.width, seed);
    seed = qHash(int(s.style), seed);
    return hashDouble(s.strokeAlign, seed);
}

// A positive inset shrinks the outline and a negative one grows it, with the cut edges moving by
// the same perpendicular distance as the straight ones.
QPainterPath cutShapePath(const QRectF& rect, const QSizeF& cutSize, double inset) {
    const double L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
    // Each cut is held to half the side, so the two opposite cuts cannot overlap: a cut 16 wide on
    // a box 20 wide becomes 10.
    const double cx = std::min(cutSize.width(), (R - L) / 2.0);
    const double cy = std::min(cutSize.height(), (B - T) / 2.0);
    const double i = inset;
    const double l = L + i, t = T + i, r = R - i, b = B - i;
    QPainterPath path;
    // A zero, negative or NaN cut gives a plain rectangle, which also keeps the divisions by cx
    // and cy below from dividing by zero.
    if (!(cx > 0.0) || !(cy > 0.0)) {
        path.addRect(QRectF(QPointF(l, t), QPointF(r, b)));
        return path;
    }
    // Move each diagonal inward by i, parallel to the full-size cut; e and f are where it meets the
    // shrunk horizontal and vertical edges, measured from the unshrunk corner.
    const double d = cx * cy + std::sqrt(cx * cx + cy * cy) * i;
    // With cx = 3, cy = 4 and i = 1, d is 12 + 5 = 17, so e = 3.5 and f = 4.33. With i = 0 they
    // are cx and cy again.
    const double e = (d - cx * i) / cy;
    const double f = (d - cy * i) / cx;
    path.moveTo(L + e, t);
    path.lineTo(r, t);
    path.lineTo(r, B - f);
    path.lineTo(R - e, b);
    path.lineTo(l, b);
    path.lineTo(l, T + f);
    path.closeSubpath();
    return path;
}

// CutShapeBorder

QMarginsF CutShapeBorder::dimensions() const {
    // A stroke lying wholly outside the box takes no room from the content, hence no negative
    // margins.
    const double i = std::max(0.0, m_side.strokeInset());
    return QMarginsF(i, i, i, i);
}

QPainterPath CutShapeBorder::outerPath(const QRectF& rect) const { return cutShapePath(rect, m_cutSize); }

QPainterPath CutShapeBorder::innerPath(const QRectF& rect) const { return cutShapePath(rect, m_cutSize, m_side.strokeInset()); }

QPainterPath CutShapeBorder::strokePath(const QRectF& rect) const {
    // Half a width back from the inner edge is the stroke's centre line, so the painted band ends
    // exactly where innerPath begins.
    return cutShapePath(rect, m_cutSize, m_side.strokeInset() - m_side.width / 2.0);
}

void CutShapeBorder::paint(QPainter& p, const QRectF& rect) const {
    if (!m_side.paints()) return;
    strokeAlong(p, strokePath(rect), m_side);
}

CutShapeBorder CutShapeBorder::scaled(double t) const { return CutShapeBorder(m_side.scaled(t), m_cutSize * t); }

CutShapeBorder CutShapeBorder::copyWith(std::optional<BorderSide> side) const { return CutShapeBorder(side.value_or(m_side), m_cutSize); }

// Runs from `a` at t = 0 to this border at t = 1; lerpTo runs the other way, from this border to
// `b`.
std::optional<CutShapeBorder> CutShapeBorder::lerpFrom(const ShapeBorder* a, double t) const {
    if (!a) return scaled(t);
    const auto* o = dynamic_cast<const CutShapeBorder*>(a);
    if (!o) return std::nullopt;
    return CutShapeBorder(BorderSide::lerp(o->m_side, m_side, t), mixSize(o->m_cutSize, m_cutSize, t));
}

std::optional<CutShapeBorder> CutShapeBorder::lerpTo(const ShapeBorder* b, double t) const {
    if (!b) return scaled(1.0 - t);
    const auto* o = dynamic_cast<const CutShapeBorder*>(b);
    if (!o) return std::nullopt;
    return CutShapeBorder(BorderSide::lerp(m_side, o->m_side, t), mixSize(m_cutSize, o->m_cutSize, t));
}

size_t qHash(const CutShapeBorder& b, size_t seed) {
    seed = qHash(b.side(), seed);
    seed = hashDouble(b.cutSize().width(), seed);
    return hashDouble(b.cutSize().height(), seed);
}

// CutInputBorder

QMarginsF CutInputBorder::dimensions() const {
    const double w = m_borderSide.width;
    return QMarginsF(w, w, w, w);
}

QPainterPath CutInputBorder::outerPath(const QRectF& rect) const { return cutShapePath(rect, m_cutSize); }

QPainterPath CutInputBorder::innerPath(const QRectF& rect) const { return cutShapePath(rect, m_cutSize, m_borderSide.width); }

// The stroke always lies inside the box: a width of 2 is centred at inset 1 and covers 0 to 2,
// matching innerPath and dimensions().
QPainterPath CutInputBorder::strokePath(const QRectF& rect) const { return cutShapePath(rect, m_cutSize, m_borderSide.width / 2.0); }

void CutInputBorder::paint(QPainter& p, const QRectF& rect) const {
    if (!m_borderSide.paints()) return;
    strokeAlong(p, strokePath(rect), m_borderSide);
}

CutInputBorder CutInputBorder::scaled(double t) const { return CutInputBorder(m_borderSide.scaled(t), m_cutSize * t); }

CutInputBorder CutInputBorder::copyWith(std::optional<BorderSide> borderSide) const {
    return CutInputBorder(borderSide.value_or(m_borderSide), m_cutSize);
}

std::optional<CutInputBorder> CutInputBorder::lerpFrom(const ShapeBorder* a, double t) const {
    if (!a) return scaled(t);
    const auto* o = dynamic_cast<const CutInputBorder*>(a);
    if (!o) return std::nullopt;
    return CutInputBorder(BorderSide::lerp(o->m_borderSide, m_borderSide, t), mixSize(o->m_cutSize, m_cutSize, t));
}

std::optional<CutInputBorder> CutInputBorder::lerpTo(const ShapeBorder* b, double t) const {
    if (!b) return scaled(1.0 - t);
    const auto* o = dynamic_cast<const CutInputBorder*>(b);
    if (!o) return std::nullopt;
    return CutInputBorder(BorderSide::lerp(m_borderSide, o->m_borderSide, t), mixSize(m_cutSize, o->m_cutSize, t));
}

size_t qHash(const CutInputBorder& b, size_t seed) {
    seed = qHash(b.borderSide(), seed);
    seed = hashDouble(b.cutSize().width(), seed);
    return hashDouble(b.cutSize().height(), seed);
}

// EdgeBarBorder

QPainterPath EdgeBarBorder::outerPath(const QRectF& rect) const {
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

QPainterPath EdgeBarBorder::innerPath(const QRectF& rect) const {
    QPainterPath bar;
    bar.addRect(barRect(rect));
    return outerPath(rect).subtracted(bar);
}

void EdgeBarBorder::paint(QPainter& p, const QRectF& rect) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Clipping to the rounded outline trims the bar at the corners, and intersecting keeps a clip
    // the caller has already set.
    p.setClipPath(outerPath(rect), Qt::IntersectClip);
    p.fillRect(barRect(rect), m_color);
    p.restore();
}

// Blends only with nothing; another border, even another bar, gives nullopt.
std::optional<EdgeBarBorder> EdgeBarBorder::lerpFrom(const ShapeBorder* a, double t) const {
    if (!a) return scaled(t);
    return std::nullopt;
}

std::optional<EdgeBarBorder> EdgeBarBorder::lerpTo(const ShapeBorder* b, double t) const {
    if (!b) return scaled(1.0 - t);
    return std::nullopt;
}

size_t qHash(const EdgeBarBorder& b, size_t seed) {
    seed = qHash(b.color().rgba(), seed);
    seed = hashDouble(b.width(), seed);
    return qHash(b.side(), seed);
}
