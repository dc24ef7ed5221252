/*
 * Declares small value records, three role classes built from them, and a model that holds one
 * role class behind a shared pointer to const. Two macros give the classes their reading, writing
 * and comparing members; the bodies of fromJson and toJson are written by hand for each class.
 * Callers reach the chosen record through the model, either as the base or by asking for a
 * concrete class, and equality goes through a virtual call so that the class counts as well as the
 * values.
 */
#pragma once
// Metrics that only make sense for the role the player played, with their display metadata.
#include "data/models/pga_detailed/pga_fields.h"
#include "data/models/pga_detailed/stat_metadata.h"

#include <cstdint>
#include <memory>

// For plain records without a base class. The defaulted comparison takes in each field added after
// the macro, but fromJson and toJson do not: a new field must be added to both by hand, or it
// keeps its default and vanishes on writing.
#define VX_METRIC_RECORD(Class)                        \
public:                                                \
    static Class fromJson(const Json& j);              \
    Json toJson() const;                               \
    bool operator==(const Class&) const = default;

class RuneControl {
    VX_METRIC_RECORD(RuneControl)
    VX_FIELD(std::int64_t, totalBountyRunes, 0)
    VX_FIELD(std::int64_t, totalPowerRunes, 0)
    VX_FIELD(std::int64_t, totalWaterRunes, 0)
};

class RoamingImpact {
    VX_METRIC_RECORD(RoamingImpact)
    VX_FIELD(std::int64_t, kills, 0)
    VX_FIELD(std::int64_t, assists, 0)
    VX_FIELD(std::optional<double>, killParticipation)
};

class HeroHealingProvided {
    VX_METRIC_RECORD(HeroHealingProvided)
    VX_FIELD(std::int64_t, healing, 0)
};

class VisionStats {
    VX_METRIC_RECORD(VisionStats)
    VX_FIELD(std::int64_t, dustPurchased, 0)
    VX_FIELD(std::int64_t, gemPurchased, 0)
    VX_FIELD(std::int64_t, obsDewarded, 0)
    VX_FIELD(std::int64_t, obsPlaced, 0)
    VX_FIELD(std::int64_t, senPlaced, 0)
    VX_FIELD(std::int64_t, smokeUsed, 0)
};

class ObserversKilled {
    VX_METRIC_RECORD(ObserversKilled)
    VX_FIELD(std::int64_t, myKills, 0)
    VX_FIELD(std::int64_t, allyKills, 0)
};

// The inner record is optional, so a missing observersKilled is unequal to one that is present
// with both counts at zero.
class SentryEffectiveness {
    VX_METRIC_RECORD(SentryEffectiveness)
    VX_FIELD(std::int64_t, totalObserversRevealed, 0)
    VX_FIELD(std::optional<ObserversKilled>, observersKilled)
};

class Dewarding {
    VX_METRIC_RECORD(Dewarding)
    VX_FIELD(std::int64_t, totalDewards, 0)
    VX_FIELD(std::optional<SentryEffectiveness>, sentryEffectiveness)
};

class SurvivalScore {
    VX_METRIC_RECORD(SurvivalScore)
    VX_FIELD(std::optional<double>, raw)
    VX_FIELD(std::optional<double>, benchmark)
};

class RoleWiseMetrics {
public:
    virtual ~RoleWiseMetrics() = default;
    virtual Json toJson() const = 0;
    // Needed because operator== on two base references is true whatever they refer to: a core
    // record and a hard support record would pass as equal. The overrides check the class first.
    virtual bool equals(const RoleWiseMetrics& other) const = 0;

    // Holds no fields; lets the role classes default their comparison. Compare through equals().
    bool operator==(const RoleWiseMetrics&) const { return true; }
};

// For the role classes. The cast in equals() gives null when the other record is of another class,
// which makes the result false; otherwise both sides have the concrete type and the defaulted
// comparison looks at the fields. As with the plain records, a new field must also be added to
// fromJson and toJson.
#define VX_ROLE_METRICS_CLASS(Class)                                      \
public:                                                                   \
    static Class fromJson(const Json& j);                                 \
    Json toJson() const override;                                         \
    bool equals(const RoleWiseMetrics& other) const override {            \
        const auto* o = dynamic_cast<const Class*>(&other);               \
        return o && *o == *this;                                          \
    }                                                                     \
    bool operator==(const Class&) const = default;

// Carry, mid and offlane.
class CoreRoleMetrics final : public RoleWiseMetrics {
    VX_ROLE_METRICS_CLASS(CoreRoleMetrics)
    VX_FIELD(std::optional<double>, scalingAndFarmingEfficiencyScore)
    VX_FIELD(std::optional<double>, relativeCoreImpactScore)
    VX_FIELD(std::optional<double>, resilienceScore)
    VX_FIELD(std::optional<double>, earlyGameImpactScore)
    VX_FIELD(std::optional<RuneControl>, runeControl)
};

// Being final, this class cannot have a subclass that would pass the cast in equals() one way
// round and fail it the other.
class SoftSupportRoleMetrics final : public RoleWiseMetrics {
    VX_ROLE_METRICS_CLASS(SoftSupportRoleMetrics)
    VX_FIELD(std::optional<double>, gankParticipation)
    VX_FIELD(std::optional<double>, tempoSettingScore)
    VX_FIELD(std::optional<RoamingImpact>, roamingImpact)
    VX_FIELD(std::optional<double>, resilienceScore)
    VX_FIELD(std::optional<HeroHealingProvided>, heroHealingProvided)
    VX_FIELD(std::optional<VisionStats>, vision)
};

class HardSupportRoleMetrics final : public RoleWiseMetrics {
    VX_ROLE_METRICS_CLASS(HardSupportRoleMetrics)
    VX_FIELD(std::optional<VisionStats>, vision)
    VX_FIELD(std::optional<Dewarding>, dewarding)
    VX_FIELD(std::optional<std::int64_t>, watchersCaptured)
    VX_FIELD(std::optional<std::int64_t>, campsStacked)
    VX_FIELD(std::optional<double>, combatScore)
    VX_FIELD(std::optional<SurvivalScore>, survivalScore)
};

// Reads the record that the role selects; an unrecognised role reads as a core with a debug line.
std::shared_ptr<const RoleWiseMetrics> roleMetricsForRole(const Json& block, const QString& role);

// Copies of a model share one metrics record, which is safe to share because it is const;
// replacing the record in one copy leaves the others alone.
class RoleWiseMetricsModel {
public:
    static RoleWiseMetricsModel fromJson(const Json& j, const QString& role);
    Json toJson() const;
    bool operator==(const RoleWiseMetricsModel& other) const;

    // The reference lives as long as some model still holds the record, so do not keep it beyond
    // that.
    const RoleWiseMetrics& metrics() const { return *m_metrics; }
    // Gives null when the record is of another class, so the result must be tested before use.
    // Asking for HardSupportRoleMetrics on a model read as a core returns null.
    template <class T>
    const T* metricsAs() const { return dynamic_cast<const T*>(m_metrics.get()); }
    VX_FIELD(std::optional<role_wise::StatMetaData>, metadata)

private:
    // Starts as an empty core record so that metrics(), toJson() and comparison have something to
    // dereference in a default-constructed model.
    std::shared_ptr<const RoleWiseMetrics> m_metrics = std::make_shared<CoreRoleMetrics>();
};
