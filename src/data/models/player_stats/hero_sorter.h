#pragma once
// The fixed order of the most-played heroes on the performance profile.
#include "data/models/player_stats/player_stats_models.h"

#include <vector>

class HeroSorter {
public:
    // A new list: most games first, and among equal games the higher win rate first. The given list
    // is left as it is.
    static std::vector<MostPlayedHeroModel> sortMostPlayed(const std::vector<MostPlayedHeroModel>& heroes);
};
