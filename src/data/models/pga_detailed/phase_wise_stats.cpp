/*
 * Turns the JSON of a match's phases into role-specific figures and back. PhaseWiseStatsModel
 * picks out the phase objects, PhaseData decides whether each holds anything, and readStats
 * chooses the class whose field list is expanded with VX_PHASE_READ; writing goes down the same
 * path with VX_PHASE_WRITE. Both macros use locals of the function they expand in (bit, with r and
 * j or with out), so those names must stay as they are.
 */
#include "data/models/pga_detailed/phase_wise_stats.h"
#include "core/json/json_read.h"

namespace {
using namespace phase_mask;

// Gives 0 for a key it does not know, phase3Alt included. A 0 switches off every field, since even
// 7 & 0 is 0, so callers must pass one of the three main keys.
int phaseBit(std::string_view key) {
    if (key == phase_key::phase1) return p1;
    if (key == phase_key::phase2) return p2;
    if (key == phase_key::phase3) return p3;
    return 0;
}

OptInt rdInt(const Json& j, const char* k) { return jr::strictIntOrNull(j, k); }
OptReal rdReal(const Json& j, const char* k) { return jr::strictDoubleOrNull(j, k); }
OptText rdText(const Json& j, const char* k) { return jr::strictTextOrNull(j, k); }
Json rdList(const Json& j, const char* k) { return jr::strictArray(j, k); }

template <class R>
std::optional<R> rdStrict(const Json& j, const char* k) { return pga::strictRecordOrNull<R>(j, k); }
template <class R>
std::optional<R> rdLenient(const Json& j, const char* k) { return pga::optionalRecord<R>(j, k); }

// The carry's readiness tolerates a malformed value: anything but an object reads as an empty one.
std::optional<BuybackReadiness> rdLooseBuyback(const Json& j, const char* k) {
    const Json& v = jr::at(j, k);
    // Null is tested first so that it stays distinct from a malformed value: null gives nullopt,
    // while 5 or [] gives a record.
    if (v.is_null()) return std::nullopt;
    return BuybackReadiness::fromJson(v.is_object() ? v : jr::emptyObject());
}

// Held whole for the screens; an object flagged "Empty" or any other value counts as empty.
Json rdRawObject(const Json& j, const char* k) {
    const Json& v = jr::at(j, k);
    return v.is_object() && !v.contains("Empty") ? v : Json::object();
}

template <class T>
void put(Json& out, const char* key, const std::optional<T>& v) { pga::putIf(out, key, v); }
// Lists and raw objects are written only when they hold something.
void put(Json& out, const char* key, const Json& v) {
    // empty() is true for null, [] and {}, so a list received as [] and one that was absent both
    // leave no key in the output.
    if (!v.empty()) out[key] = v;
}
} // namespace

// Fields outside the phase being read are read from an empty object, which gives their "absent" value.
#define VX_PHASE_READ(Type, name, key, phases, reader) r.m_##name = reader((phases) & bit ? j : jr::emptyObject(), key);
// A field outside the phase is skipped even if its member holds a value. This lets several members
// share one key, as gpmDiffPhase1 and gpmDiffPhase2 do.
#define VX_PHASE_WRITE(Type, name, key, phases, reader) \
    if ((phases) & bit) put(out, key, m_##name);

CarryPhaseStats CarryPhaseStats::fromJson(const Json& j, std::string_view phaseKey) {
    CarryPhaseStats r;
    const int bit = phaseBit(phaseKey);
    VX_CARRY_FIELDS(VX_PHASE_READ)
    return r;
}
Json CarryPhaseStats::toJson(std::string_view phaseKey) const {
    Json out = Json::object();
    const int bit = phaseBit(phaseKey);
    VX_CARRY_FIELDS(VX_PHASE_WRITE)
    return out;
}

MidPhaseStats MidPhaseStats::fromJson(const Json& j) {
    MidPhaseStats r;
    const int bit = all; // a mid reads every key in every phase
    VX_MID_FIELDS(VX_PHASE_READ)
    VX_MID_OWN_FIELDS(VX_PHASE_READ)
    const Json& objective = jr::strictObject(j, "objective_damage");
    // These two sit one level down in the JSON, which the field lists cannot express, so they are
    // read by hand and toJson() has to rebuild the same nesting.
    r.m_buildingDamage = rdInt(objective, "building_damage");
    r.m_roshanParticipation = rdInt(objective, "roshan_participation");
    return r;
}
Json MidPhaseStats::toJson(std::string_view) const {
    Json out = Json::object();
    const int bit = all;
    VX_MID_FIELDS(VX_PHASE_WRITE)
    VX_MID_OWN_FIELDS(VX_PHASE_WRITE)
    if (m_buildingDamage || m_roshanParticipation) {
        // Built only when at least one of the two is set, so an absent "objective_damage" does not
        // come back as an empty object.
        Json objective = Json::object();
        put(objective, "building_damage", m_buildingDamage);
        put(objective, "roshan_participation", m_roshanParticipation);
        out["objective_damage"] = objective;
    }
    return out;
}

OfflanePhaseStats OfflanePhaseStats::fromJson(const Json& j, std::string_view phaseKey) {
    OfflanePhaseStats r;
    // Unlike the mid, the offlaner needs the real phase bit, because its own list has keys shared
    // by a phase 2 and a phase 3 member.
    const int bit = phaseBit(phaseKey);
    VX_MID_FIELDS(VX_PHASE_READ)
    VX_OFFLANE_OWN_FIELDS(VX_PHASE_READ)
    return r;
}
Json OfflanePhaseStats::toJson(std::string_view phaseKey) const {
    Json out = Json::object();
    const int bit = phaseBit(phaseKey);
    VX_MID_FIELDS(VX_PHASE_WRITE)
    VX_OFFLANE_OWN_FIELDS(VX_PHASE_WRITE)
    return out;
}

SoftSupportPhaseStats SoftSupportPhaseStats::fromJson(const Json& j, std::string_view phaseKey) {
    SoftSupportPhaseStats r;
    const int bit = phaseBit(phaseKey);
    VX_SOFT_SUPPORT_FIELDS(VX_PHASE_READ)
    return r;
}
Json SoftSupportPhaseStats::toJson(std::string_view phaseKey) const {
    Json out = Json::object();
    const int bit = phaseBit(phaseKey);
    VX_SOFT_SUPPORT_FIELDS(VX_PHASE_WRITE)
    return out;
}

HardSupportPhaseStats HardSupportPhaseStats::fromJson(const Json& j, std::string_view phaseKey) {
    HardSupportPhaseStats r;
    const int bit = phaseBit(phaseKey);
    VX_HARD_SUPPORT_FIELDS(VX_PHASE_READ)
    return r;
}
Json HardSupportPhaseStats::toJson(std::string_view phaseKey) const {
    Json out = Json::object();
    const int bit = phaseBit(phaseKey);
    VX_HARD_SUPPORT_FIELDS(VX_PHASE_WRITE)
    return out;
}

namespace {
std::shared_ptr<const PhaseStats> readStats(const Json& j, const QString& role, std::string_view phaseKey) {
    // Text that names no role is read as a carry. The Carry case leaves the switch and uses the
    // return below it.
    switch (pgaRoleFromText(role).value_or(PgaRole::Carry)) {
    case PgaRole::Mid: return std::make_shared<MidPhaseStats>(MidPhaseStats::fromJson(j));
    case PgaRole::Offlane: return std::make_shared<OfflanePhaseStats>(OfflanePhaseStats::fromJson(j, phaseKey));
    case PgaRole::SoftSupport: return std::make_shared<SoftSupportPhaseStats>(SoftSupportPhaseStats::fromJson(j, phaseKey));
    case PgaRole::HardSupport: return std::make_shared<HardSupportPhaseStats>(HardSupportPhaseStats::fromJson(j, phaseKey));
    case PgaRole::Carry: break;
    }
    return std::make_shared<CarryPhaseStats>(CarryPhaseStats::fromJson(j, phaseKey));
}
} // namespace

PhaseData PhaseData::fromJson(const Json& j, const QString& role, std::string_view phaseKey) {
    PhaseData d;
    // The match ended before the phase, or the backend could not analyse it.
    if (!j.is_object() || j.empty() || j.contains("Empty") || j.contains("error")) return d;
    // A phase can also be marked empty one level down: {"hero_damage_dealt": {"Empty": ...}} drops
    // the whole phase, whatever other keys it has and whatever the role.
    const Json& damage = jr::at(j, "hero_damage_dealt");
    if (damage.is_object() && damage.contains("Empty")) return d;
    // From here on the phase counts as non-empty, even if none of its keys is known. Metadata is
    // read after this, so an empty phase gets none.
    d.m_stats = readStats(j, role, phaseKey);
    const Json& meta = jr::at(j, "metadata");
    if (!meta.is_null()) d.m_metadata = phase_wise::StatMetaData::fromJson(meta.is_object() ? meta : jr::emptyObject());
    return d;
}

Json PhaseData::toJson(std::string_view phaseKey) const {
    // The "Empty" key is the one fromJson() tests for, so this object reads back as an empty
    // phase.
    if (!m_stats) return Json{{"Empty", "Match ended before this phase"}};
    Json out = m_stats->toJson(phaseKey);
    if (m_metadata) out["metadata"] = m_metadata->toJson();
    return out;
}

bool PhaseData::operator==(const PhaseData& other) const {
    // Presence is compared first, so that the next line can dereference both pointers once one is
    // known to be set.
    if (bool(m_stats) != bool(other.m_stats) || m_metadata != other.m_metadata) return false;
    return !m_stats || m_stats->equals(*other.m_stats);
}

PhaseWiseStatsModel PhaseWiseStatsModel::fromJson(const Json& j, const QString& role) {
    auto phaseObject = [&](std::string_view key) -> const Json& {
        // The view is copied to a std::string because c_str() needs a terminated text. The lambda
        // returns a reference into j, or to the shared empty object, without copying the phase.
        const Json& v = jr::at(j, std::string(key).c_str());
        return v.is_object() ? v : jr::emptyObject();
    };
    PhaseWiseStatsModel m;
    m.m_phase1 = PhaseData::fromJson(phaseObject(phase_key::phase1), role, phase_key::phase1);
    m.m_phase2 = PhaseData::fromJson(phaseObject(phase_key::phase2), role, phase_key::phase2);
    // The alternative key is looked at only when the main one is absent or null. A main key
    // holding, say, a string still wins and gives an empty phase.
    const bool hasPhase3 = !jr::at(j, std::string(phase_key::phase3).c_str()).is_null();
    // The main key is passed on even when the data came from phase3Alt, because phaseBit() would
    // turn the alternative into 0 and every field would read as absent.
    m.m_phase3 = PhaseData::fromJson(phaseObject(hasPhase3 ? phase_key::phase3 : phase_key::phase3Alt), role, phase_key::phase3);
    return m;
}

Json PhaseWiseStatsModel::toJson() const {
    // The three keys are written in every case; an empty phase appears as its "Empty" object
    // rather than being left out.
    Json out = Json::object();
    out[std::string(phase_key::phase1)] = m_phase1.toJson(phase_key::phase1);
    out[std::string(phase_key::phase2)] = m_phase2.toJson(phase_key::phase2);
    out[std::string(phase_key::phase3)] = m_phase3.toJson(phase_key::phase3);
    return out;
}
