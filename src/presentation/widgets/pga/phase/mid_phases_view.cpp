/*
 * Builds the three phase blocks of a mid player's match: the lane duel, the tempo of the middle
 * phase and the late damage. The constructor hands the block builders to roleFrame; each builder
 * reads its phase's figures from MidPhaseStats and passes them to local helpers that make the
 * cards. What a card leaves out is largely decided by the public static functions: powerRuneChips,
 * damageSplit and objectiveChips drop what is zero or repeated, and the helpers turn the rest into
 * widgets.
 */
#include "presentation/widgets/pga/phase/mid_phases_view.h"

#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/phase/role_phase_parts.h"

#include <QBoxLayout>
#include <algorithm>
#include <cmath>

using namespace pga_colour;
using namespace role_phase;

namespace {

// A header with the title at the left and the upper-cased note at the right.
QWidget* headerRow(const QString& title, const QString& note) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new PhaseSubHeader(title), 1, Qt::AlignVCenter);
    l->addWidget(oneLine(note.toUpper(), smallCaps(1.0)), 0, Qt::AlignVCenter);
    return row;
}

struct VsRow {
    QString label;
    double value;
    double range;
    PhaseDiffBar::Formatter format;
};

QWidget* vsBlock(const QString& title, const QString& subtitle, const std::vector<VsRow>& rows) {
    std::vector<PhaseStackItem> items{{headerRow(title, subtitle)}};
    // The size is read before the push, so it is 1 only while the header stands alone: the first
    // bar gets a gap of 10 and the later ones 8.
    for (const VsRow& r : rows) items.push_back({new PhaseDiffBar(r.label, r.value, r.range, r.format), items.size() == 1 ? 10.0 : 8.0});
    QWidget* w = cardBox(items);
    w->setObjectName(QStringLiteral("mid-vs-block"));
    return w;
}

// A number and a caption on one baseline.
QWidget* headline(const QString& number, double size, const QString& caption, double tracking, int weight, double gap) {
    return new PhaseRunsLine({{number, [size](const UiMetrics& m) { return phase_text::value(m, size); }},
                              {caption, [tracking, weight](const UiMetrics& m) { return phase_text::smallLabel(m, tracking, weight); }, gap}});
}

QWidget* countTile(const QString& label, std::int64_t n) {
    auto* line = new PhaseRunsLine({{QString::number(n), [](const UiMetrics& m) { return phase_text::mono(m, 12); }},
                                    {label.toUpper(), smallCaps(1.0), 6}});
    line->setObjectName(QStringLiteral("mid-rune-count"));
    QWidget* w = cardBox({{line}}, QMarginsF(10, 6, 10, 6));
    // Lets the tile grow in height, so that the two or three tiles beside the power-rune tile can
    // fill their column in equal parts.
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return w;
}

// Shows the wording of runeChipText as two runs, because count and name have different text
// styles; a change of wording has to be made in both places.
QWidget* runeChip(const QString& name, std::int64_t count) {
    std::vector<PhaseRunsLine::Run> runs;
    if (count > 1) runs.push_back({QString::number(count) + QStringLiteral("\u00D7"), [](const UiMetrics& m) { return phase_text::mono(m, 10); }});
    runs.push_back({name, [](const UiMetrics& m) { return phase_text::smallLabel(m, 0.4, 600); }, count > 1 ? 4.0 : 0.0});
    auto* line = new PhaseRunsLine(runs);
    line->setObjectName(QStringLiteral("mid-rune-chip"));
    auto* box = new PhaseBox({std::nullopt, c(edge)});
    phaseStack(box, {{line}}, QMarginsF(6, 3, 6, 3));
    return box;
}

// A missing record still yields tiles, with the totals of a default RunesSecured. The optional
// itself stays in use below because it alone tells a missing record from an empty one.
QWidget* runeDossier(const std::optional<RunesSecured>& runes) {
    const RunesSecured r = runes.value_or(RunesSecured());
    const auto chips = MidPhasesView::powerRuneChips(runes);
    auto* power = new PhaseRunsLine({{QString::number(r.totalPowerRunes()), [](const UiMetrics& m) { return phase_text::value(m, 19); }},
                                     {QStringLiteral("POWER RUNES"), [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.2); }, 6}});
    power->setObjectName(QStringLiteral("mid-power-runes"));
    std::vector<PhaseStackItem> items{{power}};
    // Three outcomes are possible under the total: chips when the breakdown holds listed runes, a
    // dash when it holds none and the total is below 1, and nothing extra when the total is
    // positive but no rune can be named.
    if (!chips.empty()) {
        std::vector<QWidget*> boxes;
        for (const auto& [name, n] : chips) boxes.push_back(runeChip(name, n));
        items.push_back({new PhaseWrap(boxes, 4, 4, Qt::AlignLeft), 6});
    } else if (r.totalPowerRunes() < 1) {
        auto* dash = oneLine(QStringLiteral("\u2014"), [](const UiMetrics& m) { return phase_text::mono(m, 11, c(muted)); });
        dash->setObjectName(QStringLiteral("mid-power-none"));
        items.push_back({dash, 6});
    }
    QWidget* powerTile = cardBox(items, QMarginsF(10, 8, 10, 8));
    auto* counts = new QWidget;
    std::vector<QWidget*> tiles{countTile(QStringLiteral("Bounty"), r.totalBountyRunes()), countTile(QStringLiteral("Water"), r.totalWaterRunes())};
    // Without a record there is no Wisdom tile at all, while Bounty and Water stay.
    if (runes) tiles.push_back(countTile(QStringLiteral("Wisdom"), r.totalWisdomRunes()));
    auto* cl = new QVBoxLayout(counts);
    for (QWidget* t : tiles) cl->addWidget(t, 1);
    pgaSpacingFollowsScale(counts, cl, 6);
    auto* row = new PhaseFlexRow({powerTile, counts}, {3, 2}, 8);
    row->setObjectName(QStringLiteral("mid-rune-dossier"));
    return row;
}

QWidget* objectiveChip(const MidPhasesView::ObjectiveChip& chip) {
    const QColor col = chip.highlighted ? c(good) : c(value);
    auto* line = new PhaseRunsLine({{chip.value, [col](const UiMetrics& m) { return phase_text::mono(m, 10, col); }},
                                    {chip.label.toUpper(), smallCaps(1.0), 6}});
    line->setObjectName(QStringLiteral("mid-objective-chip"));
    auto* box = new PhaseBox({std::nullopt, chip.highlighted ? c(good) : c(edge)});
    phaseStack(box, {{line}}, QMarginsF(8, 4, 8, 4));
    return box;
}

// Serves both the middle and the late block. An optional left out removes its part: the middle
// block passes no fight, buildings or Roshan figure, so it shows the headline and at most a tower
// chip.
QWidget* damageDelivery(std::int64_t hero, std::optional<std::int64_t> fight, std::optional<std::int64_t> tower,
                        std::optional<std::int64_t> buildings, std::optional<std::int64_t> roshan) {
    std::vector<PhaseStackItem> items{{headline(fmtN(hero), 23, QStringLiteral("HERO DAMAGE"), 1.2, 600, 8)}};
    // Absent and zero differ here: without a fight figure there is no bar, while a figure of 0
    // gives a bar with the OTHER segment alone.
    if (fight) {
        const auto split = MidPhasesView::damageSplit(hero, *fight);
        std::vector<Segment> segs;
        // The label prints the fight figure as received, but the width uses the clamped share, so
        // the two can disagree when the fight figure exceeds the hero damage.
        if (split.fightFlex > 0)
            segs.push_back({double(split.fightFlex), c(accent), fmtN(*fight) + QStringLiteral(" IN FIGHTS"),
                            [](const UiMetrics& m) { return phase_text::mono(m, 10, QColor::fromRgba(0xFF04101F)); }});
        if (split.otherFlex > 0)
            segs.push_back({double(split.otherFlex), c(hairline), QStringLiteral("OTHER"), [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.0, 600); }});
        auto* bar = new SegmentBar(segs, 24);
        bar->setObjectName(QStringLiteral("mid-damage-split"));
        items.push_back({bar, 10});
    }
    const auto chips = MidPhasesView::objectiveChips(tower, buildings, roshan);
    if (!chips.empty()) {
        std::vector<QWidget*> boxes;
        for (const auto& ch : chips) boxes.push_back(objectiveChip(ch));
        items.push_back({new PhaseWrap(boxes, 8, 8, Qt::AlignLeft), 10});
    }
    QWidget* w = cardBox(items);
    w->setObjectName(QStringLiteral("mid-damage-delivery"));
    return w;
}

// Cuts toward zero before formatting, so 850.7 is formatted as 850 and -850.7 as -850.
PhaseDiffBar::Formatter truncated() {
    return [](double v) { return fmtN(std::int64_t(std::trunc(v))); };
}

QWidget* earlyBlock(const MidPhaseStats& s) {
    return roleShell(PhaseSlot::early, QStringLiteral("1v1 duel"),
                 {laneRow(s.laneResult(), s.lastHitsAt10(), s.deniesAt10(), s.heroDamage0To10(), s.levelAt10()),
                  vsBlock(QStringLiteral("Head-to-head @ 10 min"), QStringLiteral("vs enemy mid"),
                          {{QStringLiteral("Gold"), double(z(s.goldDiffVsOpponent())), 1500, truncated()},
                           {QStringLiteral("XP"), double(z(s.xpDiffVsOpponent())), 1500, truncated()}}),
                  new PhaseRow2Even(new PhaseKdaCard(QStringLiteral("Early Fights"), z(s.killsAt10()), z(s.deathsAt10()), z(s.assists0To10())),
                                    new PhaseSubBlock(QStringLiteral("Rune Control \u00B7 Laning"), runeDossier(s.runesSecured0To10())))});
}

// The GPM gap is rounded half away from zero, unlike the truncated gold and XP gaps of the early
// block: 42.5 becomes 43. A missing gap reads as 0.0, so its bar stays in place.
QWidget* midBlock(const MidPhaseStats& s) {
    const std::int64_t lh = z(s.lastHits10To30()), nw = z(s.networth10To30());
    return roleShell(PhaseSlot::mid, QStringLiteral("Tempo & damage"),
                 {new PhaseRow2Hero(kpCard(s.killParticipation(), z(s.kills10To30()), z(s.deaths10To30()), z(s.assists10To30())),
                                    new PhaseTfCard(QStringLiteral("Teamfight Presence"), s.teamfightParticipation(), QStringLiteral("Fights attended"))),
                  vsBlock(QStringLiteral("GPM advantage"), QStringLiteral("vs enemy mid \u00B7 mid-game"),
                          {{QStringLiteral("GPM Diff"), s.gpmDiffVsOpponent().value_or(0.0), 300,
                            [](double v) { return QString::number(std::llround(v)); }}}),
                  damageDelivery(z(s.heroDamage10To30()), std::nullopt, s.towerDamage10To30(), std::nullopt, std::nullopt),
                  new PhaseRow2Even(new PhaseSubBlock(QStringLiteral("Rune Pressure"), runeDossier(s.runesSecured10To30())),
                                    new PhaseSubBlock(QStringLiteral("Farm Sustain"),
                                                      new PhaseChipRow({countChip(QString::number(lh), lh, QStringLiteral("Last Hits")),
                                                                        countChip(fmtN(nw), nw, QStringLiteral("Net Worth"))})))});
}

QWidget* lateBlock(const MidPhaseStats& s, std::int64_t duration) {
    std::vector<QWidget*> children{
        damageDelivery(z(s.totalHeroDamage30Plus()), s.teamfightDamage(), s.towerDamage30Plus(), s.buildingDamage(), s.roshanParticipation()),
        new PhaseRow2Hero(new PhaseKdaCard(QStringLiteral("Fight Impact"), z(s.kills30Plus()), z(s.deaths30Plus()), z(s.assists30Plus())),
                          new PhaseSurvivalCard(z(s.deaths30Plus()), z(s.assists30Plus())))};
    // buybackBlock may return null, and then no child is added; a block that exists comes last.
    if (QWidget* bb = buybackBlock(s.buybackReadiness(), duration)) children.push_back(bb);
    return roleShell(PhaseSlot::late, QStringLiteral("Primary damage dealer"), std::move(children));
}
}  // namespace

// The chips follow the order of this list, not that of the breakdown. A rune whose name the list
// lacks gets no chip, and neither does one with a count of 0.
std::vector<std::pair<QString, std::int64_t>> MidPhasesView::powerRuneChips(const std::optional<RunesSecured>& runes) {
    static const std::array<const char*, 7> order{"Haste", "Double Damage", "Invisibility", "Regeneration", "Arcane", "Shield", "Illusion"};
    std::vector<std::pair<QString, std::int64_t>> out;
    if (!runes) return out;
    for (const char* name : order) {
        const std::int64_t* n = runes->runeBreakdown().find(QString::fromLatin1(name));
        if (n && *n > 0) out.emplace_back(QString::fromLatin1(name), *n);
    }
    return out;
}

QString MidPhasesView::runeChipText(const QString& name, std::int64_t count) {
    return count > 1 ? QString::number(count) + QStringLiteral("\u00D7 ") + name : name;
}

// The shares are fractions of the hero damage: 30000 of 40000 gives 0.75 for fights and 0.25 for
// the rest. Without hero damage the divisor is 1, which avoids a division by zero. The clamp holds
// the fight share at 1 when the fight figure is the larger, leaving 0 for the rest.
MidPhasesView::Split MidPhasesView::damageSplit(std::int64_t heroDamage, std::int64_t fightDamage) {
    const double fight = std::clamp(double(fightDamage) / double(heroDamage > 0 ? heroDamage : 1), 0.0, 1.0);
    const double other = std::clamp(1.0 - fight, 0.0, 1.0);
    // A share of 0 skips flexOf and its lower bound of 1, so that damageDelivery sees 0 and drops
    // the segment.
    return {fight > 0 ? flexOf(fight, 1, 100) : 0, other > 0 ? flexOf(other, 1, 100) : 0};
}

// Missing figures read as 0 and give no chip. Tower 5000 with buildings 5000 gives the tower chip
// alone, and with buildings 7200 both; a Roshan count above 0 comes last and is highlighted.
std::vector<MidPhasesView::ObjectiveChip> MidPhasesView::objectiveChips(std::optional<std::int64_t> tower, std::optional<std::int64_t> buildings,
                                                                        std::optional<std::int64_t> roshan) {
    std::vector<ObjectiveChip> out;
    const std::int64_t t = tower.value_or(0), b = buildings.value_or(0), r = roshan.value_or(0);
    if (t > 0) out.push_back({fmtN(t), QStringLiteral("Tower Dmg")});
    // Buildings that equal the tower figure are the same damage counted twice.
    if (b > 0 && b != t) out.push_back({fmtN(b), QStringLiteral("Buildings")});
    if (r > 0) out.push_back({QString::number(r), QStringLiteral("Roshan"), true});
    return out;
}

MidPhasesView::MidPhasesView(const PGADetailsModel& analysis, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mid-phases"));
    // The builders are passed in phase order, early, mid, late; only the last takes the match
    // duration as a second argument.
    m_frame = roleFrame<MidPhaseStats>(this, analysis, earlyBlock, midBlock, lateBlock);
}
