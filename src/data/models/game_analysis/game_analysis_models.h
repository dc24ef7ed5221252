#pragma once
// One page of the player's analysed matches with the summary figures around it (also the history
// cache form).
#include "core/json/model_support.h"

class GameAnalysisMatchModel {
public:
    static GameAnalysisMatchModel fromJson(const Json& j);
    Json toJson() const;
    bool isWin() const;                 // result "won", any case
    bool isReplayNeverRecorded() const; // failed because the game never recorded a replay

    VX_FIELD(qint64, assists, 0)
    VX_FIELD(bool, coached, false)
    VX_FIELD(qint64, deaths, 0)
    VX_FIELD(QString, duration)
    VX_FIELD(std::optional<QString>, facet)
    VX_FIELD(qint64, gpm, 0)
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(QString, heroName)
    VX_FIELD(QString, kda)
    VX_FIELD(qint64, kills, 0)
    VX_FIELD(QString, matchId)
    VX_FIELD(double, vexarinScore, 0.0)
    // Whether the backend sent a score: a match still being analysed, or one whose analysis
    // failed, comes with none (read as 0 above, which is not its score).
    VX_FIELD(bool, hasVexarinScore, false)
    VX_FIELD(qint64, netWorth, 0)
    VX_FIELD(QString, result)
    VX_FIELD(QString, role)
    VX_FIELD(qint64, startTime, 0)
    VX_FIELD(QString, status)
    VX_FIELD(qint64, xpm, 0)
    VX_FIELD(bool, isRadiant, false)
    VX_FIELD(std::optional<QString>, failureReason)
};

// The rows whose replay was recorded, in their order.
std::vector<GameAnalysisMatchModel> excludeUnrecordedMatches(const std::vector<GameAnalysisMatchModel>& rows);

class GameAnalysisMostPlayedHero {
public:
    static GameAnalysisMostPlayedHero fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(QString, heroName)
    VX_FIELD(qint64, matches, 0)
};

class GameAnalysisStatsModel {
public:
    static GameAnalysisStatsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(qint64, avgGpm, 0)
    VX_FIELD(QString, avgKda, QStringLiteral("0/0/0"))
    VX_FIELD(qint64, avgXpm, 0)
    VX_FIELD(qint64, gamesWithVexarin, 0)
    VX_FIELD(GameAnalysisMostPlayedHero, mostPlayedHero)
    VX_FIELD(QString, mostPlayedRole)
    VX_FIELD(double, overallScore, 0.0)
    VX_FIELD(qint64, totalGames, 0)
    VX_FIELD(double, winRate, 0.0)
};

class GameAnalysisRecent20Model {
public:
    static GameAnalysisRecent20Model fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(qint64, losses, 0)
    VX_FIELD(std::vector<double>, vexarinScoreTrend)
    VX_FIELD(double, winRate, 0.0)
    VX_FIELD(qint64, wins, 0)
};

class GameAnalysisPaginationModel {
public:
    static GameAnalysisPaginationModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(bool, hasMore, false)
    VX_FIELD(qint64, limit, 20)
    VX_FIELD(qint64, offset, 0)
    VX_FIELD(qint64, total, 0)
};

class GameAnalysisResponseModel {
public:
    static GameAnalysisResponseModel fromJson(const Json& j);
    Json toJson() const;
    QByteArray toJsonString() const; // cache text; a non-finite real is written as its text ("NaN")

    VX_FIELD(std::vector<GameAnalysisMatchModel>, matches)
    VX_FIELD(GameAnalysisPaginationModel, pagination)
    VX_FIELD(GameAnalysisRecent20Model, recent20)
    VX_FIELD(GameAnalysisStatsModel, stats)
    VX_FIELD(QString, steamId)
    VX_FIELD(QString, state)
    VX_FIELD(qint64, matchesAnalyzed, 0)
    VX_FIELD(qint64, matchesFailed, 0)
    VX_FIELD(qint64, matchesPending, 0)
    VX_FIELD(qint64, totalMatches, 0)
};
