#pragma once
// The written verdict, the role-independent scores and the scorecard of the analysis document.
#include "data/models/pga_detailed/analysis_sections.h"

class KeyStat {
    VX_SECTION(KeyStat)
    VX_FIELD(double, benchmark, 0.0)
    VX_FIELD(double, deltaPercent, 0.0)
    VX_FIELD(double, raw, 0.0)
    VX_FIELD(QString, stat)
    VX_FIELD(QString, type)
};

class Summary {
    VX_SECTION(Summary)
    VX_FIELD(QString, definingStatement)
    VX_FIELD(QString, text)
    VX_FIELD(std::vector<KeyStat>, keyStats)
};

class UniversalMetrics {
    VX_SECTION(UniversalMetrics)
    VX_FIELD(OrderedMap<double>, combatEffectiveness)
    VX_FIELD(OrderedMap<double>, economicEfficiency)
    VX_FIELD(double, strategicDecisionMaking, 0.0)
    VX_FIELD(Json, metadata, Json::object()) // held as received; the screens follow key paths in it
};

// The scorecard's eleven figures (a data class, not a screen).
class SessionScreen {
    VX_SECTION(SessionScreen)
    VX_FIELD(BenchmarkStat, assists)
    VX_FIELD(BenchmarkStat, deathParticipation)
    VX_FIELD(BenchmarkStat, deaths)
    VX_FIELD(BenchmarkStat, denies)
    VX_FIELD(BenchmarkStat, killParticipation)
    VX_FIELD(BenchmarkStat, kills)
    VX_FIELD(BenchmarkStat, lastHits)
    VX_FIELD(BenchmarkStat, netWorth)
    VX_FIELD(BenchmarkStat, observerWardsPlaced)
    VX_FIELD(BenchmarkStat, sentryWardsPlaced)
    VX_FIELD(BenchmarkStat, xpm)
    VX_FIELD(std::optional<Json>, metadata) // held as received
};
