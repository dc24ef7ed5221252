/*
 * Draws the all-stats web, one spoke per stat, and describes its sectors as semantic nodes. Each
 * painter holds one layer, the wheel with its sectors and labels or the player's dots, and paint
 * hands the gathered parts to the shared radar drawing functions. The runs from riCategoryRuns are
 * the base: spans turns them into angles, and a span's group leads back to its run and so to the
 * category. Stats are referred to by position, so their order decides the spokes.
 */
#include "presentation/widgets/role_insights/ri_all_stats_painter.h"

#include "presentation/widgets/role_insights/ri_radar_drawing.h"
#include "ui/theme/text_style.h"

#include <QPainter>

// Categories economy, economy, survival, economy give the runs 0 to 1, 2 to 2 and 3 to 3. Only the
// last run is ever extended, so the runs cover the indices in order without gaps.
std::vector<RiCategoryGroup> riCategoryRuns(const RiStatList& stats) {
    std::vector<RiCategoryGroup> runs;
    for (int i = 0; i < int(stats.size()); ++i) {
        const RiCategory c = stats[size_t(i)].category;
        if (!runs.empty() && runs.back().category == c) runs.back().last = i;
        else runs.push_back({c, i, i});
    }
    return runs;
}

int riFirstRunLength(const RiStatList& stats) {
    const auto runs = riCategoryRuns(stats);
    return runs.empty() ? 1 : runs.front().count();
}

QColor riCategoryAccent(RiCategory category) {
    switch (category) {
    case RiCategory::economy: return QColor::fromRgba(0xFFD9AD4A);
    case RiCategory::heroImpact: return QColor::fromRgba(0xFF3FBFD6);
    case RiCategory::objectiveImpact: return QColor::fromRgba(0xFF5ABF85);
    case RiCategory::survival: return QColor::fromRgba(0xFF8F82D9);
    case RiCategory::supportContribution: return QColor::fromRgba(0xFF5ABF85);
    case RiCategory::otherStats: return QColor::fromRgba(0xFF7088A8);
    }
    // Reached only by a value outside the enumeration, which takes the colour of otherStats.
    return QColor::fromRgba(0xFF7088A8);
}

QColor riAllStatsVerdictColour(const std::optional<RiVerdict>& verdict) {
    if (!verdict) return QColor::fromRgba(0xFF7088A8);
    switch (*verdict) {
    case RiVerdict::strength: return QColor::fromRgba(0xFF44D37A);
    case RiVerdict::areaToImprove: return QColor::fromRgba(0xFFFF4D4D);
    case RiVerdict::inconsistent: return QColor::fromRgba(0xFFF5C542);
    }
    return QColor::fromRgba(0xFF7088A8);
}

AllStatsWebPainter::AllStatsWebPainter(RiStatList stats, RiRadarGeometry geometry, double scale, std::optional<QString> focusedKey,
                                       RiWebLayer layer)
    : m_stats(std::move(stats)), m_geometry(geometry), m_scale(scale), m_focused(std::move(focusedKey)), m_layer(layer) {}

std::vector<RiSectorSpan> AllStatsWebPainter::spans() const {
    std::vector<RiSectorSpan> out;
    const auto rs = runs();
    // The run index goes in as the span's group, which bandTexts, paint and semantics use to index
    // the runs.
    for (int i = 0; i < int(rs.size()); ++i) out.push_back(riSpokeSpan(m_geometry, rs[size_t(i)].first, rs[size_t(i)].last, i));
    return out;
}

// With nothing focused no stat is dimmed; a focused key that matches no stat dims them all.
bool AllStatsWebPainter::dimmed(const RiStat& stat) const { return m_focused && stat.key != *m_focused; }

QColor AllStatsWebPainter::labelColour(const RiStat& stat) const {
    return withAlpha(riAllStatsVerdictColour(stat.verdict), dimmed(stat) ? 0.3 : 1.0);
}

QColor AllStatsWebPainter::dotColour(const RiStat& stat) const {
    return withAlpha(QColor::fromRgba(kRiPlayerColour), dimmed(stat) ? 0.3 : 1.0);
}

std::vector<QString> AllStatsWebPainter::bandTexts() const {
    std::vector<QString> out;
    const auto rs = runs();
    // The 2.5 and the gap follow the scale while the middle term follows the spoke length, so the
    // radius moves with either.
    const double r = 2.5 * m_scale + riWebWheel.bandRadius * m_geometry.spokeLength() + riWebWheel.bandLabelGap * m_scale;
    for (const RiSectorSpan& span : spans()) {
        const RiCategory c = rs[size_t(span.group)].category;
        out.push_back(riBandLabel(riCategoryLabel(c), riWebWheel.bandStyle(m_scale, riCategoryAccent(c)), span.t0, span.t1, r));
    }
    return out;
}

void AllStatsWebPainter::paint(QPainter& p, double deviceScale) const {
    if (m_stats.empty()) return;
    if (m_layer == RiWebLayer::wheel) {
        // spans() derives its own runs from the same stats, so its group indices fit this list.
        const auto rs = runs();
        std::vector<RiWheelSector> sectors;
        sectors.reserve(rs.size());
        for (const RiSectorSpan& span : spans()) {
            const RiCategory c = rs[size_t(span.group)].category;
            sectors.push_back({span, riCategoryAccent(c), riCategoryLabel(c)});
        }
        std::vector<RiWheelLabel> labels;
        labels.reserve(size_t(m_stats.size()));
        // One label per stat in stat order; the dots of the other layer keep the same order, so
        // both layers agree on the spokes.
        for (const RiStat& s : m_stats) labels.push_back({s.shortLabel, labelColour(s)});
        paintRiWheel(p, m_geometry, m_scale, sectors, labels, deviceScale);
        return;
    }
    std::vector<RiPlayerDot> dots;
    dots.reserve(size_t(m_stats.size()));
    for (const RiStat& s : m_stats)
        dots.push_back({s.score, dotColour(s), m_focused && s.key == *m_focused});
    paintRiPlayer(p, m_geometry, m_scale, dots, deviceScale);
}

bool AllStatsWebPainter::shouldRepaint(const RiWebLayerPainter& oldPainter) const {
    const auto* old = dynamic_cast<const AllStatsWebPainter*>(&oldPainter);
    // Another kind of painter offers nothing to compare with, so it counts as changed.
    if (!old) return true;
    return m_stats != old->m_stats || m_focused != old->m_focused || m_scale != old->m_scale ||
           !(m_geometry == old->m_geometry) || m_layer != old->m_layer;
}

std::vector<RiSemanticNode> AllStatsWebPainter::semantics() const {
    std::vector<RiSemanticNode> nodes;
    // The dot layer reports no nodes, so a web made of both layers describes its sectors once.
    if (m_layer != RiWebLayer::wheel || m_stats.empty()) return nodes;
    const auto rs = runs();
    for (const RiSectorSpan& span : spans()) {
        const RiCategory c = rs[size_t(span.group)].category;
        nodes.push_back({QStringLiteral("web-sector-") + riValueName(c), riSectorNodeRect(m_geometry, span, m_scale), riCategoryLabel(c)});
    }
    return nodes;
}

bool AllStatsWebPainter::shouldRebuildSemantics(const RiWebLayerPainter& oldPainter) const {
    const auto* old = dynamic_cast<const AllStatsWebPainter*>(&oldPainter);
    if (!old) return true;
    // The focused key is left out because the nodes depend on runs, geometry and scale; moving the
    // focus repaints the web but keeps its nodes.
    return m_stats != old->m_stats || m_geometry.size() != old->m_geometry.size() || m_scale != old->m_scale ||
           m_layer != old->m_layer;
}
