#pragma once
// The fixed performance groups of each role: the sectors of the performance web.
#include "data/models/role_insights/role_insights_models.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A constant record: the label (may hold a line break), the group's own colour as 0xAARRGGBB and the
// stat keys in display order. `riPerfGroupColour` (ri_perf_groups.h) gives the colour as a QColor.
struct RiPerfGroup {
    QString label;
    std::uint32_t argb = 0;
    QStringList keys;
    bool operator==(const RiPerfGroup&) const = default;
};

using RiPerfStatGroup = std::pair<RiPerfGroup, std::vector<RiStat>>;

// The groups of a role, in order.
const std::vector<RiPerfGroup>& riPerfGroups(RiRole role);
// For each of the role's groups, the stats found for its keys (a key without a stat is looked up
// under its alias target); groups that find nothing are left out. A later stat with a key replaces
// an earlier one.
std::vector<RiPerfStatGroup> riPerfStatGroups(RiRole role, const std::vector<RiStat>& stats);
inline std::vector<RiPerfStatGroup> groupPerfStats(RiRole role, const std::vector<RiStat>& stats) { return riPerfStatGroups(role, stats); }
// The detail card's label for a stat key of the role, when the role names it its own way.
std::optional<QString> riPerfLabelOverride(RiRole role, const QString& key);
// Role -> key -> label.
const std::map<RiRole, OrderedMap<QString>>& riPerfLabelOverrides();
