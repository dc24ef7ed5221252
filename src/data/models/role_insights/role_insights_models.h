#pragma once
// Role insights: per role, how the player's recent games were judged stat by stat, the share of
// matches each role takes, the heroes played in it and the coaching notes written for it.
//
// Everything here is a plain immutable value. `RoleInsightsPayload::parse` (role_insights_payload.h)
// is the only producer of `RoleInsightsData`; views hold it as `std::shared_ptr<const ...>` and may
// compare it by identity. The fixed tables decide which stats are judged for which role and how each
// is labelled and grouped; every table is keyed by the backend's snake_case stat keys.
#include "core/json/model_fields.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QSet>

// ---- Enumerations (declaration order is significant where noted) ----------------------------

// The order is the tie-break order of roles everywhere.
enum class RiRole { carry, mid, offlane, softSupport, hardSupport };
enum class RiVerdict { strength, inconsistent, areaToImprove };
// Stats of a role sheet are sorted by this order.
enum class RiCategory { economy, heroImpact, objectiveImpact, survival, supportContribution, otherStats };
enum class RiTag { standout, solid, opportunity, critical };
// `performance` is the panel's initial view.
enum class RiViewMode { performance, allStats };
enum class RiMiniGoalsState { loading, unavailable, none, running, complete };
// The style of a goal-sentence segment is chosen by this order.
enum class RiGoalEmphasis { plain, stat, value, benchmarkLink };
enum class RiGoalCategory {
    economy, laning, lanePressure, visionControl, heroImpact, survival, objectiveFocus, experience, experienceGrowth, mapControl
};
// Reach the value (`floor`) or stay at or under it (`ceiling`).
enum class RiGoalShape { floor, ceiling };

inline constexpr std::array<RiRole, 5> kRiRoles{RiRole::carry, RiRole::mid, RiRole::offlane, RiRole::softSupport, RiRole::hardSupport};
inline constexpr std::array<RiVerdict, 3> kRiVerdicts{RiVerdict::strength, RiVerdict::inconsistent, RiVerdict::areaToImprove};
inline constexpr std::array<RiCategory, 6> kRiCategories{RiCategory::economy, RiCategory::heroImpact, RiCategory::objectiveImpact,
                                                         RiCategory::survival, RiCategory::supportContribution, RiCategory::otherStats};
inline constexpr std::array<RiTag, 4> kRiTags{RiTag::standout, RiTag::solid, RiTag::opportunity, RiTag::critical};
inline constexpr std::array<RiViewMode, 2> kRiViewModes{RiViewMode::performance, RiViewMode::allStats};
inline constexpr std::array<RiMiniGoalsState, 5> kRiMiniGoalsStates{RiMiniGoalsState::loading, RiMiniGoalsState::unavailable, RiMiniGoalsState::none,
                                                                   RiMiniGoalsState::running, RiMiniGoalsState::complete};
inline constexpr std::array<RiGoalEmphasis, 4> kRiGoalEmphases{RiGoalEmphasis::plain, RiGoalEmphasis::stat, RiGoalEmphasis::value,
                                                               RiGoalEmphasis::benchmarkLink};
inline constexpr std::array<RiGoalCategory, 10> kRiGoalCategories{
    RiGoalCategory::economy,     RiGoalCategory::laning,         RiGoalCategory::lanePressure, RiGoalCategory::visionControl,
    RiGoalCategory::heroImpact,  RiGoalCategory::survival,       RiGoalCategory::objectiveFocus, RiGoalCategory::experience,
    RiGoalCategory::experienceGrowth, RiGoalCategory::mapControl};
inline constexpr std::array<RiGoalShape, 2> kRiGoalShapes{RiGoalShape::floor, RiGoalShape::ceiling};

// The value's own name ("softSupport", "heroImpact"), used in identity keys such as "web-sector-economy".
QString riValueName(RiRole v);
QString riValueName(RiVerdict v);
QString riValueName(RiCategory v);
QString riValueName(RiTag v);
QString riValueName(RiViewMode v);
QString riValueName(RiMiniGoalsState v);
QString riValueName(RiGoalEmphasis v);
QString riValueName(RiGoalCategory v);
QString riValueName(RiGoalShape v);

// Textual form: the enumeration's name, a full stop and the value's name ("RiRole.carry"). Not
// named toString, which would hide Qt Test's own printing of these values in QCOMPARE.
QString riEnumText(RiRole v);
QString riEnumText(RiVerdict v);
QString riEnumText(RiCategory v);
QString riEnumText(RiTag v);
QString riEnumText(RiViewMode v);
QString riEnumText(RiMiniGoalsState v);
QString riEnumText(RiGoalEmphasis v);
QString riEnumText(RiGoalCategory v);
QString riEnumText(RiGoalShape v);

// Roles: wire names "carry" ... "hard_support" (JSON and benchmark requests), display names
// "Carry" ... "Hard Support".
QString riRoleWire(RiRole role);
QString riRoleLabel(RiRole role);
std::optional<RiRole> riRoleFromWire(const QString& wire); // exact wire names only
const std::array<QString, 5>& riRoleWireNames();            // in RiRole order

// Verdicts: wire names "strength", "inconsistent", "area_to_improve".
QString riVerdictWire(RiVerdict verdict);
std::optional<RiVerdict> riVerdictFromWire(const QString& wire);

// Categories: "Economy", "Hero Impact", "Objective Impact", "Survival", "Utility", "Other Stats".
QString riCategoryLabel(RiCategory category);
const std::array<QString, 6>& riCategoryLabels(); // in RiCategory order
int riCategoryIndex(RiCategory category);

// Goal categories: "ECONOMY", "LANING", "LANE PRESSURE", "VISION CONTROL", "HERO IMPACT", "SURVIVAL",
// "OBJ. FOCUS", "EXPERIENCE", "XP GROWTH", "MAP CONTROL".
QString riGoalCategoryLabel(RiGoalCategory category);

// ---- Value types (fields in their fixed order) ------------------------------------------------

struct RiTagCounts {
    qint64 standout = 0;
    qint64 solid = 0;
    qint64 opportunity = 0;
    qint64 critical = 0;
    qint64 countOf(RiTag tag) const;
    bool operator==(const RiTagCounts&) const = default;
};

// One stat of a role sheet. Scores run 0..10 (5 is the bracket's benchmark) and arrive oriented so
// that higher is better. A stat filled in without data has judged false, every number 0, no verdict.
struct RiStat {
    QString key;
    QString label;
    QString shortLabel;
    RiCategory category = RiCategory::otherStats;
    double score = 0.0;
    std::optional<RiVerdict> verdict;
    qint64 games = 0;   // games the stat was measured in ("n")
    qint64 goodPct = 0;
    qint64 badPct = 0;
    RiTagCounts tags;
    bool judged = false;
    bool operator==(const RiStat&) const = default;
};

struct RiRoleSheet {
    qint64 gamesInWindow = 0;
    std::vector<RiStat> perfStats; // the stats of the role's performance groups, in group order
    std::vector<RiStat> stats;     // every stat of the role, judged or not, sorted by category
    bool operator==(const RiRoleSheet&) const = default;
};

struct RiHeroTally {
    qint64 heroId = 0;
    qint64 gamesPlayed = 0;
    double winRate = 0.0; // percent 0..100
    qint64 wins() const;   // winRate / 100 x gamesPlayed, halves away from zero
    qint64 losses() const; // gamesPlayed - wins
    bool operator==(const RiHeroTally&) const = default;
};

struct RiRoleSummary {
    qint64 games = 0;
    std::optional<double> winRate; // percent 0..100
    std::vector<RiHeroTally> heroes; // most games first

    qint64 heroGames() const;
    // winRate when present; else the games-weighted mean of the heroes' rates; else 0.
    double effectiveWinRate() const;
    bool hasWinRate() const;
    qint64 wins() const;
    qint64 losses() const;
    // games / total clamped to 0..1 for a total above 0; else 0.
    double shareOf(double total) const;
    bool operator==(const RiRoleSummary&) const = default;
};

struct RiCoachingBullet {
    QString headline;
    QString explanation;
    std::optional<RiCategory> category;
    bool operator==(const RiCoachingBullet&) const = default;
};

struct RiRoleCoaching {
    std::vector<RiCoachingBullet> strengths;
    std::vector<RiCoachingBullet> areasToImprove;
    std::vector<RiCoachingBullet> inconsistent;
    bool operator==(const RiRoleCoaching&) const = default;
};

// What a stat counts and how it is judged (empty `judgedBy`: no how-judged text).
struct RiRubric {
    QString measures;
    QString judgedBy;
    bool operator==(const RiRubric&) const = default;
};

struct RiGoalSegment {
    QString text;
    RiGoalEmphasis emphasis = RiGoalEmphasis::plain;
    bool operator==(const RiGoalSegment&) const = default;
};

struct RiMiniGoal {
    QString label;
    std::optional<QString> categoryLabel;
    std::vector<RiGoalSegment> segments;
    qint64 hits = 0;
    qint64 target = 0;
    std::vector<std::optional<bool>> matchHits; // one per played match of the run
    bool achieved = false;
    bool missed = false;
    bool operator==(const RiMiniGoal&) const = default;
};

struct RoleInsightsData {
    QString playerName;
    QString rankName;
    qint64 window = 50;
    qint64 minGames = 5;
    std::map<RiRole, qint64> roleGames;          // all five roles
    std::map<RiRole, RiRoleSheet> sheets;        // roles whose classification has a categories map
    std::map<RiRole, RiRoleCoaching> coaching;
    std::map<RiRole, RiRoleSummary> summaries;   // roles present in the role distribution
    qint64 totalMatches = 0;

    const RiRoleSheet* sheetFor(RiRole role) const;
    const RiRoleSummary* summaryFor(RiRole role) const;
    const RiRoleCoaching* coachingFor(RiRole role) const;
    // All five roles, most role games first (missing counts 0), ties in RiRole order.
    std::vector<RiRole> rolesByGames() const;
    // The sheet's games in window; else the role-games entry; else 0.
    qint64 gamesFor(RiRole role) const;
    // No sheet, or fewer games than the minimum.
    bool isLocked(RiRole role) const;
    // The first role in RiRole order whose summary games beat every earlier one's (from 0); none
    // when every summary has 0 games.
    std::optional<RiRole> mainRole() const;
    bool operator==(const RoleInsightsData&) const = default;
};

// ---- Fixed tables -------------------------------------------------------------------------------

// An ordered set of stat keys.
class RiKeySet {
public:
    RiKeySet() = default;
    explicit RiKeySet(QStringList keys);
    bool contains(const QString& key) const { return m_index.contains(key); }
    const QStringList& keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }

private:
    QStringList m_keys;
    QSet<QString> m_index;
};

// Display label, short label and category of each stat key, in table order.
const OrderedMap<QString>& riStatLabels();
const OrderedMap<QString>& riStatShortLabels();
const OrderedMap<RiCategory>& riStatCategories();
// Role -> the keys judged for it, in order; built once on first use.
const std::map<RiRole, RiKeySet>& riRoleStatAllowlist();
const RiKeySet& riAllowlistFor(RiRole role);
// Two names of the same ward counts: obs_placed -> observer_wards_placed, sen_placed -> sentry_wards_placed.
const OrderedMap<QString>& riStatAliases();
// The performance view's name for the same table.
inline const OrderedMap<QString>& riStatKeyAliases() { return riStatAliases(); }
// Coaching-note category text (trimmed, lower-cased) -> category.
const OrderedMap<RiCategory>& riCoachingCategories();

// Lookups with their fall-backs: the table's label (else `fallback` when given, else the key); the table's short
// label, else the key's first four characters in upper case; the table's category, else otherStats.
QString riLabelFor(const QString& key, const std::optional<QString>& fallback = std::nullopt);
QString riShortLabelFor(const QString& key);
RiCategory riCategoryFor(const QString& key);
