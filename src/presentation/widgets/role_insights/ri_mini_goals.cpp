/*
 * Turns a mini-goal run and a role's statistics into the plain values the role card displays.
 * riRoleCardInputs is the widest entry point: it finds the role's run and rules in the document,
 * then has buildMiniGoals score and word the goals, miniGoalsStateFor pick the tracker state and
 * riBenchmarkRequestFor prepare the link's request. buildMiniGoals in turn reads the category,
 * shape, phrase and stay-under tables by stat key. Those tables are function-local statics, built
 * on first use and unchanged afterwards, so calls need no particular order.
 */
#include "presentation/widgets/role_insights/ri_mini_goals.h"

#include <algorithm>

// ---- tables ---------------------------------------------------------------------------------------

const QHash<QString, RiGoalCategoryTable>& riGoalCategoryByRole() {
    static const QHash<QString, RiGoalCategoryTable> tables = [] {
        using C = RiGoalCategory;
        // Base for mid and offlane as well: a row added or changed here reaches both unless they
        // override it below.
        const RiGoalCategoryTable carry{
            {QStringLiteral("net_worth"), C::economy},
            {QStringLiteral("last_hits"), C::economy},
            {QStringLiteral("gpm_efficiency"), C::economy},
            {QStringLiteral("last_hits_at_10"), C::laning},
            {QStringLiteral("denies_at_10"), C::laning},
            {QStringLiteral("net_worth_difference_at_10"), C::laning},
            {QStringLiteral("hero_damage"), C::heroImpact},
            {QStringLiteral("kill_participation"), C::heroImpact},
            {QStringLiteral("kills"), C::heroImpact},
            {QStringLiteral("assists"), C::heroImpact},
            {QStringLiteral("deaths"), C::survival},
            {QStringLiteral("building_damage_10_30"), C::objectiveFocus},
            {QStringLiteral("tower_damage"), C::objectiveFocus},
        };
        // The copy detaches on its first insert, so carry itself keeps its rows.
        RiGoalCategoryTable mid = carry;
        mid.insert(QStringLiteral("xpm"), C::experience);
        RiGoalCategoryTable offlane = carry;
        // With no row left, a goal on this key gets no category for offlane.
        offlane.remove(QStringLiteral("net_worth_difference_at_10"));
        // Inserting an existing key replaces its value, so this moves the stat from laning to
        // lanePressure instead of adding a second row.
        offlane.insert(QStringLiteral("last_hits_at_10"), C::lanePressure);
        offlane.insert(QStringLiteral("denies_at_10"), C::lanePressure);
        offlane.insert(QStringLiteral("enemy_carry_cs_at_10"), C::lanePressure);
        offlane.insert(QStringLiteral("xpm"), C::experience);
        // Built from scratch, not from carry: "last_hits" has no category here, and "denies_at_10"
        // counts as heroImpact instead of laning.
        const RiGoalCategoryTable support{
            {QStringLiteral("net_worth"), C::economy},
            {QStringLiteral("denies_at_10"), C::heroImpact},
            {QStringLiteral("hero_damage"), C::heroImpact},
            {QStringLiteral("kill_participation"), C::heroImpact},
            {QStringLiteral("kills"), C::heroImpact},
            {QStringLiteral("assists"), C::heroImpact},
            {QStringLiteral("deaths"), C::survival},
            {QStringLiteral("xpm"), C::experienceGrowth},
            {QStringLiteral("obs_placed"), C::visionControl},
            {QStringLiteral("sen_placed"), C::visionControl},
            {QStringLiteral("total_camps_stacked"), C::experienceGrowth},
            {QStringLiteral("watchers_captured"), C::mapControl},
        };
        // These keys must equal what riRoleWire returns, since buildMiniGoals looks the table up
        // with it; a mismatch would silently drop the category.
        return QHash<QString, RiGoalCategoryTable>{
            {QStringLiteral("carry"), carry},
            {QStringLiteral("mid"), mid},
            {QStringLiteral("offlane"), offlane},
            // One table, two roles: the copies share their data.
            {QStringLiteral("soft_support"), support},
            {QStringLiteral("hard_support"), support},
        };
    }();
    return tables;
}

std::optional<RiGoalCategory> riGoalCategoryFor(const QString& roleWire, const QString& key) {
    const auto& tables = riGoalCategoryByRole();
    const auto table = tables.constFind(roleWire);
    if (table == tables.cend()) return std::nullopt;
    const auto it = table->constFind(key);
    if (it == table->cend()) return std::nullopt;
    return *it;
}

// A key listed here gets a fixed bar in its sentence in place of the benchmark link. The text is
// for display only: hits are taken from the run and are not compared with it here.
const QHash<QString, RiGoalBar>& riGoalShapes() {
    static const QHash<QString, RiGoalBar> shapes{
        {QStringLiteral("gpm_efficiency"), {RiGoalShape::floor, QStringLiteral("100%+")}},
        {QStringLiteral("net_worth_difference_at_10"), {RiGoalShape::floor, QStringLiteral("+500 or more")}},
        {QStringLiteral("enemy_carry_cs_at_10"), {RiGoalShape::ceiling, QStringLiteral("45 or fewer")}},
    };
    return shapes;
}

const QHash<QString, QString>& riGoalPhrases() {
    static const QHash<QString, QString> phrases{
        {QStringLiteral("enemy_carry_cs_at_10"), QStringLiteral("the enemy carry's 10-minute CS")},
    };
    return phrases;
}

// Consulted only for keys without a fixed shape, so a key also present in riGoalShapes would take
// the shape's wording.
const QStringList& riGoalStayUnderKeys() {
    static const QStringList keys{QStringLiteral("deaths"), QStringLiteral("death_participation")};
    return keys;
}

// ---- goals ----------------------------------------------------------------------------------------

RiMiniGoalsState miniGoalsStateFor(const MiniGoalRun* run, const MiniGoalRules& rules, bool documentPresent, bool loadFailed) {
    // Tested before the document, because a failed load may leave none, and that would otherwise
    // show as still loading.
    if (loadFailed) return RiMiniGoalsState::unavailable;
    if (!documentPresent) return RiMiniGoalsState::loading;
    if (!run) return RiMiniGoalsState::none;
    if (run->isComplete(rules)) return RiMiniGoalsState::complete;
    return RiMiniGoalsState::running;
}

QString lowerFirstLabel(const QString& label) {
    if (label.isEmpty()) return label;
    const qsizetype space = label.indexOf(QLatin1Char(' '));
    const QString first = space < 0 ? label : label.left(space);
    // "GPM efficiency" has the first word "GPM" and returns unchanged, while "Last hits" becomes
    // "last hits". The size test lets a one-letter first word be lower-cased, although it equals
    // its own upper case.
    if (first.size() >= 2 && first == first.toUpper()) return label;
    return label.left(1).toLower() + label.mid(1);
}

// With target 3, "deaths" labelled "Deaths" reads "Stay under the benchmark for deaths in 3
// games", and "gpm_efficiency" labelled "GPM efficiency" reads "Reach 100%+ GPM efficiency in 3
// games". The spaces between words belong to the segments, since the sentence is their texts
// joined.
std::vector<RiGoalSegment> goalSegments(qint64 target, const QString& label, const QString& key) {
    using E = RiGoalEmphasis;
    const auto phraseIt = riGoalPhrases().constFind(key);
    // A table phrase is used exactly as written; only a label goes through lowerFirstLabel.
    const QString phrase = phraseIt != riGoalPhrases().cend() ? *phraseIt : lowerFirstLabel(label);
    const QString tail = QStringLiteral(" in %1 game%2").arg(target).arg(target == 1 ? QString() : QStringLiteral("s"));
    const auto shape = riGoalShapes().constFind(key);
    if (shape == riGoalShapes().cend()) {
        const QString lead = riGoalStayUnderKeys().contains(key) ? QStringLiteral("Stay under ") : QStringLiteral("Hit ");
        return {{lead, E::plain}, {QStringLiteral("the benchmark"), E::benchmarkLink}, {QStringLiteral(" for "), E::plain}, {phrase, E::stat},
                {tail, E::plain}};
    }
    if (shape->shape == RiGoalShape::floor)
        return {{QStringLiteral("Reach "), E::plain}, {shape->text, E::value}, {QStringLiteral(" "), E::plain}, {phrase, E::stat}, {tail, E::plain}};
    // Any shape other than floor ends here, so a new RiGoalShape value would be worded as a
    // ceiling until it has its own branch.
    return {{QStringLiteral("Keep "), E::plain}, {phrase, E::stat}, {QStringLiteral(" at "), E::plain}, {shape->text, E::value}, {tail, E::plain}};
}

namespace {
// The role's own sheet wins over the general label table, and the raw key is the last resort, so a
// goal is still named when neither knows it.
QString goalLabel(const QString& key, const RiRoleSheet* sheet) {
    if (sheet)
        for (const RiStat& stat : sheet->stats)
            if (stat.key == key) return stat.label;
    const QString* label = riStatLabels().find(key);
    return label ? *label : key;
}
}  // namespace

std::vector<RiMiniGoal> buildMiniGoals(const MiniGoalRun* run, const MiniGoalRules& rules, RiRole role, const RiRoleSheet* sheet) {
    std::vector<RiMiniGoal> goals;
    if (!run) return goals;
    const QString wire = riRoleWire(role);
    const qint64 target = rules.hitsToAchieve();
    const qint64 remaining = run->remainingMatches(rules);
    for (const QString& key : run->goals()) {
        RiMiniGoal goal;
        goal.hits = run->hitsOf(key);
        goal.target = target;
        goal.achieved = goal.hits >= target;
        // Missed means that hitting in every remaining game would still fall short. With target 3
        // and 1 hit, 1 game left gives 2 and is missed; 2 games left give 3 and the goal stays
        // open, with both flags false.
        goal.missed = !goal.achieved && goal.hits + remaining < target;
        goal.label = goalLabel(key, sheet);
        if (const auto category = riGoalCategoryFor(wire, key)) goal.categoryLabel = riGoalCategoryLabel(*category);
        goal.segments = goalSegments(target, goal.label, key);
        for (const MiniGoalMatch& match : run->matches()) {
            // Two kinds of absence merge into nullopt: no entry for the key, and an entry without
            // a value. Pushing one even then keeps matchHits aligned with the run's matches, so
            // entry i belongs to match i.
            const std::optional<bool>* hit = match.hits().find(key);
            goal.matchHits.push_back(hit ? *hit : std::nullopt);
        }
        goals.push_back(std::move(goal));
    }
    return goals;
}

// ---- benchmark request and card inputs ------------------------------------------------------------

RiBenchmarkRequest riBenchmarkRequestFor(const RoleInsightsData& data, RiRole role, const MiniGoalRun* run,
                                         const MiniGoalsDocument* document) {
    RiBenchmarkRequest r;
    r.role = role;
    for (const auto& [summaryRole, summary] : data.summaries) r.heroesByRole[summaryRole] = summary.heroes;
    if (run) r.goalKeys = run->goals();
    // A role with a summary but no current run gets no entry, which differs from an entry with an
    // empty list.
    if (document)
        for (const auto& [summaryRole, summary] : data.summaries)
            if (const MiniGoalRun* other = document->currentRun(riRoleWire(summaryRole))) r.goalKeysByRole[summaryRole] = other->goals();
    // Runs after the loop so that the shown role's entry matches goalKeys, whatever the document
    // gave. It also creates the entry, empty without a run, when there is no document.
    r.goalKeysByRole[role] = r.goalKeys;
    r.rankName = data.rankName;
    return r;
}

std::optional<RiRoleCardInputs> riRoleCardInputs(const RoleInsightsData& data, RiRole role, const MiniGoalsDocument* document,
                                                 bool miniGoalsUnavailable, RiBenchmarkOpener* opener) {
    const auto summary = data.summaries.find(role);
    if (summary == data.summaries.end() || summary->second.games == 0) return std::nullopt;
    const MiniGoalRun* run = document ? document->currentRun(riRoleWire(role)) : nullptr;
    // Default rules stand in until the document arrives, so runLength still has a value while the
    // goals are empty.
    const MiniGoalRules rules = document ? document->rules() : MiniGoalRules();
    const auto sheet = data.sheets.find(role);
    RiRoleCardInputs in;
    in.summary = summary->second;
    in.roleName = riRoleLabel(role);
    in.totalMatches = data.totalMatches;
    in.mostPlayed = data.mainRole() == role;
    in.goals = buildMiniGoals(run, rules, role, sheet == data.sheets.end() ? nullptr : &sheet->second);
    // The state does not filter the goals: if the failure flag is set while a document is present,
    // the state is unavailable but goals are still filled.
    in.goalsState = miniGoalsStateFor(run, rules, document != nullptr, miniGoalsUnavailable);
    in.runPlayed = run ? run->playedMatches() : 0;
    in.runLength = rules.runLength();
    // The opener is kept as a bare pointer, so it must outlive the returned inputs and any copy of
    // this action; the request holds its own data.
    in.onOpenBenchmark = {opener, riBenchmarkRequestFor(data, role, run, document)};
    in.topHeroCount = 3;
    return in;
}
