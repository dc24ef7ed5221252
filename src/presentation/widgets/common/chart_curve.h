#pragma once
// The curved line of the line charts: a cubic curve through every point whose bends are set by a
// smoothness (0 gives straight segments), optionally kept from swinging past the points, so a run
// of equal values stays flat and no part of the line rises above its highest point or falls below
// its lowest. Pure geometry.
//
//     const QPainterPath line = ChartCurve::path(points, 0.25, true);
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace ChartCurve {
struct Segment {
    QPointF from, control1, control2, to;
};
// One cubic segment between each pair of neighbouring points, in order.
std::vector<Segment> segments(const QList<QPointF>& points, double smoothness, bool preventOvershoot);
// The segments as one open path (a single point gives a path of that point alone).
QPainterPath path(const QList<QPointF>& points, double smoothness, bool preventOvershoot);
// The point of a segment at t in 0..1.
QPointF pointAt(const Segment& s, double t);
}  // namespace ChartCurve
