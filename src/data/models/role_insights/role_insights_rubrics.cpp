/*
 * Builds the texts that explain a stat from two tables: one base table for all roles and one of
 * entries per role. Both are function-local statics, built on the first call and then shared by
 * const reference, so callers may keep such a reference but cannot change the table. A lookup goes
 * to the role's entries first and to the base table second. A caller that wants the whole list for
 * a role gets a merged copy of its own instead.
 */
#include "data/models/role_insights/role_insights_rubrics.h"

namespace {

// Both tables take their judging text from here, so a change of wording reaches the base entries
// and the role entries together.
QString judgedByMedian() { return QStringLiteral("Judged against the benchmark median for your hero, position and rank."); }

// What each stat counts, in the order of the label table.
const std::vector<std::pair<const char*, const char*>>& measureRows() {
    // The rows hold bare pointers, which is fine for string literals because they live as long as
    // the program. The texts are later converted with fromLatin1, so they must stay plain: a curly
    // quote or long dash saved as UTF-8 would show up as several wrong characters.
    static const std::vector<std::pair<const char*, const char*>> rows{
        {"net_worth", "The total value of your gold and items at the end of the match."},
        {"last_hits", "The number of lane and neutral creeps you killed with the final blow."},
        {"denies", "The number of your own creeps you killed before the enemy could last-hit them."},
        {"kills", "The number of enemy heroes you killed."},
        {"assists", "The number of enemy hero kills you helped with without landing the final blow."},
        {"hero_damage", "The total damage you dealt to enemy heroes."},
        {"kill_participation", "The share of your team's kills that you killed or assisted."},
        {"deaths", "The number of times you died."},
        {"observer_wards_placed", "The number of Observer Wards you placed."},
        {"sentry_wards_placed", "The number of Sentry Wards you placed."},
        {"obs_placed", "The number of Observer Wards you placed."},
        {"sen_placed", "The number of Sentry Wards you placed."},
        {"total_dewards", "The number of enemy Observer and Sentry Wards you destroyed."},
        {"smoke_used", "The number of Smoke of Deceit charges you used."},
        {"shrine_of_wisdom_pct", "The share of Shrine of Wisdom activations you secured for your team."},
        {"total_camps_stacked", "The number of neutral camps you stacked."},
        {"xpm", "The experience you earned per minute."},
        {"kda", "Your kills plus assists divided by your deaths."},
        {"death_participation", "The share of your team's deaths that were yours."},
        {"tower_damage", "The total damage you dealt to enemy towers."},
        {"building_damage", "The total damage you dealt to enemy buildings."},
        {"building_damage_10_30", "The damage you dealt to enemy buildings between minute 10 and minute 30."},
        {"enemy_carry_cs_at_10", "The number of last hits the enemy carry had at 10 minutes; fewer means more pressure from you."},
        {"denies_at_10", "The number of denies you had at 10 minutes."},
        {"last_hits_at_10", "The number of last hits you had at 10 minutes."},
        {"gpm_efficiency", "Your gold per minute as a share of what your hero usually earns in your position."},
        {"net_worth_at_10", "Your net worth at 10 minutes."},
        {"net_worth_difference_at_10", "Your net worth at 10 minutes minus that of your direct lane opponent."},
        {"first_item_timing", "The minute at which you completed your first core item."},
        {"lane_farm_efficiency", "The share of the gold available in your lane that you collected during the laning stage."},
        {"runes_secured_pct", "The share of the runes you could reach that you picked up."},
        {"tower_take_down_time", "The minute at which you helped take down your first enemy tower."},
        {"death_type", "How many of your deaths came in avoidable situations, such as being caught alone."},
        {"watchers_captured", "The number of Watchers you captured for your team."},
        {"support_contribution", "The gold you spent on items for your team, such as wards, smokes and detection."},
    };
    return rows;
}

// Gives an empty map for a role without a reading of its own. A role matches at most one of the
// two conditions, so the key is inserted once at most.
OrderedMap<RiRubric> overridesOf(RiRole role) {
    OrderedMap<RiRubric> t;
    if (role == RiRole::mid)
        t.insert(QStringLiteral("runes_secured_pct"),
                 RiRubric{QStringLiteral("Number of power runes personally picked up by the player."), judgedByMedian()});
    // Both support roles share one text, which counts runes secured for the mid hero, whereas the
    // entry for mid counts the player's own pickups.
    if (role == RiRole::softSupport || role == RiRole::hardSupport)
        t.insert(QStringLiteral("runes_secured_pct"),
                 RiRubric{QStringLiteral("The number of Power Runes secured for your Mid hero by the 10-minute mark."), judgedByMedian()});
    return t;
}

} // namespace

const OrderedMap<RiRubric>& riRubrics() {
    // The lambda runs once, on the first call, and the language makes that initialisation safe
    // when several threads arrive together.
    static const OrderedMap<RiRubric> table = [] {
        OrderedMap<RiRubric> t;
        // Inserting row by row carries the order of the rows over to the map, so moving a row
        // changes the order in which the stats are iterated.
        for (const auto& [key, measures] : measureRows())
            t.insert(QString::fromLatin1(key), RiRubric{QString::fromLatin1(measures), judgedByMedian()});
        return t;
    }();
    return table;
}

const OrderedMap<RiRubric>& riRoleRubricOverrides(RiRole role) {
    static const std::map<RiRole, OrderedMap<RiRubric>> table = [] {
        std::map<RiRole, OrderedMap<RiRubric>> t;
        // Roles without entries are stored too, with an empty map, so a failed find below means a
        // role that is not in kRiRoles.
        for (RiRole r : kRiRoles) t.emplace(r, overridesOf(r));
        return t;
    }();
    // The function returns a reference, so the empty answer needs static storage as well; a local
    // or temporary map would leave the caller with a dangling reference.
    static const OrderedMap<RiRubric> none;
    const auto it = table.find(role);
    return it == table.end() ? none : it->second;
}

OrderedMap<RiRubric> riRubricsForRole(RiRole role) {
    // This has to be a copy: the role's entries are written into it, and the shared base table
    // must stay the same for the other roles.
    OrderedMap<RiRubric> out = riRubrics();
    // Relies on insert replacing the value of a key that is already there. For mid,
    // "runes_secured_pct" changes from the share of reachable runes to the number picked up, and
    // the other stats keep their base text.
    for (const auto& [key, rubric] : riRoleRubricOverrides(role)) out.insert(key, rubric);
    return out;
}

// Answers for one key without building the merged map. For hardSupport, "runes_secured_pct" is
// found among the role's entries, "kda" is found only in the base table, and an unlisted key gives
// nullopt.
std::optional<RiRubric> riRubricFor(RiRole role, const QString& key) {
    if (const RiRubric* r = riRoleRubricOverrides(role).find(key)) return *r;
    if (const RiRubric* r = riRubrics().find(key)) return *r;
    return std::nullopt;
}
