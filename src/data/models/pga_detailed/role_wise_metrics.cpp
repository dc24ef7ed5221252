/*
 * Turns one role-dependent block of the analysis document into typed records and back to JSON.
 * RoleWiseMetricsModel::fromJson hands the block and role text to roleMetricsForRole, which picks
 * one of three metric classes, and that class reads the smaller records nested inside it. Display
 * metadata comes from the same block under its own key, and goes back there on writing. The role
 * itself is not written out, so a caller that reads the JSON back has to supply the same role
 * again. Optional figures keep "not sent" apart from zero throughout.
 */
#include "data/models/pga_detailed/role_wise_metrics.h"
#include "core/json/json_read.h"

#include "core/utils/console_log.h"
#include "data/models/pga_detailed/pga_role.h"

namespace {
using pga::I;
// The optional result lets a figure that was not sent stay empty, where a plain number would have
// to pass for zero.
std::optional<double> optD(const Json& j, const char* k) { return jr::strictDoubleOrNull(j, k); }
template <class R>
std::optional<R> nested(const Json& j, const char* k) { return pga::optionalRecord<R>(j, k); }
} // namespace

RuneControl RuneControl::fromJson(const Json& j) {
    RuneControl r;
    r.m_totalBountyRunes = I(j, "total_bounty_runes");
    r.m_totalPowerRunes = I(j, "total_power_runes");
    r.m_totalWaterRunes = I(j, "total_water_runes");
    return r;
}
Json RuneControl::toJson() const {
    return Json{{"total_bounty_runes", m_totalBountyRunes}, {"total_power_runes", m_totalPowerRunes}, {"total_water_runes", m_totalWaterRunes}};
}

RoamingImpact RoamingImpact::fromJson(const Json& j) {
    RoamingImpact r;
    r.m_kills = I(j, "kills");
    r.m_assists = I(j, "assists");
    r.m_killParticipation = optD(j, "kill_participation");
    return r;
}
// The two counts go out even when they are zero, while the participation is optional and passes
// through putIf. A participation of 0.0 is therefore a real figure, distinct from an empty one.
Json RoamingImpact::toJson() const {
    Json out{{"kills", m_kills}, {"assists", m_assists}};
    pga::putIf(out, "kill_participation", m_killParticipation);
    return out;
}

HeroHealingProvided HeroHealingProvided::fromJson(const Json& j) {
    HeroHealingProvided r;
    r.m_healing = I(j, "healing");
    return r;
}
// The doubled braces matter: a list holding one key and value pair becomes an object, whereas
// single braces would give the two-element array ["healing", n].
Json HeroHealingProvided::toJson() const { return Json{{"healing", m_healing}}; }

VisionStats VisionStats::fromJson(const Json& j) {
    VisionStats r;
    r.m_dustPurchased = I(j, "dust_purchased");
    r.m_gemPurchased = I(j, "gem_purchased");
    r.m_obsDewarded = I(j, "obs_dewarded");
    r.m_obsPlaced = I(j, "obs_placed");
    r.m_senPlaced = I(j, "sen_placed");
    r.m_smokeUsed = I(j, "smoke_used");
    return r;
}
Json VisionStats::toJson() const {
    return Json{{"dust_purchased", m_dustPurchased}, {"gem_purchased", m_gemPurchased}, {"obs_dewarded", m_obsDewarded},
                {"obs_placed", m_obsPlaced},         {"sen_placed", m_senPlaced},       {"smoke_used", m_smokeUsed}};
}

ObserversKilled ObserversKilled::fromJson(const Json& j) {
    ObserversKilled r;
    r.m_myKills = I(j, "my_kills");
    r.m_allyKills = I(j, "ally_kills");
    return r;
}
Json ObserversKilled::toJson() const { return Json{{"my_kills", m_myKills}, {"ally_kills", m_allyKills}}; }

// Middle level of a three-level chain: dewarding holds sentry_effectiveness, which holds
// observers_killed. Each inner record is optional, so a block can stop at any level and the outer
// counts are still read.
SentryEffectiveness SentryEffectiveness::fromJson(const Json& j) {
    SentryEffectiveness r;
    r.m_totalObserversRevealed = I(j, "total_observers_revealed");
    r.m_observersKilled = nested<ObserversKilled>(j, "observers_killed");
    return r;
}
Json SentryEffectiveness::toJson() const {
    Json out{{"total_observers_revealed", m_totalObserversRevealed}};
    pga::putIf(out, "observers_killed", m_observersKilled);
    return out;
}

Dewarding Dewarding::fromJson(const Json& j) {
    Dewarding r;
    r.m_totalDewards = I(j, "total_dewards");
    r.m_sentryEffectiveness = nested<SentryEffectiveness>(j, "sentry_effectiveness");
    return r;
}
Json Dewarding::toJson() const {
    Json out{{"total_dewards", m_totalDewards}};
    pga::putIf(out, "sentry_effectiveness", m_sentryEffectiveness);
    return out;
}

SurvivalScore SurvivalScore::fromJson(const Json& j) {
    SurvivalScore r;
    r.m_raw = optD(j, "raw");
    r.m_benchmark = optD(j, "benchmark");
    return r;
}
Json SurvivalScore::toJson() const {
    // Both fields are optional, so the result starts as an explicit object. A default-constructed
    // Json is null and would stay null if neither field were put.
    Json out = Json::object();
    pga::putIf(out, "raw", m_raw);
    pga::putIf(out, "benchmark", m_benchmark);
    return out;
}

CoreRoleMetrics CoreRoleMetrics::fromJson(const Json& j) {
    CoreRoleMetrics r;
    r.m_scalingAndFarmingEfficiencyScore = optD(j, "scaling_and_farming_efficiency_score");
    r.m_relativeCoreImpactScore = optD(j, "relative_core_impact_score");
    r.m_resilienceScore = optD(j, "resilience_score");
    // An absent score stays empty; the check below changes only a value that is present. For
    // example -2.5 is stored as 0.0 and 1.5 stays 1.5. The received negative is not kept, so
    // toJson() and comparisons see the zero.
    r.m_earlyGameImpactScore = optD(j, "early_game_impact_score");
    // The early-game score is shown as a rating from zero up, so a negative one is held as zero.
    if (r.m_earlyGameImpactScore && *r.m_earlyGameImpactScore < 0.0) r.m_earlyGameImpactScore = 0.0;
    r.m_runeControl = nested<RuneControl>(j, "rune_control");
    return r;
}
// The four score keys are in the output whether or not the scores hold a value; only the rune
// record goes through putIf. A new score needs its key here and in fromJson, or it is lost when
// the JSON is read back.
Json CoreRoleMetrics::toJson() const {
    Json out{{"scaling_and_farming_efficiency_score", pga::optJson(m_scalingAndFarmingEfficiencyScore)},
             {"relative_core_impact_score", pga::optJson(m_relativeCoreImpactScore)},
             {"resilience_score", pga::optJson(m_resilienceScore)},
             {"early_game_impact_score", pga::optJson(m_earlyGameImpactScore)}};
    pga::putIf(out, "rune_control", m_runeControl);
    return out;
}

SoftSupportRoleMetrics SoftSupportRoleMetrics::fromJson(const Json& j) {
    SoftSupportRoleMetrics r;
    r.m_gankParticipation = optD(j, "gank_participation");
    r.m_tempoSettingScore = optD(j, "tempo_setting_score");
    r.m_roamingImpact = nested<RoamingImpact>(j, "roaming_impact");
    r.m_resilienceScore = optD(j, "resilience_score");
    r.m_heroHealingProvided = nested<HeroHealingProvided>(j, "hero_healing_provided");
    r.m_vision = nested<VisionStats>(j, "vision");
    return r;
}
Json SoftSupportRoleMetrics::toJson() const {
    Json out{{"gank_participation", pga::optJson(m_gankParticipation)}, {"tempo_setting_score", pga::optJson(m_tempoSettingScore)}};
    pga::putIf(out, "roaming_impact", m_roamingImpact);
    // Assigned by key between the putIf calls because, like the two scores above, this key is
    // written even when the score is empty.
    out["resilience_score"] = pga::optJson(m_resilienceScore);
    pga::putIf(out, "hero_healing_provided", m_heroHealingProvided);
    pga::putIf(out, "vision", m_vision);
    return out;
}

HardSupportRoleMetrics HardSupportRoleMetrics::fromJson(const Json& j) {
    HardSupportRoleMetrics r;
    r.m_vision = nested<VisionStats>(j, "vision");
    r.m_dewarding = nested<Dewarding>(j, "dewarding");
    // The two counts are optional here, unlike the integers in the nested records that start at
    // zero, so "none captured" and "not sent" remain different.
    r.m_watchersCaptured = jr::strictIntOrNull(j, "watchers_captured");
    r.m_campsStacked = jr::strictIntOrNull(j, "camps_stacked");
    r.m_combatScore = optD(j, "combat_score");
    r.m_survivalScore = nested<SurvivalScore>(j, "survival_score");
    return r;
}
// Every field of this class is optional and goes through putIf, so unlike the other two role
// classes it has no key that is written regardless.
Json HardSupportRoleMetrics::toJson() const {
    Json out = Json::object();
    pga::putIf(out, "vision", m_vision);
    pga::putIf(out, "dewarding", m_dewarding);
    pga::putIf(out, "watchers_captured", m_watchersCaptured);
    pga::putIf(out, "camps_stacked", m_campsStacked);
    pga::putIf(out, "combat_score", m_combatScore);
    pga::putIf(out, "survival_score", m_survivalScore);
    return out;
}

// Chooses the class by the parsed role, and every path returns a new object, so callers can
// dereference the result without a null check. The class decides which keys are read: a block with
// roaming_impact that is read as a core loses that record, and toJson() cannot bring it back.
std::shared_ptr<const RoleWiseMetrics> roleMetricsForRole(const Json& block, const QString& role) {
    const auto r = pgaRoleFromText(role);
    if (r == PgaRole::SoftSupport) return std::make_shared<SoftSupportRoleMetrics>(SoftSupportRoleMetrics::fromJson(block));
    if (r == PgaRole::HardSupport) return std::make_shared<HardSupportRoleMetrics>(HardSupportRoleMetrics::fromJson(block));
    // A role that was recognised but is neither support also reaches the core return below, and
    // does so silently. Only a text that gave no role at all is logged.
    if (!r)
        consoleLog(QStringLiteral("DEBUG RoleWiseMetrics: Role '") + normalisePgaRoleText(role) +
                   QStringLiteral("' did not match any. Defaulting to CoreRoleMetrics."));
    return std::make_shared<CoreRoleMetrics>(CoreRoleMetrics::fromJson(block));
}

RoleWiseMetricsModel RoleWiseMetricsModel::fromJson(const Json& j, const QString& role) {
    RoleWiseMetricsModel m;
    m.m_metrics = roleMetricsForRole(j, role);
    // Read from the same block as the metrics. If there is no such object the member stays empty,
    // and toJson() then leaves the key out.
    if (const auto meta = jr::strictObjectOrNull(j, "metadata")) m.m_metadata = role_wise::StatMetaData::fromJson(*meta);
    return m;
}

Json RoleWiseMetricsModel::toJson() const {
    // The metrics return a fresh object, so adding the metadata does not touch the shared record.
    // None of the three role classes writes a "metadata" key, so nothing is overwritten.
    Json out = m_metrics->toJson();
    if (m_metadata) out["metadata"] = m_metadata->toJson();
    return out;
}

bool RoleWiseMetricsModel::operator==(const RoleWiseMetricsModel& other) const {
    // The pointed-to records are compared, not the pointers, so two models read separately from
    // equal blocks are equal. equals() also returns false when the two sides hold different role
    // classes.
    return m_metadata == other.m_metadata && m_metrics->equals(*other.m_metrics);
}
