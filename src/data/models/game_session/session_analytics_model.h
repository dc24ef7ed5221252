#pragma once
// The finished result of a backend session-analysis task, as its poll response carries it.
// These classes are read-only views of the reply: none of them is written back.
#include "core/json/model_support.h"

#include <QMap>

class SessionAverages {
public:
    static SessionAverages fromJson(const Json& j);
    VX_FIELD(double, xpm, 0.0)
    VX_FIELD(double, netWorth, 0.0)
    VX_FIELD(double, lastHits, 0.0)
    VX_FIELD(double, denies, 0.0)
    VX_FIELD(double, kills, 0.0)
    VX_FIELD(double, deaths, 0.0)
    VX_FIELD(double, assists, 0.0)
    VX_FIELD(double, kda, 0.0)
    VX_FIELD(double, killParticipation, 0.0)
    VX_FIELD(double, deathParticipation, 0.0)
};

using CountMap = QMap<QString, qint64>;

class SessionOverview {
public:
    static SessionOverview fromJson(const Json& j);
    VX_FIELD(qint64, totalGames, 0)
    VX_FIELD(qint64, wins, 0)
    VX_FIELD(qint64, losses, 0)
    VX_FIELD(double, winRate, 0.0)
    VX_FIELD(double, totalDurationMinutes, 0.0)
    VX_FIELD(CountMap, rolesPlayed)
    VX_FIELD(CountMap, heroesPlayed)
    VX_FIELD(QString, primaryRole)
};

class GameStats {
public:
    static GameStats fromJson(const Json& j);
    VX_FIELD(double, xpm, 0.0)
    VX_FIELD(qint64, netWorth, 0)
    VX_FIELD(qint64, lastHits, 0)
    VX_FIELD(qint64, denies, 0)
    VX_FIELD(qint64, kills, 0)
    VX_FIELD(qint64, deaths, 0)
    VX_FIELD(qint64, assists, 0)
    VX_FIELD(double, kda, 0.0)
    VX_FIELD(double, killParticipation, 0.0)
};

class GameAnalysis {
public:
    static GameAnalysis fromJson(const Json& j);
    VX_FIELD(QString, matchId)
    VX_FIELD(QString, hero)
    VX_FIELD(QString, role)
    VX_FIELD(QString, result)
    VX_FIELD(GameStats, stats)
};

class HeroUtilization {
public:
    static HeroUtilization fromJson(const Json& j);
    VX_FIELD(qint64, gamesPlayed, 0)
    VX_FIELD(qint64, wins, 0)
    VX_FIELD(double, winRate, 0.0)
    VX_FIELD(SessionAverages, avgPerformance)
};

class BenchmarkComparison {
public:
    static BenchmarkComparison fromJson(const Json& j);
    VX_FIELD(QString, metric)
    VX_FIELD(QString, status)
    VX_FIELD(double, userAvg, 0.0)
    VX_FIELD(double, benchmark, 0.0)
    VX_FIELD(double, percentage, 0.0)
};

using HeroUtilizationMap = OrderedMap<HeroUtilization>;

class SessionResult {
public:
    static SessionResult fromJson(const Json& j);
    VX_FIELD(QString, sessionId)
    VX_FIELD(QString, steamId)
    VX_FIELD(QString, analysisTimestamp)
    VX_FIELD(SessionOverview, sessionOverview)
    VX_FIELD(SessionAverages, sessionAverages)
    VX_FIELD(std::vector<BenchmarkComparison>, benchmarkComparisons)
    VX_FIELD(std::vector<GameAnalysis>, gameAnalysis)
    VX_FIELD(HeroUtilizationMap, heroUtilization)
    VX_FIELD(QString, llmSummary)
};

class SessionAnalyticsModel {
public:
    // Also writes the reply's keys and whether it has "result" to the console, to trace odd replies.
    static SessionAnalyticsModel fromJson(const Json& j);
    VX_FIELD(QString, taskId)
    VX_FIELD(QString, status)
    VX_FIELD(SessionResult, result)
};

// Reports a failed analysis task (the reply's "error" value, null when there is none) as a handled
// warning. Never fails.
void reportBackendAnalysisFailure(const Json& error);
