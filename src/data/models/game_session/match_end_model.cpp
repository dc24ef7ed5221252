/*
 * Reads the end-of-match body into MatchEndModel and the benchmark figures into BenchmarGCSModel,
 * and turns both into display or log text. The result is settled once while reading, so later code
 * sees only "Win" or "Loss" from a parsed body. In both models toJson uses some key names that
 * fromJson does not read, so the output is not meant to be parsed back by the same class.
 */
#include "data/models/game_session/match_end_model.h"
#include "core/json/json_read.h"

namespace {

// Looks for the result in two places, in order: a non-empty "result" text decides alone, and only
// without one is the "Win" value consulted. Case and outer spaces are ignored, so " WON " gives
// "Win", while any other text, such as "draw", gives "Loss".
QString resultFrom(const Json& data) {
    const auto normal = [](const QString& t) { return t.trimmed().toLower(); };
    const auto isWinWord = [](const QString& t) { return t == QLatin1String("win") || t == QLatin1String("won"); };
    const QString result = jr::lenientText(data, "result");
    if (!result.isEmpty()) return isWinWord(normal(result)) ? QStringLiteral("Win") : QStringLiteral("Loss");
    const Json& win = jr::at(data, "Win");
    if (win.is_boolean()) return win.get<bool>() ? QStringLiteral("Win") : QStringLiteral("Loss");
    // With neither source present the match counts as a loss, which is also the header's default.
    if (win.is_null()) return QStringLiteral("Loss");
    // A "Win" flag that is not a win word is a flag: "true" or 1 still means a win.
    const QString text = normal(jr::textForm(win));
    // The || binds tighter than the ?:, so either test alone is enough for a win: "won" passes the
    // word check, and a numeric 1 passes through the flag reading.
    return isWinWord(text) || jr::parseBoolLenient(win) ? QStringLiteral("Win") : QStringLiteral("Loss");
}

// The value is rounded but not scaled, so it must already be a percentage: 54.6 gives "55%",
// whereas a fraction such as 0.55 would give "1%".
QString percentText(double v) { return QString::number(mr::roundHalfAway(v)) + QLatin1Char('%'); }

} // namespace

// Only the match id is taken from the top level; everything after it comes from the "session_data"
// object.
MatchEndModel MatchEndModel::fromJson(const Json& body) {
    const Json& d = jr::lenientObject(body, "session_data");
    MatchEndModel m;
    m.m_matchId = jr::lenientText(body, "match_id");
    m.m_heroId = jr::strictInt(d, "hero_id");
    // Falls back to true, as in the header, only when no boolean can be read. An explicit false is
    // kept.
    m.m_isRadiant = jr::parseBoolOrNull(jr::at(d, "is_radiant")).value_or(true);
    m.m_heroFacet = jr::strictInt(d, "hero_facet", 1);
    m.m_facetSelected = jr::lenientText(d, "Facet_Selected", QStringLiteral("Unknown"));
    m.m_result = resultFrom(d);
    m.m_role = jr::lenientText(d, "role", QStringLiteral("Unknown"));
    // Two key names are passed because the figure may arrive under either. The same holds for net
    // worth, last hits, kills, deaths and assists, and dropping a name would lose the figure from
    // bodies that use it.
    m.m_gameTime = mr::strictIntEither(d, "duration_seconds", "game_time");
    m.m_date = jr::lenientText(d, "date");
    m.m_networth = mr::strictIntEither(d, "net_worth", "networth");
    m.m_xpm = jr::strictInt(d, "xpm");
    m.m_lastHit = mr::strictIntEither(d, "last_hits", "lasthit");
    m.m_denies = jr::strictInt(d, "denies");
    m.m_deathParticipant = jr::strictDouble(d, "death_participant");
    m.m_sentryWard = jr::strictInt(d, "sentry_ward");
    m.m_observerWard = jr::strictInt(d, "observer_ward");
    m.m_killParticipant = jr::strictDouble(d, "kill_participant");
    m.m_kills = mr::strictIntEither(d, "kills", "kill");
    m.m_deaths = mr::strictIntEither(d, "deaths", "death");
    m.m_assists = mr::strictIntEither(d, "assists", "assist");
    return m;
}

// Writes the settled values, not the received ones: "result" is the normalised word, and figures
// with two input names appear under a single one.
Json MatchEndModel::toJson() const {
    return Json{{"match_id", m_matchId}, {"hero_id", m_heroId}, {"is_radiant", m_isRadiant},
                {"hero_facet", m_heroFacet}, {"facet_selected", m_facetSelected}, {"result", m_result},
                {"role", m_role}, {"game_time", m_gameTime}, {"date", m_date}, {"networth", m_networth},
                {"xpm", m_xpm}, {"last_hit", m_lastHit}, {"denies", m_denies},
                {"death_participant", m_deathParticipant}, {"sentry_ward", m_sentryWard},
                {"observer_ward", m_observerWard}, {"kill_participant", m_killParticipant},
                {"kills", m_kills}, {"deaths", m_deaths}, {"assists", m_assists}};
}

QString minutesSecondsText(qint64 seconds) {
    // Two digits is a minimum width, not a limit: 45 seconds gives "00:45" and 6000 gives
    // "100:00". The input should be zero or more, because the C++ remainder keeps a negative sign.
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

QString MatchEndModel::durationText() const { return minutesSecondsText(m_gameTime); }
QString MatchEndModel::kdaText() const {
    return QStringLiteral("%1/%2/%3").arg(m_kills).arg(m_deaths).arg(m_assists);
}
QString MatchEndModel::killParticipationText() const { return percentText(m_killParticipant); }
QString MatchEndModel::deathParticipationText() const { return percentText(m_deathParticipant); }
QString MatchEndModel::toString() const {
    return QStringLiteral("MatchSession(") + m_matchId + QStringLiteral(": ") + kdaText() + QStringLiteral(", ")
         + m_result + QStringLiteral(", ") + m_role + QStringLiteral(", ") + durationText() + QLatin1Char(')');
}

// Maps the benchmark's longer key names, such as "xp_per_min" and "obs_placed", onto the field
// names shared with MatchEndModel. The figures stay doubles, so fractions survive.
BenchmarGCSModel BenchmarGCSModel::fromJson(const Json& j) {
    BenchmarGCSModel m;
    m.m_netWorth = jr::strictDouble(j, "net_worth");
    m.m_xpm = jr::strictDouble(j, "xp_per_min");
    m.m_gpm = jr::strictDouble(j, "gold_per_min");
    m.m_lastHits = jr::strictDouble(j, "last_hits");
    m.m_denies = jr::strictDouble(j, "denies");
    m.m_kills = jr::strictDouble(j, "kills");
    m.m_deaths = jr::strictDouble(j, "deaths");
    m.m_assists = jr::strictDouble(j, "assists");
    m.m_killParticipant = jr::strictDouble(j, "kill_participation");
    m.m_deathParticipant = jr::strictDouble(j, "death_participation");
    m.m_observerWard = jr::strictDouble(j, "obs_placed");
    m.m_sentryWard = jr::strictDouble(j, "sen_placed");
    m.m_heroDamage = jr::strictDouble(j, "hero_damage");
    m.m_towerDamage = jr::strictDouble(j, "tower_damage");
    m.m_heroHealing = jr::strictDouble(j, "hero_healing");
    m.m_campsStacked = jr::strictDouble(j, "camps_stacked");
    m.m_stuns = jr::strictDouble(j, "stuns");
    m.m_kda = jr::strictDouble(j, "kda");
    return m;
}

Json BenchmarGCSModel::toJson() const {
    // Net worth is written twice, as "net_worth" and as "gold", both from the same field, so a
    // reader of either key gets the same figure.
    return Json{{"net_worth", m_netWorth}, {"gold", m_netWorth}, {"gpm", m_gpm}, {"xpm", m_xpm},
                {"last_hits", m_lastHits}, {"denies", m_denies}, {"death_participant", m_deathParticipant},
                {"sentry_ward", m_sentryWard}, {"observer_ward", m_observerWard},
                {"kill_participant", m_killParticipant}, {"kills", m_kills}, {"deaths", m_deaths},
                {"assists", m_assists}, {"hero_damage", m_heroDamage}, {"tower_damage", m_towerDamage},
                {"hero_healing", m_heroHealing}, {"camps_stacked", m_campsStacked}, {"stuns", m_stuns},
                {"kda", m_kda}};
}

QString BenchmarGCSModel::toString() const {
    // Numbers go through the JSON text helper rather than QString::number, so their format here
    // follows that helper.
    const auto t = [](double v) { return jr::textForm(Json(v)); };
    return QStringLiteral("BenchmarkModel(netWorth: ") + t(m_netWorth) + QStringLiteral(", kda: ") + t(m_kda)
         + QStringLiteral(", xpm: ") + t(m_xpm) + QStringLiteral(", gpm: ") + t(m_gpm) + QLatin1Char(')');
}
