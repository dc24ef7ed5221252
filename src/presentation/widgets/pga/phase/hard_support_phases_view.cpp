/*
 * Turns a hard support's phase-wise stats into the three blocks of a PhaseFrame. The constructor
 * gives the frame a callback that picks a block builder by slot; each builder has fieldsOf flatten
 * its phase into one PhaseFields, then arranges cards, sub-blocks and chips in rows. The rules for
 * the chips and the buyback window sit in static members that the builders call, so blocks that
 * share a chip also share its thresholds.
 */
#include "presentation/widgets/pga/phase/hard_support_phases_view.h"

#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"

#include <QBoxLayout>

namespace {

// One phase's stats under names without a phase number, so the builders read the same members
// whichever slot they draw. Records and camps fall back to empty values, while teamfight and
// lastHits stay optional and leave a missing value to the code that shows them.
struct PhaseFields {
    KdaInfo kda;
    WardsInformation wards;
    DamageAndHealing damage;
    std::int64_t camps = 0;
    std::optional<double> teamfight;
    // Points at the Json that the stats accessor returns by reference, not at a copy, so a
    // PhaseFields must not outlive the stats it came from. The builders dereference it without a
    // null check, which holds because each case in fieldsOf sets it; a new slot has to do so too.
    const Json* shrines = nullptr;
    std::optional<std::int64_t> lastHits;
};

PhaseFields fieldsOf(const HardSupportPhaseStats& s, PhaseSlot slot) {
    PhaseFields f;
    switch (slot) {
    case PhaseSlot::early:
        f.kda = s.kdaInfoPhase1().value_or(KdaInfo());
        f.wards = s.wardsInformationPhase1().value_or(WardsInformation());
        f.damage = s.damageAndHealingPhase1().value_or(DamageAndHealing());
        f.camps = s.campsStackedPhase1().value_or(0);
        f.shrines = &s.shrineOfWisdomTimePhase1();
        // The last-hit getters are named by minutes: 0 to 10 is early, 10 to 30 mid and 30 plus
        // late. Early sets no teamfight, and earlyBlock does not read it.
        f.lastHits = s.lastHits0To10();
        break;
    case PhaseSlot::mid:
        f.kda = s.kdaInfoPhase2().value_or(KdaInfo());
        f.wards = s.wardsInformationPhase2().value_or(WardsInformation());
        f.damage = s.damageAndHealingPhase2().value_or(DamageAndHealing());
        f.camps = s.campsStackedPhase2().value_or(0);
        f.teamfight = s.teamfightParticipationPhase2();
        f.shrines = &s.shrineOfWisdomTimePhase2();
        f.lastHits = s.lastHits10To30();
        break;
    case PhaseSlot::late:
        f.kda = s.kdaInfoPhase3().value_or(KdaInfo());
        f.wards = s.wardsInformationPhase3().value_or(WardsInformation());
        f.damage = s.damageAndHealingPhase3().value_or(DamageAndHealing());
        f.camps = s.campsStackedPhase3().value_or(0);
        f.teamfight = s.teamfightParticipationPhase3();
        f.shrines = &s.shrineOfWisdomTimePhase3();
        f.lastHits = s.lastHits30Plus();
        break;
    }
    return f;
}

PhaseVisionBar* vision(const PhaseFields& f) { return new PhaseVisionBar(f.wards.obsPlanted(), f.wards.senPlanted(), f.wards.dewarded()); }

QWidget* block(PhaseSlot slot, const QString& focus, std::vector<QWidget*> rows) {
    const PhaseInfo& info = phaseInfo(slot);
    return new PhaseV3Shell(info.title, info.name + QStringLiteral(" \u00B7 ") + focus, std::move(rows));
}

// Rows of a block stand 12 px apart.
std::vector<QWidget*> spaced(std::vector<QWidget*> rows) {
    // The gap is a widget of its own between two rows, with none before the first or after the
    // last: three rows come back as five widgets.
    std::vector<QWidget*> out;
    for (QWidget* r : rows) {
        if (!out.empty()) {
            auto* gap = new QWidget;
            // The height is recomputed from the zoom whenever the scale changes: 12 px at zoom 1,
            // 18 px at 1.5.
            watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedHeight(qRound(12 * m.zoom)); });
            out.push_back(gap);
        }
        out.push_back(r);
    }
    return out;
}

QWidget* earlyBlock(const HardSupportPhaseStats& s) {
    const PhaseFields f = fieldsOf(s, PhaseSlot::early);
    const PhaseLaneVerdict verdict = phaseLaneVerdict(s.laneResult());
    auto* verdictCard = new PhaseVerdictCard(QStringLiteral("Lane Result"), verdict.text, verdict.tone,
                                             {{QStringLiteral("Hero Dmg"), fmtN(f.damage.heroDamage())},
                                              {QStringLiteral("Healing"), fmtN(f.damage.heroHealing())},
                                              {QStringLiteral("Stacks"), QString::number(f.camps)}});
    auto* kda = new PhaseKdaCard(QStringLiteral("Early Fights"), f.kda.kills(), f.kda.deaths(), f.kda.assists());
    auto* visionBlock = new PhaseSubBlock(QStringLiteral("Vision Backbone"), vision(f));
    auto* lane = new PhaseSubBlock(QStringLiteral("Lane Supplemental"),
                                   new PhaseChipRow({HardSupportPhasesView::lastHitsChip(f.lastHits), HardSupportPhasesView::shrineChip(*f.shrines)}));
    return block(PhaseSlot::early, QStringLiteral("Protect & deny"),
                 spaced({new PhaseRow2Hero(verdictCard, kda), new PhaseRow2Even(visionBlock, lane)}));
}

QWidget* midBlock(const HardSupportPhaseStats& s) {
    const PhaseFields f = fieldsOf(s, PhaseSlot::mid);
    auto* tf = new PhaseTfCard(QStringLiteral("Teamfight Presence"), f.teamfight, QStringLiteral("Fights attended \u00B7 the anchor"));
    auto* kda = new PhaseKdaCard(QStringLiteral("Fight Impact"), f.kda.kills(), f.kda.deaths(), f.kda.assists());
    auto* dmg = new PhaseDmgHealCard(QStringLiteral("Damage & Healing"), f.damage.heroDamage(), f.damage.heroHealing(), QStringLiteral("Hero Dmg"),
                                     QStringLiteral("Healing"));
    auto* visionBlock = new PhaseSubBlock(QStringLiteral("Vision Dominance"), vision(f));
    auto* farm = new PhaseSubBlock(QStringLiteral("Farm for Cores"),
                                   new PhaseChipRow({HardSupportPhasesView::campsChip(f.camps), HardSupportPhasesView::lastHitsChip(f.lastHits)}));
    auto* shrines = new PhaseSubBlock(QStringLiteral("Shrines Secured"), new PhaseChipRow({HardSupportPhasesView::shrineChip(*f.shrines)}));
    return block(PhaseSlot::mid, QStringLiteral("Teamfight backbone"),
                 spaced({new PhaseRow2Hero(tf, kda), new PhaseRow2Even(dmg, visionBlock), new PhaseRow2Even(farm, shrines)}));
}

QWidget* lateBlock(const HardSupportPhaseStats& s, std::int64_t duration) {
    const PhaseFields f = fieldsOf(s, PhaseSlot::late);
    std::vector<QWidget*> rows{new PhaseRow2Hero(new PhaseSurvivalCard(f.kda.deaths(), f.kda.assists()),
                                                 new PhaseKdaCard(QStringLiteral("Fight Impact"), f.kda.kills(), f.kda.deaths(), f.kda.assists()))};
    // A missing readiness record and a record without deaths both end as an empty list, and either
    // way the buyback row is left out instead of showing an empty timeline.
    const std::vector<DeathLog> deaths = s.buybackReadiness() ? s.buybackReadiness()->deathLogs() : std::vector<DeathLog>{};
    if (!deaths.empty()) {
        const auto [start, end] = HardSupportPhasesView::buybackWindow(duration);
        auto* bb = new PhaseSubBlock(QStringLiteral("Buyback Readiness"), new PhaseBuybackTimeline(deaths, start, end), new PhaseBuybackLegend(deaths));
        bb->setObjectName(QStringLiteral("phase-buyback-block"));
        rows.push_back(bb);
    }
    rows.push_back(new PhaseRow2Even(new PhaseDmgHealCard(QStringLiteral("Late Damage & Healing"), f.damage.heroDamage(), f.damage.heroHealing(),
                                                          QStringLiteral("Hero Dmg"), QStringLiteral("Healing")),
                                     new PhaseSubBlock(QStringLiteral("Endgame Vision"), vision(f))));
    rows.push_back(new PhaseSubBlock(QStringLiteral("Supplemental"),
                                     new PhaseChipRow({HardSupportPhasesView::shrineChip(*f.shrines), HardSupportPhasesView::lastHitsChip(f.lastHits)})));
    return block(PhaseSlot::late, QStringLiteral("Keep cores alive"), spaced(rows));
}
}  // namespace

// A missing count reads as 0 and is muted like a real 0. From 1 up the chip is flat, and no count
// makes it good.
PhaseChip HardSupportPhasesView::lastHitsChip(std::optional<std::int64_t> lastHits) {
    const std::int64_t n = lastHits.value_or(0);
    return {QString::number(n), QStringLiteral("Last Hits"), std::nullopt, n < 1 ? PhaseChipVariant::muted : PhaseChipVariant::flat};
}

// The count is the number of entries, not of readable times: a list of 420 and null gives "2",
// with the clock for 420 and a dash in the sub-line. An entry that is not a number keeps its place
// instead of lowering the count.
PhaseChip HardSupportPhasesView::shrineChip(const Json& times) {
    QStringList shown;
    if (times.is_array()) {
        for (const Json& t : times) shown << (t.is_number() ? fmtClock(t.get<double>()) : QStringLiteral("\u2014"));
    }
    // Exactly one entry takes the singular, so an empty list reads "0 Shrines" and is muted.
    PhaseChip chip{QString::number(shown.size()), shown.size() == 1 ? QStringLiteral("Shrine") : QStringLiteral("Shrines"), std::nullopt,
                   shown.isEmpty() ? PhaseChipVariant::muted : PhaseChipVariant::good};
    if (!shown.isEmpty()) chip.subLine = shown.join(QStringLiteral(" \u00B7 "));
    return chip;
}

// None or missing is muted, 1 is flat, and 2 or more is good.
PhaseChip HardSupportPhasesView::campsChip(std::optional<std::int64_t> camps) {
    const std::int64_t n = camps.value_or(0);
    return {QString::number(n), QStringLiteral("Camps Stacked"), std::nullopt,
            n >= 2 ? PhaseChipVariant::good : n == 1 ? PhaseChipVariant::flat : PhaseChipVariant::muted};
}

// In seconds: a match of 2700 gives 1800 to 2700, and a length of 0 or less counts as unknown and
// gives 1800 to 3600.
std::pair<std::int64_t, std::int64_t> HardSupportPhasesView::buybackWindow(std::int64_t durationSeconds) {
    return {1800, durationSeconds > 0 ? durationSeconds : 3600};
}

HardSupportPhasesView::HardSupportPhasesView(const PGADetailsModel& analysis, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hard-support-phases"));
    const std::int64_t duration = analysis.generalMatchInfo().durationSeconds();
    // The callback captures the duration by value, so it holds no reference to the analysis; only
    // the late block uses it, for the buyback window.
    m_frame = PhaseFrame::build<HardSupportPhaseStats>(
        analysis.phaseWiseStats(),
        [duration](PhaseSlot slot, const HardSupportPhaseStats& s) -> QWidget* {
            switch (slot) {
            case PhaseSlot::early: return earlyBlock(s);
            case PhaseSlot::mid: return midBlock(s);
            // Late leaves the switch for the return below it, so the callback returns a block on
            // every path.
            case PhaseSlot::late: break;
            }
            return lateBlock(s, duration);
        },
        this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_frame);
}
