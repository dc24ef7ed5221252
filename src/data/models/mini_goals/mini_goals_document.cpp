/*
 * Reads mini-goal progress and works out how each goal stands. fromJson builds roles, runs and
 * matches from the top down; callers then take a role's current run and ask it for an outcome
 * under the document's rules. Outcomes are computed from the stored matches on each call, so
 * nothing has to be kept in step.
 */
#include "data/models/mini_goals/mini_goals_document.h"
#include "core/json/json_read.h"

#include <algorithm>

QString toString(MiniGoalOutcome outcome) {
    switch (outcome) {
    case MiniGoalOutcome::achieved: return QStringLiteral("MiniGoalOutcome.achieved");
    case MiniGoalOutcome::inProgress: return QStringLiteral("MiniGoalOutcome.inProgress");
    case MiniGoalOutcome::missed: return QStringLiteral("MiniGoalOutcome.missed");
    }
    return {};
}

MiniGoalRules MiniGoalRules::fromJson(const Json& j) {
    MiniGoalRules m;
    const auto rule = [&](const char* key, qint64 def) {
        const qint64 v = jr::strictInt(j, key, def);
        // Zero and negative rules fall back to the default, so both rules are at least 1.
        // remainingMatches relies on this, since std::clamp needs an upper bound not below the
        // lower one.
        return v < 1 ? def : v;
    };
    m.m_runLength = rule("run_length", 10);
    m.m_hitsToAchieve = rule("hits_to_achieve", 5);
    return m;
}

MiniGoalMatch MiniGoalMatch::fromJson(const Json& j) {
    MiniGoalMatch m;
    // A goal whose value is not a boolean keeps its key with an empty value, so it is still listed
    // but not counted as a hit.
    const Json& hits = jr::at(j, "hits");
    if (hits.is_object())
        for (auto it = hits.begin(); it != hits.end(); ++it)
            m.m_hits.insert(jr::qs(it.key()), it.value().is_boolean() ? std::optional<bool>(it.value().get<bool>()) : std::nullopt);
    return m;
}

MiniGoalRun MiniGoalRun::fromJson(const Json& j) {
    MiniGoalRun m;
    const Json& goals = jr::at(j, "goals");
    if (goals.is_array())
        for (const Json& g : goals) m.m_goals.append(jr::textForm(g));
    // Elements that are not objects are skipped and so do not count as played matches.
    const Json& matches = jr::at(j, "matches");
    if (matches.is_array())
        for (const Json& e : matches)
            if (e.is_object()) m.m_matches.push_back(MiniGoalMatch::fromJson(e));
    return m;
}

qint64 MiniGoalRun::remainingMatches(const MiniGoalRules& rules) const {
    // The clamp matters when a run holds more matches than the rule: 12 played of 10 gives 0, not
    // -2.
    return std::clamp<qint64>(rules.runLength() - playedMatches(), 0, rules.runLength());
}

qint64 MiniGoalRun::hitsOf(const QString& goal) const {
    return std::count_if(m_matches.begin(), m_matches.end(), [&](const MiniGoalMatch& match) {
        const auto* hit = match.hits().find(goal);
        return hit && hit->value_or(false);
    });
}

MiniGoalOutcome MiniGoalRun::outcomeOf(const QString& goal, const MiniGoalRules& rules) const {
    const qint64 hits = hitsOf(goal);
    if (hits >= rules.hitsToAchieve()) return MiniGoalOutcome::achieved;
    // Missed as soon as winning every remaining match would not be enough. With 5 hits needed in
    // 10 matches, 2 hits after 8 matches reach at most 4 and are missed; after 7 they can still
    // reach 5. A full run has nothing remaining, so it is never in progress.
    if (hits + remainingMatches(rules) < rules.hitsToAchieve()) return MiniGoalOutcome::missed;
    return MiniGoalOutcome::inProgress;
}

bool MiniGoalsDocument::isDocument(const Json& j) {
    return j.is_object() && j.contains("schema_version") && jr::at(j, "roles").is_object();
}

MiniGoalsDocument MiniGoalsDocument::fromJson(const Json& j) {
    MiniGoalsDocument m;
    const Json& roles = jr::at(j, "roles");
    if (roles.is_object())
        for (auto it = roles.begin(); it != roles.end(); ++it) {
            if (!it.value().is_array()) continue;
            std::vector<MiniGoalRun> runs;
            for (const Json& e : it.value())
                if (e.is_object()) runs.push_back(MiniGoalRun::fromJson(e));
            // A role with an empty array is still stored, which is why currentRun also tests for
            // an empty list.
            m.m_roles.insert(jr::qs(it.key()), std::move(runs));
        }
    const Json& rules = jr::at(j, "rules");
    if (rules.is_object()) m.m_rules = MiniGoalRules::fromJson(rules);
    return m;
}

// The pointer refers into this document, so it must not outlive it or be kept across an assignment
// to it.
const MiniGoalRun* MiniGoalsDocument::currentRun(const QString& roleKey) const {
    const auto* runs = m_roles.find(roleKey);
    return runs && !runs->empty() ? &runs->back() : nullptr;
}
