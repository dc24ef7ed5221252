#pragma once
// Geometry of the role-insights webs: a square of side `size`, one spoke per stat, ten score rings
// and coloured sectors with their group bands beyond the outer ring. Everything here is pure
// arithmetic in the web's own (design) pixels, so the painters, the hover targets of the views and
// the web core agree on where each spoke, ring and label lies.
//
// Angles are radians measured clockwise from the positive x axis (y grows downwards).
#include "ui/theme/text_style.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// The two painted layers of a web: the wheel (sectors, spokes, rings, bands, stat labels) below
// the web core, the player (polygon and dots) above it. Both webs share this one enumeration.
enum class RiWebLayer { wheel, player };

// The fixed constants of the wheel. Radii and fractions are in spoke lengths; the gap, the label
// size and the tracking are multiplied by the web's scale s.
struct RiWebWheelMetrics {
    double coreFraction = 0.3;      // inner end of every spoke and sector: the core's edge
    double labelRadius = 1.075;     // anchor of the stat labels
    double bandRadius = 1.38;       // group band arc, outer edge of the sector fills
    double bandLabelGap = 6.0;      // between the band arc's outer edge and the group labels
    double innerFraction = 1.0 / 6.0;  // inner radius of the geometry, as a share of the side
    double labelSize = 12.0;        // stat and group labels
    double labelTracking = 1.0;     // letter spacing of the stat labels
    int ringCount = 10;
    int accentRing = 5;             // drawn dashed: the bracket benchmark

    // Stat labels: the display family, weight 700, 12 s, tracking 1.0 s, line height 1.1.
    TextStyle labelStyle(double scale, std::optional<QColor> colour = std::nullopt) const;
    // Group band labels: the display family, weight 700, 12 s, tracking 0.18 x 12 s, line height 1.0.
    TextStyle bandStyle(double scale, QColor colour) const;
};

// The one instance every painter reads.
inline constexpr RiWebWheelMetrics riWebWheel{};

// Where a stat of score v (0..10) sits along its spoke, in spoke lengths: v / 10 x 0.7 + 0.3. Not
// clamped, so a score above 10 lies beyond the outer ring.
double riScoreFraction(double score);

class RiRadarGeometry {
public:
    // statCount spokes (at least one); firstGroupCount stats in the first group (1 when there are
    // no groups) turn the wheel so that the first group's sector edge sits one step
    // counter-clockwise of 12 o'clock.
    RiRadarGeometry(int statCount, int firstGroupCount, double size);

    double size() const { return m_size; }
    int spokeCount() const { return m_count; }
    double innerRadius() const { return m_size / 6.0; }
    double startAngle() const { return m_start; }
    double step() const;
    QPointF centre() const { return {m_size / 2.0, m_size / 2.0}; }
    // L: from the centre to ring 10.
    double spokeLength() const { return m_size / 2.0 - innerRadius(); }
    double angleAt(int i) const;

    // C + L x fraction x (cos a(i), sin a(i)).
    QPointF pointAt(int i, double fraction) const;
    // C + L x fraction x (cos t, sin t), for any angle.
    QPointF polar(double angle, double fraction) const;
    // The stat label's box: measured in labelStyle(scale) (at most two lines) and placed beside the
    // anchor at 1.075 L: to its right on the right side, to its left on the left side, centred
    // above (upper half) or below (lower half) it near the vertical axis.
    QRectF labelRect(int i, const QString& text, double scale) const;

    bool operator==(const RiRadarGeometry&) const = default;

private:
    double m_size;
    int m_count;
    double m_start;
};

// The label placement rule on its own: beside the anchor for a spoke's cos c and sin sn and a
// measured size. c > 0.35: to the right; c < -0.35: to the left; otherwise centred, below the
// anchor when sn >= 0, above it when not.
QRectF riPlaceLabel(QPointF anchor, double c, double sn, QSizeF size);

// The angular span of a group's sector: half a step beyond its outer spokes on either side.
struct RiSectorSpan {
    int group = 0;    // index in the group list
    double t0 = 0.0;  // start angle
    double t1 = 0.0;  // end angle
    double middle() const { return (t0 + t1) / 2.0; }
    bool operator==(const RiSectorSpan&) const = default;
};

// Spans of consecutive groups of the given sizes, walked in order from spoke 0. Consecutive spans
// touch and together go once round the circle.
std::vector<RiSectorSpan> riSectorSpans(const RiRadarGeometry& g, const std::vector<int>& groupSizes);
// The span of the spokes first..last (inclusive).
RiSectorSpan riSpokeSpan(const RiRadarGeometry& g, int first, int last, int group = 0);

// The accessible box of a sector: a 28 s square centred at C + (1.38 L + 11 s)(cos m, sin m).
QRectF riSectorNodeRect(const RiRadarGeometry& g, const RiSectorSpan& span, double scale);
