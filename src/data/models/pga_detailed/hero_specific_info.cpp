/*
 * Reads and writes the player's block by expanding one field table twice, with each row's kind
 * choosing the read function by its pasted name.
 */
#include "data/models/pga_detailed/hero_specific_info.h"
#include "core/json/json_read.h"

namespace {
std::int64_t readInt(const Json& j, const char* k) { return jr::strictInt(j, k); }
double readReal(const Json& j, const char* k) { return jr::strictDouble(j, k); }
QString readStr(const Json& j, const char* k) { return jr::strictText(j, k); }
QString readText(const Json& j, const char* k) { return jr::lenientText(j, k); }
// Steam ids arrive as integers or as digit texts; both give the same id, anything else gives 0.
std::int64_t readSteamId(const Json& j, const char* k) { return jr::integerReading(jr::lenientText(j, k)).value_or(0); }
} // namespace

// `X(Int, gpm, "GPM")` becomes `r.m_gpm = readInt(j, "GPM");`, so a new kind needs a read function
// of that name above.
#define VX_HERO_READ(Kind, name, key) r.m_##name = read##Kind(j, key);
#define VX_HERO_WRITE(Kind, name, key) out[key] = m_##name;

HeroSpecificInfo HeroSpecificInfo::fromJson(const Json& j) {
    HeroSpecificInfo r;
    VX_HERO_FIELDS(VX_HERO_READ)
    return r;
}

Json HeroSpecificInfo::toJson() const {
    Json out = Json::object();
    VX_HERO_FIELDS(VX_HERO_WRITE)
    return out;
}
