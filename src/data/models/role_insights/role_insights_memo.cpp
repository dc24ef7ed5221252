/*
 * Turns loaded statistics into the two Json maps the payload parser takes, and skips the parse
 * when the inputs equal the held ones. roleInsightsInputsOf gathers the inputs, get compares them
 * through matches, and on a difference it copies them into the key and calls build. The inputs
 * only borrow their Json, so what they point at must live until get returns. The held state has no
 * lock, so calls on one memo must not overlap between threads.
 */
#include "data/models/role_insights/role_insights_memo.h"

#include "data/models/player_stats/player_stats_models.h"
#include "data/models/role_insights/role_insights_payload.h"

Json RoleInsightsMemo::payloadOf(const RoleInsightsInputs& in) {
    Json p = Json::object();
    // Only null is handled here; build has already refused a classification that is not an object.
    p["stat_classification"] = in.statClassification ? *in.statClassification : Json::object();
    p["role_distribution"] = in.roleDistribution && in.roleDistribution->is_object() ? *in.roleDistribution : Json::object();
    Json overview = Json::object();
    // An unset count is written as 0, but the key keeps the difference, so going from unset to 0
    // builds again.
    overview["total_matches_analyzed"] = in.totalMatchesAnalyzed.value_or(0);
    p["overview_summary"] = std::move(overview);
    p["player_name"] = in.playerName;
    p["rank_name"] = in.rankName;
    return p;
}

Json RoleInsightsMemo::insightsOf(const RoleInsightsInputs& in) {
    Json i = Json::object();
    i["ai_insights"] = in.insights && in.insights->is_object() ? *in.insights : Json::object();
    return i;
}

std::shared_ptr<const RoleInsightsData> RoleInsightsMemo::build(const RoleInsightsInputs& in) {
    if (!in.statClassification || !in.statClassification->is_object()) return nullptr;
    return std::make_shared<const RoleInsightsData>(RoleInsightsPayload::parse(payloadOf(in), insightsOf(in)));
}

bool RoleInsightsMemo::sameMap(const std::optional<Json>& held, const Json* given) {
    // With one side missing, they match only if both are. A Json null counts as present, so it
    // differs from a null pointer.
    if (!held || !given) return !held && !given;
    return *held == *given;
}

bool RoleInsightsMemo::matches(const RoleInsightsInputs& in) const {
    // The short comparisons come first and && stops at the first difference, so the deep map
    // comparisons run only when count and names agree. Without a key, as before the first get,
    // nothing matches.
    return m_key && m_key->totalMatchesAnalyzed == in.totalMatchesAnalyzed && m_key->playerName == in.playerName &&
           m_key->rankName == in.rankName && sameMap(m_key->roleDistribution, in.roleDistribution) &&
           sameMap(m_key->insights, in.insights) && sameMap(m_key->statClassification, in.statClassification);
}

std::shared_ptr<const RoleInsightsData> RoleInsightsMemo::get(const RoleInsightsInputs& in) {
    // A null result is held as well: the same inputs without a classification return null again
    // without another build.
    if (matches(in)) return m_result;
    // The key needs copies of its own. A kept pointer would follow an overwrite in place and then
    // compare equal to itself, hiding the change.
    const auto copy = [](const Json* j) { return j ? std::optional<Json>(*j) : std::nullopt; };
    m_key = Key{copy(in.statClassification), copy(in.roleDistribution), in.totalMatchesAnalyzed, in.playerName, in.rankName, copy(in.insights)};
    m_result = build(in);
    ++m_builds;
    // Replacing the held result does not disturb callers that still keep the earlier one, since
    // they share its ownership.
    return m_result;
}

RoleInsightsInputs roleInsightsInputsOf(const PlayerStatsResponseModel* stats, const std::optional<QString>& rankName, Json& distribution,
                                        Json& insights) {
    RoleInsightsInputs in;
    // Without statistics the two output references are left untouched and the inputs stay empty,
    // so build gives null.
    if (!stats) return in;
    // This pointer leads into `stats` itself, while the other two lead to the caller's objects;
    // all three must outlive the use of the inputs.
    if (stats->statClassification()) in.statClassification = &*stats->statClassification();
    distribution = stats->roleDistribution().toJson();
    in.roleDistribution = &distribution;
    in.totalMatchesAnalyzed = stats->overviewSummary().totalMatchesAnalyzed();
    in.playerName = stats->playerName();
    // The rank name comes from the argument; the one inside the statistics is not used, even when
    // the argument is unset.
    in.rankName = rankName.value_or(QString());
    // The raw insights as received; a response without them offers its parsed insights instead.
    insights = stats->aiInsightsRaw() ? *stats->aiInsightsRaw() : stats->aiInsights().toJson();
    in.insights = &insights;
    return in;
}
