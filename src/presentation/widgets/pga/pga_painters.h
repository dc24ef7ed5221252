#pragma once
// The small painted glyphs of the analysis views: the phase score ring, the participation rings,
// the vision bar's segments and the "i" of information tips. Plain classes: the geometry is pure
// and paint() draws into any painter, so they are tested without a window.
#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QPainter;

// The ring of PgaV3RadialPhaseScore: a 9 px track and an arc from the top, clockwise.
class RadialPainter {
public:
    static constexpr double kStroke = 9.0;
    RadialPainter(double value, QColor colour) : m_value(value), m_colour(colour) {}
    double value() const { return m_value; }
    QColor colour() const { return m_colour; }
    // The ring's circle in a canvas of `size` (radius (w - 9) / 2 around the centre).
    static QRectF ringRect(QSizeF size, double stroke = kStroke);
    // Qt's sweep of the arc in 1/16 degree (negative is clockwise); 0 draws no arc.
    int spanSixteenths() const;
    void paint(QPainter& p, QSizeF size, double unit = 1.0) const;
    bool shouldRepaint(const RadialPainter& old) const { return old.m_value != m_value || old.m_colour != m_colour; }

private:
    double m_value;
    QColor m_colour;
};

// A progress ring of the phase views: percent (0..100) of a turn in the accent colour.
class RingPainter {
public:
    RingPainter(double percent, double strokeWidth) : m_percent(percent), m_stroke(strokeWidth) {}
    // The radius comes from the width, also for a box that is not square.
    static QRectF ringRect(QSizeF size, double stroke);
    int spanSixteenths() const;
    void paint(QPainter& p, QSizeF size, double unit = 1.0) const;
    bool shouldRepaint(const RingPainter& old) const { return old.m_percent != m_percent || old.m_stroke != m_stroke; }

private:
    double m_percent;
    double m_stroke;
};

// A vision-bar segment: a fill, and for the dewarded segment 45° stripes 5 px apart.
class VisionHatchPainter {
public:
    static QColor stripeColor();
    VisionHatchPainter(QColor colour, bool hatched) : m_colour(colour), m_hatched(hatched) {}
    struct Stripe {
        QPointF from, to;
    };
    // The stripes of a box w by h: from (c, h) to (c + h, 0) for c = -h, -h + 5, ... below w.
    static std::vector<Stripe> stripes(QSizeF size, double gap = 5.0);
    void paint(QPainter& p, QSizeF size, double unit = 1.0) const;
    bool shouldRepaint(const VisionHatchPainter& old) const { return old.m_colour != m_colour || old.m_hatched != m_hatched; }

private:
    QColor m_colour;
    bool m_hatched;
};

// The "i" of an information tip: a circle, a dot and a stem in the muted colour.
class InfoIconPainter {
public:
    void paint(QPainter& p, QSizeF size) const;
};
