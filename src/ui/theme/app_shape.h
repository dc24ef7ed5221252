#pragma once
// The cut-corner outline (top-left and bottom-right corners replaced by diagonals) and the edge-bar
// outline. Everything here is pure geometry on plain values, so it is tested without a window; a
// widget calls outerPath() for its fill/clip and paint() for its stroke inside paintEvent().
//
//   const CutShapeBorder shape(BorderSide(QColor(0x29FFFFFF), 1.0), QSizeF(6, 11));
//   p.fillPath(shape.outerPath(rect()), fill);
//   shape.paint(p, rect());
#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <optional>

class QPainter;

struct BorderSide {
    enum class Style { none, solid };
    static constexpr double alignInside = -1.0;
    static constexpr double alignCenter = 0.0;
    static constexpr double alignOutside = 1.0;

    QColor color = QColor(0xFF000000);
    double width = 1.0;
    Style style = Style::solid;
    double strokeAlign = alignInside;

    BorderSide() = default;
    BorderSide(QColor c, double w = 1.0, Style s = Style::solid, double align = alignInside)
        : color(c), width(w), style(s), strokeAlign(align) {}
    static BorderSide none() { return BorderSide(QColor(0xFF000000), 0.0, Style::none); }

    // How far the stroke reaches into the shape: the full width inside, half centred, none outside.
    double strokeInset() const { return width * (1.0 - (strokeAlign + 1.0) / 2.0); }
    bool paints() const { return style != Style::none && width > 0.0; }
    BorderSide scaled(double t) const;
    BorderSide withColor(QColor c) const { BorderSide s = *this; s.color = c; return s; }
    static BorderSide lerp(const BorderSide& a, const BorderSide& b, double t);
    static QColor withAlphaF(QColor c, double a);
    bool operator==(const BorderSide& o) const {
        return color.rgba() == o.color.rgba() && width == o.width && style == o.style && strokeAlign == o.strokeAlign;
    }
};
size_t qHash(const BorderSide& s, size_t seed = 0);

// The closed cut outline of rect with cut (w along top/bottom, h along left/right), shrunk by inset.
// The cut is limited to half the rectangle; a non-positive cut gives the plain (shrunk) rectangle.
QPainterPath cutShapePath(const QRectF& rect, const QSizeF& cutSize, double inset = 0.0);

// Common face of the outlines so a border can be interpolated against any other one.
class ShapeBorder {
public:
    virtual ~ShapeBorder() = default;
    virtual QMarginsF dimensions() const = 0;           // space taken from the content
    virtual QPainterPath outerPath(const QRectF& rect) const = 0;
    virtual QPainterPath innerPath(const QRectF& rect) const = 0;
    virtual void paint(QPainter& p, const QRectF& rect) const = 0;
};

class CutShapeBorder : public ShapeBorder {
public:
    CutShapeBorder() = default;
    explicit CutShapeBorder(BorderSide side, QSizeF cutSize = QSizeF(6, 11)) : m_side(side), m_cutSize(cutSize) {}
    explicit CutShapeBorder(QSizeF cutSize) : m_side(BorderSide::none()), m_cutSize(cutSize) {}

    const BorderSide& side() const { return m_side; }
    QSizeF cutSize() const { return m_cutSize; }

    QMarginsF dimensions() const override;
    QPainterPath outerPath(const QRectF& rect) const override;
    QPainterPath innerPath(const QRectF& rect) const override;
    void paint(QPainter& p, const QRectF& rect) const override;
    // The path the stroke's centre line follows (what paint() strokes).
    QPainterPath strokePath(const QRectF& rect) const;

    CutShapeBorder scaled(double t) const;
    CutShapeBorder copyWith(std::optional<BorderSide> side = std::nullopt) const;
    // From a (absent: this scaled by t; another kind of border: no result) to this at t.
    std::optional<CutShapeBorder> lerpFrom(const ShapeBorder* a, double t) const;
    // From this to b (absent: this scaled by 1 - t; another kind: no result) at t.
    std::optional<CutShapeBorder> lerpTo(const ShapeBorder* b, double t) const;

    bool operator==(const CutShapeBorder& o) const { return m_side == o.m_side && m_cutSize == o.m_cutSize; }

private:
    BorderSide m_side = BorderSide::none();
    QSizeF m_cutSize = QSizeF(6, 11);
};
size_t qHash(const CutShapeBorder& b, size_t seed = 0);

// The cut outline as a text-field border: the stroke always lies inside, whatever its alignment, and a
// floating label never interrupts it.
class CutInputBorder : public ShapeBorder {
public:
    CutInputBorder() = default;
    explicit CutInputBorder(BorderSide borderSide, QSizeF cutSize = QSizeF(6, 11)) : m_borderSide(borderSide), m_cutSize(cutSize) {}

    const BorderSide& borderSide() const { return m_borderSide; }
    QSizeF cutSize() const { return m_cutSize; }

    QMarginsF dimensions() const override;
    QPainterPath outerPath(const QRectF& rect) const override;
    QPainterPath innerPath(const QRectF& rect) const override;  // the outline shrunk by the stroke width
    void paint(QPainter& p, const QRectF& rect) const override;
    QPainterPath strokePath(const QRectF& rect) const;

    CutInputBorder scaled(double t) const;
    CutInputBorder copyWith(std::optional<BorderSide> borderSide = std::nullopt) const;
    std::optional<CutInputBorder> lerpFrom(const ShapeBorder* a, double t) const;
    std::optional<CutInputBorder> lerpTo(const ShapeBorder* b, double t) const;

    bool operator==(const CutInputBorder& o) const { return m_borderSide == o.m_borderSide && m_cutSize == o.m_cutSize; }

private:
    BorderSide m_borderSide = BorderSide(QColor(0x29FFFFFF), 1.0);
    QSizeF m_cutSize = QSizeF(6, 11);
};
size_t qHash(const CutInputBorder& b, size_t seed = 0);

// A rectangle with radius-2 corners whose left edge carries a solid bar. The side is carried, compared
// and scaled but never painted.
class EdgeBarBorder : public ShapeBorder {
public:
    static constexpr double cornerRadius = 2.0;
    EdgeBarBorder() = default;
    EdgeBarBorder(QColor color, double width, BorderSide side = BorderSide::none()) : m_side(side), m_color(color), m_width(width) {}

    const BorderSide& side() const { return m_side; }
    QColor color() const { return m_color; }
    double width() const { return m_width; }

    QMarginsF dimensions() const override { return QMarginsF(m_width, 0, 0, 0); }
    QPainterPath outerPath(const QRectF& rect) const override;
    QPainterPath innerPath(const QRectF& rect) const override;  // the outline minus the bar
    void paint(QPainter& p, const QRectF& rect) const override;
    // The bar before clipping: the rectangle's left edge, width wide, full height.
    QRectF barRect(const QRectF& rect) const { return QRectF(rect.left(), rect.top(), m_width, rect.height()); }

    EdgeBarBorder scaled(double t) const { return EdgeBarBorder(m_color, m_width * t, m_side.scaled(t)); }
    EdgeBarBorder copyWith(std::optional<BorderSide> side = std::nullopt) const { return EdgeBarBorder(m_color, m_width, side.value_or(m_side)); }
    // Only an absent partner interpolates (by scaling); any other partner has no result.
    std::optional<EdgeBarBorder> lerpFrom(const ShapeBorder* a, double t) const;
    std::optional<EdgeBarBorder> lerpTo(const ShapeBorder* b, double t) const;

    bool operator==(const EdgeBarBorder& o) const { return m_color.rgba() == o.m_color.rgba() && m_width == o.m_width && m_side == o.m_side; }

private:
    BorderSide m_side = BorderSide::none();
    QColor m_color = QColor(0xFF3D8BFF);
    double m_width = 2.0;
};
size_t qHash(const EdgeBarBorder& b, size_t seed = 0);
