#pragma once
// The smaller blocks of the analysis document: the written phase review, general match facts,
// graphs, item timings, detection and vision counts, and the raw-versus-benchmark pair.
#include "data/models/pga_detailed/pga_fields.h"

#include <QStringList>

#include <cstdint>
#include <string_view>

#define VX_SECTION(Class)                              \
public:                                                \
    static Class fromJson(const Json& j);              \
    Json toJson() const;                               \
    bool operator==(const Class&) const = default;

class AiConcern {
    VX_SECTION(AiConcern)
    VX_FIELD(QString, name)
    VX_FIELD(QString, value)
    VX_FIELD(QString, note)
};

class AiKeyStat {
    VX_SECTION(AiKeyStat)
    VX_FIELD(QString, interpretation)
    VX_FIELD(QString, name)
    VX_FIELD(QString, value)
};

class AiPhase {
    VX_SECTION(AiPhase)
    VX_FIELD(std::optional<AiKeyStat>, keyStat)
    VX_FIELD(std::optional<AiConcern>, concern)
    VX_FIELD(QStringList, areasForImprovement)
    VX_FIELD(QStringList, didWell)
    VX_FIELD(double, score, 0.0)
    VX_FIELD(QString, scoreJustification)
    VX_FIELD(QString, scoreLogic)
};

class AiPhaseAnalysisModel {
    VX_SECTION(AiPhaseAnalysisModel)
    // The shared analysis used when the document holds none.
    static const AiPhaseAnalysisModel& empty();
    VX_FIELD(std::optional<AiPhase>, phase1)
    VX_FIELD(std::optional<AiPhase>, phase2)
    VX_FIELD(std::optional<AiPhase>, phase3)
    VX_FIELD(QString, scoreLogic)
    VX_FIELD(std::int64_t, attemptCount, 0)
    VX_FIELD(bool, fallback, false)
    VX_FIELD(QString, generatedAt)
    VX_FIELD(QString, generationStatus)
    VX_FIELD(bool, isFallback, false)
    VX_FIELD(QString, lastAttemptAt)
    VX_FIELD(QString, model)
    VX_FIELD(std::int64_t, schemaVersion, 0)
};

class TeamWiseScore {
    VX_SECTION(TeamWiseScore)
    VX_FIELD(double, dire, 0.0)
    VX_FIELD(double, radiant, 0.0)
};

class GeneralMatchInfo {
    VX_SECTION(GeneralMatchInfo)
    VX_FIELD(QString, benchmarkInterval)
    VX_FIELD(double, combinedScore, 0.0)
    VX_FIELD(std::int64_t, comparisonRank, 0)
    VX_FIELD(std::int64_t, direScore, 0)
    VX_FIELD(QString, durationDisplay)
    VX_FIELD(std::int64_t, durationSeconds, 0)
    VX_FIELD(QString, gameMode)
    VX_FIELD(QString, lobbyType)
    VX_FIELD(std::int64_t, matchId, 0)
    VX_FIELD(std::int64_t, radiantScore, 0)
    VX_FIELD(bool, radiantWin, false)
    VX_FIELD(TeamWiseScore, teamWiseScore)
};

class MetricMetadata {
    VX_SECTION(MetricMetadata)
    VX_FIELD(QString, displayName)
    VX_FIELD(QString, toolTip)
};

class GraphMetadata {
    VX_SECTION(GraphMetadata)
    VX_FIELD(QString, description)
    VX_FIELD(MetricMetadata, gold)
    VX_FIELD(MetricMetadata, netWorth)
    VX_FIELD(MetricMetadata, xp)
    VX_FIELD(std::optional<MetricMetadata>, benchmarkGold)
    VX_FIELD(std::optional<MetricMetadata>, benchmarkNetWorth)
    VX_FIELD(std::optional<MetricMetadata>, benchmarkXp)
};

using BenchmarkSeries = std::vector<std::optional<std::int64_t>>;

// Series of a graph block read from the text value by value, ahead of the block they stand in
// (where the block itself keeps an empty list in their place). Each slot is one list of the block:
// "gold", "net_worth" and "xp" at the block's top, inside "raw" and inside "benchmarks".
struct GraphSeriesSlots {
    enum Group { top, raw, benchmarks };
    static constexpr int kNames = 3;  // gold, net_worth, xp
    struct Values {
        bool present = false;
        std::vector<std::int64_t> values;
        const char* badKind = nullptr;  // the kind of the first element that is no number
    };
    Values plain[2][kNames];             // top, raw
    bool benchPresent[kNames] = {};
    BenchmarkSeries bench[kNames];
    // The slot's position of a list name, -1 for another name.
    static int nameIndex(std::string_view name);
};

class GraphInfo {
    VX_SECTION(GraphInfo)
public:
    // As fromJson, with the lists `streamed` holds taken from it (moved out) instead of read from `j`.
    static GraphInfo fromJson(const Json& j, GraphSeriesSlots* streamed);
    VX_FIELD(std::vector<std::int64_t>, gold)
    VX_FIELD(std::vector<std::int64_t>, netWorth)
    VX_FIELD(std::vector<std::int64_t>, xp)
    VX_FIELD(BenchmarkSeries, benchmarkGold)
    VX_FIELD(BenchmarkSeries, benchmarkNetWorth)
    VX_FIELD(BenchmarkSeries, benchmarkXp)
    VX_FIELD(GraphMetadata, metadata)
};

class KeyItem {
    VX_SECTION(KeyItem)
    VX_FIELD(std::int64_t, id, 0)
    VX_FIELD(QString, imgName)
    VX_FIELD(std::int64_t, time, 0)
    VX_FIELD(std::int64_t, count, 1)
};

class DetectionVision {
    VX_SECTION(DetectionVision)
    VX_FIELD(std::int64_t, dustPurchased, 0)
    VX_FIELD(std::int64_t, gemPurchased, 0)
    VX_FIELD(std::int64_t, obsDewarded, 0)
    VX_FIELD(std::int64_t, smokeUsage, 0)
    VX_FIELD(std::int64_t, totalObsPlaced, 0)
    VX_FIELD(std::int64_t, totalSenPlaced, 0)
};

// A raw figure and its benchmark, each kept as the integer or real it arrived as.
class BenchmarkStat {
    VX_SECTION(BenchmarkStat)
    VX_FIELD(Json, benchmark, 0)
    VX_FIELD(Json, raw, 0)
};
