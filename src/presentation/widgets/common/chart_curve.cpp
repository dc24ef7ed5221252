#include "presentation/widgets/common/chart_curve.h"

#include <algorithm>

namespace ChartCurve {

std::vector<Segment> segments(const QList<QPointF>& points, double smoothness, bool preventOvershoot) {
    std::vector<Segment> out;
    if (points.size() < 2) return out;
    out.reserve(size_t(points.size() - 1));
    const qsizetype n = points.size();
    // The tangent at each point follows the line through its neighbours (an end uses itself).
    auto tangent = [&](qsizetype i) {
        const QPointF prev = points[std::max<qsizetype>(0, i - 1)];
        const QPointF next = points[std::min<qsizetype>(n - 1, i + 1)];
        return (next - prev) * smoothness;
    };
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF a = points[i], b = points[i + 1];
        QPointF c1 = a + tangent(i);
        QPointF c2 = b - tangent(i + 1);
        // Control points stay between the segment's ends on both axes; the curve then stays inside
        // the box its ends span and never passes beyond a point.
        const double minX = std::min(a.x(), b.x()), maxX = std::max(a.x(), b.x());
        c1.setX(std::clamp(c1.x(), minX, maxX));
        c2.setX(std::clamp(c2.x(), minX, maxX));
        if (preventOvershoot) {
            const double minY = std::min(a.y(), b.y()), maxY = std::max(a.y(), b.y());
            c1.setY(std::clamp(c1.y(), minY, maxY));
            c2.setY(std::clamp(c2.y(), minY, maxY));
        }
        out.push_back({a, c1, c2, b});
    }
    return out;
}

QPainterPath path(const QList<QPointF>& points, double smoothness, bool preventOvershoot) {
    QPainterPath p;
    if (points.isEmpty()) return p;
    p.moveTo(points.front());
    for (const Segment& s : segments(points, smoothness, preventOvershoot)) p.cubicTo(s.control1, s.control2, s.to);
    return p;
}

QPointF pointAt(const Segment& s, double t) {
    const double u = 1 - t;
    return s.from * (u * u * u) + s.control1 * (3 * u * u * t) + s.control2 * (3 * u * t * t) + s.to * (t * t * t);
}

}  // namespace ChartCurve
