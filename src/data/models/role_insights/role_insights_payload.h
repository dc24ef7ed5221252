#pragma once
// Reads the role-insights input (two maps laid out like the backend's JSON) into one
// `RoleInsightsData`. Never fails: every missing value takes its default, and a value of another
// type than the one expected is read as missing.
//
// The payload map holds "stat_classification", "role_distribution", "overview_summary",
// "player_name" and "rank_name"; the insights map holds "ai_insights" with its "insights_v2".
#include "core/json/json_fwd.h"
#include "data/models/role_insights/role_insights_models.h"

#include <optional>

class RoleInsightsPayload {
public:
    static RoleInsightsData parse(const Json& payload, const Json& insights);
    // One role's classification map; none without a "categories" map.
    static std::optional<RiRoleSheet> readSheet(const Json& roleMap, RiRole role, qint64 minGames);
    // None for a value that is not a map; a placeholder for one that carries no judgement.
    static std::optional<RiStat> readStat(const QString& key, const Json& value, RiCategory category, qint64 minGames);
    static RiStat placeholderStat(RiCategory category, const QString& key, const QString& label, const QString& shortLabel);
    static std::optional<RiVerdict> readVerdict(const std::optional<QString>& text);
    static std::vector<RiCoachingBullet> readBullets(const Json& roleInsights, const char* listKey);
    static RiCoachingBullet readBullet(const Json& bullet);
};
