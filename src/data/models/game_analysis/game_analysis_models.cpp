/*
 * Converts the match-history page between backend JSON and its models, in both directions.
 * GameAnalysisResponseModel sits on top: its fromJson hands the nested objects to the smaller
 * models' own readers, and its toJson collects their output under the same keys, so cached text
 * can go back through the same reader. Match rows are read with the lenient helpers, while the
 * summary models pair strict text reads with number fallbacks defined here. Nothing is shared
 * between calls, since each reader fills a fresh model and returns it.
 */
#include "data/models/game_analysis/game_analysis_models.h"
#include "core/json/json_read.h"

namespace {
// Keeps "no value" apart from text: a null gives an empty optional, and anything else becomes its
// text form, so a number sent where text is expected still yields a string.
std::optional<QString> lenientTextOrNull(const Json& j, const char* key) {
    const Json& v = jr::at(j, key);
    if (v.is_null()) return std::nullopt;
    return jr::textForm(v);
}
// The fallback applies only when the value does not parse as an integer. A parsed 0 is kept, even
// where the caller passes another default.
qint64 intOr(const Json& j, const char* key, qint64 def = 0) { return jr::parseIntOrNull(jr::at(j, key)).value_or(def); }
double doubleOr(const Json& j, const char* key) { return jr::parseDoubleOrNull(jr::at(j, key)).value_or(0.0); }
} // namespace

GameAnalysisMatchModel GameAnalysisMatchModel::fromJson(const Json& j) {
    const auto i = [&](const char* k) { return jr::parseIntLenient(jr::at(j, k)); };
    GameAnalysisMatchModel m;
    m.m_assists = i("assists");
    m.m_coached = jr::parseBoolLenient(jr::at(j, "coached"));
    m.m_deaths = i("deaths");
    m.m_duration = jr::lenientText(j, "duration");
    m.m_facet = lenientTextOrNull(j, "facet");
    m.m_gpm = i("gpm");
    m.m_heroId = i("hero_id");
    m.m_heroName = jr::lenientText(j, "hero_name");
    m.m_kda = jr::lenientText(j, "kda");
    m.m_kills = i("kills");
    m.m_matchId = jr::lenientText(j, "match_id");
    m.m_vexarinScore = jr::parseDoubleLenient(jr::at(j, "vexarin_score"));
    // The same key is read a second time to tell a real score of 0 from no score. Both leave 0.0
    // in the field above, but only the real one sets this flag, so callers must test the flag
    // before showing the number.
    m.m_hasVexarinScore = jr::parseDoubleOrNull(jr::at(j, "vexarin_score")).has_value();
    m.m_netWorth = i("net_worth");
    m.m_result = jr::lenientText(j, "result");
    m.m_role = jr::lenientText(j, "role");
    m.m_startTime = i("start_time");
    m.m_status = jr::lenientText(j, "status");
    m.m_xpm = i("xpm");
    m.m_isRadiant = jr::parseBoolLenient(jr::at(j, "is_radiant"));
    m.m_failureReason = lenientTextOrNull(j, "failure_reason");
    return m;
}

// The score is written as null when the flag is off. Writing the stored 0.0 instead would make the
// next fromJson take it for a real score and turn the flag on. The optional texts go out through
// jr::textOrNull for the same kind of round trip.
Json GameAnalysisMatchModel::toJson() const {
    return Json{{"assists", m_assists}, {"coached", m_coached}, {"deaths", m_deaths}, {"duration", m_duration},
                {"facet", jr::textOrNull(m_facet)}, {"gpm", m_gpm}, {"hero_id", m_heroId}, {"hero_name", m_heroName},
                {"kda", m_kda}, {"kills", m_kills}, {"match_id", m_matchId}, {"vexarin_score", m_hasVexarinScore ? Json(m_vexarinScore) : Json(nullptr)},
                {"net_worth", m_netWorth}, {"result", m_result}, {"role", m_role}, {"start_time", m_startTime},
                {"status", m_status}, {"xpm", m_xpm}, {"is_radiant", m_isRadiant},
                {"failure_reason", jr::textOrNull(m_failureReason)}};
}

// Only case is ignored. The text is not trimmed, and "win" does not count here, unlike in the
// end-of-match reader, which accepts both words.
bool GameAnalysisMatchModel::isWin() const { return m_result.toLower() == QLatin1String("won"); }

// Both conditions must hold. The status is compared in any case, but the reason must match
// exactly, and a missing reason never equals the text. "Failed" with "replay_never_recorded" gives
// true; the same reason with status "pending" gives false.
bool GameAnalysisMatchModel::isReplayNeverRecorded() const {
    return m_status.toLower() == QLatin1String("failed") && m_failureReason == QStringLiteral("replay_never_recorded");
}

// Works on copies, so the caller's list keeps its unrecorded rows and any totals delivered with
// the page are not adjusted. An empty input gives an empty result.
std::vector<GameAnalysisMatchModel> excludeUnrecordedMatches(const std::vector<GameAnalysisMatchModel>& rows) {
    std::vector<GameAnalysisMatchModel> out;
    for (const auto& r : rows)
        if (!r.isReplayNeverRecorded()) out.push_back(r);
    return out;
}

// Numbers that do not parse become 0, so a hero id of 0 may mean that no usable id was sent.
GameAnalysisMostPlayedHero GameAnalysisMostPlayedHero::fromJson(const Json& j) {
    GameAnalysisMostPlayedHero m;
    m.m_heroId = intOr(j, "hero_id");
    m.m_heroName = jr::strictText(j, "hero_name");
    m.m_matches = intOr(j, "matches");
    return m;
}
Json GameAnalysisMostPlayedHero::toJson() const {
    return Json{{"hero_id", m_heroId}, {"hero_name", m_heroName}, {"matches", m_matches}};
}

GameAnalysisStatsModel GameAnalysisStatsModel::fromJson(const Json& j) {
    GameAnalysisStatsModel m;
    m.m_avgGpm = intOr(j, "avg_gpm");
    // The fallback repeats the field's default in the header, so a model read without this text
    // looks like one built with no data. Change the two together.
    m.m_avgKda = jr::strictText(j, "avg_kda", QStringLiteral("0/0/0"));
    m.m_avgXpm = intOr(j, "avg_xpm");
    m.m_gamesWithVexarin = intOr(j, "games_with_vexarin");
    m.m_mostPlayedHero = GameAnalysisMostPlayedHero::fromJson(jr::strictObject(j, "most_played_hero"));
    m.m_mostPlayedRole = jr::strictText(j, "most_played_role");
    m.m_overallScore = doubleOr(j, "overall_score");
    m.m_totalGames = intOr(j, "total_games");
    m.m_winRate = doubleOr(j, "win_rate");
    return m;
}
Json GameAnalysisStatsModel::toJson() const {
    return Json{{"avg_gpm", m_avgGpm}, {"avg_kda", m_avgKda}, {"avg_xpm", m_avgXpm},
                {"games_with_vexarin", m_gamesWithVexarin}, {"most_played_hero", m_mostPlayedHero.toJson()},
                {"most_played_role", m_mostPlayedRole}, {"overall_score", m_overallScore},
                {"total_games", m_totalGames}, {"win_rate", m_winRate}};
}

GameAnalysisRecent20Model GameAnalysisRecent20Model::fromJson(const Json& j) {
    GameAnalysisRecent20Model m;
    m.m_losses = intOr(j, "losses");
    // An entry that is not a number is read as 0.0 rather than skipped, which keeps later scores
    // at their own positions: 7.5, null, 6 is read as 7.5, 0, 6.
    m.m_vexarinScoreTrend = jr::strictList(j, "vexarin_score_trend", [](const Json& e) { return jr::parseDoubleOrNull(e).value_or(0.0); });
    m.m_winRate = doubleOr(j, "win_rate");
    m.m_wins = intOr(j, "wins");
    return m;
}
Json GameAnalysisRecent20Model::toJson() const {
    return Json{{"losses", m_losses}, {"vexarin_score_trend", m_vexarinScoreTrend}, {"win_rate", m_winRate}, {"wins", m_wins}};
}

GameAnalysisPaginationModel GameAnalysisPaginationModel::fromJson(const Json& j) {
    GameAnalysisPaginationModel m;
    m.m_hasMore = jr::parseBoolOrNull(jr::at(j, "has_more")).value_or(false);
    // The fallback of 20 matches the header's default. It replaces only a value that cannot be
    // parsed, so a limit of 0 sent by the backend stays 0.
    m.m_limit = intOr(j, "limit", 20);
    m.m_offset = intOr(j, "offset");
    m.m_total = intOr(j, "total");
    return m;
}
Json GameAnalysisPaginationModel::toJson() const {
    return Json{{"has_more", m_hasMore}, {"limit", m_limit}, {"offset", m_offset}, {"total", m_total}};
}

GameAnalysisResponseModel GameAnalysisResponseModel::fromJson(const Json& j) {
    // The four match counters come from this nested object but are stored flat on the response
    // model. toJson has to nest them again, or a cached page would lose them when read back.
    const Json& status = jr::strictObject(j, "data_status");
    GameAnalysisResponseModel m;
    m.m_matches = jr::strictList(j, "matches", [](const Json& e) { return GameAnalysisMatchModel::fromJson(jr::asObject(e)); });
    m.m_pagination = GameAnalysisPaginationModel::fromJson(jr::strictObject(j, "pagination"));
    m.m_recent20 = GameAnalysisRecent20Model::fromJson(jr::strictObject(j, "recent_20"));
    m.m_stats = GameAnalysisStatsModel::fromJson(jr::strictObject(j, "stats"));
    m.m_steamId = jr::strictText(j, "steam_id");
    m.m_state = jr::strictText(j, "state");
    m.m_matchesAnalyzed = jr::parseIntLenient(jr::at(status, "matches_analyzed"));
    m.m_matchesFailed = jr::parseIntLenient(jr::at(status, "matches_failed"));
    m.m_matchesPending = jr::parseIntLenient(jr::at(status, "matches_pending"));
    m.m_totalMatches = jr::parseIntLenient(jr::at(status, "total_matches"));
    return m;
}

// The keys here must stay in step with fromJson. A key renamed on one side only would make that
// part of a cached page fall back to its default.
Json GameAnalysisResponseModel::toJson() const {
    return Json{{"matches", mr::toJsonList(m_matches)}, {"pagination", m_pagination.toJson()},
                {"recent_20", m_recent20.toJson()}, {"stats", m_stats.toJson()}, {"steam_id", m_steamId},
                {"state", m_state},
                {"data_status", Json{{"matches_analyzed", m_matchesAnalyzed}, {"matches_failed", m_matchesFailed},
                                     {"matches_pending", m_matchesPending}, {"total_matches", m_totalMatches}}}};
}

// The cache text is built from toJson, so any change to the keys there also changes the cache
// format.
QByteArray GameAnalysisResponseModel::toJsonString() const { return jr::toCacheText(toJson()); }
