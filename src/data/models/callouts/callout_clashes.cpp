/*
 * Expands prompt and built-in triggers into the game seconds they fire at and reports those closer
 * than `kCalloutClashWindowSeconds` to another callout whose roles overlap. `pendingClashes`
 * starts from pending overrides of built-ins and `draftClashes` from the given times of one
 * prompt; both compare against the list built by `collisionPool` and pass their hits through
 * `finished`, which drops repeats and orders by time. Nothing is stored between calls.
 */
#include "data/models/callouts/callout_clashes.h"

#include "data/models/callouts/callout_text.h"

#include <QPair>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace {
QList<int> repeated(int start, int interval, int end) {
    QList<int> out;
    // Counting in qint64 keeps `t += interval` from overflowing near the top of int. The end is
    // inclusive: 60 every 120 until 300 gives 60, 180, 300, if the cap allows. Callers must pass a
    // positive interval, as otherwise only the cap would end the loop.
    for (qint64 t = start; t <= end && out.size() < kCalloutMaxFireTimes; t += interval) out << int(t);
    return out;
}

QString promptLabel(const CustomPrompt& p) { return QStringLiteral("\u201C") + p.text + QStringLiteral("\u201D"); }

QString builtinLabel(const CatalogRule& r) {
    return builtinRuleName(r.id) + QStringLiteral(" (") + r.role + QStringLiteral(" built-in)");
}

const CatalogRule* ruleById(const CalloutRulesState& state, const QString& id) {
    for (const CatalogRule& r : state.rules)
        if (r.id == id) return &r;
    return nullptr;
}

bool isTimed(const CatalogRule& r) { return r.trigger.type == QLatin1String("time"); }

QList<CalloutClash> finished(const QList<CalloutClash>& clashes) {
    QList<CalloutClash> out;
    QSet<QPair<QString, int>> seen;
    // One callout may lie near several of the checked times and is then hit once for each; label
    // and time together identify it.
    for (const CalloutClash& c : clashes)
        if (!seen.contains({c.label, c.at})) {
            seen.insert({c.label, c.at});
            out << c;
        }
    std::stable_sort(out.begin(), out.end(), [](const CalloutClash& a, const CalloutClash& b) { return a.at < b.at; });
    return out;
}
} // namespace

QList<int> promptFireTimes(const CalloutTrigger& trigger) {
    const int start = trigger.atTimeSeconds.value_or(0);
    if (trigger.repeatIntervalSeconds && *trigger.repeatIntervalSeconds > 0)
        return repeated(start, *trigger.repeatIntervalSeconds, trigger.repeatUntilSeconds.value_or(kCalloutRepeatEndSeconds));
    return {start};
}

QList<int> builtinFireTimes(const CatalogRule& rule, std::optional<int> newAtTime) {
    const CalloutTrigger& t = rule.trigger;
    if (t.type != QLatin1String("time") || t.countdown) return {};
    if (t.fireTimes && !t.fireTimes->isEmpty()) {
        // A listed schedule moves as a block: with default 300, list {300, 600} and new time 270,
        // the shift is -30 and the result {270, 570}. Without a default there is nothing to
        // measure from, so the list stays put.
        const int shift = newAtTime && t.atTimeSeconds ? *newAtTime - *t.atTimeSeconds : 0;
        QList<int> out;
        for (int time : *t.fireTimes) out << std::max(0, time + shift);
        return out;
    }
    const std::optional<int> at = newAtTime ? newAtTime : t.atTimeSeconds;
    if (!at) return {};
    if (t.repeatIntervalSeconds && *t.repeatIntervalSeconds > 0) return repeated(*at, *t.repeatIntervalSeconds, kCalloutRepeatEndSeconds);
    return {*at};
}

bool rolesOverlap(const QStringList& a, const QStringList& b) {
    const auto everyone = [](const QStringList& l) { return l.isEmpty() || l.contains(QLatin1String("all")); };
    if (everyone(a) || everyone(b)) return true;
    return std::any_of(a.begin(), a.end(), [&](const QString& r) { return b.contains(r); });
}

QList<_PoolEntry> collisionPool(const CalloutRulesState& state, const PendingOverrides& pending,
                                const std::optional<QString>& excludeBuiltinId, const std::optional<QString>& excludeCustomId) {
    QList<_PoolEntry> pool;
    for (const CustomPrompt& p : state.customPrompts) {
        if (!p.enabled || (excludeCustomId && p.id == *excludeCustomId)) continue;
        const QString label = promptLabel(p);
        for (int t : promptFireTimes(p.trigger)) pool.append({t, label, p.roles, false, std::nullopt, p.id});
    }
    for (const CatalogRule& r : state.rules) {
        if (!isTimed(r) || (excludeBuiltinId && r.id == *excludeBuiltinId)) continue;
        // A pending entry wins even when it holds no override: it then hides the saved one, and
        // the rule is pooled at its catalog times.
        const std::optional<BuiltinOverride> o = pending.contains(r.id) ? pending.value(r.id)
                                                 : state.overrides.contains(r.id) ? std::optional(state.overrides.value(r.id))
                                                                                  : std::nullopt;
        if (o && o->enabled == false) continue;
        const QList<int> times = builtinFireTimes(r, o ? o->atTimeSeconds : std::nullopt);
        if (times.isEmpty()) continue;
        const QStringList roles{catalogRoleKey(r.role)};
        const QString label = builtinLabel(r);
        // The catalog default goes in beside the actual time, even for a moved rule, because
        // `pendingClashes` needs it to recognise overlaps the catalog already had.
        for (int t : times) pool.append({t, label, roles, true, r.trigger.atTimeSeconds, r.id});
    }
    return pool;
}

QList<CalloutClash> pendingClashes(const PendingOverrides& pending, const CalloutRulesState& state) {
    QList<CalloutClash> clashes;
    // One pool for every entry: each entry leaves out only its own built-in's times.
    const QList<_PoolEntry> everything = collisionPool(state, pending);
    for (const auto& [id, o] : pending) {
        if (!o || !o->atTimeSeconds) continue;
        const CatalogRule* rule = ruleById(state, id);
        if (!rule || !isTimed(*rule) || rule->trigger.countdown) continue;
        const QStringList roles{catalogRoleKey(rule->role)};
        const std::optional<int> ownDefault = rule->trigger.atTimeSeconds;
        const QString name = builtinRuleName(id);
        for (int d : builtinFireTimes(*rule, o->atTimeSeconds)) {
            for (const _PoolEntry& e : everything) {
                // Ids are compared for built-ins only, so a custom prompt with the same id would
                // still count. A gap of exactly the window is no clash. Two moved rules that meet
                // can be reported from both sides, under different labels.
                if ((e.builtIn && e.sourceId == id) || !rolesOverlap(roles, e.roles) || std::abs(e.t - d) >= kCalloutClashWindowSeconds) continue;
                // Already together in the catalog: the player did not make this overlap.
                if (e.builtIn && e.defaultTime && ownDefault && std::abs(*e.defaultTime - *ownDefault) < kCalloutClashWindowSeconds)
                    continue;
                clashes.append({name + QStringLiteral(" \u2192 ") + e.label, e.t});
            }
        }
    }
    return finished(clashes);
}

QList<CalloutClash> draftClashes(const QStringList& roles, const QList<int>& times, const std::optional<QString>& promptId,
                                 const CalloutRulesState& state) {
    // Leaving out `promptId` keeps a prompt being edited from clashing with its own saved times;
    // without an id, no prompt is left out. The empty pending set means the saved overrides apply.
    const QList<_PoolEntry> pool = collisionPool(state, PendingOverrides(), std::nullopt, promptId);
    QList<CalloutClash> clashes;
    for (int a : times)
        for (const _PoolEntry& e : pool)
            if (rolesOverlap(roles, e.roles) && std::abs(e.t - a) < kCalloutClashWindowSeconds) clashes.append({e.label, e.t});
    return finished(clashes);
}
