#pragma once
// The all-stats web's painter: every stat of the role's sheet on one spoke each, grouped by stat
// category into runs of consecutive stats, in the same two layers as the performance web and with
// its geometry, label placement, dashed ring, band labels and arc text.
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_radar_painter.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

// One run of consecutive stats of one category: first and last index, both inclusive.
struct RiCategoryGroup {
    RiCategory category = RiCategory::economy;
    int first = 0;
    int last = 0;
    int count() const { return last - first + 1; }
    bool operator==(const RiCategoryGroup&) const = default;
};

// The runs of the stats in order: two stretches of one category with another between them are two
// runs.
std::vector<RiCategoryGroup> riCategoryRuns(const RiStatList& stats);
// The first run's length, 1 when there are no stats: what the geometry turns the wheel by.
int riFirstRunLength(const RiStatList& stats);

QColor riCategoryAccent(RiCategory category);
// Label colour of a stat of the all-stats web, by verdict (0xFF7088A8 without one).
QColor riAllStatsVerdictColour(const std::optional<RiVerdict>& verdict);

class AllStatsWebPainter final : public RiWebLayerPainter {
public:
    AllStatsWebPainter(RiStatList stats, RiRadarGeometry geometry, double scale, std::optional<QString> focusedKey, RiWebLayer layer);

    const RiStatList& stats() const { return m_stats; }
    const std::optional<QString>& focusedKey() const { return m_focused; }
    double scale() const { return m_scale; }

    std::vector<RiCategoryGroup> runs() const { return riCategoryRuns(m_stats); }
    // The sector of each run, in run order.
    std::vector<RiSectorSpan> spans() const;
    // Dimmed: a key is focused and the stat's key is another.
    bool dimmed(const RiStat& stat) const;
    // The verdict colour, at alpha 0.3 when dimmed (the focused label keeps its verdict colour).
    QColor labelColour(const RiStat& stat) const;
    // The player's colour, at alpha 0.3 when dimmed; unjudged stats are not drawn darker.
    QColor dotColour(const RiStat& stat) const;
    // The band texts drawn, in run order.
    std::vector<QString> bandTexts() const;

    RiWebLayer layer() const override { return m_layer; }
    const RiRadarGeometry& geometry() const override { return m_geometry; }
    void paint(QPainter& p, double deviceScale) const override;
    // Repaints for other stats, another focused key, scale, geometry or layer.
    bool shouldRepaint(const RiWebLayerPainter& old) const override;
    // One node per run on the wheel layer of a web with stats: key "web-sector-" + the category's
    // value name, a 28 s square outside the band, the category's label.
    std::vector<RiSemanticNode> semantics() const override;
    // New nodes for other stats, another geometry size, scale or layer.
    bool shouldRebuildSemantics(const RiWebLayerPainter& old) const override;

private:
    RiStatList m_stats;
    RiRadarGeometry m_geometry;
    double m_scale;
    std::optional<QString> m_focused;
    RiWebLayer m_layer;
};
