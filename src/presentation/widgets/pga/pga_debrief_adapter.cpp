/*
 * Reduces one match analysis to plain values that the debrief tab can show without knowing the
 * model. The adapter's fromDetails gathers benchmark rows, key items and phase takes, and the free
 * functions then work on those results, in part together with the model. A phase take carries its
 * phase key, and phaseIndex turns that key into 0, 1 or 2 wherever phase figures are looked up.
 * Role-specific figures sit in PhaseStats subclasses, so they are found by dynamic_cast, and a
 * role without a given figure falls through to an empty or zero result.
 */
#include "presentation/widgets/pga/pga_debrief_adapter.h"

#include "ui/theme/number_formats.h"
#include "core/utils/icon_helpers.h"
#include "data/models/pga_detailed/pga_role.h"
#include "presentation/widgets/goals/goal_text_rules.h"
#include "presentation/widgets/pga/pga_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A benchmark side that is null or text counts as 0, so its metric keeps a row instead of dropping
// out.
double number(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

struct PhaseInfo {
    const char* key;
    const char* rangeLabel;
    const char* title;
};
// The order matches phase1, phase2 and phase3 in phaseTakes and the numbers phaseIndex returns, so
// all three must change together. Only the range label holds a character outside Latin-1, which is
// why it alone is decoded as UTF-8.
const PhaseInfo kPhases[] = {
    {"0_10_min", "0 \u2014 10 min", "Laning"},
    {"10_30_min", "10 \u2014 30 min", "Mid game"},
    {"30_plus_min", "30+ min", "Late game"},
};

// Every failed lookup returns the key itself. shownMetricLabel relies on that: a label equal to
// the key is its sign that the analysis gave no display name.
QString labelFor(const SessionScreen& screen, const QString& key) {
    if (!screen.metadata() || !screen.metadata()->is_object()) return key;
    const Json& entry = jr::at(*screen.metadata(), jr::ss(key).c_str());
    // An entry that is not an object, or a display name that is not text, labels the row with its key.
    if (!entry.is_object()) return key;
    const Json& name = jr::at(entry, "display_name");
    return name.is_string() ? jr::qs(name.get<std::string>()) : key;
}

// The name is taken by value because QString::replace edits in place; the caller's string stays as
// it was.
QString spaced(QString name) { return name.replace(QLatin1Char('_'), QLatin1Char(' ')); }

// Any key other than the first two counts as the late phase, so a misspelt key reads late-game
// figures rather than failing.
int phaseIndex(const QString& phaseKey) {
    if (phaseKey == QLatin1String("0_10_min")) return 0;
    if (phaseKey == QLatin1String("10_30_min")) return 1;
    return 2;
}

// The carry block has separate figures for the first two phases and none for the last. The mid
// block has a single figure, which is returned whatever the phase. Other roles, and a null block,
// give nothing, because dynamic_cast of a null pointer yields null.
std::optional<double> gpmDifference(const PhaseStats* block, int phase) {
    if (const auto* carry = dynamic_cast<const CarryPhaseStats*>(block)) {
        if (phase == 0 && carry->gpmDiffPhase1()) return double(*carry->gpmDiffPhase1());
        if (phase == 1 && carry->gpmDiffPhase2()) return double(*carry->gpmDiffPhase2());
        return std::nullopt;
    }
    if (const auto* mid = dynamic_cast<const MidPhaseStats*>(block)) {
        if (mid->gpmDiffVsOpponent()) return double(*mid->gpmDiffVsOpponent());
    }
    return std::nullopt;
}

// Only a carry block in the last phase has this figure; the phase test keeps the other two phases
// from picking it up.
std::optional<double> teamfightImpact(const PhaseStats* block, int phase) {
    const auto* carry = dynamic_cast<const CarryPhaseStats*>(block);
    if (phase != 2 || !carry || !carry->teamfightImpact()) return std::nullopt;
    return double(*carry->teamfightImpact());
}

QString wholeNumber(double v) { return fmtFixed(v, 0); }
}  // namespace

// This order is the order of the session rows. A key added here also needs a branch in statFor,
// otherwise sessionRows skips it silently.
const QStringList& PgaV3DataAdapter::metricKeys() {
    static const QStringList keys{
        QStringLiteral("net_worth"),           QStringLiteral("xpm"),
        QStringLiteral("last_hits"),           QStringLiteral("denies"),
        QStringLiteral("kills"),               QStringLiteral("deaths"),
        QStringLiteral("assists"),             QStringLiteral("death_participation"),
        QStringLiteral("kill_participation"),  QStringLiteral("observer_wards_placed"),
        QStringLiteral("sentry_wards_placed"),
    };
    return keys;
}

// An empty result means either that the block lacks the metric or that the key is unknown;
// sessionRows treats both the same way.
std::optional<BenchmarkStat> PgaV3DataAdapter::statFor(const SessionScreen& s, const QString& key) {
    if (key == QLatin1String("net_worth")) return s.netWorth();
    if (key == QLatin1String("xpm")) return s.xpm();
    if (key == QLatin1String("last_hits")) return s.lastHits();
    if (key == QLatin1String("denies")) return s.denies();
    if (key == QLatin1String("kills")) return s.kills();
    if (key == QLatin1String("deaths")) return s.deaths();
    if (key == QLatin1String("assists")) return s.assists();
    if (key == QLatin1String("death_participation")) return s.deathParticipation();
    if (key == QLatin1String("kill_participation")) return s.killParticipation();
    if (key == QLatin1String("observer_wards_placed")) return s.observerWardsPlaced();
    if (key == QLatin1String("sentry_wards_placed")) return s.sentryWardsPlaced();
    return std::nullopt;
}

std::vector<PgaV3SessionRow> PgaV3DataAdapter::sessionRows(const SessionScreen& screen) {
    std::vector<PgaV3SessionRow> rows;
    for (const QString& key : metricKeys()) {
        const auto stat = statFor(screen, key);
        // A missing stat drops the row, while a stat whose figures are not numbers keeps it with
        // 0.
        if (!stat) continue;
        PgaV3SessionRow r;
        r.key = key;
        r.label = labelFor(screen, key);
        // Both figures are stored as they arrived, so a participation may still be a share here;
        // metricTone converts its own copies.
        r.raw = number(stat->raw());
        r.benchmark = number(stat->benchmark());
        r.tone = metricTone(key, r.raw, r.benchmark);
        rows.push_back(std::move(r));
    }
    return rows;
}

PgaV3Tone PgaV3DataAdapter::toneOf(double raw, double benchmark, bool higherIsBetter) {
    const double diff = raw - benchmark;
    // The band is 5 % of the benchmark but never under 1. Against 500 it is 25, so 520 is flat and
    // 530 is not; against 4 the 5 % would be 0.2, so the floor of 1 applies and 4.5 is flat.
    const double tolerance = std::max(std::fabs(benchmark) * 0.05, 1.0);
    // NaN has to be caught here: every comparison with it is false, so it would otherwise end up
    // as down for both kinds of metric.
    if (std::isnan(diff) || std::fabs(diff) < tolerance) return PgaV3Tone::flat;
    if (higherIsBetter) return diff > 0 ? PgaV3Tone::up : PgaV3Tone::down;
    return diff < 0 ? PgaV3Tone::up : PgaV3Tone::down;
}

// For kill participation, 0.55 against 0.50 is compared as 55 against 50: the gap of 5 exceeds the
// tolerance of 2.5 and the tone is up. As bare shares the gap of 0.05 would stay under the floor
// of 1 and read flat.
PgaV3Tone PgaV3DataAdapter::metricTone(const QString& key, double raw, double benchmark) {
    // A participation arrives as a share (0.4) or already as a percent (40) and is shown as a
    // percent; the floor of 1 is meant for whole units, so the comparison runs in percentage
    // points, where it allows one point, instead of swallowing every gap between two shares.
    if (key.contains(QLatin1String("participation"))) {
        raw = sharePercent(raw);
        benchmark = sharePercent(benchmark);
    }
    return toneOf(raw, benchmark, isHigherBetter(key));
}

std::vector<PgaV3KeyItem> PgaV3DataAdapter::keyItems(const OrderedMap<KeyItem>& timing) {
    std::vector<PgaV3KeyItem> items;
    // The braces fill PgaV3KeyItem by position (name, time, id, count), so reordering its fields
    // would swap the three numbers without a compile error.
    for (const auto& [name, item] : timing) items.push_back({name, item.time(), item.id(), item.count()});
    // The sort must be a stable one, since std::sort may shuffle items that share a time.
    std::stable_sort(items.begin(), items.end(), [](const PgaV3KeyItem& a, const PgaV3KeyItem& b) { return a.time < b.time; });
    return items;
}

std::vector<PgaV3PhaseTake> PgaV3DataAdapter::phaseTakes(const AiPhaseAnalysisModel& analysis) {
    // Pointers to the optionals avoid copying three phases just to loop over them; a phase is
    // copied only when its take is built.
    const std::optional<AiPhase>* phases[] = {&analysis.phase1(), &analysis.phase2(), &analysis.phase3()};
    std::vector<PgaV3PhaseTake> takes;
    for (int i = 0; i < 3; ++i) {
        // An absent phase leaves no gap in the list, so a position is not a phase number: without
        // the second phase, takes[1] is the late game. Identify a take by its key.
        if (!*phases[i]) continue;
        takes.push_back({QLatin1String(kPhases[i].key), QString::fromUtf8(kPhases[i].rangeLabel), QLatin1String(kPhases[i].title),
                         **phases[i]});
    }
    return takes;
}

PgaV3DebriefData PgaV3DataAdapter::fromDetails(const PGADetailsModel& model) {
    return {sessionRows(model.sessionScreen()), keyItems(model.keyItemsTiming()), phaseTakes(model.aiPhaseAnalysis())};
}

QString shownMetricLabel(const PgaV3SessionRow& row) {
    // A row without a key keeps its label even when both are empty, since there is nothing to make
    // a readable name from.
    if (row.label != row.key || row.key.isEmpty()) return row.label;
    return readableMetric(row.key);
}

// Any metric not named here counts as better when higher, so a new metric where less is better
// must be added; both the tones and the hero rows depend on it.
bool isHigherBetter(const QString& metricKey) {
    return metricKey != QLatin1String("deaths") && metricKey != QLatin1String("death_participation");
}

QString normaliseRole(const QString& role) {
    // Hard support breaks out to the final return, so every path returns a value even though the
    // switch has no default.
    switch (pgaRoleFromText(role).value_or(PgaRole::Carry)) {
    case PgaRole::Carry: return QStringLiteral("carry");
    case PgaRole::Mid: return QStringLiteral("mid");
    case PgaRole::Offlane: return QStringLiteral("offlane");
    case PgaRole::SoftSupport: return QStringLiteral("soft_support");
    case PgaRole::HardSupport: break;
    }
    return QStringLiteral("hard_support");
}

PgaMatchFacts matchFacts(const PGADetailsModel& model) {
    const HeroSpecificInfo& hero = model.heroSpecificInfo();
    const GeneralMatchInfo& info = model.generalMatchInfo();
    PgaMatchFacts f;
    // Anything but "won", after trimming and lower-casing, counts as not won, an empty result
    // included.
    f.won = hero.result().trimmed().toLower() == QLatin1String("won");
    // The side as the player's team reads it, whatever its case: "radiant" is the Radiant, and a
    // lower-case spelling must not swap the score line.
    const bool radiant = hero.playerTeam().trimmed().compare(QLatin1String("Radiant"), Qt::CaseInsensitive) == 0;
    // A team other than Radiant is read as Dire. With Radiant on 30 and Dire on 22, a Radiant
    // player gets 30 to 22 and anyone else 22 to 30.
    f.ownScore = radiant ? info.radiantScore() : info.direScore();
    f.otherScore = radiant ? info.direScore() : info.radiantScore();
    f.bracketName = RankIconHelper::rankName(info.comparisonRank()).value_or(QString());
    f.versusLabel = f.bracketName.isEmpty() ? QStringLiteral("VS BENCHMARK") : QStringLiteral("VS ") + f.bracketName.toUpper();
    // The position is preferred, and the actual position is consulted only when the first is
    // empty.
    f.role = normaliseRole(!hero.position().isEmpty() ? hero.position() : hero.actualPosition());
    return f;
}

// The line is chosen in steps: the analysis's own statement, then the trend between the first and
// last scored phases, then a fixed sentence for a win or a loss.
QString storyLine(const PGADetailsModel& model, const PgaV3DebriefData& data, bool won) {
    if (!model.summary().definingStatement().isEmpty()) return model.summary().definingStatement();
    std::vector<double> kept;
    // A score of 0 counts as unscored and is left out, so it cannot pass for a collapse or a slow
    // start.
    for (const PgaV3PhaseTake& t : data.phaseTakes)
        if (t.phase.score() > 0) kept.push_back(t.phase.score());
    if (!kept.empty()) {
        const double first = kept.front(), last = kept.back();
        // Only the ends are compared. Scores 8, 5 and 6 give 8 - 6 = 2, a strong opening; 6 then
        // 7.5 differ by exactly 1.5, which is not enough. A single scored phase differs from
        // itself by 0 and also falls through to the result.
        if (first - last > 1.5) return QStringLiteral("You opened strong. Then you lost the rhythm and the game slipped.");
        if (last - first > 1.5) return QStringLiteral("You started slow. Then you found the shape and closed the match.");
    }
    return won ? QStringLiteral("You controlled the tempo through every phase and closed the deal.")
               : QStringLiteral("The laning traded even. The mid game was where the match turned against you.");
}

std::vector<PgaHeroBenchmarkRow> heroBenchmarkRows(const std::vector<PgaV3SessionRow>& rows) {
    static const char* const keys[] = {"net_worth", "xpm", "kill_participation", "death_participation", "last_hits"};
    std::vector<PgaHeroBenchmarkRow> out;
    // Looping over the keys rather than the rows gives the output its own order, whatever order
    // the rows came in.
    for (const char* key : keys) {
        const auto it = std::find_if(rows.begin(), rows.end(), [key](const PgaV3SessionRow& r) { return r.key == QLatin1String(key); });
        if (it == rows.end()) continue;
        out.push_back({*it, it->key.contains(QLatin1String("participation")), isHigherBetter(it->key)});
    }
    return out;
}

// From 7 up is good, above 0 and below 5 is a fix, and the rest is caution. So 7.0 is good, 6.9 is
// caution and 4.9 is a fix, while 0 lands in caution because it is treated as no score rather than
// a bad one.
PgaPhaseVerdict phaseVerdict(const PgaV3PhaseTake& take) {
    const double score = take.phase.score();
    if (score >= 7) return {QStringLiteral("KEEP DOING"), PgaVerdictKind::good};
    if (score > 0 && score < 5) return {QStringLiteral("FIX THIS"), PgaVerdictKind::fix};
    return {QStringLiteral("TIGHTEN THIS"), PgaVerdictKind::caution};
}

QString phaseTakeText(const PgaV3PhaseTake& take) {
    const QString justification = take.phase.scoreJustification().trimmed();
    if (!justification.isEmpty()) return justification;
    const double score = take.phase.score();
    // A mid game take scoring 6.4 without a justification reads "Mid game scored 6.4/10, room to
    // grow."
    return take.title + QStringLiteral(" scored ") + fmtFixed(score, 1) +
           (score >= 7 ? QStringLiteral("/10, your strongest stretch.") : QStringLiteral("/10, room to grow."));
}

const PhaseStats* phaseBlockFor(const PGADetailsModel& model, const QString& phaseKey) {
    const PhaseWiseStatsModel& p = model.phaseWiseStats();
    switch (phaseIndex(phaseKey)) {
    case 0: return p.phase1().stats();
    case 1: return p.phase2().stats();
    default: return p.phase3().stats();
    }
}

qint64 phaseDeaths(const PhaseStats* block, const QString& phaseKey) {
    const int phase = phaseIndex(phaseKey);
    // The role classes name their fields differently, so each branch passes its three counts in
    // phase order and the choice is made in one place.
    const auto pick = [phase](const OptInt& early, const OptInt& middle, const OptInt& late) {
        const OptInt& v = phase == 0 ? early : phase == 1 ? middle : late;
        return v.value_or(0);
    };
    // The casts try one role after another, and a null or unlisted block reaches the final 0. A
    // result of 0 can therefore mean no deaths or no record of them.
    if (const auto* s = dynamic_cast<const CarryPhaseStats*>(block)) return pick(s->deaths10(), s->deaths10To30(), s->deaths30Plus());
    if (const auto* s = dynamic_cast<const MidPhaseStats*>(block)) return pick(s->deathsAt10(), s->deaths10To30(), s->deaths30Plus());
    if (const auto* s = dynamic_cast<const OfflanePhaseStats*>(block)) return pick(s->deathsAt10(), s->deaths10To30(), s->deaths30Plus());
    if (const auto* s = dynamic_cast<const SoftSupportPhaseStats*>(block))
        return pick(s->deathsAt10(), s->deaths10To30(), s->deaths30Plus());
    if (const auto* s = dynamic_cast<const HardSupportPhaseStats*>(block)) {
        // Hard support has no death counters of this kind; its count comes from the KDA entry of
        // the phase.
        const std::optional<KdaInfo>& kda = phase == 0 ? s->kdaInfoPhase1() : phase == 1 ? s->kdaInfoPhase2() : s->kdaInfoPhase3();
        return kda ? kda->deaths() : 0;
    }
    return 0;
}

QString lastHitsAt10Fallback(const PhaseStats* block) {
    const auto* carry = dynamic_cast<const CarryPhaseStats*>(block);
    if (carry && carry->lh10()) return QString::number(*carry->lh10());
    return kEmDash;
}

namespace {
// A review's figure arrives as text, or as a bare number the reader turned into its digits; the
// digits are grouped the way every other count on the card is, so 10968 reads as 10,968 beside 3,340.
QString reviewFigure(const QString& value) {
    // Only a plain number with an optional minus sign and decimals matches. Text such as "45%",
    // "+300" or "1,200" is returned untouched, so existing formatting is not processed twice.
    static const QRegularExpression plainNumber(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return plainNumber.match(value).hasMatch() ? groupThousands(value) : value;
}
}  // namespace

// Strength and concern are chosen independently. Strength is always filled, because each phase has
// a fallback, whereas concern stays empty when no fallback condition holds.
PgaProofStats proofStats(const PgaV3PhaseTake& take, const PGADetailsModel& model) {
    const HeroSpecificInfo& hero = model.heroSpecificInfo();
    const AiPhase& phase = take.phase;
    const int index = phaseIndex(take.key);
    const PhaseStats* block = phaseBlockFor(model, take.key);
    PgaProofStats out;

    if (phase.keyStat()) {
        out.strength = PgaProofRow{spaced(phase.keyStat()->name()), reviewFigure(phase.keyStat()->value())};
    } else if (index == 0) {
        // Below 1 the hero figure counts as not reported, and the carry block is asked instead;
        // for other roles that ends in a dash.
        const QString value = hero.lastHitsAt10() >= 1 ? QString::number(hero.lastHitsAt10()) : lastHitsAt10Fallback(block);
        out.strength = PgaProofRow{QStringLiteral("Last hits @ 10"), value};
    } else if (index == 1) {
        out.strength = PgaProofRow{QStringLiteral("GPM"), QString::number(hero.gpm())};
    } else {
        out.strength = PgaProofRow{QStringLiteral("Hero damage"), fmtCompact(double(hero.heroDamage()))};
    }

    // A concern without a name counts as none, and the rules further down look for one in the
    // match figures. A named one ends the search here.
    if (phase.concern() && !phase.concern()->name().isEmpty()) {
        out.concern = PgaProofRow{spaced(phase.concern()->name()), reviewFigure(phase.concern()->value())};
        return out;
    }
    const qint64 deaths = phaseDeaths(block, take.key);
    const auto gpm = gpmDifference(block, index);
    const auto deathsRow = [deaths] { return PgaProofRow{QStringLiteral("Deaths"), QString::number(deaths)}; };
    // This dereferences the optional, so it may run only after gpm has been tested, as both of its
    // callers do.
    const auto gpmRow = [&gpm] { return PgaProofRow{QStringLiteral("GPM deficit"), fmtSigned(*gpm)}; };
    // Within each phase the first condition that holds wins, so their order is a ranking. In the
    // laning phase a net worth deficit hides deaths, and deaths hide a GPM deficit.
    if (index == 0) {
        if (hero.netWorthDifferenceAt10() < 0)
            out.concern = PgaProofRow{QStringLiteral("NW deficit @ 10"), fmtSigned(double(hero.netWorthDifferenceAt10()))};
        else if (deaths >= 1) out.concern = deathsRow();
        else if (gpm && *gpm < 0) out.concern = gpmRow();
    } else if (index == 1) {
        // The value is a share, and 0 is taken as not reported. With fewer than two deaths and no
        // GPM deficit, 0.42 gives "42%", while 0.5 or more raises no concern.
        const double teamfight = hero.teamfightParticipation();
        if (deaths >= 2) out.concern = deathsRow();
        else if (gpm && *gpm < 0) out.concern = gpmRow();
        else if (teamfight > 0 && teamfight < 0.5)
            out.concern = PgaProofRow{QStringLiteral("Teamfight %"), wholeNumber(teamfight * 100) + QLatin1Char('%')};
    } else {
        const auto impact = teamfightImpact(block, index);
        // One death is enough in this phase and in the first, whereas the middle one needs two.
        if (deaths >= 1) out.concern = deathsRow();
        else if (impact && *impact < 50) out.concern = PgaProofRow{QStringLiteral("Teamfight impact"), wholeNumber(*impact)};
    }
    return out;
}

std::vector<PgaInsightRow> insightRows(const PgaV3PhaseTake& take) {
    std::vector<PgaInsightRow> rows;
    // Each call adds one row per text or, if there are none, a single placeholder; only the
    // placeholder has a title. The braces follow the field order of PgaInsightRow.
    const auto add = [&](const QStringList& texts, PgaVerdictKind kind, const char* eyebrow, const char* title, const char* empty) {
        for (const QString& t : texts) rows.push_back({false, kind, QLatin1String(eyebrow), take.rangeLabel, t, {}});
        if (texts.isEmpty()) rows.push_back({true, kind, QLatin1String(eyebrow), take.rangeLabel, QLatin1String(empty), QLatin1String(title)});
    };
    add(take.phase.didWell(), PgaVerdictKind::good, "What worked", "WHAT WORKED", "Nothing standout here.");
    add(take.phase.areasForImprovement(), PgaVerdictKind::fix, "What to fix", "WHAT TO FIX", "No clear concerns this phase.");
    return rows;
}

// insightRows returns at least two rows even for a phase with no insights, so its size cannot tell
// whether there is something to show; this test can.
bool showsInsights(const PgaV3PhaseTake& take) {
    return !take.phase.didWell().isEmpty() || !take.phase.areasForImprovement().isEmpty();
}
