/*
 * Turns stat indices, scores and group sizes into angles, points and boxes on a square web. The
 * constructor fixes the spoke count and start angle; angleAt, polar and pointAt derive positions
 * from those and the size, and the label, span and node functions build on them. Nothing changes
 * after construction, so equal geometries give equal positions.
 */
#include "presentation/widgets/role_insights/ri_radar_geometry.h"

#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/font_loader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
}

TextStyle RiWebWheelMetrics::labelStyle(double scale, std::optional<QColor> colour) const {
    TextStyle s;
    s.family = QString::fromLatin1(FontLoader::kDisplay);
    s.weight = 700;
    s.fontSize = labelSize * scale;
    s.lineHeight = 1.1;
    s.letterSpacing = labelTracking * scale;
    s.color = colour.value_or(QColor(Qt::white));
    return s;
}

TextStyle RiWebWheelMetrics::bandStyle(double scale, QColor colour) const {
    TextStyle s;
    s.family = QString::fromLatin1(FontLoader::kDisplay);
    s.weight = 700;
    s.fontSize = labelSize * scale;
    s.lineHeight = 1.0;
    s.letterSpacing = 0.18 * labelSize * scale;
    s.color = colour;
    return s;
}

// A score of 0 lands at 0.3, the core's edge, 5 at 0.65 and 10 at 1.0, the outer ring.
double riScoreFraction(double score) { return score / 10.0 * 0.7 + 0.3; }

// A count below 1 becomes 1, which keeps the divisions by m_count here and in step() away from
// zero.
RiRadarGeometry::RiRadarGeometry(int statCount, int firstGroupCount, double size)
    : m_size(size), m_count(std::max(1, statCount)) {
    const double k = firstGroupCount > 0 ? firstGroupCount : 1;
    // With 15 stats, 3 of them in the first group, a step is 24 degrees and the start -90 - 3.5 x
    // 24 = -174. That group's sector ends half a step past spoke 2, at -126 + 12 = -114, one step
    // before 12 o'clock.
    m_start = -std::numbers::pi / 2.0 - (k + 0.5) * 2.0 * std::numbers::pi / m_count;
}

double RiRadarGeometry::step() const { return 2.0 * std::numbers::pi / m_count; }

double RiRadarGeometry::angleAt(int i) const { return m_start + i * step(); }

QPointF RiRadarGeometry::polar(double angle, double fraction) const {
    const double r = spokeLength() * fraction;
    return centre() + QPointF(r * std::cos(angle), r * std::sin(angle));
}

QPointF RiRadarGeometry::pointAt(int i, double fraction) const { return polar(angleAt(i), fraction); }

QRectF RiRadarGeometry::labelRect(int i, const QString& text, double scale) const {
    KitTextOptions o;
    o.maxLines = 2;
    const KitTextLayout layout = layoutKitText(text, riWebWheel.labelStyle(scale), o, 0.0);
    const double a = angleAt(i);
    return riPlaceLabel(pointAt(i, riWebWheel.labelRadius), std::cos(a), std::sin(a), QSizeF(layout.width, layout.height));
}

QRectF riPlaceLabel(QPointF anchor, double c, double sn, QSizeF size) {
    const double w = size.width(), h = size.height();
    // The bound of 0.35 gives spokes within about 20 degrees of the vertical the centred
    // placement.
    if (c > 0.35) return {anchor.x(), anchor.y() - h / 2.0, w, h};
    if (c < -0.35) return {anchor.x() - w, anchor.y() - h / 2.0, w, h};
    return {anchor.x() - w / 2.0, sn >= 0.0 ? anchor.y() : anchor.y() - h, w, h};
}

RiSectorSpan riSpokeSpan(const RiRadarGeometry& g, int first, int last, int group) {
    const double half = g.step() / 2.0;
    return {group, g.angleAt(first) - half, g.angleAt(last) + half};
}

std::vector<RiSectorSpan> riSectorSpans(const RiRadarGeometry& g, const std::vector<int>& groupSizes) {
    std::vector<RiSectorSpan> spans;
    spans.reserve(groupSizes.size());
    int c = 0;
    for (size_t gi = 0; gi < groupSizes.size(); ++gi) {
        const int m = groupSizes[gi];
        // An empty group yields no span, yet gi still advances: sizes {3, 0, 2} give groups 0 and
        // 2 over spokes 0-2 and 3-4. Look groups up by span.group, not by the span's position.
        if (m <= 0) continue;
        spans.push_back(riSpokeSpan(g, c, c + m - 1, int(gi)));
        c += m;
    }
    return spans;
}

QRectF riSectorNodeRect(const RiRadarGeometry& g, const RiSectorSpan& span, double scale) {
    const double r = riWebWheel.bandRadius * g.spokeLength() + 11.0 * scale;
    const double m = span.middle();
    const QPointF c = g.centre() + QPointF(r * std::cos(m), r * std::sin(m));
    const double side = 28.0 * scale;
    return {c.x() - side / 2.0, c.y() - side / 2.0, side, side};
}
