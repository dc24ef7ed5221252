/*
 * Turns the smaller blocks of an analysis document into value objects and back. Each `fromJson`
 * starts from a default record, fills it key by key and hands nested objects to their own class,
 * as `GraphInfo` does with `GraphMetadata`; each `toJson` writes under the same keys. The graph
 * block has a second source: lists already taken out of the text arrive in `GraphSeriesSlots` and
 * are moved from there, while other lists are read from the JSON. A value series drops its gaps
 * and a benchmark series keeps them.
 */
#include "data/models/pga_detailed/analysis_sections.h"
#include "core/json/json_read.h"

namespace {
using pga::B;
using pga::D;
using pga::I;
using pga::S;
using pga::T;


// Review texts: an array's elements by their text form, empty ones dropped; anything else is no list.
QStringList reviewTexts(const Json& j, const char* k) {
    QStringList out;
    const Json& v = jr::at(j, k);
    if (!v.is_array()) return out;
    for (const Json& e : v) {
        // A null becomes an empty string here so that the test below drops it along with empty
        // texts: `["a", null, ""]` leaves one entry.
        const QString t = e.is_null() ? QString() : jr::textForm(e);
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

// A skipped null shifts what follows: `[5, null, 7]` gives `{5, 7}`, so an index here is not a
// position in the source list. A value that is no array gives an empty series without an error.
std::vector<std::int64_t> valueSeries(const Json& source, const char* k) {
    std::vector<std::int64_t> out;
    const Json& v = jr::at(source, k);
    if (!v.is_array()) return out;
    for (const Json& e : v) {
        if (e.is_null()) continue; // gaps in a series are dropped
        // Digits sent as text, such as `"12"`, fail here too, although a benchmark series tries to
        // read them. One such element discards the whole series.
        if (!e.is_number())
            throw JsonTypeError(std::string("type error in series \"") + k + "\": expected number, found " + jr::kindName(e));
        out.push_back(jr::parseIntLenient(e));
    }
    return out;
}

// Benchmarks keep their length so they line up with the minutes of the match; unreadable points are gaps.
BenchmarkSeries benchmarkSeries(const Json& source, const char* k) {
    BenchmarkSeries out;
    const Json& v = jr::at(source, k);
    if (!v.is_array()) return out;
    // One entry goes out for each that comes in: `[400, null, true]` gives three entries, the last
    // two empty.
    for (const Json& e : v) out.push_back(e.is_number() || e.is_string() ? jr::parseIntOrNull(e) : std::nullopt);
    return out;
}

Json seriesJson(const std::vector<std::int64_t>& s) {
    // Starting from `Json::array()` makes an empty series come out as `[]` and not as null.
    Json a = Json::array();
    for (auto x : s) a.push_back(x);
    return a;
}
Json seriesJson(const BenchmarkSeries& s) {
    Json a = Json::array();
    // A gap must be pushed too, since leaving it out would move every later point to an earlier
    // minute.
    for (const auto& x : s) a.push_back(pga::optJson(x));
    return a;
}

// Item-timing fields: an object in place of a value reads as the default instead of failing.
std::int64_t itemInt(const Json& j, const char* k, std::int64_t def) {
    return jr::at(j, k).is_object() ? def : jr::strictInt(j, k, def);
}
} // namespace

AiConcern AiConcern::fromJson(const Json& j) {
    AiConcern r;
    r.m_name = T(j, "name");
    r.m_value = T(j, "value");
    r.m_note = T(j, "note");
    return r;
}
// Each inner pair begins with a string, which is what makes the JSON library build an object from
// this list and not an array of arrays.
Json AiConcern::toJson() const { return Json{{"name", m_name}, {"value", m_value}, {"note", m_note}}; }

AiKeyStat AiKeyStat::fromJson(const Json& j) {
    AiKeyStat r;
    r.m_interpretation = T(j, "interpretation");
    r.m_name = T(j, "name");
    r.m_value = T(j, "value");
    return r;
}
Json AiKeyStat::toJson() const { return Json{{"interpretation", m_interpretation}, {"name", m_name}, {"value", m_value}}; }

// Both review lists go through `reviewTexts`, so a single text in place of a list gives an empty
// list, not a list of one.
AiPhase AiPhase::fromJson(const Json& j) {
    AiPhase r;
    r.m_keyStat = pga::optionalRecord<AiKeyStat>(j, "key_stat");
    r.m_concern = pga::optionalRecord<AiConcern>(j, "concern");
    r.m_areasForImprovement = reviewTexts(j, "areas_for_improvement");
    r.m_didWell = reviewTexts(j, "did_well");
    r.m_score = D(j, "score");
    r.m_scoreJustification = T(j, "score_justification");
    r.m_scoreLogic = T(j, "score_logic");
    return r;
}
// Only the two optional parts go through `putIf`; the lists, the score and the texts are written
// even when they are empty or 0.
Json AiPhase::toJson() const {
    Json out{{"areas_for_improvement", jr::fromStringList(m_areasForImprovement)}, {"did_well", jr::fromStringList(m_didWell)}};
    pga::putIf(out, "key_stat", m_keyStat);
    pga::putIf(out, "concern", m_concern);
    out["score"] = m_score;
    out["score_justification"] = m_scoreJustification;
    out["score_logic"] = m_scoreLogic;
    return out;
}

const AiPhaseAnalysisModel& AiPhaseAnalysisModel::empty() {
    // A function-local static is built once, on the first call, even if several parsing threads
    // arrive together. It is const and shared, so a caller that wants to change it works on a
    // copy.
    static const AiPhaseAnalysisModel e;
    return e;
}

// Expects the analysis object itself; `readSection` uses `empty()` when `ai_phase_analysis` is no
// object. `fallback` and `is_fallback` are separate keys with separate fields, and neither is
// derived from the other.
AiPhaseAnalysisModel AiPhaseAnalysisModel::fromJson(const Json& j) {
    AiPhaseAnalysisModel r;
    r.m_phase1 = pga::optionalRecord<AiPhase>(j, "0_10_min");
    r.m_phase2 = pga::optionalRecord<AiPhase>(j, "10_30_min");
    r.m_phase3 = pga::optionalRecord<AiPhase>(j, "30_plus_min");
    r.m_scoreLogic = T(j, "score_logic");
    r.m_attemptCount = I(j, "attempt_count");
    r.m_fallback = B(j, "fallback");
    r.m_generatedAt = T(j, "generated_at");
    r.m_generationStatus = T(j, "generation_status");
    r.m_isFallback = B(j, "is_fallback");
    r.m_lastAttemptAt = T(j, "last_attempt_at");
    r.m_model = T(j, "model");
    r.m_schemaVersion = I(j, "schema_version");
    return r;
}
Json AiPhaseAnalysisModel::toJson() const {
    Json out = Json::object();
    pga::putIf(out, "0_10_min", m_phase1);
    pga::putIf(out, "10_30_min", m_phase2);
    pga::putIf(out, "30_plus_min", m_phase3);
    out["score_logic"] = m_scoreLogic;
    out["attempt_count"] = m_attemptCount;
    out["fallback"] = m_fallback;
    out["generated_at"] = m_generatedAt;
    out["generation_status"] = m_generationStatus;
    out["is_fallback"] = m_isFallback;
    out["last_attempt_at"] = m_lastAttemptAt;
    out["model"] = m_model;
    out["schema_version"] = m_schemaVersion;
    return out;
}

TeamWiseScore TeamWiseScore::fromJson(const Json& j) {
    TeamWiseScore r;
    // These keys are capitalised, unlike `dire_score` and `radiant_score` in the enclosing block,
    // and JSON keys are case-sensitive.
    r.m_dire = D(j, "Dire");
    r.m_radiant = D(j, "Radiant");
    return r;
}
Json TeamWiseScore::toJson() const { return Json{{"Dire", m_dire}, {"Radiant", m_radiant}}; }

GeneralMatchInfo GeneralMatchInfo::fromJson(const Json& j) {
    GeneralMatchInfo r;
    r.m_benchmarkInterval = S(j, "benchmark_interval");
    r.m_combinedScore = D(j, "combined_score");
    r.m_comparisonRank = I(j, "comparison_rank");
    r.m_direScore = I(j, "dire_score");
    r.m_durationDisplay = S(j, "duration_display");
    r.m_durationSeconds = I(j, "duration_seconds");
    r.m_gameMode = S(j, "game_mode");
    r.m_lobbyType = S(j, "lobby_type");
    r.m_matchId = I(j, "match_id");
    r.m_radiantScore = I(j, "radiant_score");
    r.m_radiantWin = B(j, "radiant_win");
    r.m_teamWiseScore = TeamWiseScore::fromJson(jr::strictObject(j, "team_wise_score"));
    return r;
}
Json GeneralMatchInfo::toJson() const {
    return Json{{"benchmark_interval", m_benchmarkInterval}, {"combined_score", m_combinedScore},
                {"comparison_rank", m_comparisonRank},       {"dire_score", m_direScore},
                {"duration_display", m_durationDisplay},     {"duration_seconds", m_durationSeconds},
                {"game_mode", m_gameMode},                   {"lobby_type", m_lobbyType},
                {"match_id", m_matchId},                     {"radiant_score", m_radiantScore},
                {"radiant_win", m_radiantWin},               {"team_wise_score", m_teamWiseScore.toJson()}};
}

MetricMetadata MetricMetadata::fromJson(const Json& j) {
    MetricMetadata r;
    r.m_displayName = S(j, "display_name");
    r.m_toolTip = S(j, "tool_tip");
    return r;
}
Json MetricMetadata::toJson() const { return Json{{"display_name", m_displayName}, {"tool_tip", m_toolTip}}; }

// The three metric entries come from `raw` when that is an object and from the block itself
// otherwise. A `raw` of another kind is passed over here, whereas `GraphInfo::fromJson` throws for
// one that is neither null nor an object.
GraphMetadata GraphMetadata::fromJson(const Json& j) {
    GraphMetadata r;
    const Json& raw = jr::at(j, "raw");
    const Json& source = raw.is_object() ? raw : j;
    const Json& benchmarksValue = jr::at(j, "benchmarks");
    // With anything but an object the lookups below run on an empty one, so the three benchmark
    // entries stay unset.
    const Json& benchmarks = benchmarksValue.is_object() ? benchmarksValue : jr::emptyObject();
    r.m_description = S(j, "_description");
    r.m_gold = MetricMetadata::fromJson(jr::strictObject(source, "gold"));
    r.m_netWorth = MetricMetadata::fromJson(jr::strictObject(source, "net_worth"));
    r.m_xp = MetricMetadata::fromJson(jr::strictObject(source, "xp"));
    r.m_benchmarkGold = pga::optionalRecord<MetricMetadata>(benchmarks, "gold");
    r.m_benchmarkNetWorth = pga::optionalRecord<MetricMetadata>(benchmarks, "net_worth");
    r.m_benchmarkXp = pga::optionalRecord<MetricMetadata>(benchmarks, "xp");
    return r;
}
Json GraphMetadata::toJson() const {
    // Each metric is converted once and written twice, at the top and inside `raw`, so reading the
    // result back gives the same entries from either place.
    const Json gold = m_gold.toJson(), netWorth = m_netWorth.toJson(), xp = m_xp.toJson();
    return Json{{"_description", m_description},
                {"gold", gold},
                {"net_worth", netWorth},
                {"xp", xp},
                {"benchmarks", Json{{"gold", pga::optJson(m_benchmarkGold)},
                                    {"net_worth", pga::optJson(m_benchmarkNetWorth)},
                                    {"xp", pga::optJson(m_benchmarkXp)}}},
                {"raw", Json{{"gold", gold}, {"net_worth", netWorth}, {"xp", xp}}}};
}

// The result indexes arrays of `kNames` elements, so a caller with an arbitrary key has to rule
// out -1 first. A further name needs a new index here and a larger `kNames`.
int GraphSeriesSlots::nameIndex(std::string_view name) {
    if (name == "gold") return 0;
    if (name == "net_worth") return 1;
    if (name == "xp") return 2;
    return -1;
}

// Without slots, every list is read from `j`.
GraphInfo GraphInfo::fromJson(const Json& j) { return fromJson(j, nullptr); }

GraphInfo GraphInfo::fromJson(const Json& j, GraphSeriesSlots* streamed) {
    GraphInfo r;
    const Json& raw = jr::at(j, "raw");
    if (!raw.is_null() && !raw.is_object())
        throw JsonTypeError(std::string("type error at \"raw\": expected object, found ") + jr::kindName(raw));
    const Json& source = raw.is_object() ? raw : j;
    // The group has to follow the same choice as `source`, and the two places are not merged. With
    // `raw` holding only `gold` and an `xp` list at the top, `xp` comes out empty.
    const int group = raw.is_object() ? GraphSeriesSlots::raw : GraphSeriesSlots::top;
    // A streamed list was already taken out of the text; its slot holds the same reading.
    auto values = [&](const char* k) {
        if (streamed) {
            GraphSeriesSlots::Values& s = streamed->plain[group][GraphSeriesSlots::nameIndex(k)];
            // A slot that is not present means no list was streamed for this key, so the value is
            // read from the JSON below.
            if (s.present) {
                // The streaming reader only notes the bad kind; throwing here, as the lists are
                // asked for in turn, reports the same error in the same order as reading from
                // JSON.
                if (s.badKind)
                    throw JsonTypeError(std::string("type error in series \"") + k + "\": expected number, found " + s.badKind);
                // `s` is a reference, so without the move the whole list would be copied. The slot
                // is used up afterwards and must not be read again.
                return std::move(s.values);
            }
        }
        return valueSeries(source, k);
    };
    r.m_gold = values("gold");
    r.m_netWorth = values("net_worth");
    r.m_xp = values("xp");
    // This check runs after the three value series, so an error in one of those is reported first,
    // and it runs even when the benchmark lists were streamed.
    const Json& benchmarks = jr::strictObject(j, "benchmarks");
    auto bench = [&](const char* k) {
        const int i = GraphSeriesSlots::nameIndex(k);
        // There is no bad kind to test, because an unreadable benchmark point is stored as a gap
        // and does not fail.
        if (streamed && streamed->benchPresent[i]) return std::move(streamed->bench[i]);
        return benchmarkSeries(benchmarks, k);
    };
    r.m_benchmarkGold = bench("gold");
    r.m_benchmarkNetWorth = bench("net_worth");
    r.m_benchmarkXp = bench("xp");
    r.m_metadata = GraphMetadata::fromJson(jr::strictObject(j, "metadata"));
    return r;
}
// Gaps dropped on reading do not come back: a `gold` list of `[5, null, 7]` is written as `[5,
// 7]`, both at the top and in `raw`.
Json GraphInfo::toJson() const {
    const Json gold = seriesJson(m_gold), netWorth = seriesJson(m_netWorth), xp = seriesJson(m_xp);
    return Json{{"gold", gold},
                {"net_worth", netWorth},
                {"xp", xp},
                {"raw", Json{{"gold", gold}, {"net_worth", netWorth}, {"xp", xp}}},
                {"benchmarks", Json{{"gold", seriesJson(m_benchmarkGold)},
                                    {"net_worth", seriesJson(m_benchmarkNetWorth)},
                                    {"xp", seriesJson(m_benchmarkXp)}}},
                {"metadata", m_metadata.toJson()}};
}

KeyItem KeyItem::fromJson(const Json& j) {
    KeyItem r;
    r.m_id = itemInt(j, "id", 0);
    // The kind is tested before the strict reader is called, so an object here gives an empty
    // name.
    r.m_imgName = jr::at(j, "img_name").is_object() ? QString() : S(j, "img_name");
    r.m_time = itemInt(j, "time", 0);
    // An item entry stands for at least one item, hence the default of 1: `"count": {}` reads as
    // 1, while `"time": {}` reads as 0.
    r.m_count = itemInt(j, "count", 1);
    return r;
}
Json KeyItem::toJson() const { return Json{{"id", m_id}, {"img_name", m_imgName}, {"time", m_time}, {"count", m_count}}; }

DetectionVision DetectionVision::fromJson(const Json& j) {
    DetectionVision r;
    r.m_dustPurchased = I(j, "dust_purchased");
    r.m_gemPurchased = I(j, "gem_purchased");
    r.m_obsDewarded = I(j, "obs_dewarded");
    r.m_smokeUsage = I(j, "smoke_usage");
    r.m_totalObsPlaced = I(j, "total_obs_placed");
    r.m_totalSenPlaced = I(j, "total_sen_placed");
    return r;
}
Json DetectionVision::toJson() const {
    return Json{{"dust_purchased", m_dustPurchased}, {"gem_purchased", m_gemPurchased},      {"obs_dewarded", m_obsDewarded},
                {"smoke_usage", m_smokeUsage},       {"total_obs_placed", m_totalObsPlaced}, {"total_sen_placed", m_totalSenPlaced}};
}

BenchmarkStat BenchmarkStat::fromJson(const Json& j) {
    BenchmarkStat r;
    r.m_benchmark = jr::strictNumber(j, "benchmark");
    r.m_raw = jr::strictNumber(j, "raw");
    return r;
}
// The values go out with the number kind they were stored with. Equality is looser, as the JSON
// library compares an integer and a real by value, so 3 equals 3.0.
Json BenchmarkStat::toJson() const { return Json{{"benchmark", m_benchmark}, {"raw", m_raw}}; }
