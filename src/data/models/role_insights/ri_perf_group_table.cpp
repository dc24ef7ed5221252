/*
 * Defines the fixed groups of stat keys for each role and sorts a player's stats into them.
 * riPerfGroups picks the role's list; riPerfStatGroups indexes the given stats by key and fills
 * that list in its order. riPerfLabelOverride answers from a separate table of labels per role.
 * The tables are function-local statics, built on first use and constant afterwards, so the
 * references handed out stay valid while the program runs.
 */
#include "data/models/role_insights/ri_perf_group_table.h"

#include <QHash>

namespace {

// Label and keys are read as Latin-1, so a character outside that set would come out wrong.
RiPerfGroup group(const char* label, std::uint32_t argb, std::initializer_list<const char*> keys) {
    RiPerfGroup g;
    g.label = QString::fromLatin1(label);
    g.argb = argb;
    for (const char* k : keys) g.keys.append(QString::fromLatin1(k));
    return g;
}

// The shared groups are functions with a local static, so each one is built by the time a role's
// list copies it. An edit here reaches the lists of all roles that name the group.
const RiPerfGroup& economy() {
    static const RiPerfGroup g = group("Economy", 0xFF8BC34Au, {"net_worth", "last_hits"});
    return g;
}
const RiPerfGroup& heroImpact() {
    static const RiPerfGroup g = group("Hero Impact", 0xFF42A5F5u, {"kills", "assists", "hero_damage", "kill_participation", "xpm"});
    return g;
}
const RiPerfGroup& objectiveImpact() {
    // The label holds a line break, so it does not equal the "Objective Impact" of
    // riCategoryLabels().
    static const RiPerfGroup g = group("Objective\nImpact", 0xFFF5A623u, {"building_damage"});
    return g;
}
const RiPerfGroup& survival() {
    static const RiPerfGroup g = group("Survival", 0xFF8E5CF7u, {"deaths", "death_type"});
    return g;
}
const RiPerfGroup& supportContribution() {
    static const RiPerfGroup g =
        group("Support Contribution", 0xFFE0C341u, {"obs_placed", "sen_placed", "total_dewards", "smoke_used", "support_contribution"});
    return g;
}
// These groups are independent of RiCategory: denies_at_10 is an economy stat in the table behind
// riStatCategories(), yet it is shown under this group for supports.
const RiPerfGroup& mapPresence() {
    static const RiPerfGroup g = group("Map Presence", 0xFF26C6DAu,
                                       {"shrine_of_wisdom_pct", "total_camps_stacked", "watchers_captured", "denies_at_10", "runes_secured_pct"});
    return g;
}
// One colour for the three lane groups, which differ in their keys from role to role.
constexpr std::uint32_t kLaneImpact = 0xFFEC5F87u;

} // namespace

// Carry, mid and offlane share their first four groups and differ in the fifth. Both support roles
// use one list, which has no objective or lane group. The order of groups and keys here is the
// order of the output of riPerfStatGroups.
const std::vector<RiPerfGroup>& riPerfGroups(RiRole role) {
    static const std::vector<RiPerfGroup> carry{
        economy(), heroImpact(), objectiveImpact(), survival(),
        group("Lane Impact", kLaneImpact,
              {"first_item_timing", "net_worth_difference_at_10", "last_hits_at_10", "denies_at_10", "net_worth_at_10",
               "lane_farm_efficiency", "gpm_efficiency"})};
    static const std::vector<RiPerfGroup> mid{
        economy(), heroImpact(), objectiveImpact(), survival(),
        group("Lane Impact", kLaneImpact,
              {"runes_secured_pct", "net_worth_difference_at_10", "gpm_efficiency", "last_hits_at_10", "net_worth_at_10", "denies_at_10",
               "tower_take_down_time"})};
    static const std::vector<RiPerfGroup> offlane{
        economy(), heroImpact(), objectiveImpact(), survival(),
        group("Lane Impact", kLaneImpact,
              {"gpm_efficiency", "net_worth_at_10", "last_hits_at_10", "denies_at_10", "enemy_carry_cs_at_10", "first_item_timing",
               "tower_take_down_time"})};
    static const std::vector<RiPerfGroup> support{economy(), heroImpact(), survival(), supportContribution(), mapPresence()};
    // For a role value outside the enum the caller still gets a list it can loop over, just an
    // empty one.
    static const std::vector<RiPerfGroup> none;
    switch (role) {
    case RiRole::carry: return carry;
    case RiRole::mid: return mid;
    case RiRole::offlane: return offlane;
    case RiRole::softSupport:
    case RiRole::hardSupport: return support;
    }
    return none;
}

std::vector<RiPerfStatGroup> riPerfStatGroups(RiRole role, const std::vector<RiStat>& stats) {
    // Holds pointers into `stats`, which is not changed during the call; the matches are copied
    // into the result, so nothing returned depends on `stats` afterwards.
    QHash<QString, const RiStat*> byKey;
    byKey.reserve(qsizetype(stats.size()));
    for (const RiStat& s : stats) byKey.insert(s.key, &s); // a later stat of a key replaces an earlier one
    std::vector<RiPerfStatGroup> out;
    for (const RiPerfGroup& g : riPerfGroups(role)) {
        std::vector<RiStat> found;
        for (const QString& key : g.keys) {
            // The group's own key wins. With obs_placed and observer_wards_placed both given, only
            // obs_placed is taken; with the second alone, it is found through the alias and keeps
            // its own key in the result.
            const RiStat* s = byKey.value(key, nullptr);
            if (!s)
                if (const QString* alias = riStatAliases().find(key)) s = byKey.value(*alias, nullptr);
            if (s) found.push_back(*s);
        }
        // Positions in the result need not match those in riPerfGroups(role): a carry with only a
        // "deaths" stat gets one entry, Survival, at index 0, though it is fourth in the role's
        // list.
        if (!found.empty()) out.emplace_back(g, std::move(found));
    }
    return out;
}

const std::map<RiRole, OrderedMap<QString>>& riPerfLabelOverrides() {
    static const std::map<RiRole, OrderedMap<QString>> table = [] {
        std::map<RiRole, OrderedMap<QString>> t;
        t[RiRole::carry].insert(QStringLiteral("first_item_timing"), QStringLiteral("First key item timing"));
        t[RiRole::mid].insert(QStringLiteral("runes_secured_pct"), QStringLiteral("Power runes secured %"));
        t[RiRole::softSupport].insert(QStringLiteral("runes_secured_pct"), QStringLiteral("Runes contested %"));
        t[RiRole::hardSupport].insert(QStringLiteral("runes_secured_pct"), QStringLiteral("Runes contested %"));
        return t;
    }();
    return table;
}

// Nothing means that the role has no wording of its own. For runes_secured_pct, mid gives "Power
// runes secured %" and both supports "Runes contested %"; carry has a table without that key and
// offlane has no table, so both give nothing.
std::optional<QString> riPerfLabelOverride(RiRole role, const QString& key) {
    const auto& table = riPerfLabelOverrides();
    const auto it = table.find(role);
    if (it == table.end()) return std::nullopt;
    if (const QString* label = it->second.find(key)) return *label;
    return std::nullopt;
}
