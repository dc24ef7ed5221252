#pragma once
// The logic under the debrief tab: condenses one analysis into benchmark rows, key items and phase
// takes, and turns model fields into what the tab says (match facts, story line, verdicts, proof
// stats, insight rows). Pure functions: nothing here keeps state, reads outside its arguments or
// fails; absent data gives an empty list, no row, "—" or a fallback text.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QString>
#include <optional>
#include <vector>

struct PgaV3SessionRow {
    QString key;
    QString label;
    double raw = 0.0;
    double benchmark = 0.0;
    PgaV3Tone tone = PgaV3Tone::flat;
};

struct PgaV3KeyItem {
    QString name;
    qint64 time = 0;
    qint64 id = 0;
    qint64 count = 1;
};

struct PgaV3PhaseTake {
    QString key;         // "0_10_min", "10_30_min" or "30_plus_min"
    QString rangeLabel;  // "0 — 10 min", ...
    QString title;       // "Laning", "Mid game", "Late game"
    AiPhase phase;
};

struct PgaV3DebriefData {
    std::vector<PgaV3SessionRow> rows;
    std::vector<PgaV3KeyItem> keyItems;
    std::vector<PgaV3PhaseTake> phaseTakes;
};

class PgaV3DataAdapter {
public:
    static PgaV3DebriefData fromDetails(const PGADetailsModel& model);
    // The eleven metrics in their fixed order, labelled from the block's metadata.
    static std::vector<PgaV3SessionRow> sessionRows(const SessionScreen& screen);
    static std::optional<BenchmarkStat> statFor(const SessionScreen& screen, const QString& key);
    // Flat within 5 % of the benchmark (at least 1), else up or down as the metric prefers.
    static PgaV3Tone toneOf(double raw, double benchmark, bool higherIsBetter);
    // The tone of one metric's row: participations are compared as the percents they are shown as.
    static PgaV3Tone metricTone(const QString& key, double raw, double benchmark);
    // Sorted by time; items bought at the same second keep their order in the document.
    static std::vector<PgaV3KeyItem> keyItems(const OrderedMap<KeyItem>& timing);
    static std::vector<PgaV3PhaseTake> phaseTakes(const AiPhaseAnalysisModel& analysis);
    static const QStringList& metricKeys();
};

// False for "deaths" and "death_participation".
bool isHigherBetter(const QString& metricKey);
// What a benchmark row is called on screen: its display name, or, when the analysis gave none (the
// row is labelled with its key), the metric's readable name ("net_worth" reads "Net worth").
QString shownMetricLabel(const PgaV3SessionRow& row);

// One of "carry", "mid", "offlane", "soft_support", "hard_support"; anything unknown is "carry".
// Built on the model's own role table, so a view always reads the class the model chose.
QString normaliseRole(const QString& role);

struct PgaMatchFacts {
    bool won = false;
    qint64 ownScore = 0;
    qint64 otherScore = 0;
    QString bracketName;
    QString versusLabel;  // "VS " + bracket upper-cased, or "VS BENCHMARK"
    QString role;
};
PgaMatchFacts matchFacts(const PGADetailsModel& model);

QString storyLine(const PGADetailsModel& model, const PgaV3DebriefData& data, bool won);

struct PgaHeroBenchmarkRow {
    PgaV3SessionRow row;
    bool isPercent = false;
    bool higherIsBetter = true;
};
// Net worth, XPM, kill and death participation and last hits, in that order, those present.
std::vector<PgaHeroBenchmarkRow> heroBenchmarkRows(const std::vector<PgaV3SessionRow>& rows);

struct PgaPhaseVerdict {
    QString label;  // "KEEP DOING", "TIGHTEN THIS" or "FIX THIS"
    PgaVerdictKind kind = PgaVerdictKind::caution;
};
PgaPhaseVerdict phaseVerdict(const PgaV3PhaseTake& take);
// The take's justification, trimmed, or the fallback built from the title and the score.
QString phaseTakeText(const PgaV3PhaseTake& take);

struct PgaProofRow {
    QString label;
    QString value;
    bool operator==(const PgaProofRow&) const = default;
};
struct PgaProofStats {
    std::optional<PgaProofRow> strength;
    std::optional<PgaProofRow> concern;
};
PgaProofStats proofStats(const PgaV3PhaseTake& take, const PGADetailsModel& model);
// Deaths of a phase from the role's stats block (0 when absent).
qint64 phaseDeaths(const PhaseStats* block, const QString& phaseKey);
// The carry block's "lh_10", else "—".
QString lastHitsAt10Fallback(const PhaseStats* block);
// The stats block a take's phase reads.
const PhaseStats* phaseBlockFor(const PGADetailsModel& model, const QString& phaseKey);

struct PgaInsightRow {
    bool placeholder = false;
    PgaVerdictKind kind = PgaVerdictKind::good;
    QString eyebrow;  // "What worked" / "What to fix"
    QString tag;      // the take's range label
    QString text;     // the insight, or a placeholder's message
    QString title;    // a placeholder's title ("WHAT WORKED" / "WHAT TO FIX")
};
std::vector<PgaInsightRow> insightRows(const PgaV3PhaseTake& take);
// The insight block shows only when the phase listed anything at all.
bool showsInsights(const PgaV3PhaseTake& take);
