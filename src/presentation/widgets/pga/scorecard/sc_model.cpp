/*
 * Turns one analysis into plain descriptions of cards and rows, so that widgets get ready text,
 * verdicts and tips. Json entries are told apart by shape: nulls and lists go first, then groups,
 * then measured values, and whatever is left counts as a plain value, so a new shape needs its
 * test before that last branch. Labels fall back to a readable form of the key when the metadata
 * has none. The role cards must be finished before they are placed, because their row counts
 * decide both the spans and the inner columns.
 */
#include "presentation/widgets/pga/scorecard/sc_model.h"

#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "presentation/widgets/pga/pga_debrief_adapter.h"
#include "presentation/widgets/pga/pga_format.h"

#include <algorithm>

namespace {
// Keeps "no number" apart from a real 0, so a text or missing value reaches the verdict as none
// instead of being graded as zero.
std::optional<double> numberOf(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

// Folds anything that is not a number into 0, for the overview cards, whose value and benchmark
// are plain doubles with no state for "missing".
double numberOr0(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

std::optional<QString> nonEmpty(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// One of the two keys is enough: {"benchmark": 5} alone is still measured, with a null raw value.
// An object with neither key, an empty one included, is a group.
bool isMeasured(const Json& v) { return v.is_object() && (v.contains("raw") || v.contains("benchmark")); }
bool isGroup(const Json& v) { return v.is_object() && !isMeasured(v); }
bool isSkipped(const Json& v) { return v.is_null() || v.is_array(); }

// A non-object or an absent key gives a shared null, so lookups can be chained without a check
// between them. Otherwise the result refers into obj, which has to outlive it.
const Json& member(const Json& obj, const char* key) {
    static const Json none;
    if (!obj.is_object()) return none;
    const auto it = obj.find(key);
    return it == obj.end() ? none : *it;
}

using Detail = role_wise::MetaDetail;

// The key is lowercased before the lookup, so "Vision" is looked for as "vision". Null stands for
// no metadata or no entry, and the helpers below accept it.
const Detail* detailOf(const std::optional<role_wise::StatMetaData>& meta, const QString& key) {
    return meta ? meta->details().find(key.toLower()) : nullptr;
}

const Detail* subDetailOf(const Detail* parent, const QString& key) { return parent ? parent->subDetails().find(key.toLower()) : nullptr; }

QString labelOf(const Detail* d, const QString& key) {
    return d && !d->displayName().isEmpty() ? d->displayName() : scHumanizeKey(key);
}

std::optional<QString> tipOf(const Detail* d) { return d ? nonEmpty(d->toolTip()) : std::nullopt; }

// A measured or plain entry: the value is "raw" (or the entry itself) and the benchmark "benchmark".
ScKvDesc measuredRow(const QString& key, const QString& gradedKey, const Json& value, const Json& bench, const Detail* d,
                     const QString& metricKey) {
    // gradedKey goes to the formatter and the verdict, metricKey names the note. They differ
    // inside a group: entry "wards" of group "vision" is graded as "wards" but noted as
    // "vision.wards". A null benchmark leaves the suffix unset and reaches the verdict as none.
    ScKvDesc row;
    row.label = labelOf(d, key);
    row.value = scFormatValue(gradedKey, value);
    row.info = tipOf(d);
    if (!bench.is_null()) row.suffix = scFormatValue(gradedKey, bench);
    row.verdict = scVerdictFor(gradedKey, numberOf(value), numberOf(bench));
    row.metricKey = metricKey;
    return row;
}

ScRoleCardDesc groupCard(const QString& group, const Json& entries, const std::optional<role_wise::StatMetaData>& meta) {
    const Detail* gd = detailOf(meta, group);
    ScRoleCardDesc card;
    card.title = labelOf(gd, group);
    card.info = tipOf(gd);
    ScRoleBlock first;
    // Kept apart because the card shows plain rows first, then measured ones, then the sub-groups,
    // however the keys were mixed. Within each kind the key order stays.
    std::vector<ScKvDesc> plain, measured;
    std::vector<ScRoleBlock> subBlocks;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString k = jr::qs(it.key());
        const Json& v = *it;
        if (isSkipped(v)) continue;
        const Detail* sd = subDetailOf(gd, k);
        const QString metricKey = group + QLatin1Char('.') + k;
        if (isGroup(v)) {
            ScRoleBlock block;
            block.subhead = labelOf(sd, k);
            for (auto e = v.begin(); e != v.end(); ++e) {
                // Sub-groups are read one level deep, so an object inside one is passed over even
                // if it is measured. The rows made here carry no verdict, benchmark or tip.
                if (isSkipped(*e) || e->is_object()) continue;
                const QString ek = jr::qs(e.key());
                ScKvDesc row;
                row.label = scHumanizeKey(ek);
                row.value = scFormatValue(ek, *e);
                // The bare key, unlike the dotted "group.key" path that the other rows of the card
                // use.
                row.metricKey = ek;
                block.rows.push_back(std::move(row));
            }
            subBlocks.push_back(std::move(block));
        } else if (isMeasured(v)) {
            measured.push_back(measuredRow(k, k, member(v, "raw"), member(v, "benchmark"), sd, metricKey));
        } else {
            plain.push_back(measuredRow(k, k, v, Json(), sd, metricKey));
        }
    }
    first.rows = std::move(plain);
    first.rows.insert(first.rows.end(), measured.begin(), measured.end());
    if (!first.rows.empty()) card.blocks.push_back(std::move(first));
    // A sub-group with every entry passed over has no rows and would otherwise show as a lone
    // sub-heading.
    for (ScRoleBlock& b : subBlocks)
        if (!b.rows.empty()) card.blocks.push_back(std::move(b));
    return card;
}
}  // namespace

// Sub-headings are not counted. The result drives the card's span and inner columns, and a group
// card with 0 rows is left out.
int ScRoleCardDesc::rowCount() const {
    int n = 0;
    for (const ScRoleBlock& b : blocks) n += int(b.rows.size());
    return n;
}

QString ScRolePlacement::toString() const {
    return QStringLiteral("ScRolePlacement(%1, span %2, %3 col)").arg(index).arg(span).arg(cols);
}

// In thirds, counts {3, 6, 2} give spans 4 and 8 in the first row, and the third card, alone in
// the second, grows from 4 to 12. Card order is kept: a later card is not moved up to fill a gap
// in an earlier row.
ScRoleGridRows scPlaceRoleCards(const std::vector<int>& rowCounts, ScRoleGridMode mode) {
    ScRoleGridRows rows;
    std::vector<ScRolePlacement> current;
    int sum = 0;
    for (int i = 0; i < int(rowCounts.size()); ++i) {
        int span = 12;
        if (mode == ScRoleGridMode::halves) span = 6;
        if (mode == ScRoleGridMode::thirds) span = rowCounts[size_t(i)] < 5 ? 4 : 8;
        // A row closes when the next card would push it past 12. The check for an empty row keeps
        // an empty one from being stored.
        if (sum + span > 12 && !current.empty()) {
            rows.push_back(std::move(current));
            // A moved-from vector has no promised contents, so it is cleared before it is used
            // again.
            current.clear();
            sum = 0;
        }
        current.push_back({i, span, 1});
        sum += span;
    }
    if (!current.empty()) rows.push_back(std::move(current));

    for (auto& row : rows) {
        int total = 0;
        for (const auto& p : row) total += p.span;
        const int remainder = 12 - total;
        if (remainder > 0) {
            // A thirds row holds one wide card at most, since 8 + 8 passes 12. For example, a card
            // of span 8 followed by another 8 stands alone and takes the remaining 4.
            auto wide = std::find_if(row.rbegin(), row.rend(), [](const ScRolePlacement& p) { return p.span > 7; });
            if (mode == ScRoleGridMode::thirds && wide != row.rend()) {
                wide->span += remainder;
            } else {
                // Without a wide card the space is shared: spans 4 and 4 leave 4, so both become
                // 6. What the integer division leaves over goes to the last card, which keeps the
                // row at exactly 12.
                const int each = remainder / int(row.size());
                for (auto& p : row) p.span += each;
                row.back().span += remainder - each * int(row.size());
            }
        }
        // Runs after the filling because the inner columns depend on the final span. In halves a
        // pair gets 1 column each and a lone card of span 12 gets 2; in thirds, span 8 gives 2 and
        // span 12 gives 3.
        for (auto& p : row) {
            int cols = 1;
            if (mode == ScRoleGridMode::halves) cols = std::clamp(p.span / 6, 1, 2);
            if (mode == ScRoleGridMode::thirds) cols = std::clamp(p.span / 4, 1, 3);
            // No more columns than rows to put in them: a card of 2 rows widened to span 12 in
            // thirds gets 2 columns, not 3. The lower bound keeps a card without rows at 1.
            p.cols = std::min(cols, std::clamp(rowCounts[size_t(p.index)], 1, 3));
        }
    }
    return rows;
}

double scRoleSpanWidth(double gridWidth, int span, double gutter) {
    // A span also covers the gutters between its own columns. At width 1100 and gutter 12 a column
    // is (1100 - 132) / 12 = 80.67, so span 4 is 322.67 + 36 = 358.67, and three such cards with
    // two gutters fill 1100 exactly.
    return (gridWidth - 11 * gutter) / 12.0 * span + (span - 1) * gutter;
}

QString scNormalizedRole(const QString& position) { return normaliseRole(position); }

QString scRoleLabel(const QString& role) {
    // The last return doubles as the fallback, so a key that matches none of these reads as Carry.
    if (role == QLatin1String("mid")) return QStringLiteral("Mid \u00B7 Pos 2");
    if (role == QLatin1String("offlane")) return QStringLiteral("Offlane \u00B7 Pos 3");
    if (role == QLatin1String("soft_support")) return QStringLiteral("Soft Support \u00B7 Pos 4");
    if (role == QLatin1String("hard_support")) return QStringLiteral("Hard Support \u00B7 Pos 5");
    return QStringLiteral("Carry \u00B7 Pos 1");
}

// Overview

QStringList scOverviewKeys(const QString& role) {
    // The order here is the order of the cards on screen.
    QStringList keys{QStringLiteral("denies"), QStringLiteral("kills"), QStringLiteral("deaths"), QStringLiteral("assists")};
    if (role == QLatin1String("soft_support") || role == QLatin1String("hard_support"))
        keys << QStringLiteral("observer_wards_placed") << QStringLiteral("sentry_wards_placed");
    return keys;
}

std::vector<ScStatCardDesc> scOverviewCards(const PGADetailsModel& analysis) {
    const SessionScreen& screen = analysis.sessionScreen();
    // A named local, because meta may refer to it for the rest of the function.
    const Json noMeta = Json::object();
    const Json& meta = screen.metadata() ? *screen.metadata() : noMeta;
    std::vector<ScStatCardDesc> cards;
    for (const QString& key : scOverviewKeys(scNormalizedRole(analysis.heroSpecificInfo().position()))) {
        const auto stat = PgaV3DataAdapter::statFor(screen, key);
        if (!stat) continue;
        ScStatCardDesc card;
        card.key = key;
        card.value = numberOr0(stat->raw());
        card.benchmark = numberOr0(stat->benchmark());
        // Dropped only when both are 0: no kills against a benchmark of 5 still makes a card.
        // Since non-numbers were turned into 0, a stat with no usable number on either side goes
        // too.
        if (card.value == 0 && card.benchmark == 0) continue;
        // Either lookup may miss. The null it then gives fails the string checks below, so the
        // title falls back to the key and the tip stays unset.
        const Json& entry = member(meta, jr::ss(key).c_str());
        const Json& name = member(entry, "display_name");
        const Json& tip = member(entry, "tool_tip");
        card.title = name.is_string() ? jr::qs(name.get<std::string>()) : scHumanizeKey(key);
        if (tip.is_string()) card.info = jr::qs(tip.get<std::string>());
        card.higherIsBetter = isHigherBetter(key);
        card.tone = PgaV3DataAdapter::toneOf(card.value, card.benchmark, card.higherIsBetter);
        card.note = scMetricNote(key);
        cards.push_back(std::move(card));
    }
    return cards;
}

QString scOverviewSubtitle(const PGADetailsModel& analysis) {
    const auto& meta = analysis.sessionScreen().metadata();
    // Three sources in order: the description sent with the metadata, a sentence with the
    // comparison rank's name, and a general sentence when there is no name.
    if (meta) {
        const Json& d = member(*meta, "_description");
        if (d.is_string()) return jr::qs(d.get<std::string>());
    }
    const std::optional<QString> rank = RankIconHelper::rankName(analysis.generalMatchInfo().comparisonRank());
    if (rank && !rank->isEmpty()) return QStringLiteral("Match summary benchmarked against ") + *rank;
    return QStringLiteral("Match summary benchmarked against your rank");
}

// General stats

std::optional<QString> scTipFromMeta(const Json& metadata, const QStringList& path) {
    // A pointer rather than a reference, because it moves one level down for each key. The walk
    // ends with none at the first missing key or at a node that is not an object.
    const Json* node = &metadata;
    for (const QString& key : path) {
        if (!node->is_object()) return std::nullopt;
        const auto it = node->find(jr::ss(key));
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    if (!node->is_object()) return std::nullopt;
    const Json& tip = member(*node, "tool_tip");
    if (!tip.is_string()) return std::nullopt;
    return jr::qs(tip.get<std::string>());
}

std::vector<std::pair<QString, QString>> scOrderedLevels(const OrderedMap<QString>& levelProgress) {
    std::vector<std::pair<qint64, std::pair<QString, QString>>> keyed;
    for (const auto& [key, value] : levelProgress) {
        bool ok = false;
        // Parsed as a number so that "2", "6", "10" come in that order; as text, "10" would come
        // first.
        const qint64 n = key.toLongLong(&ok);
        // A level sent without a time reaches the model as the text form of none.
        const bool missing = value.isEmpty() || value == QLatin1String("null");
        // The time a level was reached comes as seconds of game time and reads as the game clock.
        bool isNumber = false;
        const double seconds = value.toDouble(&isNumber);
        const QString shown = missing ? QStringLiteral("\u2014") : isNumber ? fmtClock(seconds) : value;
        // A key that is not a whole number sorts as 0, ahead of the positive levels, and keeps its
        // own text for display.
        keyed.push_back({ok ? n : 0, {key, shown}});
    }
    // Stable, so keys that share a number, such as several sorted as 0, stay in the order they
    // arrived.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<QString, QString>> out;
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

std::vector<ScGeneralCard> scGeneralStatsCards(const PGADetailsModel& analysis) {
    const HeroSpecificInfo& hero = analysis.heroSpecificInfo();
    const Json& meta = analysis.universalMetrics().metadata();
    // The key serves both the verdict and the row's note. The verdict is given no benchmark, and
    // the value is passed beside its text so that it is graded unrounded.
    const auto row = [&](const char* label, double v, QString text, std::optional<QString> info, const char* key) {
        ScKvDesc r;
        r.label = QString::fromUtf8(label);
        r.value = std::move(text);
        r.info = std::move(info);
        r.verdict = scVerdictFor(QString::fromUtf8(key), v);
        r.metricKey = QString::fromUtf8(key);
        return r;
    };
    const auto two = [](double v) { return fmtFixed(v, 2); };
    const auto tip = [&](std::initializer_list<const char*> path) {
        QStringList p;
        for (const char* k : path) p << QString::fromUtf8(k);
        return scTipFromMeta(meta, p);
    };
    // The three cards are made for every analysis, whatever the values are; levels are filled on
    // the first one alone.
    std::vector<ScGeneralCard> cards(3);
    cards[0].title = QStringLiteral("Economic Efficiency");
    // The tip path and the row key are separate lookups and are spelled differently:
    // "gpm_efficiency" in the metadata, "GPM_efficiency" for the verdict and note.
    cards[0].rows = {row("GPM Efficiency", hero.gpmEfficiency(), two(hero.gpmEfficiency()), tip({"economic_efficiency", "gpm_efficiency"}),
                         "GPM_efficiency"),
                     row("XPM Efficiency", hero.xpmEfficiency(), two(hero.xpmEfficiency()), tip({"economic_efficiency", "xpm_efficiency"}),
                         "XPM_efficiency")};
    cards[0].levels = scOrderedLevels(analysis.levelProgress());
    cards[1].title = QStringLiteral("Combat Effectiveness");
    // The text shows the share as a whole percent, while the verdict is given the value as the
    // model holds it.
    const double tf = hero.teamfightParticipation();
    cards[1].rows = {row("Damage output efficiency", hero.damageOutputEfficiencyScore(), two(hero.damageOutputEfficiencyScore()),
                         tip({"combat_effectiveness"}), "damage_output_efficiency_score"),
                     row("Teamfight participation", tf, fmtFixed(sharePercent(tf), 0) + QLatin1Char('%'), std::nullopt, "teamfight_participation")};
    cards[2].title = QStringLiteral("Strategic Decision Making");
    cards[2].rows = {row("Objective participation", hero.objectiveScore(), two(hero.objectiveScore()), tip({"strategic_decision_making"}),
                         "objective_score")};
    return cards;
}

QString scGeneralStatsSubtitle(const PGADetailsModel& analysis) {
    const Json& d = member(analysis.universalMetrics().metadata(), "_description");
    return d.is_string() ? jr::qs(d.get<std::string>()) : QStringLiteral("Universal metrics across all roles");
}

// Role specific

std::vector<ScRoleCardDesc> scRoleCards(const Json& metrics, const std::optional<role_wise::StatMetaData>& meta) {
    std::vector<ScRoleCardDesc> cards;
    if (!metrics.is_object()) return cards;
    ScRoleBlock core;
    // Groups wait here so that "Core Scores" comes first even when a group's key precedes the
    // scores. Keys a (number), g (group), b (measured) give a core card with a and b, then the
    // card for g.
    std::vector<ScRoleCardDesc> groups;
    for (auto it = metrics.begin(); it != metrics.end(); ++it) {
        const QString key = jr::qs(it.key());
        const Json& v = *it;
        if (isSkipped(v)) continue;
        if (isGroup(v)) {
            ScRoleCardDesc card = groupCard(key, v, meta);
            if (card.rowCount() > 0) groups.push_back(std::move(card));
        } else if (isMeasured(v)) {
            // Measured and plain entries go into one list in key order, unlike inside a group,
            // where the plain ones are put first. At the top level the metric key is the key
            // itself, without a prefix.
            core.rows.push_back(measuredRow(key, key, member(v, "raw"), member(v, "benchmark"), detailOf(meta, key), key));
        } else {
            core.rows.push_back(measuredRow(key, key, v, Json(), detailOf(meta, key), key));
        }
    }
    if (!core.rows.empty()) cards.push_back(ScRoleCardDesc{QStringLiteral("Core Scores"), std::nullopt, {std::move(core)}});
    for (ScRoleCardDesc& g : groups) cards.push_back(std::move(g));
    return cards;
}

std::vector<ScRoleCardDesc> scRoleCards(const PGADetailsModel& analysis) {
    const RoleWiseMetricsModel& m = analysis.roleWiseMetrics();
    // The cards hold their own strings, so they stay valid after the Json read here is gone.
    return scRoleCards(m.metrics().toJson(), m.metadata());
}

QString scRoleSpecificTitle(const PGADetailsModel& analysis) {
    return QStringLiteral("Role specific \u00B7 ") + scRoleLabel(scNormalizedRole(analysis.heroSpecificInfo().position()));
}

QString scRoleSpecificSubtitle(const PGADetailsModel& analysis) {
    const auto& meta = analysis.roleWiseMetrics().metadata();
    // An empty description counts as none, so the header does not end up with a blank subtitle.
    if (meta && meta->description() && !meta->description()->isEmpty()) return *meta->description();
    return QStringLiteral("Metrics weighted toward your role");
}
