#pragma once
// What the goal-setting screen shows before a coached match: areas to focus per role, the meta of
// the current game version, and the similar-hero candidates of the shared-data file.
#include "core/json/model_support.h"

class RoleGoals {
public:
    static RoleGoals fromJson(const Json& j);
    Json toJson() const; // also the per-role cache form
    VX_FIELD(QStringList, focusAreas)
    VX_FIELD(qint64, gamesAnalyzed, 0)
    VX_FIELD(bool, personalized, false)
};

using RoleGoalsMap = OrderedMap<RoleGoals>;

class AreasToFocusResponse {
public:
    AreasToFocusResponse() = default;
    AreasToFocusResponse(RoleGoalsMap goals, QString steamId, bool success)
        : m_goals(std::move(goals)), m_steamId(std::move(steamId)), m_success(success) {}
    static AreasToFocusResponse fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(RoleGoalsMap, goals)
    VX_FIELD(QString, steamId)
    VX_FIELD(bool, success, false)
};

class TarvelData {
public:
    static TarvelData fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(QStringList, lowRankAlternates)
    VX_FIELD(QStringList, heroesToAvoid)
};

class CoachingData {
public:
    static CoachingData fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(TarvelData, tarvel)
};

using MetaHeroesMap = OrderedMap<QStringList>;

class MetaDataModel {
public:
    static MetaDataModel fromJson(const Json& j);
    Json toJson() const; // the meta cache form
    VX_FIELD(QString, game)
    VX_FIELD(QString, version)
    VX_FIELD(std::optional<IsoDateTime>, updatedAt)
    VX_FIELD(QString, selectedRole)
    VX_FIELD(MetaHeroesMap, metaHeroes)
    VX_FIELD(CoachingData, coachingData)
    VX_FIELD(bool, dataAvailable, false)
};

// How a hero stands in the current meta. Reading never fails: anything but an object gives the
// constant (no score, no rank, of 0, insufficient data).
class MetaSummary {
public:
    static MetaSummary fromJson(const Json& value);
    VX_FIELD(std::optional<double>, score)
    VX_FIELD(std::optional<qint64>, rank)
    VX_FIELD(qint64, of, 0)
    VX_FIELD(bool, insufficientData, true)
};

struct ReasonEntity {
    QString key;
    QString display;
};

class SimilarCandidate {
public:
    // Nothing for an element that is not an object or has no hero id above 0; never fails.
    static std::optional<SimilarCandidate> fromJson(const Json& element);
    // The usable candidates of an array, in order; anything but an array gives none.
    static std::vector<SimilarCandidate> listFromJson(const Json& array);
    VX_FIELD(qint64, heroId, 0)
    VX_FIELD(QString, heroDisplay)
    VX_FIELD(QStringList, reasons)
    VX_FIELD(MetaSummary, meta)
};
