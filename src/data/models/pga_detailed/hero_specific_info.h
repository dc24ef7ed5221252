/*
 * Keeps the player's figures in one class whose members, reading and writing all come from a
 * single table of rows. Each row names a kind, a field and a JSON key; the kind selects both the
 * member's type, through the aliases in `hero_field`, and the function that reads it. The table is
 * expanded here to declare the members and again in `fromJson` and `toJson`, so a row added or
 * removed changes all three together. A kind without an alias or a read function does not compile.
 */
#pragma once
// The player's own figures in the analysed match.
#include "data/models/pga_detailed/pga_fields.h"

#include <cstdint>

// X(kind, field, key): kind Int, Real, Str (strict text), Text (lenient text) or SteamId.
#define VX_HERO_FIELDS(X)                                                     \
    X(Int, gpm, "GPM")                                                        \
    X(Real, gpmEfficiency, "GPM_efficiency")                                  \
    X(Real, kda, "KDA")                                                       \
    X(Int, xpm, "XPM")                                                        \
    X(Real, xpmEfficiency, "XPM_efficiency")                                  \
    X(Str, actualPosition, "actual_position")                                 \
    X(Int, assistsAt10, "assists_at_10")                                      \
    X(Real, bpsScore, "bps_score")                                            \
    X(Real, bpsScore0To10, "bps_score_0_10")                                  \
    X(Real, bpsScore10To30, "bps_score_10_30")                                \
    X(Real, bpsScore30Plus, "bps_score_30_plus")                              \
    X(Text, comparisonRank, "comparison_rank")                                \
    X(Real, damageOutputEfficiencyScore, "damage_output_efficiency_score")    \
    X(Real, dasScore, "das_score")                                            \
    X(Real, dasScore0To10, "das_score_0_10")                                  \
    X(Real, dasScore10To30, "das_score_10_30")                                \
    X(Real, dasScore30Plus, "das_score_30_plus")                              \
    X(Real, deathParticipation, "death_participation")                        \
    X(Int, deathsAt10, "deaths_at_10")                                        \
    X(Int, deniesAt10, "denies_at_10")                                        \
    X(Real, dnEfficiency, "dn_efficiency")                                    \
    X(Int, endTime, "end_time")                                               \
    X(Int, facetId, "facet_id")                                               \
    X(Str, facetName, "facet_name")                                           \
    X(Real, gameScoreContribution, "game_score_contribution")                 \
    X(Int, goldDifferenceAt10, "gold_difference_at_10")                       \
    X(Real, goldEfficiency, "gold_efficiency")                                \
    X(Str, hero, "hero")                                                      \
    X(Int, heroDamage, "hero_damage")                                         \
    X(Int, heroHealing, "hero_healing")                                       \
    X(Int, heroId, "hero_id")                                                 \
    X(Real, killParticipation, "kill_participation")                          \
    X(Int, killsAt10, "kills_at_10")                                          \
    X(Str, laneResult, "lane_result")                                         \
    X(Int, lastHitsAt10, "last_hits_at_10")                                   \
    X(Real, lhEfficiency, "lh_efficiency")                                    \
    X(Int, matchId, "match_id")                                               \
    X(Real, vexarinScore, "vexarin_score")                                    \
    X(Real, vexarinScore0To10, "vexarin_score_0_10")                          \
    X(Real, vexarinScore10To30, "vexarin_score_10_30")                        \
    X(Real, vexarinScore30Plus, "vexarin_score_30_plus")                      \
    X(Int, netWorth, "net_worth")                                             \
    X(Int, netWorthDifferenceAt10, "net_worth_difference_at_10")              \
    X(Real, objectiveScore, "objective_score")                                \
    X(Int, playerAssists, "player_assists")                                   \
    X(Int, playerDeaths, "player_deaths")                                     \
    X(Int, playerKills, "player_kills")                                       \
    X(Str, playerTeam, "player_team")                                         \
    X(Str, position, "position")                                              \
    X(Str, result, "result")                                                  \
    X(Int, startTime, "start_time")                                           \
    X(SteamId, steamId, "steam_id")                                           \
    X(Real, teamScoreContribution, "team_score_contribution")                 \
    X(Real, teamfightParticipation, "teamfight_participation")                \
    X(Int, totalCampsStacked, "total_camps_stacked")                          \
    X(Int, totalDh, "total_dh")                                               \
    X(Int, totalLh, "total_lh")                                               \
    X(Int, totalObsPlaced, "total_obs_placed")                                \
    X(Int, totalSenPlaced, "total_sen_placed")                                \
    X(Int, totalXp, "total_xp")                                               \
    X(Int, towerDamage, "tower_damage")                                       \
    X(Int, watchersCaptured, "watchers_captured")                             \
    X(Real, xpEfficiency, "xp_efficiency")

namespace hero_field {
using Int = std::int64_t;
using Real = double;
using Str = QString;
using Text = QString;
using SteamId = std::int64_t;
} // namespace hero_field

// Pastes the row's kind after `hero_field::`, so `X(SteamId, steamId, "steam_id")` declares a
// `std::int64_t` field named `steamId`. Kinds may share a type and still be read differently:
// `Str` and `Text` are both `QString`, but one is read strictly and the other leniently. The key
// plays no part in the declaration.
#define VX_HERO_FIELD_DECL(Kind, name, key) VX_FIELD(hero_field::Kind, name)

class HeroSpecificInfo {
public:
    // Takes the `hero_specific_info` object itself, not the whole document. Rows are read in table
    // order, so with several bad values the first row that throws decides the error, and no
    // half-filled object is returned. A `steam_id` that has no integer reading does not throw but
    // gives 0.
    static HeroSpecificInfo fromJson(const Json& j);
    // Writes every row, including zeros and empty texts, under the key it was read from. The id
    // always goes out as a number, so a `steam_id` that arrived as `"123"` is written as 123.
    Json toJson() const;
    // Compares all members, so a new row joins the comparison without an edit here. Reals are
    // compared exactly, with no tolerance: 0.1 + 0.2 and 0.3 count as different.
    bool operator==(const HeroSpecificInfo&) const = default;
    // Members are declared in row order, which is also the order of comparison. Moving a row
    // therefore changes the layout and which error comes first, but not which key belongs to which
    // field.
    VX_HERO_FIELDS(VX_HERO_FIELD_DECL)
};
