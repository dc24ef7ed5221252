#pragma once
// The collision check of timed call-outs: the coach speaks one at a time, so a re-timed built-in or
// a timed prompt that fires within 10 s of another timed call-out for an overlapping role delays
// it. Conditional and event call-outs have no fixed time and never take part.
//
//     const QList<CalloutClash> clashes = pendingClashes(provider.pendingOverrides(), *provider.state());
//     if (!clashes.isEmpty()) ... ask with showCalloutOverlapDialog ...
#include "data/models/callouts/callout_rules.h"
#include "data/models/callouts/pending_overrides.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One other call-out that a time collides with.
struct CalloutClash {
    QString label;
    int at = 0;   // game-clock second at which that call-out fires
    bool operator==(const CalloutClash&) const = default;
};

inline constexpr int kCalloutClashWindowSeconds = 10;
inline constexpr int kCalloutMaxFireTimes = 20;
inline constexpr int kCalloutRepeatEndSeconds = 3600;
inline constexpr int kCalloutOverlapDialogLines = 6;

// One fire time of another timed call-out in the pool.
struct _PoolEntry {
    int t = 0;
    QString label;
    QStringList roles;
    bool builtIn = false;
    std::optional<int> defaultTime;   // a built-in's catalog time
    QString sourceId;                 // the rule or prompt id the time belongs to
};

QList<int> promptFireTimes(const CalloutTrigger& trigger);
QList<int> builtinFireTimes(const CatalogRule& rule, std::optional<int> newAtTime);
bool rolesOverlap(const QStringList& a, const QStringList& b);
QList<_PoolEntry> collisionPool(const CalloutRulesState& state, const PendingOverrides& pending,
                                const std::optional<QString>& excludeBuiltinId = std::nullopt,
                                const std::optional<QString>& excludeCustomId = std::nullopt);
// Clashes of the re-timed built-ins among the pending edits, deduplicated and sorted by time.
QList<CalloutClash> pendingClashes(const PendingOverrides& pending, const CalloutRulesState& state);
// Clashes of a draft prompt (its roles and fire times) against the saved call-outs.
QList<CalloutClash> draftClashes(const QStringList& roles, const QList<int>& times, const std::optional<QString>& promptId,
                                 const CalloutRulesState& state);
