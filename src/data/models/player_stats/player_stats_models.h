/*
 * Declares plain value classes that read a player's statistics response from Json with fromJson
 * and write it back with toJson. PlayerStatsResponseModel is the root and holds the others by
 * value, directly or through optionals and vectors, so copying it copies the whole tree. Most
 * fields have a fixed type and a default; the ones typed Json keep what was received and leave the
 * check of its kind to the reader. An unset optional stands for a part that was not given, which a
 * zero or an empty list could not express.
 */
#pragma once
// The player's performance profile across analysed matches (also the player-statistics cache form).
#include "data/models/goal_setting/role_model.h"
#include "core/json/json_read.h" // holds values as received
#include "data/models/player_stats/role_hero_stats_model.h"

class RoleInsightsModel {
public:
    static RoleInsightsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(QStringList, strengths)
    VX_FIELD(QStringList, areasToImprove)
};

// Each role is optional, so a role without insights can be told apart from one whose two lists are
// empty. The summary text has no such state.
class AiInsightsModel {
public:
    static AiInsightsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(QString, performanceSummary)
    VX_FIELD(std::optional<RoleInsightsModel>, carry)
    VX_FIELD(std::optional<RoleInsightsModel>, mid)
    VX_FIELD(std::optional<RoleInsightsModel>, offlane)
    VX_FIELD(std::optional<RoleInsightsModel>, softSupport)
    VX_FIELD(std::optional<RoleInsightsModel>, hardSupport)
};

// The percentage is stored beside wins and games and is not derived from them, so changing one of
// the three leaves the others as they were.
class FactionStatsModel {
public:
    static FactionStatsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(qint64, games, 0)
    VX_FIELD(double, winRatePercentage, 0.0)
    VX_FIELD(qint64, wins, 0)
};

// Both factions are held by value, so a reader gets zeros, not a missing object, for a faction
// without data.
class FactionWinratesModel {
public:
    static FactionWinratesModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(FactionStatsModel, radiant)
    VX_FIELD(FactionStatsModel, dire)
};

// The Json fields can hold null, so their kind has to be checked before they are converted to a
// number.
class MatchTrendModel {
public:
    static MatchTrendModel fromJson(const Json& j);
    Json toJson() const;
    // Raw values are kept exactly as decoded (integer, real or null).
    VX_FIELD(Json, gpm)
    VX_FIELD(Json, heroId)
    VX_FIELD(QString, matchId)
    VX_FIELD(Json, vexarinScore)
    VX_FIELD(QString, result)
    VX_FIELD(Json, startTime)
    VX_FIELD(Json, xpm)
    VX_FIELD(bool, coached, false)
};

// The improvement is Json starting as the integer 0, while the two scores are doubles; a reader
// has to handle more than one number kind for it.
class VexarinMetricsModel {
public:
    static VexarinMetricsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(double, avgVexarinScore, 0.0)
    VX_FIELD(double, lastVexarinScore, 0.0)
    VX_FIELD(Json, vexarinImprovementPercentage, Json(0))
    VX_FIELD(bool, hidden, false) // while set, the profile shows "0%" for the improvement
};

class MostPlayedHeroModel {
public:
    static MostPlayedHeroModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(QString, attackType)
    VX_FIELD(QStringList, roles)
    VX_FIELD(double, avgA, 0.0)
    VX_FIELD(double, avgD, 0.0)
    VX_FIELD(double, avgDenies, 0.0)
    VX_FIELD(double, avgGpm, 0.0)
    VX_FIELD(double, avgHeroDamage, 0.0)
    VX_FIELD(double, avgK, 0.0)
    VX_FIELD(double, avgLastHits, 0.0)
    VX_FIELD(double, avgVexarinScore, 0.0)
    VX_FIELD(double, avgNetWorth, 0.0)
    VX_FIELD(double, avgTowerDamage, 0.0)
    VX_FIELD(double, avgXpm, 0.0)
    VX_FIELD(qint64, gamesPlayed, 0)
    VX_FIELD(QString, hero)
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(QString, kda)
    VX_FIELD(double, winRate, 0.0)
};

class OverviewSummaryModel {
public:
    static OverviewSummaryModel fromJson(const Json& j);
    Json toJson() const;
    QString lastMatchDateText() const; // local date, "d MMM y"
    VX_FIELD(QString, avgGameDurationFormatted)
    VX_FIELD(QString, currentStreak)
    VX_FIELD(qint64, lastMatchDate, 0)
    VX_FIELD(qint64, totalLosses, 0)
    VX_FIELD(qint64, totalMatchesAnalyzed, 0)
    VX_FIELD(qint64, totalWins, 0)
    VX_FIELD(double, winRatePercentage, 0.0)
};

// winRate is optional so that a rate that was not given stays distinct from a real rate of 0.0.
// The games count has no such state and reads 0 in both cases.
class RoleStatsModel {
public:
    static RoleStatsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(qint64, games, 0)
    VX_FIELD(std::vector<RoleHeroStatsModel>, heroes)
    VX_FIELD(double, percentage, 0.0)
    VX_FIELD(std::optional<double>, winRate)
};

class RoleDistributionModel {
public:
    // Role keys are matched case-blind with "_" read as a space ("Soft_Support" is soft support).
    static RoleDistributionModel fromJson(const Json& j);
    Json toJson() const;
    // Always five roles in grid order; a missing distribution or role gives zeros.
    static std::vector<RoleModel> rolesWithIcons(const RoleDistributionModel* distribution);

    VX_FIELD(std::optional<RoleStatsModel>, carry)
    VX_FIELD(std::optional<RoleStatsModel>, mid)
    VX_FIELD(std::optional<RoleStatsModel>, offlane)
    VX_FIELD(std::optional<RoleStatsModel>, softSupport)
    VX_FIELD(std::optional<RoleStatsModel>, hardSupport)
};

// The raw parts matter to roleInsightsInputsOf: it hands out a pointer into statClassification,
// and it prefers aiInsightsRaw to the parsed aiInsights. While the raw insights are set, a change
// to aiInsights alone therefore does not reach the role insights. playerSteamId is raw Json as
// well, so check its kind before reading it.
class PlayerStatsResponseModel {
public:
    static PlayerStatsResponseModel fromJson(const Json& j);
    Json toJson() const;
    // JSON has no literal for NaN or infinity, which is why such a real needs a text form here.
    QByteArray toJsonString() const; // cache text; a non-finite real is written as its text ("NaN")
    // Every field of this one, with the given trend (or this one's when none is given).
    PlayerStatsResponseModel copyWith(std::optional<std::vector<MatchTrendModel>> matchTrends = std::nullopt) const;

    VX_FIELD(AiInsightsModel, aiInsights)
    VX_FIELD(FactionWinratesModel, factionWinrates)
    VX_FIELD(std::vector<MatchTrendModel>, matchTrends)
    VX_FIELD(VexarinMetricsModel, vexarinMetrics)
    VX_FIELD(std::vector<MostPlayedHeroModel>, mostPlayedHeroes)
    VX_FIELD(OverviewSummaryModel, overviewSummary)
    VX_FIELD(QString, playerName)
    VX_FIELD(QString, playerPhoto)
    VX_FIELD(Json, playerSteamId)
    VX_FIELD(qint64, rankInfo, 0)
    VX_FIELD(RoleDistributionModel, roleDistribution)
    VX_FIELD(qint64, totalMatchesAvailable, 0)
    VX_FIELD(QString, rankName)
    VX_FIELD(std::optional<Json>, statClassification)
    VX_FIELD(std::optional<Json>, aiInsightsRaw)
};
