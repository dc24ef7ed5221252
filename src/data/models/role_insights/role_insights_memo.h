#pragma once
// Builds the role-insights data from the held player statistics, and keeps the last result with the
// inputs it came from, so a screen that rebuilds often parses once per distinct input and hands the
// same object on (views may compare it by identity).
//
// The key is the six inputs: the raw "stat_classification" map, the role distribution, the matches
// analysed, the player name, the rank name and the raw insights map. The statistics provider keeps
// its statistics in place (a new load overwrites the same object), so the maps and the distribution
// are compared by value: a new load with other numbers rebuilds, one with the same numbers (a trend
// reload) keeps the result.
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_models.h"

#include <memory>
#include <optional>

class PlayerStatsResponseModel;

struct RoleInsightsInputs {
    const Json* statClassification = nullptr; // none: no role-insights data at all
    const Json* roleDistribution = nullptr;   // the distribution as written ("Carry" ... "Hard Support"); none: empty
    std::optional<qint64> totalMatchesAnalyzed;
    QString playerName;
    QString rankName;
    const Json* insights = nullptr;           // the raw insights map; none: empty
};

class RoleInsightsMemo {
public:
    // The two maps of the parse: the payload ("stat_classification", "role_distribution",
    // "overview_summary", "player_name", "rank_name") and the insights ({"ai_insights": ...}).
    static Json payloadOf(const RoleInsightsInputs& in);
    static Json insightsOf(const RoleInsightsInputs& in);
    // None without a "stat_classification" map.
    static std::shared_ptr<const RoleInsightsData> build(const RoleInsightsInputs& in);

    // The held result when the inputs equal the last ones; otherwise a new build that replaces it.
    std::shared_ptr<const RoleInsightsData> get(const RoleInsightsInputs& in);
    int builds() const { return m_builds; }

private:
    struct Key {
        std::optional<Json> statClassification;
        std::optional<Json> roleDistribution;
        std::optional<qint64> totalMatchesAnalyzed;
        QString playerName;
        QString rankName;
        std::optional<Json> insights;
    };
    static bool sameMap(const std::optional<Json>& held, const Json* given);
    bool matches(const RoleInsightsInputs& in) const;

    std::optional<Key> m_key;
    std::shared_ptr<const RoleInsightsData> m_result;
    int m_builds = 0;
};

// The inputs of the statistics a provider holds (none loaded: no statistics), with the rank name the
// provider gives for them. `distribution` and `insights` receive the written forms the inputs point at.
RoleInsightsInputs roleInsightsInputsOf(const PlayerStatsResponseModel* stats, const std::optional<QString>& rankName,
                                        Json& distribution, Json& insights);
