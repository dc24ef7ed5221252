/*
 * Defines plain value types whose members come from VX_FIELD and whose JSON conversion and
 * comparison are declared by VX_RECORD. Some nest: BuybackReadiness holds DeathLog entries, and
 * SaveItemsOnAllies holds SaveItemPurchased and SaveItemUsageDetail values. The role classes keep
 * their records in std::optional, so a zero inside a record stays distinct from the record being
 * absent.
 */
#pragma once
// Small records held by the role classes of the phase-wise statistics.
#include "data/models/pga_detailed/pga_fields.h"

#include <QStringList>

#include <cstdint>

// The defaulted comparison covers each member, so a new field takes part in equality by itself,
// while the two conversions are only declared here and have their own definitions.
#define VX_RECORD(Class)                                     \
public:                                                      \
    static Class fromJson(const Json& j);                    \
    Json toJson() const;                                     \
    bool operator==(const Class&) const = default;

// buybackTime is optional text, so no value and an empty string stay distinct; deathTime is 0 by
// default as well as for a real 0.
class DeathLog {
    VX_RECORD(DeathLog)
    VX_FIELD(std::int64_t, deathTime, 0)
    VX_FIELD(bool, hadBuyback, false)
    VX_FIELD(bool, usedBuyback, false)
    VX_FIELD(std::optional<QString>, buybackTime)
};

// hadBuyback and usedBuyback are counts here but flags in DeathLog. Nothing in the class ties
// totalDeaths to the length of deathLogs.
class BuybackReadiness {
    VX_RECORD(BuybackReadiness)
    VX_FIELD(std::int64_t, totalDeaths, 0)
    VX_FIELD(std::int64_t, hadBuyback, 0)
    VX_FIELD(std::int64_t, usedBuyback, 0)
    VX_FIELD(std::vector<DeathLog>, deathLogs)
};

class KdaInfo {
    VX_RECORD(KdaInfo)
    VX_FIELD(std::int64_t, kills, 0)
    VX_FIELD(std::int64_t, deaths, 0)
    VX_FIELD(std::int64_t, assists, 0)
};

class WardsInformation {
    VX_RECORD(WardsInformation)
    VX_FIELD(std::int64_t, obsPlanted, 0)
    VX_FIELD(std::int64_t, senPlanted, 0)
    VX_FIELD(std::int64_t, dewarded, 0)
};

class DamageAndHealing {
    VX_RECORD(DamageAndHealing)
    VX_FIELD(std::int64_t, heroDamage, 0)
    VX_FIELD(std::int64_t, heroHealing, 0)
};

class DeathSituation {
    VX_RECORD(DeathSituation)
    VX_FIELD(std::int64_t, deathsInTeamfights, 0)
    VX_FIELD(std::int64_t, deathsNotInTeamfights, 0)
};

// total is stored on its own, not computed from stun and slow.
class CcDurationDealt {
    VX_RECORD(CcDurationDealt)
    VX_FIELD(double, stun, 0.0)
    VX_FIELD(double, slow, 0.0)
    VX_FIELD(double, total, 0.0)
};

class LevelAtTen {
    VX_RECORD(LevelAtTen)
    VX_FIELD(std::int64_t, levelGained, 0)
    VX_FIELD(std::int64_t, currentXp, 0)
    VX_FIELD(QString, xpProgressToNextLevel)
};

class WisdomRunesSecured {
    VX_RECORD(WisdomRunesSecured)
    VX_FIELD(std::int64_t, count, 0)
    VX_FIELD(Json, times, Json::array()) // elements kept as received
};

class RunesSecured {
    VX_RECORD(RunesSecured)
    VX_FIELD(std::int64_t, totalPowerRunes, 0)
    VX_FIELD(std::int64_t, totalBountyRunes, 0)
    VX_FIELD(std::int64_t, totalWaterRunes, 0)
    VX_FIELD(std::int64_t, totalWisdomRunes, 0)
    VX_FIELD(OrderedMap<std::int64_t>, runeBreakdown)
};

// The four series are separate vectors with no rule of equal length, so check each size before
// pairing them by index.
class FarmingVelocity {
    VX_RECORD(FarmingVelocity)
    VX_FIELD(std::vector<std::int64_t>, heroGold)
    VX_FIELD(std::vector<std::int64_t>, heroNetworth)
    VX_FIELD(std::vector<std::int64_t>, opponentGold)
    VX_FIELD(std::vector<std::int64_t>, opponentNetworth)
};

class SaveItemPurchased {
    VX_RECORD(SaveItemPurchased)
    VX_FIELD(QString, internalName)
    VX_FIELD(QString, item)
    VX_FIELD(std::int64_t, purchaseTime, 0)
};

class SaveItemUsageDetail {
    VX_RECORD(SaveItemUsageDetail)
    VX_FIELD(QStringList, alliesHealed)
    VX_FIELD(std::int64_t, purchaseTime, 0)
    VX_FIELD(std::int64_t, totalHealingOnAllies, 0)
    VX_FIELD(bool, usedOnAllies, false)
};

class SaveItemsOnAllies {
    VX_RECORD(SaveItemsOnAllies)
    VX_FIELD(std::vector<SaveItemPurchased>, itemsPurchased)
    VX_FIELD(std::int64_t, itemsUsedOnAlliesCount, 0)
    VX_FIELD(OrderedMap<SaveItemUsageDetail>, usageDetails)
};
