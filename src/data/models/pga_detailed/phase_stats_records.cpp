/*
 * Reads the small records of the phase statistics from JSON and writes them back under the same
 * key names, so that written output can be read again. Each fromJson fills a local record and
 * returns it at the end, so a type error thrown midway leaves no half-filled record behind. Larger
 * records read their nested ones through the same fromJson and toJson pairs. Totals and counts are
 * taken as received and are not recomputed or checked against the details beside them.
 */
#include "data/models/pga_detailed/phase_stats_records.h"
#include "core/json/json_read.h"

namespace {
using pga::D;
using pga::I;

// A strict number with no default: null and texts are type errors too.
std::int64_t requiredInt(const Json& v, const char* what) {
    // The kind is tested first because the conversion below turns a missing result into 0, which
    // would otherwise hide a null or a text. The message names the key given by the caller, not
    // the position of the bad element.
    if (!v.is_number()) throw JsonTypeError(std::string("type error at \"") + what + "\": expected number, found " + jr::kindName(v));
    return jr::parseIntOrNull(v).value_or(0);
}

// A list of integers: a non-array gives an empty list, but every element of an array must be a number.
std::vector<std::int64_t> numberList(const Json& obj, const char* key) {
    std::vector<std::int64_t> out;
    const Json& v = jr::at(obj, key);
    // The leniency covers only the container: "gold": null gives an empty list, while "gold":
    // [100, null] throws from requiredInt.
    if (!v.is_array()) return out;
    out.reserve(v.size());
    for (const Json& e : v) out.push_back(requiredInt(e, key));
    return out;
}

Json intList(const std::vector<std::int64_t>& v) {
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    Json a = Json::array();
    for (auto x : v) a.push_back(x);
    return a;
}
} // namespace

DeathLog DeathLog::fromJson(const Json& j) {
    DeathLog r;
    r.m_deathTime = I(j, "death_time");
    // Both flags are lenient, unlike the strict time above: a 1 or a null here reads false and
    // does not fail.
    r.m_hadBuyback = pga::B(j, "had_buyback");
    r.m_usedBuyback = pga::B(j, "used_buyback");
    r.m_buybackTime = jr::strictTextOrNull(j, "buyback_time");
    return r;
}
Json DeathLog::toJson() const {
    // The buyback_time key is written even without a value, as null, which strictTextOrNull reads
    // back as no value.
    return Json{{"death_time", m_deathTime}, {"had_buyback", m_hadBuyback}, {"used_buyback", m_usedBuyback},
                {"buyback_time", pga::optJson(m_buybackTime)}};
}

BuybackReadiness BuybackReadiness::fromJson(const Json& j) {
    BuybackReadiness r;
    // The backend marks a readiness it could not compute with an "Empty" key.
    if (j.is_object() && j.contains("Empty")) return r;
    // From here on the strict readers apply, which is why the "Empty" test has to come first. Only
    // the presence of that key counts, not its value, and the record then keeps its field
    // defaults.
    r.m_totalDeaths = I(j, "total_deaths");
    const Json& status = jr::strictObject(j, "buyback_status");
    // These are integers, although a death log uses the same two key names for booleans.
    r.m_hadBuyback = I(status, "had_buyback");
    r.m_usedBuyback = I(status, "used_buyback");
    r.m_deathLogs = pga::recordList<DeathLog>(j, "death_logs");
    return r;
}
Json BuybackReadiness::toJson() const {
    // The "Empty" marker is not written back: such a record is stored as a full object with
    // default values and takes the normal path when read again.
    return Json{{"total_deaths", m_totalDeaths},
                {"buyback_status", Json{{"had_buyback", m_hadBuyback}, {"used_buyback", m_usedBuyback}}},
                {"death_logs", m_deathLogs.empty() ? Json::array() : Json(m_deathLogs)}};
}

KdaInfo KdaInfo::fromJson(const Json& j) {
    KdaInfo r;
    r.m_kills = I(j, "kills");
    r.m_deaths = I(j, "deaths");
    r.m_assists = I(j, "assists");
    return r;
}
Json KdaInfo::toJson() const { return Json{{"kills", m_kills}, {"deaths", m_deaths}, {"assists", m_assists}}; }

WardsInformation WardsInformation::fromJson(const Json& j) {
    WardsInformation r;
    r.m_obsPlanted = I(j, "obs_planted");
    r.m_senPlanted = I(j, "sen_planted");
    r.m_dewarded = I(j, "dewarded");
    return r;
}
Json WardsInformation::toJson() const {
    return Json{{"obs_planted", m_obsPlanted}, {"sen_planted", m_senPlanted}, {"dewarded", m_dewarded}};
}

DamageAndHealing DamageAndHealing::fromJson(const Json& j) {
    DamageAndHealing r;
    r.m_heroDamage = I(j, "hero_damage");
    r.m_heroHealing = I(j, "hero_healing");
    return r;
}
Json DamageAndHealing::toJson() const { return Json{{"hero_damage", m_heroDamage}, {"hero_healing", m_heroHealing}}; }

DeathSituation DeathSituation::fromJson(const Json& j) {
    DeathSituation r;
    r.m_deathsInTeamfights = I(j, "deaths_in_teamfights");
    r.m_deathsNotInTeamfights = I(j, "deaths_not_in_teamfights");
    return r;
}
Json DeathSituation::toJson() const {
    return Json{{"deaths_in_teamfights", m_deathsInTeamfights}, {"deaths_not_in_teamfights", m_deathsNotInTeamfights}};
}

// The total is read on its own and not summed: stun 1.5, slow 2.0 and total 4.0 keep 4.0.
CcDurationDealt CcDurationDealt::fromJson(const Json& j) {
    CcDurationDealt r;
    r.m_stun = D(j, "stun");
    r.m_slow = D(j, "slow");
    r.m_total = D(j, "total");
    return r;
}
Json CcDurationDealt::toJson() const { return Json{{"stun", m_stun}, {"slow", m_slow}, {"total", m_total}}; }

LevelAtTen LevelAtTen::fromJson(const Json& j) {
    LevelAtTen r;
    r.m_levelGained = I(j, "level_gained");
    r.m_currentXp = I(j, "current_xp");
    // Progress stays text exactly as received, so a caller that needs a number must parse it.
    r.m_xpProgressToNextLevel = jr::strictText(j, "xp_progress_to_next_level");
    return r;
}
Json LevelAtTen::toJson() const {
    return Json{{"level_gained", m_levelGained}, {"current_xp", m_currentXp}, {"xp_progress_to_next_level", m_xpProgressToNextLevel}};
}

WisdomRunesSecured WisdomRunesSecured::fromJson(const Json& j) {
    WisdomRunesSecured r;
    r.m_count = I(j, "count");
    // Only the container is required to be an array. Its elements are not examined here, so code
    // using them must check their kinds.
    r.m_times = jr::strictArray(j, "times");
    return r;
}
Json WisdomRunesSecured::toJson() const { return Json{{"count", m_count}, {"times", m_times}}; }

RunesSecured RunesSecured::fromJson(const Json& j) {
    RunesSecured r;
    r.m_totalPowerRunes = I(j, "total_power_runes");
    r.m_totalBountyRunes = I(j, "total_bounty_runes");
    r.m_totalWaterRunes = I(j, "total_water_runes");
    r.m_totalWisdomRunes = I(j, "total_wisdom_runes");
    const Json& breakdown = jr::strictObject(j, "rune_breakdown");
    // Keys are not limited to the rune kinds totalled above; whatever names the object holds are
    // kept. A null or text count fails the whole read, and the error names "rune_breakdown", not
    // the single rune.
    for (auto it = breakdown.begin(); it != breakdown.end(); ++it)
        r.m_runeBreakdown.insertOrReplace(jr::qs(it.key()), requiredInt(*it, "rune_breakdown"));
    return r;
}
Json RunesSecured::toJson() const {
    return Json{{"total_power_runes", m_totalPowerRunes}, {"total_bounty_runes", m_totalBountyRunes},
                {"total_water_runes", m_totalWaterRunes}, {"total_wisdom_runes", m_totalWisdomRunes},
                {"rune_breakdown", pga::mapJson(m_runeBreakdown)}};
}

FarmingVelocity FarmingVelocity::fromJson(const Json& j) {
    FarmingVelocity r;
    const Json& hero = jr::strictObject(j, "hero");
    const Json& opponent = jr::strictObject(j, "opponent");
    // The four lists are read independently and may differ in length, for example when one key is
    // no array, so do not index one by the size of another.
    r.m_heroGold = numberList(hero, "gold");
    r.m_heroNetworth = numberList(hero, "networth");
    r.m_opponentGold = numberList(opponent, "gold");
    r.m_opponentNetworth = numberList(opponent, "networth");
    return r;
}
Json FarmingVelocity::toJson() const {
    return Json{{"hero", Json{{"gold", intList(m_heroGold)}, {"networth", intList(m_heroNetworth)}}},
                {"opponent", Json{{"gold", intList(m_opponentGold)}, {"networth", intList(m_opponentNetworth)}}}};
}

SaveItemPurchased SaveItemPurchased::fromJson(const Json& j) {
    SaveItemPurchased r;
    // Everything that is not an object takes this branch, and purchase_time keeps its default. The
    // record is written as a full object, so a bare name returns through the strict branch below
    // with the same two texts.
    if (!j.is_object()) {
        // A bare item name: it serves as both the internal name and the item.
        r.m_internalName = r.m_item = jr::textForm(j);
        return r;
    }
    r.m_internalName = jr::strictText(j, "internal_name");
    r.m_item = jr::strictText(j, "item");
    r.m_purchaseTime = I(j, "purchase_time");
    return r;
}
Json SaveItemPurchased::toJson() const {
    return Json{{"internal_name", m_internalName}, {"item", m_item}, {"purchase_time", m_purchaseTime}};
}

SaveItemUsageDetail SaveItemUsageDetail::fromJson(const Json& j) {
    SaveItemUsageDetail r;
    // The list must be an array, but its elements may be of any kind: each is turned into its text
    // form and written back as text.
    for (const Json& e : jr::strictArray(j, "allies_healed")) r.m_alliesHealed.append(jr::textForm(e));
    r.m_purchaseTime = I(j, "purchase_time");
    r.m_totalHealingOnAllies = I(j, "total_healing_on_allies");
    r.m_usedOnAllies = pga::B(j, "used_on_allies");
    return r;
}
Json SaveItemUsageDetail::toJson() const {
    return Json{{"allies_healed", jr::fromStringList(m_alliesHealed)}, {"purchase_time", m_purchaseTime},
                {"total_healing_on_allies", m_totalHealingOnAllies}, {"used_on_allies", m_usedOnAllies}};
}

SaveItemsOnAllies SaveItemsOnAllies::fromJson(const Json& j) {
    SaveItemsOnAllies r;
    // Elements go straight to SaveItemPurchased, without pga::recordList, because that helper
    // passes each one through asObject and bare item names have to reach the reader's own branch.
    for (const Json& e : jr::strictArray(j, "items_purchased")) r.m_itemsPurchased.push_back(SaveItemPurchased::fromJson(e));
    r.m_itemsUsedOnAlliesCount = I(j, "items_used_on_allies_count");
    const Json& usage = jr::strictObject(j, "usage_details");
    // Here each value does go through asObject, as a usage detail has no short form. The map keeps
    // the keys as received and does not check them against the purchased items.
    for (auto it = usage.begin(); it != usage.end(); ++it)
        r.m_usageDetails.insertOrReplace(jr::qs(it.key()), SaveItemUsageDetail::fromJson(jr::asObject(*it, "usage_details")));
    return r;
}
Json SaveItemsOnAllies::toJson() const {
    // Built from an explicit array so that a record without purchases writes [], which the strict
    // array read accepts.
    Json purchased = Json::array();
    for (const auto& p : m_itemsPurchased) purchased.push_back(p.toJson());
    return Json{{"items_purchased", purchased}, {"items_used_on_allies_count", m_itemsUsedOnAlliesCount},
                {"usage_details", pga::mapJson(m_usageDetails)}};
}
