/*
 * Converts the player statistics response between JSON and typed models, and derives the role
 * cards from it. PlayerStatsResponseModel::fromJson splits the document into sections and lets
 * each model read its own; toJson reverses this, and toJsonString makes the cache text from it.
 * Most numbers fall back to zero, while role blocks and a few other values stay optional so that
 * their absence can be seen. rolesWithIcons works on the role section after reading and changes
 * nothing in it.
 */
#include "data/models/player_stats/player_stats_models.h"
#include "core/json/json_read.h"

#include <QLocale>

namespace {
// A value that cannot be parsed becomes 0, so the models using this cannot tell a missing count
// from a real zero. Where that difference matters, parse to an optional instead, as RoleStatsModel
// does for its win rate.
qint64 intOr(const Json& j, const char* key) { return jr::parseIntOrNull(jr::at(j, key)).value_or(0); }
double doubleOr(const Json& j, const char* key) { return jr::parseDoubleOrNull(jr::at(j, key)).value_or(0.0); }

// Builds the model only when the key holds an object; otherwise the optional stays empty and putIf
// leaves the key out again on writing.
template <class M>
std::optional<M> objectOrNull(const Json& j, const char* key) {
    if (auto o = jr::strictObjectOrNull(j, key)) return M::fromJson(*o);
    return std::nullopt;
}
// An empty value adds no key at all, rather than a null.
template <class M>
void putIf(Json& out, const char* key, const std::optional<M>& v) {
    if (v) out[key] = v->toJson();
}
template <class M>
std::vector<M> objectList(const Json& j, const char* key) {
    // Each element passes through jr::asObject first, because the model readers look up keys and
    // need an object to do so.
    return jr::strictList(j, key, [](const Json& e) { return M::fromJson(jr::asObject(e)); });
}
} // namespace

// A hero whose games_played is missing ends up with 0 games, and rolesWithIcons then gives it no
// weight in the role's win rate.
RoleHeroStatsModel RoleHeroStatsModel::fromJson(const Json& j) {
    RoleHeroStatsModel m;
    m.m_avgAssists = doubleOr(j, "avg_assists");
    m.m_avgDeaths = doubleOr(j, "avg_deaths");
    m.m_avgDenies = doubleOr(j, "avg_denies");
    m.m_avgGpm = doubleOr(j, "avg_gpm");
    m.m_avgHeroDamage = doubleOr(j, "avg_hero_damage");
    m.m_avgKills = doubleOr(j, "avg_kills");
    m.m_avgLastHits = doubleOr(j, "avg_last_hits");
    m.m_avgNetWorth = doubleOr(j, "avg_net_worth");
    m.m_avgTowerDamage = doubleOr(j, "avg_tower_damage");
    m.m_avgXpm = doubleOr(j, "avg_xpm");
    m.m_gamesPlayed = intOr(j, "games_played");
    m.m_heroId = intOr(j, "hero_id");
    m.m_winRate = doubleOr(j, "win_rate");
    return m;
}
Json RoleHeroStatsModel::toJson() const {
    return Json{{"avg_assists", m_avgAssists}, {"avg_deaths", m_avgDeaths}, {"avg_denies", m_avgDenies},
                {"avg_gpm", m_avgGpm}, {"avg_hero_damage", m_avgHeroDamage}, {"avg_kills", m_avgKills},
                {"avg_last_hits", m_avgLastHits}, {"avg_net_worth", m_avgNetWorth},
                {"avg_tower_damage", m_avgTowerDamage}, {"avg_xpm", m_avgXpm}, {"games_played", m_gamesPlayed},
                {"hero_id", m_heroId}, {"win_rate", m_winRate}};
}

RoleInsightsModel RoleInsightsModel::fromJson(const Json& j) {
    RoleInsightsModel m;
    m.m_strengths = jr::textListCopy(j, "strengths");
    m.m_areasToImprove = jr::textListCopy(j, "areas_to_improve");
    return m;
}
Json RoleInsightsModel::toJson() const {
    return Json{{"strengths", jr::fromStringList(m_strengths)}, {"areas_to_improve", jr::fromStringList(m_areasToImprove)}};
}

// The five role blocks are optional and independent, so insights for only some roles are normal.
// Other keys in the block are not kept here; PlayerStatsResponseModel holds the whole object
// beside this model for that purpose.
AiInsightsModel AiInsightsModel::fromJson(const Json& j) {
    AiInsightsModel m;
    m.m_performanceSummary = jr::strictText(j, "performance_summary");
    m.m_carry = objectOrNull<RoleInsightsModel>(j, "carry");
    m.m_mid = objectOrNull<RoleInsightsModel>(j, "mid");
    m.m_offlane = objectOrNull<RoleInsightsModel>(j, "offlane");
    m.m_softSupport = objectOrNull<RoleInsightsModel>(j, "soft_support");
    m.m_hardSupport = objectOrNull<RoleInsightsModel>(j, "hard_support");
    return m;
}
Json AiInsightsModel::toJson() const {
    Json out{{"performance_summary", m_performanceSummary}};
    putIf(out, "carry", m_carry);
    putIf(out, "mid", m_mid);
    putIf(out, "offlane", m_offlane);
    putIf(out, "soft_support", m_softSupport);
    putIf(out, "hard_support", m_hardSupport);
    return out;
}

FactionStatsModel FactionStatsModel::fromJson(const Json& j) {
    FactionStatsModel m;
    m.m_games = intOr(j, "games");
    m.m_winRatePercentage = doubleOr(j, "win_rate_percentage");
    m.m_wins = intOr(j, "wins");
    return m;
}
Json FactionStatsModel::toJson() const {
    return Json{{"games", m_games}, {"win_rate_percentage", m_winRatePercentage}, {"wins", m_wins}};
}

// Both sides are built even if one is missing from the response, so readers need no presence check
// and toJson() writes both keys each time.
FactionWinratesModel FactionWinratesModel::fromJson(const Json& j) {
    FactionWinratesModel m;
    m.m_radiant = FactionStatsModel::fromJson(jr::strictObject(j, "radiant"));
    m.m_dire = FactionStatsModel::fromJson(jr::strictObject(j, "dire"));
    return m;
}
Json FactionWinratesModel::toJson() const { return Json{{"radiant", m_radiant.toJson()}, {"dire", m_dire.toJson()}}; }

// Several figures are taken through jr::rawValue and not converted to numbers, so code that uses
// them has to handle their type itself. The match id is held as text.
MatchTrendModel MatchTrendModel::fromJson(const Json& j) {
    MatchTrendModel m;
    m.m_gpm = jr::rawValue(j, "gpm");
    m.m_heroId = jr::rawValue(j, "hero_id");
    m.m_matchId = jr::lenientText(j, "match_id");
    m.m_vexarinScore = jr::rawValue(j, "vexarin_score");
    m.m_result = jr::lenientText(j, "result");
    m.m_startTime = jr::rawValue(j, "start_time");
    m.m_xpm = jr::rawValue(j, "xpm");
    m.m_coached = jr::parseBoolLenient(jr::at(j, "coached"));
    return m;
}
Json MatchTrendModel::toJson() const {
    return Json{{"gpm", m_gpm}, {"hero_id", m_heroId}, {"match_id", m_matchId}, {"vexarin_score", m_vexarinScore},
                {"result", m_result}, {"start_time", m_startTime}, {"xpm", m_xpm}, {"coached", m_coached}};
}

VexarinMetricsModel VexarinMetricsModel::fromJson(const Json& j) {
    VexarinMetricsModel m;
    m.m_avgVexarinScore = doubleOr(j, "avg_vexarin_score");
    m.m_lastVexarinScore = doubleOr(j, "last_vexarin_score");
    m.m_vexarinImprovementPercentage = jr::rawValue(j, "vexarin_improvement_percentage", Json(0));
    // A flag that is missing or cannot be read counts as not hidden.
    m.m_hidden = jr::parseBoolOrNull(jr::at(j, "hidden")).value_or(false);
    return m;
}
Json VexarinMetricsModel::toJson() const {
    return Json{{"avg_vexarin_score", m_avgVexarinScore}, {"last_vexarin_score", m_lastVexarinScore},
                {"vexarin_improvement_percentage", m_vexarinImprovementPercentage}, {"hidden", m_hidden}};
}

// HeroSorter orders these by games played and then win rate. Both fall back to 0, so a hero
// without them sorts behind heroes that have games. The list is kept here in the order received;
// sorting is a separate step.
MostPlayedHeroModel MostPlayedHeroModel::fromJson(const Json& j) {
    MostPlayedHeroModel m;
    m.m_attackType = jr::strictText(j, "attack_type");
    m.m_roles = jr::textListCopy(j, "roles");
    m.m_avgA = doubleOr(j, "avg_a");
    m.m_avgD = doubleOr(j, "avg_d");
    m.m_avgDenies = doubleOr(j, "avg_denies");
    m.m_avgGpm = doubleOr(j, "avg_gpm");
    m.m_avgHeroDamage = doubleOr(j, "avg_hero_damage");
    m.m_avgK = doubleOr(j, "avg_k");
    m.m_avgLastHits = doubleOr(j, "avg_last_hits");
    m.m_avgVexarinScore = doubleOr(j, "avg_vexarin_score");
    m.m_avgNetWorth = doubleOr(j, "avg_net_worth");
    m.m_avgTowerDamage = doubleOr(j, "avg_tower_damage");
    m.m_avgXpm = doubleOr(j, "avg_xpm");
    m.m_gamesPlayed = intOr(j, "games_played");
    m.m_hero = jr::strictText(j, "hero");
    m.m_heroId = intOr(j, "hero_id");
    m.m_kda = jr::strictText(j, "kda");
    m.m_winRate = doubleOr(j, "win_rate");
    return m;
}
Json MostPlayedHeroModel::toJson() const {
    return Json{{"attack_type", m_attackType}, {"roles", jr::fromStringList(m_roles)}, {"avg_a", m_avgA},
                {"avg_d", m_avgD}, {"avg_denies", m_avgDenies}, {"avg_gpm", m_avgGpm},
                {"avg_hero_damage", m_avgHeroDamage}, {"avg_k", m_avgK}, {"avg_last_hits", m_avgLastHits},
                {"avg_vexarin_score", m_avgVexarinScore}, {"avg_net_worth", m_avgNetWorth},
                {"avg_tower_damage", m_avgTowerDamage}, {"avg_xpm", m_avgXpm}, {"games_played", m_gamesPlayed},
                {"hero", m_hero}, {"hero_id", m_heroId}, {"kda", m_kda}, {"win_rate", m_winRate}};
}

OverviewSummaryModel OverviewSummaryModel::fromJson(const Json& j) {
    OverviewSummaryModel m;
    m.m_avgGameDurationFormatted = jr::strictText(j, "avg_game_duration_formatted");
    m.m_currentStreak = jr::strictText(j, "current_streak");
    // Seconds since the epoch, as lastMatchDateText() expects; a value in milliseconds would give
    // a date far in the future.
    m.m_lastMatchDate = intOr(j, "last_match_date");
    m.m_totalLosses = intOr(j, "total_losses");
    m.m_totalMatchesAnalyzed = intOr(j, "total_matches_analyzed");
    m.m_totalWins = intOr(j, "total_wins");
    m.m_winRatePercentage = doubleOr(j, "win_rate_percentage");
    return m;
}
Json OverviewSummaryModel::toJson() const {
    return Json{{"avg_game_duration_formatted", m_avgGameDurationFormatted}, {"current_streak", m_currentStreak},
                {"last_match_date", m_lastMatchDate}, {"total_losses", m_totalLosses},
                {"total_matches_analyzed", m_totalMatchesAnalyzed}, {"total_wins", m_totalWins},
                {"win_rate_percentage", m_winRatePercentage}};
}
// The moment is moved to local time before the date is taken, so a match close to midnight gets
// the viewer's calendar day, not the UTC one. Month names follow the default locale. With UTC and
// an English locale, 86400 gives "2 Jan 1970".
QString OverviewSummaryModel::lastMatchDateText() const {
    // "d MMM y" with the year in full (Qt spells a full year "yyyy").
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(m_lastMatchDate).toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

RoleStatsModel RoleStatsModel::fromJson(const Json& j) {
    RoleStatsModel m;
    m.m_games = intOr(j, "games");
    m.m_heroes = objectList<RoleHeroStatsModel>(j, "heroes");
    m.m_percentage = doubleOr(j, "percentage");
    // Kept optional, unlike the other figures, so an unsent rate is not taken for 0 and toJson()
    // can omit it. rolesWithIcons does not use this value; it works the rate out from the heroes.
    m.m_winRate = jr::parseDoubleOrNull(jr::at(j, "win_rate"));
    return m;
}
Json RoleStatsModel::toJson() const {
    Json out{{"games", m_games}, {"heroes", mr::toJsonList(m_heroes)}, {"percentage", m_percentage}};
    if (m_winRate) out["win_rate"] = *m_winRate;
    return out;
}

// Role names are matched after lower-casing and turning underscores into spaces, so
// "Soft_Support", "soft_support" and "Soft Support" all arrive as "soft support". Names outside
// the five looked up below are ignored.
RoleDistributionModel RoleDistributionModel::fromJson(const Json& j) {
    // The role blocks are looked up in place; a later spelling of the same role wins.
    OrderedMap<const Json*> byName;
    // The map stores addresses of values inside j, not copies. They are valid only while j is
    // alive and unchanged, so the map must not outlive this call.
    for (auto it = j.begin(); it != j.end(); ++it)
        byName.insert(jr::qs(it.key()).toLower().replace(QLatin1Char('_'), QLatin1Char(' ')), &it.value());
    const auto role = [&](const char* name) -> std::optional<RoleStatsModel> {
        // find() gives a pointer to the stored pointer, or null when the name is absent, hence the
        // two dereferences before the block itself is reached. A block that is not an object
        // counts as an absent role.
        const Json* const* v = byName.find(QLatin1String(name));
        if (!v || !(*v)->is_object()) return std::nullopt;
        return RoleStatsModel::fromJson(**v);
    };
    RoleDistributionModel m;
    m.m_carry = role("carry");
    m.m_mid = role("mid");
    m.m_offlane = role("offlane");
    m.m_softSupport = role("soft support");
    m.m_hardSupport = role("hard support");
    return m;
}
// These spellings differ from the lookup names in fromJson, but its normalising brings them back:
// "Hard Support" becomes "hard support". A changed key here must still normalise to the name
// looked up there.
Json RoleDistributionModel::toJson() const {
    Json out = Json::object();
    putIf(out, "Carry", m_carry);
    putIf(out, "Mid", m_mid);
    putIf(out, "Offlane", m_offlane);
    putIf(out, "Soft Support", m_softSupport);
    putIf(out, "Hard Support", m_hardSupport);
    return out;
}

// Returns five entries whatever the input. With a null d, or for a role without data, the entry
// keeps its name and icon and has zero games, a zero rate and no heroes, so callers need no
// special case for an empty profile.
std::vector<RoleModel> RoleDistributionModel::rolesWithIcons(const RoleDistributionModel* d) {
    struct Slot { const char* name; const char* key; const char* icon; const std::optional<RoleStatsModel>* stats; };
    // Stands in for every missing role, so each slot has a valid pointer to test. It is declared
    // before the grid because the slots point to it.
    const std::optional<RoleStatsModel> none;
    // The order of the rows is the order of the result: offlane comes before mid here, unlike in
    // fromJson and toJson.
    const Slot grid[] = {
        {"carry", "carry", "assets/icons/Carry.svg", d ? &d->m_carry : &none},
        {"offlane", "offlane", "assets/icons/offlane-white.svg", d ? &d->m_offlane : &none},
        {"mid", "mid", "assets/icons/mid-white.svg", d ? &d->m_mid : &none},
        {"soft support", "soft_support", "assets/icons/soft-icon.svg", d ? &d->m_softSupport : &none},
        {"hard support", "hard_support", "assets/icons/hard-support.svg", d ? &d->m_hardSupport : &none},
    };
    std::vector<RoleModel> out;
    for (const Slot& s : grid) {
        qint64 winRate = 0, games = 0;
        std::vector<RoleHeroStatsModel> heroes;
        if (*s.stats) {
            const RoleStatsModel& r = **s.stats;
            heroes = r.heroes();
            // The role's own count, not the sum over the heroes, so the two can differ. A role
            // with games but no hero list shows its games with a rate of 0.
            games = r.games();
            // The role's real win rate: its heroes' wins over their games, so a hero of one game
            // weighs one game (a plain mean of the heroes' rates gives figures no record can
            // have, and disagrees with the profile's own role figures).
            double wins = 0;
            qint64 heroGames = 0;
            for (const auto& h : heroes) {
                // Heroes without games carry no weight, and a negative count would pull the sum
                // and the divisor down.
                if (h.gamesPlayed() <= 0) continue;
                // Adds games times rate, so the sum is in the unit of the rate and the division
                // below gives a rate again. Nine games at 60 and one at 0 make 540 over 10 games,
                // which is 54; the plain mean would be 30.
                wins += double(h.gamesPlayed()) * h.winRate();
                heroGames += h.gamesPlayed();
            }
            // Without any counted games the rate stays 0, which also avoids dividing by zero. The
            // result is a whole number: 200 over 3 games is 66.67 and becomes 67.
            if (heroGames > 0) winRate = mr::roundHalfAway(wins / double(heroGames));
        }
        // The hero list is a copy local to this pass of the loop, so moving it out leaves the
        // distribution's own list intact.
        out.emplace_back(QLatin1String(s.name), QLatin1String(s.key), QLatin1String(s.icon), winRate, games, std::move(heroes));
    }
    return out;
}

// Sections go through jr::strictObject and are built in every case, so the getters for them need
// no presence check. Only the two objects kept whole at the end are optional.
PlayerStatsResponseModel PlayerStatsResponseModel::fromJson(const Json& j) {
    PlayerStatsResponseModel m;
    m.m_aiInsights = AiInsightsModel::fromJson(jr::strictObject(j, "ai_insights"));
    m.m_factionWinrates = FactionWinratesModel::fromJson(jr::strictObject(j, "faction_winrates"));
    m.m_matchTrends = objectList<MatchTrendModel>(j, "match_trends");
    m.m_vexarinMetrics = VexarinMetricsModel::fromJson(jr::strictObject(j, "vexarin_metrics"));
    m.m_mostPlayedHeroes = objectList<MostPlayedHeroModel>(j, "most_played_heroes");
    m.m_overviewSummary = OverviewSummaryModel::fromJson(jr::strictObject(j, "overview_summary"));
    m.m_playerName = jr::strictText(j, "player_name");
    m.m_playerPhoto = jr::strictText(j, "player_photo");
    m.m_playerSteamId = jr::rawValue(j, "player_steam_id");
    m.m_rankInfo = intOr(j, "rank_info");
    m.m_roleDistribution = RoleDistributionModel::fromJson(jr::strictObject(j, "role_distribution"));
    m.m_totalMatchesAvailable = intOr(j, "total_matches_available");
    m.m_rankName = jr::strictText(j, "rank_name");
    m.m_statClassification = jr::keptObjectOrNull(j, "stat_classification");
    // The stored raw copy must be tried first. toJson() writes both the typed ai_insights, which
    // has only the keys AiInsightsModel knows, and the raw object. On reading that output back,
    // taking ai_insights first would replace the fuller object with the reduced one.
    m.m_aiInsightsRaw = jr::keptObjectOrNull(j, "ai_insights_raw");
    // A response without the raw key supplies the object from ai_insights itself, so the next
    // toJson() writes it under ai_insights_raw.
    if (!m.m_aiInsightsRaw) m.m_aiInsightsRaw = jr::keptObjectOrNull(j, "ai_insights");
    return m;
}

// Uses the keys fromJson reads, since toJsonString() turns this object into cache text. A new
// field has to be added on both sides to survive that trip.
Json PlayerStatsResponseModel::toJson() const {
    Json out{{"ai_insights", m_aiInsights.toJson()}, {"faction_winrates", m_factionWinrates.toJson()},
             {"match_trends", mr::toJsonList(m_matchTrends)}, {"vexarin_metrics", m_vexarinMetrics.toJson()},
             {"most_played_heroes", mr::toJsonList(m_mostPlayedHeroes)},
             {"overview_summary", m_overviewSummary.toJson()}, {"player_name", m_playerName},
             {"player_photo", m_playerPhoto}, {"player_steam_id", m_playerSteamId}, {"rank_info", m_rankInfo},
             {"role_distribution", m_roleDistribution.toJson()},
             {"total_matches_available", m_totalMatchesAvailable}, {"rank_name", m_rankName}};
    if (m_statClassification) out["stat_classification"] = *m_statClassification;
    if (m_aiInsightsRaw) out["ai_insights_raw"] = *m_aiInsightsRaw;
    return out;
}

QByteArray PlayerStatsResponseModel::toJsonString() const { return jr::toCacheText(toJson()); }

// An empty optional keeps the current trends, while an optional holding an empty vector clears
// them. Note that copyWith({}) means the first; clearing needs an explicit empty vector. This
// object is not changed.
PlayerStatsResponseModel PlayerStatsResponseModel::copyWith(std::optional<std::vector<MatchTrendModel>> matchTrends) const {
    PlayerStatsResponseModel copy = *this;
    // The parameter was passed by value, so moving from it costs the caller nothing and avoids a
    // second copy of the list.
    if (matchTrends) copy.m_matchTrends = std::move(*matchTrends);
    return copy;
}
