/*
 * Sorts a copy by two keys in one stable pass, so heroes equal in both games and win rate keep the
 * order they were given in.
 */
#include "data/models/player_stats/hero_sorter.h"

#include <algorithm>

std::vector<MostPlayedHeroModel> HeroSorter::sortMostPlayed(const std::vector<MostPlayedHeroModel>& heroes) {
    std::vector<MostPlayedHeroModel> out = heroes;
    std::stable_sort(out.begin(), out.end(), [](const MostPlayedHeroModel& a, const MostPlayedHeroModel& b) {
        if (a.gamesPlayed() != b.gamesPlayed()) return a.gamesPlayed() > b.gamesPlayed();
        return a.winRate() > b.winRate();
    });
    return out;
}
