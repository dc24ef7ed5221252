/*
 * Models a player's figures phase by phase, with one class per role behind the PhaseStats
 * interface. The VX_..._FIELDS lists drive those classes: VX_PHASE_FIELD_DECL expands an entry
 * into a member, and the read and write macros expand the same entry into JSON conversion, so the
 * three cannot drift apart. PhaseWiseStatsModel holds three PhaseData values, each with a shared
 * constant role object or none. Callers start at PhaseWiseStatsModel::fromJson() with the role as
 * text, test isEmpty(), and reach the figures through statsAs<T>().
 */
#pragma once
// The player's figures for the three phases of a match, read into the class of the player's role.
#include "data/models/pga_detailed/phase_stats_records.h"
#include "data/models/pga_detailed/pga_role.h"
#include "data/models/pga_detailed/stat_metadata.h"

#include <memory>
#include <string_view>

namespace phase_key {
// The keys serve twice: as member names in the JSON and as the argument from which the phase bit
// is found. They are matched exactly, so other spellings select no phase.
inline constexpr std::string_view phase1 = "0-10_min";
inline constexpr std::string_view phase2 = "10-30_min";
inline constexpr std::string_view phase3 = "30+_min";
inline constexpr std::string_view phase3Alt = "30_plus_min"; // accepted on reading only
} // namespace phase_key

// Common face of the role classes, which lets PhaseData hold any of them without knowing the role.
// The figures themselves are not reachable from here; a caller has to ask for the concrete class.
class PhaseStats {
public:
    // Being virtual, it lets an object be destroyed through a PhaseStats pointer.
    virtual ~PhaseStats() = default;
    // The phase object for one of the three written phase keys.
    virtual Json toJson(std::string_view phaseKey) const = 0;
    // False when the two objects are of different role classes, even if neither holds a single
    // figure.
    virtual bool equals(const PhaseStats& other) const = 0;

    // Holds no fields; lets the role classes default their comparison. Compare through equals().
    bool operator==(const PhaseStats&) const { return true; }
};

// Phase masks of the fields below: a field is read from and written to the phases in its mask.
namespace phase_mask {
// One bit per phase, so masks combine with | and are tested with &: all is 1 | 2 | 4 = 7. A field
// with mask p2 takes part in "10-30_min" (2 & 2 = 2) and not in "30+_min" (2 & 4 = 0).
inline constexpr int p1 = 1, p2 = 2, p3 = 4, all = 7;
}

using OptInt = std::optional<std::int64_t>;
using OptReal = std::optional<double>;
using OptText = std::optional<QString>;

// X(type, field, key, phases, reader)
#define VX_CARRY_FIELDS(X)                                                                         \
    X(OptText, laneResult, "lane_result", all, rdText)                                             \
    X(std::optional<BuybackReadiness>, buybackReadiness, "buyback_readiness", all, rdLooseBuyback) \
    X(OptInt, heroDamage0To10, "hero_damage_0_10", all, rdInt)                                     \
    X(OptInt, assists0To10, "assists_0_10", all, rdInt)                                            \
    X(OptInt, towerDamage0To10, "tower_damage_0_10", all, rdInt)                                   \
    X(OptInt, kills10To30, "kills_10_30", all, rdInt)                                              \
    X(OptInt, assists10To30, "assists_10_30", all, rdInt)                                          \
    X(OptInt, deaths10To30, "deaths_10_30", all, rdInt)                                            \
    X(OptInt, lastHits10To30, "last_hits_10_30", all, rdInt)                                       \
    X(OptInt, networth10To30, "networth_10_30", all, rdInt)                                        \
    X(OptInt, heroDamage10To30, "hero_damage_10_30", all, rdInt)                                   \
    X(OptInt, kills30Plus, "kills_30_plus", all, rdInt)                                            \
    X(OptInt, deaths30Plus, "deaths_30_plus", all, rdInt)                                          \
    X(OptInt, assists30Plus, "assists_30_plus", all, rdInt)                                        \
    X(OptInt, lastHits30Plus, "last_hits_30_plus", all, rdInt)                                     \
    X(OptInt, networth30Plus, "networth_30_plus", all, rdInt)                                      \
    X(OptInt, towerDamage30Plus, "tower_damage_30_plus", all, rdInt)                               \
    X(OptInt, networthDiff, "networth_diff", all, rdInt)                                           \
    X(OptInt, goldDiff, "gold_diff", all, rdInt)                                                   \
    X(OptReal, gpmDiffPhase1, "gpm_diff", p1, rdReal)                                              \
    X(OptReal, gpmDiffPhase2, "gpm_diff", p2, rdReal)                                              \
    X(OptInt, deaths10, "deaths_10", all, rdInt)                                                   \
    X(OptInt, denies10, "denies_10", all, rdInt)                                                   \
    X(OptInt, networth10, "networth_10", all, rdInt)                                               \
    X(OptInt, lh10, "lh_10", all, rdInt)                                                           \
    X(OptInt, kills0To10, "kills_0_10", all, rdInt)                                                \
    X(OptInt, buildingDamage10To30, "building_damage_10_30", all, rdInt)                           \
    X(OptReal, teamKillsParticipation, "team_kills_participation", all, rdReal)                    \
    X(OptReal, teamfightImpact, "teamfight_impact", all, rdReal)                                   \
    X(OptInt, heroDamageDealt, "hero_damage_dealt", all, rdInt)                                    \
    X(std::optional<FarmingVelocity>, farmingVelocity, "farming_velocity", all, rdLenient<FarmingVelocity>) \
    X(std::optional<DeathSituation>, deathSituation, "death_situation", all, rdLenient<DeathSituation>)     \
    X(Json, objectiveFocus, "objective_focus", all, rdRawObject)                                   \
    X(Json, postAegisObjective, "post_aegis_objective", all, rdRawObject)

// Shared by MidPhaseStats and OfflanePhaseStats, so an entry added or changed here alters the
// members and the JSON of both. Each mask must suit both: the mid ignores masks in effect, the
// offlaner applies them. A field name used here cannot be used again in either class's own list,
// since both lists expand into one class.
#define VX_MID_FIELDS(X)                                                                            \
    X(OptText, laneResult, "lane_result", all, rdText)                                              \
    X(std::optional<BuybackReadiness>, buybackReadiness, "buyback_readiness", all, rdStrict<BuybackReadiness>) \
    X(OptInt, killsAt10, "kills_at_10", all, rdInt)                                                 \
    X(OptInt, deathsAt10, "deaths_at_10", all, rdInt)                                               \
    X(OptInt, lastHitsAt10, "last_hits_at_10", all, rdInt)                                          \
    X(OptInt, deniesAt10, "denies_at_10", all, rdInt)                                               \
    X(std::optional<LevelAtTen>, levelAt10, "level_at_10", all, rdStrict<LevelAtTen>)               \
    X(OptInt, heroDamage0To10, "hero_damage_0_10", all, rdInt)                                      \
    X(OptInt, assists0To10, "assists_0_10", all, rdInt)                                             \
    X(OptInt, networth0To10, "networth_0_10", all, rdInt)                                           \
    X(OptInt, towerDamage0To10, "tower_damage_0_10", all, rdInt)                                    \
    X(OptInt, kills10To30, "kills_10_30", all, rdInt)                                               \
    X(OptInt, assists10To30, "assists_10_30", all, rdInt)                                           \
    X(OptInt, deaths10To30, "deaths_10_30", all, rdInt)                                             \
    X(OptInt, lastHits10To30, "last_hits_10_30", all, rdInt)                                        \
    X(OptInt, networth10To30, "networth_10_30", all, rdInt)                                         \
    X(OptInt, heroDamage10To30, "hero_damage_10_30", all, rdInt)                                    \
    X(OptInt, towerDamage10To30, "tower_damage_10_30", all, rdInt)                                  \
    X(OptInt, kills30Plus, "kills_30_plus", all, rdInt)                                             \
    X(OptInt, deaths30Plus, "deaths_30_plus", all, rdInt)                                           \
    X(OptInt, assists30Plus, "assists_30_plus", all, rdInt)                                         \
    X(OptInt, lastHits30Plus, "last_hits_30_plus", all, rdInt)                                      \
    X(OptInt, networth30Plus, "networth_30_plus", all, rdInt)                                       \
    X(OptInt, towerDamage30Plus, "tower_damage_30_plus", all, rdInt)

// Each mask here is all, which fits MidPhaseStats testing against all instead of the current
// phase. A p1 entry would not be limited to phase 1, because 1 & 7 is 1 whichever phase is read; a
// phase-bound field would first need the phase key passed into MidPhaseStats::fromJson() and used
// in toJson().
#define VX_MID_OWN_FIELDS(X)                                                                        \
    X(OptInt, goldDiffVsOpponent, "gold_diff_vs_opponent", all, rdInt)                              \
    X(OptInt, xpDiffVsOpponent, "xp_diff_vs_opponent", all, rdInt)                                  \
    X(std::optional<RunesSecured>, runesSecured0To10, "runes_secured_0_10", all, rdStrict<RunesSecured>)   \
    X(std::optional<RunesSecured>, runesSecured10To30, "runes_secured_10_30", all, rdStrict<RunesSecured>) \
    X(OptReal, killParticipation, "kill_participation", all, rdReal)                                \
    X(OptReal, gpmDiffVsOpponent, "gpm_diff_vs_opponent", all, rdReal)                              \
    X(OptReal, teamfightParticipation, "teamfight_participation", all, rdReal)                      \
    X(OptInt, totalHeroDamage30Plus, "total_hero_damage_30_plus", all, rdInt)                       \
    X(OptInt, teamfightDamage, "teamfight_damage", all, rdInt)

// "teamfight_participation" and "cc_duration_dealt" each feed two members, chosen by phase. In
// "30+_min" the bit is 4, so the p2 member gets 2 & 4 = 0 and stays absent, while the p3 member
// gets 4 & 4 = 4 and is read. In "0-10_min" neither matches, so these keys are ignored on reading
// and not written.
#define VX_OFFLANE_OWN_FIELDS(X)                                                                    \
    X(OptInt, enemyCarryCsAt10, "enemy_carry_cs_at_10", all, rdInt)                                 \
    X(OptInt, enemyCarryNwAt10, "enemy_carry_nw_at_10", all, rdInt)                                 \
    X(OptReal, killParticipation, "kill_participation", all, rdReal)                                \
    X(OptReal, teamfightParticipationPhase2, "teamfight_participation", p2, rdReal)                 \
    X(OptReal, teamfightParticipationPhase3, "teamfight_participation", p3, rdReal)                 \
    X(std::optional<CcDurationDealt>, ccDurationDealtPhase2, "cc_duration_dealt", p2, rdStrict<CcDurationDealt>) \
    X(std::optional<CcDurationDealt>, ccDurationDealtPhase3, "cc_duration_dealt", p3, rdStrict<CcDurationDealt>) \
    X(OptInt, damageTaken10To30, "damage_taken_10_30", all, rdInt)                                  \
    X(OptInt, damageTaken30Plus, "damage_taken_30_plus", all, rdInt)                                \
    X(OptInt, heroDamage30Plus, "hero_damage_30_plus", all, rdInt)

// Keys that carry no time range, such as "wisdom_runes_secured", are split into one member per
// phase, while keys with the range in their name use all. Masks of members sharing a key must not
// overlap, or both would be read from the same value and both written to the same key.
#define VX_SOFT_SUPPORT_FIELDS(X)                                                                   \
    X(OptText, laneResult, "lane_result", all, rdText)                                              \
    X(std::optional<BuybackReadiness>, buybackReadiness, "buyback_readiness", all, rdStrict<BuybackReadiness>) \
    X(OptInt, killsAt10, "kills_at_10", all, rdInt)                                                 \
    X(OptInt, deathsAt10, "deaths_at_10", all, rdInt)                                               \
    X(OptInt, heroDamage0To10, "hero_damage_0_10", all, rdInt)                                      \
    X(OptInt, lastHits0To10, "last_hits_0_10", all, rdInt)                                          \
    X(OptInt, kills10To30, "kills_10_30", all, rdInt)                                               \
    X(OptInt, assists10To30, "assists_10_30", all, rdInt)                                           \
    X(OptInt, deaths10To30, "deaths_10_30", all, rdInt)                                             \
    X(OptInt, lastHits10To30, "last_hits_10_30", all, rdInt)                                        \
    X(OptInt, kills30Plus, "kills_30_plus", all, rdInt)                                             \
    X(OptInt, deaths30Plus, "deaths_30_plus", all, rdInt)                                           \
    X(OptInt, assists30Plus, "assists_30_plus", all, rdInt)                                         \
    X(OptInt, lastHits30Plus, "last_hits_30_plus", all, rdInt)                                      \
    X(OptInt, assistsAt10, "assists_at_10", all, rdInt)                                             \
    X(OptInt, obsPlaced0To10, "obs_placed_0_10", all, rdInt)                                        \
    X(OptInt, senPlaced0To10, "sen_placed_0_10", all, rdInt)                                        \
    X(OptInt, dewarded0To10, "dewarded_0_10", all, rdInt)                                           \
    X(OptInt, smokeUsed0To10, "smoke_used_0_10", all, rdInt)                                        \
    X(OptInt, campsStacked0To10, "camps_stacked_0_10", all, rdInt)                                  \
    X(OptInt, obsPlaced10To30, "obs_placed_10_30", all, rdInt)                                      \
    X(OptInt, senPlaced10To30, "sen_placed_10_30", all, rdInt)                                      \
    X(OptInt, dewarded10To30, "dewarded_10_30", all, rdInt)                                         \
    X(OptInt, smokeUsed10To30, "smoke_used_10_30", all, rdInt)                                      \
    X(OptInt, obsPlaced30Plus, "obs_placed_30_plus", all, rdInt)                                    \
    X(OptInt, senPlaced30Plus, "sen_placed_30_plus", all, rdInt)                                    \
    X(OptInt, dewarded30Plus, "dewarded_30_plus", all, rdInt)                                       \
    X(std::optional<WisdomRunesSecured>, wisdomRunesSecuredPhase1, "wisdom_runes_secured", p1, rdStrict<WisdomRunesSecured>) \
    X(std::optional<WisdomRunesSecured>, wisdomRunesSecuredPhase2, "wisdom_runes_secured", p2, rdStrict<WisdomRunesSecured>) \
    X(std::optional<WisdomRunesSecured>, wisdomRunesSecuredPhase3, "wisdom_runes_secured", p3, rdStrict<WisdomRunesSecured>) \
    X(OptReal, killParticipationPhase2, "kill_participation", p2, rdReal)                           \
    X(OptReal, killParticipationPhase3, "kill_participation", p3, rdReal)                           \
    X(OptReal, teamfightParticipationPhase2, "teamfight_participation", p2, rdReal)                 \
    X(OptReal, teamfightParticipationPhase3, "teamfight_participation", p3, rdReal)                 \
    X(std::optional<SaveItemsOnAllies>, saveItemsOnAlliesPhase2, "save_items_on_allies", p2, rdStrict<SaveItemsOnAllies>) \
    X(std::optional<SaveItemsOnAllies>, saveItemsOnAlliesPhase3, "save_items_on_allies", p3, rdStrict<SaveItemsOnAllies>)

// Apart from laneResult, each entry belongs to a single phase, so this list is stricter than the
// others: "last_hits_10_30" is taken only from phase 2 here but from any phase for the other
// roles. "buyback_readiness" counts only in phase 3; in phases 1 and 2 the test gives 4 & 1 = 0
// and 4 & 2 = 0, and the key is passed over.
#define VX_HARD_SUPPORT_FIELDS(X)                                                                   \
    X(OptText, laneResult, "lane_result", all, rdText)                                              \
    X(std::optional<KdaInfo>, kdaInfoPhase1, "KDA_info", p1, rdStrict<KdaInfo>)                     \
    X(std::optional<KdaInfo>, kdaInfoPhase2, "KDA_info", p2, rdStrict<KdaInfo>)                     \
    X(std::optional<KdaInfo>, kdaInfoPhase3, "KDA_info", p3, rdStrict<KdaInfo>)                     \
    X(std::optional<WardsInformation>, wardsInformationPhase1, "wards_information", p1, rdStrict<WardsInformation>) \
    X(std::optional<WardsInformation>, wardsInformationPhase2, "wards_information", p2, rdStrict<WardsInformation>) \
    X(std::optional<WardsInformation>, wardsInformationPhase3, "wards_information", p3, rdStrict<WardsInformation>) \
    X(OptInt, campsStackedPhase1, "camps_stacked", p1, rdInt)                                       \
    X(OptInt, campsStackedPhase2, "camps_stacked", p2, rdInt)                                       \
    X(OptInt, campsStackedPhase3, "camps_stacked", p3, rdInt)                                       \
    X(std::optional<DamageAndHealing>, damageAndHealingPhase1, "damage_and_healing", p1, rdStrict<DamageAndHealing>) \
    X(std::optional<DamageAndHealing>, damageAndHealingPhase2, "damage_and_healing", p2, rdStrict<DamageAndHealing>) \
    X(std::optional<DamageAndHealing>, damageAndHealingPhase3, "damage_and_healing", p3, rdStrict<DamageAndHealing>) \
    X(OptReal, teamfightParticipationPhase2, "teamfight_participation", p2, rdReal)                 \
    X(OptReal, teamfightParticipationPhase3, "teamfight_participation", p3, rdReal)                 \
    X(Json, shrineOfWisdomTimePhase1, "shrine_of_wisdom_time", p1, rdList)                          \
    X(Json, shrineOfWisdomTimePhase2, "shrine_of_wisdom_time", p2, rdList)                          \
    X(Json, shrineOfWisdomTimePhase3, "shrine_of_wisdom_time", p3, rdList)                          \
    X(OptInt, lastHits0To10, "last_hits_0_10", p1, rdInt)                                           \
    X(OptInt, lastHits10To30, "last_hits_10_30", p2, rdInt)                                         \
    X(OptInt, lastHits30Plus, "last_hits_30_plus", p3, rdInt)                                       \
    X(std::optional<BuybackReadiness>, buybackReadiness, "buyback_readiness", p3, rdStrict<BuybackReadiness>)

// Uses only the type and the name and drops the other arguments, which is why the lists can name
// readers such as rdInt that are not declared in this header. The preprocessor splits arguments at
// commas, so a type with a comma between its angle brackets cannot be written directly in a list.
#define VX_PHASE_FIELD_DECL(Type, name, key, phases, reader) VX_FIELD(Type, name)

// Gives a role class the two overrides and a comparison of all its members. The cast in equals()
// yields null for another role's object, which makes the result false before anything is compared.
// fromJson() is left to each class because the signatures differ, and public access stays in force
// after the macro.
#define VX_PHASE_STATS_CLASS(Class)                                                           \
public:                                                                                      \
    Json toJson(std::string_view phaseKey) const override;                                   \
    bool equals(const PhaseStats& other) const override {                                    \
        const auto* o = dynamic_cast<const Class*>(&other);                                  \
        return o && *o == *this;                                                             \
    }                                                                                        \
    bool operator==(const Class&) const = default;

// Figures of a carry, also the class used when the role text is not recognised. Only "gpm_diff" is
// bound to a phase; the time range in other names does not limit them, so "kills_10_30" found
// inside the "30+_min" object is stored in that phase's kills10To30.
class CarryPhaseStats final : public PhaseStats {
public:
    // phaseKey decides which of the two GPM members receives "gpm_diff": gpmDiffPhase1 for
    // "0-10_min", gpmDiffPhase2 for "10-30_min", and neither for "30+_min".
    static CarryPhaseStats fromJson(const Json& phase, std::string_view phaseKey);
    VX_PHASE_STATS_CLASS(CarryPhaseStats)
    VX_CARRY_FIELDS(VX_PHASE_FIELD_DECL)
};

// Figures of a mid player. The phase key given to toJson() is ignored, so the same object writes
// the same JSON for any phase.
class MidPhaseStats final : public PhaseStats {
public:
    // Takes no phase key because none of the mid's fields depends on the phase.
    static MidPhaseStats fromJson(const Json& phase);
    VX_PHASE_STATS_CLASS(MidPhaseStats)
    VX_MID_FIELDS(VX_PHASE_FIELD_DECL)
    VX_MID_OWN_FIELDS(VX_PHASE_FIELD_DECL)
    // Held inside "objective_damage".
    VX_FIELD(OptInt, buildingDamage)
    VX_FIELD(OptInt, roshanParticipation)
};

// Figures of an offlaner: the mid's shared list plus its own. The two classes are still unrelated
// types, so statsAs<MidPhaseStats>() gives null for an offlaner.
class OfflanePhaseStats final : public PhaseStats {
public:
    // With an unknown phaseKey each field is left absent, the shared ones included.
    static OfflanePhaseStats fromJson(const Json& phase, std::string_view phaseKey);
    VX_PHASE_STATS_CLASS(OfflanePhaseStats)
    VX_MID_FIELDS(VX_PHASE_FIELD_DECL)
    VX_OFFLANE_OWN_FIELDS(VX_PHASE_FIELD_DECL)
};

// Figures of a soft support. Members ending in Phase1, Phase2 or Phase3 can be set only in the
// object of that phase, so a reader of the figures has to pick the member that matches the phase
// in hand.
class SoftSupportPhaseStats final : public PhaseStats {
public:
    // Expects the key of the phase that the object came from: another valid key would put
    // "kill_participation" in the wrong member or drop it.
    static SoftSupportPhaseStats fromJson(const Json& phase, std::string_view phaseKey);
    VX_PHASE_STATS_CLASS(SoftSupportPhaseStats)
    VX_SOFT_SUPPORT_FIELDS(VX_PHASE_FIELD_DECL)
};

// Figures of a hard support. Most members are absent in any one phase by design, so an unset
// member may mean "other phase" as well as "not received".
class HardSupportPhaseStats final : public PhaseStats {
public:
    // phaseKey matters most here, as nearly the whole list is selected by it.
    static HardSupportPhaseStats fromJson(const Json& phase, std::string_view phaseKey);
    VX_PHASE_STATS_CLASS(HardSupportPhaseStats)
    VX_HARD_SUPPORT_FIELDS(VX_PHASE_FIELD_DECL)
};

// One phase of the match, either empty or holding the role's figures with optional metadata. A
// default-constructed value is an empty phase.
class PhaseData {
public:
    // Expects the phase object itself, not the whole statistics object. Anything that is not a
    // usable phase yields an empty PhaseData rather than an error.
    static PhaseData fromJson(const Json& phase, const QString& role, std::string_view phaseKey);
    // Pass the key used for reading. An object read as phase 2 and written as phase 3 would lose
    // its phase 2 members, since their masks no longer match.
    Json toJson(std::string_view phaseKey) const;
    // Written by hand because a defaulted comparison would compare the shared pointers by address,
    // and two phases read separately from the same JSON would then differ.
    bool operator==(const PhaseData& other) const;

    // Tells whether there is a role object, not whether any figure is set: a phase read from {"x":
    // 1} is not empty, though none of its keys is known.
    bool isEmpty() const { return !m_stats; }
    // The figures in the class of the player's role; null exactly when the phase is empty.
    const PhaseStats* stats() const { return m_stats.get(); }
    // Null when the phase is empty and also when T is not the class of the player's role, so test
    // the result before use. The pointer is borrowed: it stays valid only while some PhaseData
    // still shares the object.
    template <class T>
    const T* statsAs() const { return dynamic_cast<const T*>(m_stats.get()); }
    // Absent when the phase had no metadata or a null one; a value of the wrong type still gives a
    // present object, read as if from {}.
    VX_FIELD(std::optional<phase_wise::StatMetaData>, metadata)

private:
    std::shared_ptr<const PhaseStats> m_stats; // immutable, so copies may share it
};

// The whole phase-wise part of a player's analysis. The three phases are read independently, so an
// empty one does not affect the others.
class PhaseWiseStatsModel {
public:
    // The same role applies to all three phases. toJson() of this class adds no role entry, so
    // reading its output again needs the role from the caller.
    static PhaseWiseStatsModel fromJson(const Json& j, const QString& role);
    Json toJson() const;
    // Defaulted comparison is enough here, because it calls PhaseData's own operator==, which
    // compares contents.
    bool operator==(const PhaseWiseStatsModel&) const = default;

    // Each phase starts empty and is never null itself, so callers test isEmpty() on it.
    VX_FIELD(PhaseData, phase1)
    VX_FIELD(PhaseData, phase2)
    VX_FIELD(PhaseData, phase3)
};
