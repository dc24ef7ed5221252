/*
 * Holds one role's labels, figures and hero statistics, which are set once by the constructor and
 * afterwards read through const getters.
 */
#pragma once
#include "data/models/player_stats/role_hero_stats_model.h"

// One role of the goal-setting role grid (no JSON form).
class RoleModel {
public:
    // Declaring this constructor removes the implicit default one, so a role cannot be created
    // without its values.
    RoleModel(QString displayName, QString key, QString iconAsset, qint64 winRate, qint64 games,
              std::vector<RoleHeroStatsModel> heroes)
        : m_displayName(std::move(displayName)), m_key(std::move(key)), m_iconAsset(std::move(iconAsset)),
          m_winRate(winRate), m_games(games), m_heroes(std::move(heroes)) {}
    VX_FIELD(QString, displayName)
    VX_FIELD(QString, key)
    VX_FIELD(QString, iconAsset)
    VX_FIELD(qint64, winRate, 0)
    VX_FIELD(qint64, games, 0)
    VX_FIELD(std::vector<RoleHeroStatsModel>, heroes)
};
