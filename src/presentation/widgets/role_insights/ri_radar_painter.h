#pragma once
// The performance web's painter: the role's key stats on one spoke each, grouped into the role's
// performance groups (coloured sectors with curved band labels), in two layers: the wheel below
// the web core and the player's polygon above it. One painter value draws one layer; the layer
// widget (RiWebLayerView) asks it whether a new value needs a repaint or new accessible nodes.
//
// A web stack of side w (design pixels) with scale k, shown in a box of any pixel size:
//   const auto groups = riPerfStatGroups(role, sheet.stats);      // flat = their stats in order
//   const RiRadarGeometry g(int(flat.size()), groups.empty() ? 1 : int(groups.front().second.size()), w);
//   wheel->setPainter(std::make_shared<PerfRadarPainter>(flat, groups, g, focus, k, RiWebLayer::wheel));
//   core->setWebGeometry({g.size(), g.innerRadius()});           // the core between the layers
//   player->setPainter(std::make_shared<PerfRadarPainter>(flat, groups, g, focus, k, RiWebLayer::player));
// Each layer widget covers the box; the painters map the web's w x w onto it.
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/role_insights/ri_perf_groups.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

using RiStatList = std::vector<RiStat>;
using RiPerfStatGroupList = std::vector<RiPerfStatGroup>;

// The accent of a performance group, chosen by its label; the group's own colour only when no rule
// matches.
QColor riGroupAccent(const QString& label, const QColor& own);
QColor riGroupAccent(const RiPerfGroup& group);

class PerfRadarPainter final : public RiWebLayerPainter {
public:
    using Stats = RiStatList;
    using Groups = RiPerfStatGroupList;

    // stats: every stat shown, flattened in group order (spoke i is stats[i]); groups: the role's
    // groups that have at least one stat, in table order; focusedKey: the hovered, else pinned key.
    PerfRadarPainter(Stats stats, Groups groups, RiRadarGeometry geometry, std::optional<QString> focusedKey, double scale,
                     RiWebLayer layer);

    const Stats& stats() const { return m_stats; }
    const Groups& groups() const { return m_groups; }
    const std::optional<QString>& focusedKey() const { return m_focused; }
    double scale() const { return m_scale; }

    // The sectors of the groups, in group order.
    std::vector<RiSectorSpan> spans() const;
    // Label colour of a stat: the unjudged grey, its verdict's colour, or the accent of the first
    // group holding it (0xFF277CFF when none does).
    QColor statColour(const RiStat& stat) const;
    // With a focused key only that stat is emphasised; without one every stat is.
    bool emphasised(const RiStat& stat) const;
    // The wheel's label colour of a stat: white when focused, else its stat colour; at alpha 0.35
    // when not emphasised.
    QColor labelColour(const RiStat& stat) const;
    // The player's dot colour: the player's colour, or the unjudged grey; at alpha 0.35 when not
    // emphasised.
    QColor dotColour(const RiStat& stat) const;
    // The band texts drawn, in group order.
    std::vector<QString> bandTexts() const;

    RiWebLayer layer() const override { return m_layer; }
    const RiRadarGeometry& geometry() const override { return m_geometry; }
    void paint(QPainter& p, double deviceScale) const override;
    // Repaints for other stats, another focused key, scale or layer, and for other groups or another
    // geometry (the picture shows both).
    bool shouldRepaint(const RiWebLayerPainter& old) const override;
    // One node per sector on the wheel layer of a web with stats: key "web-sector-" + the group's
    // label (line break kept), a 28 s square outside the band, the label with line breaks as spaces.
    std::vector<RiSemanticNode> semantics() const override;
    // New nodes for groups of other labels or sizes, another geometry, scale or layer.
    bool shouldRebuildSemantics(const RiWebLayerPainter& old) const override;

private:
    void paintWheel(QPainter& p, double deviceScale) const;
    void paintPlayer(QPainter& p, double deviceScale) const;

    Stats m_stats;
    Groups m_groups;
    RiRadarGeometry m_geometry;
    std::optional<QString> m_focused;
    double m_scale;
    RiWebLayer m_layer;
};
