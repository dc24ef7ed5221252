/*
 * Holds one hero's averages and game count as a flat record that RoleStatsModel keeps in its
 * heroes list; every field starts at zero, so a default object reads as no games played.
 */
#pragma once
#include "core/json/model_support.h"

// One hero's figures within a role of the role distribution.
class RoleHeroStatsModel {
public:
    static RoleHeroStatsModel fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(double, avgAssists, 0.0)
    VX_FIELD(double, avgDeaths, 0.0)
    VX_FIELD(double, avgDenies, 0.0)
    VX_FIELD(double, avgGpm, 0.0)
    VX_FIELD(double, avgHeroDamage, 0.0)
    VX_FIELD(double, avgKills, 0.0)
    VX_FIELD(double, avgLastHits, 0.0)
    VX_FIELD(double, avgNetWorth, 0.0)
    VX_FIELD(double, avgTowerDamage, 0.0)
    VX_FIELD(double, avgXpm, 0.0)
    VX_FIELD(qint64, gamesPlayed, 0)
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(double, winRate, 0.0)
};
