/*
 * Reads and writes the verdict text with its key figures, the universal scores, and the scorecard
 * of an analysis document. Each section starts from defaults and fills itself key by key through
 * the shared JSON readers, and toJson uses the same keys so the output can be read again. Metadata
 * objects are passed through whole instead of being turned into typed fields.
 */
#include "data/models/pga_detailed/summary_models.h"
#include "core/json/json_read.h"

namespace {
double lenientReal(const Json& j, const char* k) { return jr::parseDoubleLenient(jr::at(j, k)); }

// Anything other than an object gives an empty map. Entries that are not numbers are left out,
// since get<double>() throws on text, and so is the metadata that may sit among the figures. For
// example {"a": 2, "b": "3", "metadata": {}} gives only a = 2.0. Keys keep their letter case.
OrderedMap<double> numberMap(const Json& j, const char* k) {
    OrderedMap<double> out;
    const Json& v = jr::at(j, k);
    if (!v.is_object()) return out;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it.key() != "metadata" && it->is_number()) out.insertOrReplace(jr::qs(it.key()), it->get<double>());
    return out;
}

// Always builds a figure, so the scorecard has no optional entries.
BenchmarkStat figure(const Json& j, const char* k) { return BenchmarkStat::fromJson(jr::strictObject(j, k)); }
} // namespace

KeyStat KeyStat::fromJson(const Json& j) {
    KeyStat r;
    r.m_benchmark = lenientReal(j, "benchmark");
    r.m_deltaPercent = lenientReal(j, "delta_percent");
    r.m_raw = lenientReal(j, "raw");
    r.m_stat = jr::strictText(j, "stat");
    r.m_type = jr::strictText(j, "type");
    return r;
}
Json KeyStat::toJson() const {
    return Json{{"benchmark", m_benchmark}, {"delta_percent", m_deltaPercent}, {"raw", m_raw}, {"stat", m_stat}, {"type", m_type}};
}

Summary Summary::fromJson(const Json& j) {
    Summary r;
    r.m_definingStatement = jr::strictText(j, "defining_statement");
    r.m_text = jr::strictText(j, "text");
    r.m_keyStats = pga::recordList<KeyStat>(j, "key_stats");
    return r;
}
Json Summary::toJson() const {
    // Starts as an array so that an empty list is written as [] and not as null.
    Json stats = Json::array();
    for (const auto& s : m_keyStats) stats.push_back(s.toJson());
    return Json{{"defining_statement", m_definingStatement}, {"text", m_text}, {"key_stats", stats}};
}

UniversalMetrics UniversalMetrics::fromJson(const Json& j) {
    UniversalMetrics r;
    r.m_combatEffectiveness = numberMap(j, "combat_effectiveness");
    r.m_economicEfficiency = numberMap(j, "economic_efficiency");
    r.m_strategicDecisionMaking = jr::strictDouble(j, "strategic_decision_making");
    r.m_metadata = jr::strictObject(j, "metadata");
    return r;
}
Json UniversalMetrics::toJson() const {
    return Json{{"combat_effectiveness", pga::mapJson(m_combatEffectiveness)},
                {"economic_efficiency", pga::mapJson(m_economicEfficiency)},
                {"strategic_decision_making", m_strategicDecisionMaking},
                {"metadata", m_metadata}};
}

SessionScreen SessionScreen::fromJson(const Json& j) {
    SessionScreen r;
    r.m_assists = figure(j, "assists");
    r.m_deathParticipation = figure(j, "death_participation");
    r.m_deaths = figure(j, "deaths");
    r.m_denies = figure(j, "denies");
    r.m_killParticipation = figure(j, "kill_participation");
    r.m_kills = figure(j, "kills");
    r.m_lastHits = figure(j, "last_hits");
    r.m_netWorth = figure(j, "net_worth");
    r.m_observerWardsPlaced = figure(j, "observer_wards_placed");
    r.m_sentryWardsPlaced = figure(j, "sentry_wards_placed");
    r.m_xpm = figure(j, "xpm");
    r.m_metadata = jr::keptObjectOrNull(j, "metadata");
    return r;
}
// All twelve keys are written each time. Missing metadata goes out as an explicit null, where
// other sections leave an absent key out.
Json SessionScreen::toJson() const {
    return Json{{"assists", m_assists.toJson()},
                {"death_participation", m_deathParticipation.toJson()},
                {"deaths", m_deaths.toJson()},
                {"denies", m_denies.toJson()},
                {"kill_participation", m_killParticipation.toJson()},
                {"kills", m_kills.toJson()},
                {"last_hits", m_lastHits.toJson()},
                {"net_worth", m_netWorth.toJson()},
                {"observer_wards_placed", m_observerWardsPlaced.toJson()},
                {"sentry_wards_placed", m_sentryWardsPlaced.toJson()},
                {"xpm", m_xpm.toJson()},
                {"metadata", m_metadata ? *m_metadata : Json()}};
}
