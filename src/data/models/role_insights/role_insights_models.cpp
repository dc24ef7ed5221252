/*
 * Supplies the names, labels and lookup tables of the role-insights types, and the small
 * calculations on a role's games and win rates. One list of rows feeds the label, short-label and
 * category tables, and the lookups at the end add a fallback for keys that list lacks. Enum values
 * are turned into text partly by array position and partly by switch, so the arrays have to follow
 * the order of their enums. The data queries pick roles from separate maps of sheets, summaries
 * and game counts, so two of them can rest on different counts for the same role. The tables are
 * built on first use and stay constant.
 */
#include "data/models/role_insights/role_insights_models.h"

#include "core/json/model_support.h"

#include <algorithm>
#include <utility>

namespace {

// Uses the enum's number as the index. A value past the end gives a null string, and so does a
// negative one, since the cast makes it huge. For kTagNames, index 2 gives "opportunity" and index
// 4 gives the null string.
template <class E, std::size_t N>
QString nameIn(E v, const std::array<const char*, N>& names) {
    const auto i = std::size_t(v);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

// The entries of these arrays must stand in the order of their enum. A new enumerator in the
// middle needs its name at the same place here, or the later names shift by one without a compile
// error.
constexpr std::array<const char*, 5> kRoleNames{"carry", "mid", "offlane", "softSupport", "hardSupport"};
constexpr std::array<const char*, 3> kVerdictNames{"strength", "inconsistent", "areaToImprove"};
constexpr std::array<const char*, 6> kCategoryNames{"economy", "heroImpact", "objectiveImpact", "survival", "supportContribution", "otherStats"};
constexpr std::array<const char*, 4> kTagNames{"standout", "solid", "opportunity", "critical"};
constexpr std::array<const char*, 2> kViewModeNames{"performance", "allStats"};
constexpr std::array<const char*, 5> kMiniGoalsStateNames{"loading", "unavailable", "none", "running", "complete"};
constexpr std::array<const char*, 4> kEmphasisNames{"plain", "stat", "value", "benchmarkLink"};
constexpr std::array<const char*, 10> kGoalCategoryNames{"economy",    "laning",   "lanePressure",   "visionControl", "heroImpact",
                                                         "survival",   "objectiveFocus", "experience", "experienceGrowth", "mapControl"};
constexpr std::array<const char*, 2> kGoalShapeNames{"floor", "ceiling"};

// Joins type and value, as in "RiTag.solid". A value without a name leaves just the type and the
// dot.
QString dotted(const char* enumName, const QString& value) { return QString::fromLatin1(enumName) + QLatin1Char('.') + value; }

// The texts are UTF-16 literals, because one short label holds a Greek delta, which Latin-1 cannot
// express.
struct StatRow {
    const char16_t* key;
    const char16_t* label;
    const char16_t* shortLabel;
    RiCategory category;
};

// Key, label, short label, category; the order is the table's order everywhere it is walked.
const std::vector<StatRow>& statRows() {
    using C = RiCategory;
    // The ward stats have a row under each of their two keys with equal labels, so a stat reads
    // the same whichever key it came with. Adding a row extends the three tables built from this
    // list, but not the allowlist or the performance groups, which name their keys themselves.
    static const std::vector<StatRow> rows{
        {u"net_worth", u"Net worth", u"NW", C::economy},
        {u"last_hits", u"Last hits", u"LH", C::economy},
        {u"denies", u"Denies", u"DEN", C::economy},
        {u"kills", u"Kills", u"K", C::heroImpact},
        {u"assists", u"Assists", u"A", C::heroImpact},
        {u"hero_damage", u"Hero damage", u"HD", C::heroImpact},
        {u"kill_participation", u"Kill participation", u"KP", C::heroImpact},
        {u"deaths", u"Deaths", u"D", C::survival},
        {u"observer_wards_placed", u"Observer wards", u"OBS", C::supportContribution},
        {u"sentry_wards_placed", u"Sentry wards", u"SEN", C::supportContribution},
        {u"obs_placed", u"Observer wards", u"OBS", C::supportContribution},
        {u"sen_placed", u"Sentry wards", u"SEN", C::supportContribution},
        {u"total_dewards", u"Dewards (obs + sen)", u"DWRD", C::supportContribution},
        {u"smoke_used", u"Smoke used", u"SMK", C::supportContribution},
        {u"shrine_of_wisdom_pct", u"Shrine of wisdom", u"SHRN", C::supportContribution},
        {u"total_camps_stacked", u"Camps stacked", u"STK", C::supportContribution},
        {u"xpm", u"XPM", u"XPM", C::heroImpact},
        {u"kda", u"KDA", u"KDA", C::heroImpact},
        {u"death_participation", u"Death participation", u"DP", C::survival},
        {u"tower_damage", u"Tower damage", u"TWR", C::objectiveImpact},
        {u"building_damage", u"Building damage", u"BLDG", C::objectiveImpact},
        {u"building_damage_10_30", u"Building damage (10-30 min)", u"BD30", C::objectiveImpact},
        {u"enemy_carry_cs_at_10", u"Pressure on enemy carry", u"ECS", C::heroImpact},
        {u"denies_at_10", u"Denies @10", u"DN10", C::economy},
        {u"last_hits_at_10", u"Last hits @10", u"LH10", C::economy},
        {u"gpm_efficiency", u"GPM efficiency", u"GPM", C::otherStats},
        {u"net_worth_at_10", u"Net worth @10", u"NW10", C::economy},
        {u"net_worth_difference_at_10", u"Net worth diff vs lane", u"\u0394NW10", C::otherStats},
        {u"first_item_timing", u"First item timing", u"ITEM", C::otherStats},
        {u"lane_farm_efficiency", u"Lane farm efficiency", u"LANE", C::economy},
        {u"runes_secured_pct", u"Runes secured %", u"RUNE", C::otherStats},
        {u"tower_take_down_time", u"Tower takedown time", u"TTD", C::objectiveImpact},
        {u"death_type", u"Death quality", u"DQ", C::survival},
        {u"watchers_captured", u"Watchers taken", u"WTCH", C::supportContribution},
        {u"support_contribution", u"Support contribution (gold)", u"SUP", C::supportContribution},
    };
    return rows;
}

QStringList keyList(std::initializer_list<const char*> keys) {
    QStringList out;
    out.reserve(qsizetype(keys.size()));
    for (const char* k : keys) out.append(QString::fromLatin1(k));
    return out;
}

} // namespace

// These overloads give the identifier spelling, which is not the wire form: softSupport here is
// "soft_support" in riRoleWire, and areaToImprove is "area_to_improve" in riVerdictWire.
QString riValueName(RiRole v) { return nameIn(v, kRoleNames); }
QString riValueName(RiVerdict v) { return nameIn(v, kVerdictNames); }
QString riValueName(RiCategory v) { return nameIn(v, kCategoryNames); }
QString riValueName(RiTag v) { return nameIn(v, kTagNames); }
QString riValueName(RiViewMode v) { return nameIn(v, kViewModeNames); }
QString riValueName(RiMiniGoalsState v) { return nameIn(v, kMiniGoalsStateNames); }
QString riValueName(RiGoalEmphasis v) { return nameIn(v, kEmphasisNames); }
QString riValueName(RiGoalCategory v) { return nameIn(v, kGoalCategoryNames); }
QString riValueName(RiGoalShape v) { return nameIn(v, kGoalShapeNames); }

QString riEnumText(RiRole v) { return dotted("RiRole", riValueName(v)); }
QString riEnumText(RiVerdict v) { return dotted("RiVerdict", riValueName(v)); }
QString riEnumText(RiCategory v) { return dotted("RiCategory", riValueName(v)); }
QString riEnumText(RiTag v) { return dotted("RiTag", riValueName(v)); }
QString riEnumText(RiViewMode v) { return dotted("RiViewMode", riValueName(v)); }
QString riEnumText(RiMiniGoalsState v) { return dotted("RiMiniGoalsState", riValueName(v)); }
QString riEnumText(RiGoalEmphasis v) { return dotted("RiGoalEmphasis", riValueName(v)); }
QString riEnumText(RiGoalCategory v) { return dotted("RiGoalCategory", riValueName(v)); }
QString riEnumText(RiGoalShape v) { return dotted("RiGoalShape", riValueName(v)); }

// Indexed by the role's number in riRoleWire, so the order here has to follow the enum.
const std::array<QString, 5>& riRoleWireNames() {
    static const std::array<QString, 5> names{QStringLiteral("carry"), QStringLiteral("mid"), QStringLiteral("offlane"),
                                              QStringLiteral("soft_support"), QStringLiteral("hard_support")};
    return names;
}

QString riRoleWire(RiRole role) {
    const auto i = std::size_t(role);
    return i < 5 ? riRoleWireNames()[i] : QString();
}

QString riRoleLabel(RiRole role) {
    static const std::array<QString, 5> labels{QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"),
                                               QStringLiteral("Soft Support"), QStringLiteral("Hard Support")};
    const auto i = std::size_t(role);
    return i < 5 ? labels[i] : QString();
}

// Compares the whole text exactly: "soft_support" is read, while "Soft Support" and "softSupport"
// give nothing. Going through riRoleWire keeps reading and writing on one set of names.
std::optional<RiRole> riRoleFromWire(const QString& wire) {
    for (RiRole r : kRiRoles)
        if (riRoleWire(r) == wire) return r;
    return std::nullopt;
}

QString riVerdictWire(RiVerdict verdict) {
    switch (verdict) {
    case RiVerdict::strength: return QStringLiteral("strength");
    case RiVerdict::inconsistent: return QStringLiteral("inconsistent");
    case RiVerdict::areaToImprove: return QStringLiteral("area_to_improve");
    }
    return QString();
}

// The search covers the verdicts in kRiVerdicts; one missing from that list could be written by
// riVerdictWire but not read back.
std::optional<RiVerdict> riVerdictFromWire(const QString& wire) {
    for (RiVerdict v : kRiVerdicts)
        if (riVerdictWire(v) == wire) return v;
    return std::nullopt;
}

// Supports' category is shown as "Utility", not by its enum name; riCoachingCategories maps the
// same word back to supportContribution. The order has to follow RiCategory, as riCategoryLabel
// indexes by number.
const std::array<QString, 6>& riCategoryLabels() {
    static const std::array<QString, 6> labels{QStringLiteral("Economy"),  QStringLiteral("Hero Impact"), QStringLiteral("Objective Impact"),
                                               QStringLiteral("Survival"), QStringLiteral("Utility"),     QStringLiteral("Other Stats")};
    return labels;
}

QString riCategoryLabel(RiCategory category) {
    const auto i = std::size_t(category);
    return i < 6 ? riCategoryLabels()[i] : QString();
}

// The same number that selects an entry of riCategoryLabels().
int riCategoryIndex(RiCategory category) { return int(category); }

// A switch ties each label to its enumerator, so reordering the enum cannot mix them up as it
// could with the arrays above. Two labels are shortened: "OBJ. FOCUS" and "XP GROWTH".
QString riGoalCategoryLabel(RiGoalCategory category) {
    switch (category) {
    case RiGoalCategory::economy: return QStringLiteral("ECONOMY");
    case RiGoalCategory::laning: return QStringLiteral("LANING");
    case RiGoalCategory::lanePressure: return QStringLiteral("LANE PRESSURE");
    case RiGoalCategory::visionControl: return QStringLiteral("VISION CONTROL");
    case RiGoalCategory::heroImpact: return QStringLiteral("HERO IMPACT");
    case RiGoalCategory::survival: return QStringLiteral("SURVIVAL");
    case RiGoalCategory::objectiveFocus: return QStringLiteral("OBJ. FOCUS");
    case RiGoalCategory::experience: return QStringLiteral("EXPERIENCE");
    case RiGoalCategory::experienceGrowth: return QStringLiteral("XP GROWTH");
    case RiGoalCategory::mapControl: return QStringLiteral("MAP CONTROL");
    }
    return QString();
}

// ---- Value types ---------------------------------------------------------------------------

qint64 RiTagCounts::countOf(RiTag tag) const {
    switch (tag) {
    case RiTag::standout: return standout;
    case RiTag::solid: return solid;
    case RiTag::opportunity: return opportunity;
    case RiTag::critical: return critical;
    }
    return 0;
}

// The rate is a percentage, and the rounding recovers a whole count from it: 7 games at 57.14 give
// 3.9998, so 4 wins.
qint64 RiHeroTally::wins() const { return mr::roundHalfAway(winRate / 100.0 * double(gamesPlayed)); }
// Losses are what remains after the wins rather than a second rounding, so the two add up to
// gamesPlayed: 7 games with 4 wins leave 3.
qint64 RiHeroTally::losses() const { return gamesPlayed - wins(); }

// Adds up the listed heroes only, so the sum can differ from the role's own `games`.
qint64 RiRoleSummary::heroGames() const {
    qint64 sum = 0;
    for (const RiHeroTally& h : heroes) sum += h.gamesPlayed;
    return sum;
}

// A given rate is returned as it is. Otherwise the heroes' rates are averaged, weighted by their
// games: 10 games at 60 and 30 at 40 make 6 + 12 = 18 wins of 40, so 45, where a plain mean would
// say 50. The wins stay fractional on the way, so no rounding from RiHeroTally::wins() enters.
double RiRoleSummary::effectiveWinRate() const {
    if (winRate) return *winRate;
    const qint64 total = heroGames();
    // Avoids a division by zero. The 0.0 looks like a real rate, so ask hasWinRate() to tell the
    // two apart.
    if (total <= 0) return 0.0;
    double wins = 0.0;
    for (const RiHeroTally& h : heroes) wins += double(h.gamesPlayed) * h.winRate / 100.0;
    return wins / double(total) * 100.0;
}

// True in exactly the cases where effectiveWinRate() has something to work from: a given rate, or
// at least one hero game.
bool RiRoleSummary::hasWinRate() const { return winRate.has_value() || heroGames() >= 1; }
// Applies the rate to the role's `games`, not to the hero sum. A rate of 45 drawn from 40 hero
// games with `games` at 20 gives 9 wins, and losses() then gives 11.
qint64 RiRoleSummary::wins() const { return mr::roundHalfAway(effectiveWinRate() / 100.0 * double(games)); }
qint64 RiRoleSummary::losses() const { return games - wins(); }

double RiRoleSummary::shareOf(double total) const {
    // Written as a negated comparison so that a NaN total is caught along with zero and negative
    // ones.
    if (!(total > 0.0)) return 0.0;
    // 5 games of a total of 20 give 0.25; 30 of 20 would be 1.5 and are held at 1.0.
    return std::clamp(double(games) / total, 0.0, 1.0);
}

// The pointer leads into this object's own map, so it must not be kept beyond the object or the
// removal of the entry. Null means that the role has no sheet. summaryFor and coachingFor work the
// same way on their maps.
const RiRoleSheet* RoleInsightsData::sheetFor(RiRole role) const {
    const auto it = sheets.find(role);
    return it == sheets.end() ? nullptr : &it->second;
}

const RiRoleSummary* RoleInsightsData::summaryFor(RiRole role) const {
    const auto it = summaries.find(role);
    return it == summaries.end() ? nullptr : &it->second;
}

const RiRoleCoaching* RoleInsightsData::coachingFor(RiRole role) const {
    const auto it = coaching.find(role);
    return it == coaching.end() ? nullptr : &it->second;
}

// Returns the roles of kRiRoles, including those without a count, which sort as 0. With mid at 12
// and carry at 3, mid comes first, carry second and the uncounted roles after them. It reads
// roleGames alone, so the order can differ from what gamesFor reports for roles with a sheet.
std::vector<RiRole> RoleInsightsData::rolesByGames() const {
    std::vector<RiRole> out(kRiRoles.begin(), kRiRoles.end());
    const auto gamesOf = [this](RiRole r) {
        const auto it = roleGames.find(r);
        return it == roleGames.end() ? qint64(0) : it->second;
    };
    // The sort has to be stable so that roles with equal counts keep their kRiRoles order.
    std::stable_sort(out.begin(), out.end(), [&](RiRole a, RiRole b) { return gamesOf(a) > gamesOf(b); });
    return out;
}

// A sheet's count takes precedence even when it is 0; roleGames is asked only for a role without a
// sheet.
qint64 RoleInsightsData::gamesFor(RiRole role) const {
    if (const RiRoleSheet* s = sheetFor(role)) return s->gamesInWindow;
    const auto it = roleGames.find(role);
    return it == roleGames.end() ? 0 : it->second;
}

// A role without a sheet is locked however many games roleGames has for it. With a sheet the limit
// is inclusive: if minGames is 5, then 4 games are locked and 5 are not. The sheet test also means
// that gamesFor answers from the sheet here.
bool RoleInsightsData::isLocked(RiRole role) const { return !sheetFor(role) || gamesFor(role) < minGames; }

// Looks at the summaries' games only, not at sheets or roleGames. The comparison is strict and
// starts from 0, so a role with no games is not chosen, a tie stays with the role met first, and
// the result is empty when no summary has games.
std::optional<RiRole> RoleInsightsData::mainRole() const {
    std::optional<RiRole> best;
    qint64 bestGames = 0;
    for (const auto& [role, summary] : summaries)
        if (summary.games > bestGames) {
            best = role;
            bestGames = summary.games;
        }
    return best;
}

// ---- Tables ------------------------------------------------------------------------------------

RiKeySet::RiKeySet(QStringList keys) : m_keys(std::move(keys)) {
    // Reads from m_keys because `keys` has already been moved from. The list keeps the given
    // order, and the index is filled from the same keys, so both have to change together.
    m_index.reserve(m_keys.size());
    for (const QString& k : m_keys) m_index.insert(k);
}

// This table and the next two are built from the same rows, so a key has a label, a short label
// and a category, or none of them.
const OrderedMap<QString>& riStatLabels() {
    static const OrderedMap<QString> table = [] {
        OrderedMap<QString> t;
        for (const StatRow& r : statRows()) t.insert(QString::fromUtf16(r.key), QString::fromUtf16(r.label));
        return t;
    }();
    return table;
}

const OrderedMap<QString>& riStatShortLabels() {
    static const OrderedMap<QString> table = [] {
        OrderedMap<QString> t;
        for (const StatRow& r : statRows()) t.insert(QString::fromUtf16(r.key), QString::fromUtf16(r.shortLabel));
        return t;
    }();
    return table;
}

const OrderedMap<RiCategory>& riStatCategories() {
    static const OrderedMap<RiCategory> table = [] {
        OrderedMap<RiCategory> t;
        for (const StatRow& r : statRows()) t.insert(QString::fromUtf16(r.key), r.category);
        return t;
    }();
    return table;
}

// Each role's set is the common keys followed by its own extras. The extras differ on purpose of
// role: lane_farm_efficiency is in carry's set only and enemy_carry_cs_at_10 in offlane's only,
// while the two support roles have equal sets.
const std::map<RiRole, RiKeySet>& riRoleStatAllowlist() {
    static const std::map<RiRole, RiKeySet> table = [] {
        // The ward stats are listed under both of their keys, so either form belongs to the set
        // without an alias step.
        const QStringList common = keyList({"net_worth", "last_hits", "denies", "denies_at_10", "kills", "assists", "hero_damage",
                                            "kill_participation", "kda", "xpm", "building_damage_10_30", "building_damage", "deaths",
                                            "death_type", "death_participation", "obs_placed", "observer_wards_placed", "sen_placed",
                                            "sentry_wards_placed", "total_dewards", "smoke_used", "shrine_of_wisdom_pct",
                                            "total_camps_stacked"});
        const auto with = [&](std::initializer_list<const char*> extra) { return RiKeySet(common + keyList(extra)); };
        std::map<RiRole, RiKeySet> t;
        t.emplace(RiRole::carry, with({"last_hits_at_10", "lane_farm_efficiency", "net_worth_at_10", "first_item_timing",
                                       "net_worth_difference_at_10", "gpm_efficiency"}));
        t.emplace(RiRole::mid, with({"last_hits_at_10", "net_worth_at_10", "tower_take_down_time", "runes_secured_pct",
                                     "net_worth_difference_at_10", "gpm_efficiency"}));
        t.emplace(RiRole::offlane, with({"last_hits_at_10", "net_worth_at_10", "tower_take_down_time", "enemy_carry_cs_at_10",
                                         "first_item_timing", "gpm_efficiency"}));
        t.emplace(RiRole::softSupport, with({"runes_secured_pct", "support_contribution", "watchers_captured"}));
        t.emplace(RiRole::hardSupport, with({"runes_secured_pct", "support_contribution", "watchers_captured"}));
        return t;
    }();
    return table;
}

const RiKeySet& riAllowlistFor(RiRole role) {
    // A static empty set, so that the reference returned for a role without an entry stays valid.
    static const RiKeySet none;
    const auto& table = riRoleStatAllowlist();
    const auto it = table.find(role);
    return it == table.end() ? none : it->second;
}

// The mapping runs one way, from the short ward key to the long one. riPerfStatGroups uses it to
// find a stat given under the long key when its group names the short one.
const OrderedMap<QString>& riStatAliases() {
    static const OrderedMap<QString> table = [] {
        OrderedMap<QString> t;
        t.insert(QStringLiteral("obs_placed"), QStringLiteral("observer_wards_placed"));
        t.insert(QStringLiteral("sen_placed"), QStringLiteral("sentry_wards_placed"));
        return t;
    }();
    return table;
}

// The keys are in lower case with spaces, unlike the stat keys with underscores. There is no entry
// for otherStats, so no text leads to that category.
const OrderedMap<RiCategory>& riCoachingCategories() {
    static const OrderedMap<RiCategory> table = [] {
        OrderedMap<RiCategory> t;
        t.insert(QStringLiteral("economy"), RiCategory::economy);
        t.insert(QStringLiteral("hero impact"), RiCategory::heroImpact);
        t.insert(QStringLiteral("objective impact"), RiCategory::objectiveImpact);
        t.insert(QStringLiteral("survival"), RiCategory::survival);
        t.insert(QStringLiteral("utility"), RiCategory::supportContribution);
        return t;
    }();
    return table;
}

// The table's label comes first, then the fallback, then the key itself. "kda" gives "KDA" even
// with a fallback, and an unlisted key without one is shown as it is. A fallback that is set but
// empty is still used.
QString riLabelFor(const QString& key, const std::optional<QString>& fallback) {
    if (const QString* l = riStatLabels().find(key)) return *l;
    return fallback.value_or(key);
}

// An unlisted key is cut to its first four characters in upper case, so "gold_spent" would give
// "GOLD"; a shorter key is used whole.
QString riShortLabelFor(const QString& key) {
    if (const QString* s = riStatShortLabels().find(key)) return *s;
    return key.left(4).toUpper();
}

// An unlisted key falls into otherStats, which also holds listed stats such as gpm_efficiency, so
// that result does not prove the key is unknown.
RiCategory riCategoryFor(const QString& key) {
    if (const RiCategory* c = riStatCategories().find(key)) return *c;
    return RiCategory::otherStats;
}
