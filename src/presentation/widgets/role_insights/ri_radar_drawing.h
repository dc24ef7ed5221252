#pragma once
// Drawing routines the role-insights webs share: the dashed benchmark ring, text set along an arc,
// the group band labels, and the wheel and player pieces both web painters draw the same way.
#include "presentation/widgets/role_insights/ri_radar_geometry.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <vector>

class QPainter;

// A dashed circle: count = floor(2 pi r / (dash + gap)) arcs, arc i from angle i (dash + gap) / r
// over dash / r. Nothing when the radius or dash + gap is not above 0.
void drawDashedCircle(QPainter& p, QPointF centre, double strokeWidth, QColor colour, double radius, double dash, double gap);
// The arcs drawDashedCircle strokes, as (start angle, sweep) in radians.
std::vector<std::pair<double, double>> dashedCircleArcs(double radius, double dash, double gap);

// Text set along the circle of `radius` around `centre`, centred on `middleAngle`, one grapheme
// cluster at a time, every character upright just outside the circle and reading left to right on
// the upper and the lower half alike.
void drawArcText(QPainter& p, const QString& text, QPointF centre, const TextStyle& style, double radius, double middleAngle);

// Where drawArcText puts each character: the cluster, its width, and the angle of its centre.
struct RiArcGlyph {
    QString text;
    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
};
std::vector<RiArcGlyph> arcTextGlyphs(const QString& text, const TextStyle& style, double radius, double middleAngle);

// The text of a group's band label: line breaks become spaces; "Support Contribution",
// "Objective Impact" and "Other Stats" always use their short forms; any other label that is wider
// (upper-cased, in style) than 90 % of its arc length keeps only its first word. Upper-cased.
QString riBandLabel(const QString& groupLabel, const TextStyle& style, double t0, double t1, double radius);

// The closed sector outline between 0.3 L and 1.38 L over [t0, t1].
QPainterPath riSectorPath(const RiRadarGeometry& g, double t0, double t1);

// One sector of a wheel as the shared wheel routine draws it.
struct RiWheelSector {
    RiSectorSpan span;
    QColor accent;
    QString label;  // the group's or category's label, before riBandLabel
};

// One stat label of a wheel.
struct RiWheelLabel {
    QString text;
    QColor colour;  // alpha included
};

// Steps 1 to 6 of a wheel layer: sector fills, spokes, rings (ring 5 dashed), bands with their
// curved labels, separators and the stat labels (labels[i] at labelRect(i)). Steps 1 to 5 are
// kept as an image at deviceScale (device pixels per web pixel) and reused while the geometry,
// scale and sectors stay; 0 draws everything directly.
void paintRiWheel(QPainter& p, const RiRadarGeometry& g, double scale, const std::vector<RiWheelSector>& sectors,
                  const std::vector<RiWheelLabel>& labels, double deviceScale);
// Lets go of the wheel picture paintRiWheel keeps for the web on screen (a web out of sight calls it).
void riDropWheelBase();

// One stat of a player layer.
struct RiPlayerDot {
    double score = 0.0;
    QColor colour;     // alpha included
    bool focused = false;
};

// A stat's dot radius at a scale, larger when focused, and the focused dot's ring: its radius and
// pen width. Whatever redraws a focus change in part takes its boxes from these.
inline double riDotRadius(double scale, bool focused) { return 3.2 * scale * (focused ? 1.4 : 1.0); }
inline double riFocusRingRadius(double scale) { return riDotRadius(scale, true) + 3.5 * scale; }
inline double riFocusRingWidth(double scale) { return 1.5 * scale; }

// The player's polygon: filled, glowing, stroked, and a dot per stat, the focused one larger and
// ringed. Fill, glow and line are drawn once per polygon, scale and deviceScale into a kept image
// (the glow's blur included), so a focus change only draws the dots again; 0 for deviceScale draws
// fill and line directly, without the glow.
void paintRiPlayer(QPainter& p, const RiRadarGeometry& g, double scale, const std::vector<RiPlayerDot>& dots, double devicePixelRatio);
// The polygon through every stat's point, closed.
QPainterPath riPlayerPath(const RiRadarGeometry& g, const std::vector<RiPlayerDot>& dots);

// An accessible node of a wheel layer: one per sector.
struct RiSemanticNode {
    QString key;    // objectName of the node
    QRectF rect;    // in the web's pixels
    QString label;  // accessible name
    bool operator==(const RiSemanticNode&) const = default;
};

// The colour of the player's line, dots and fill.
inline constexpr unsigned kRiPlayerColour = 0xFFE6F1FF;
// Stats without judged games.
inline constexpr unsigned kRiUnjudgedColour = 0xFF3D4C63;
