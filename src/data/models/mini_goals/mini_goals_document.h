#pragma once
// The player's mini-goal progress: per role, runs of a few matches in which each goal is hit or not.
// Read leniently: wrong kinds are skipped, except the two rule numbers.
#include "core/json/model_support.h"

enum class MiniGoalOutcome { achieved, inProgress, missed };
QString toString(MiniGoalOutcome outcome); // "MiniGoalOutcome.achieved"

class MiniGoalRules {
public:
    // Null (or nothing) gives the default rules; a rule that is present and not a number throws.
    static MiniGoalRules fromJson(const Json& j);
    VX_FIELD(qint64, runLength, 10)
    VX_FIELD(qint64, hitsToAchieve, 5)
};

using MiniGoalHits = OrderedMap<std::optional<bool>>;

class MiniGoalMatch {
public:
    static MiniGoalMatch fromJson(const Json& j);
    VX_FIELD(MiniGoalHits, hits) // only a JSON boolean counts; anything else is null
};

class MiniGoalRun {
public:
    static MiniGoalRun fromJson(const Json& j);

    qint64 playedMatches() const { return qint64(m_matches.size()); }
    bool isComplete(const MiniGoalRules& rules) const { return playedMatches() >= rules.runLength(); }
    qint64 remainingMatches(const MiniGoalRules& rules) const;
    qint64 hitsOf(const QString& goal) const;
    MiniGoalOutcome outcomeOf(const QString& goal, const MiniGoalRules& rules) const;

    VX_FIELD(QStringList, goals)
    VX_FIELD(std::vector<MiniGoalMatch>, matches)
};

using MiniGoalRoles = OrderedMap<std::vector<MiniGoalRun>>;

class MiniGoalsDocument {
public:
    // A reply is a document when it has "schema_version" (null included) and an object "roles".
    static bool isDocument(const Json& j);
    static MiniGoalsDocument fromJson(const Json& j);
    // The role's last run, or nothing for a role without runs.
    const MiniGoalRun* currentRun(const QString& roleKey) const;

    VX_FIELD(MiniGoalRoles, roles)
    VX_FIELD(MiniGoalRules, rules)
};
