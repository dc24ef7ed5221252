/*
 * Builds the three phase blocks of the soft support view from SoftSupportPhaseStats. The
 * constructor hands earlyBlock, midBlock and lateBlock to roleFrame, which calls the one that
 * matches each slot and passes the match length to the late block only. Each block turns the
 * figures of its time window into cards and wraps them with roleShell; absent counts are shown as
 * 0 through z(). The public static functions hold the decisions on chip colours, wording and
 * visibility, separate from the widgets that show them.
 */
#include "presentation/widgets/pga/phase/soft_support_phases_view.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/phase/phase_vision_buyback.h"
#include "presentation/widgets/pga/phase/role_phase_parts.h"
#include "ui/theme/app_theme.h"

#include <QBoxLayout>

using namespace pga_colour;
using namespace role_phase;

namespace {
// An absent count reads "0" and never as an empty text.
QString plain(std::optional<std::int64_t> v) { return QString::number(z(v)); }

QWidget* itemChip(const SaveItemPurchased& item) {
    auto* t = oneLine(SoftSupportPhasesView::itemChipText(item), [](const UiMetrics& m) { return phase_text::smallLabel(m, 0.3, 600); });
    t->setObjectName(QStringLiteral("soft-item-chip"));
    // The box gets no surface colour, only a border, so the card behind shows through the chip.
    auto* box = new PhaseBox({std::nullopt, c(edge)});
    phaseStack(box, {{t}}, QMarginsF(8, 4, 8, 4));
    return box;
}

// The number of saves landed stands on the left and the bought items wrap on the right. The two
// come from separate fields and need not agree: items may be listed beside a count of 0.
QWidget* savesCard(const SaveItemsOnAllies& saves) {
    auto* count = oneLine(QString::number(saves.itemsUsedOnAlliesCount()), [](const UiMetrics& m) { return phase_text::value(m, 23, c(good)); });
    count->setObjectName(QStringLiteral("soft-saves-count"));
    auto* left = new QWidget;
    phaseStack(left, {{count}, {oneLine(QStringLiteral("SAVES LANDED"), smallCaps(1.2)), 4}});
    std::vector<QWidget*> chips;
    for (const SaveItemPurchased& item : saves.itemsPurchased()) chips.push_back(itemChip(item));
    // Reached when saves landed but no purchase is listed, since showsSaves lets the card through
    // on either one. A count of 3 with an empty list shows "3" beside this text instead of a blank
    // area.
    if (chips.empty()) {
        auto* none = oneLine(QStringLiteral("No save items purchased"), [](const UiMetrics& m) { return AppTheme::bodyStyle(400, m.textScale(), 11, 16, c(label)); });
        none->setObjectName(QStringLiteral("soft-saves-none"));
        chips.push_back(none);
    }
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->addWidget(left, 0, Qt::AlignTop);
    // The stretch of 1 gives the chips the width left over by the count, and with it the room to
    // wrap; a gap of 6 separates them in both directions.
    rl->addWidget(new PhaseWrap(chips, 6, 6, Qt::AlignLeft), 1, Qt::AlignVCenter);
    pgaSpacingFollowsScale(row, rl, 16);
    QWidget* w = cardBox({{new PhaseSubHeader(QStringLiteral("Saves & Utility"))}, {row, 10}});
    w->setObjectName(QStringLiteral("soft-saves-card"));
    return w;
}

// The verdict card is put together here and not with laneRow, because this role shows stacks in
// place of denies and has the early fights beside it in place of the level at ten.
QWidget* earlyBlock(const SoftSupportPhaseStats& s) {
    const PhaseLaneVerdict v = phaseLaneVerdict(s.laneResult());
    auto* verdict = new PhaseVerdictCard(QStringLiteral("Lane Result"), v.text, v.tone,
                                         {{QStringLiteral("Hero Dmg"), fmtN(z(s.heroDamage0To10()))},
                                          {QStringLiteral("LH @10"), plain(s.lastHits0To10())},
                                          {QStringLiteral("Stacks"), plain(s.campsStacked0To10())}});
    return roleShell(PhaseSlot::early, QStringLiteral("Setup & pressure"),
                 {new PhaseRow2Hero(verdict, new PhaseKdaCard(QStringLiteral("Early Fights"), z(s.killsAt10()), z(s.deathsAt10()), z(s.assistsAt10()))),
                  new PhaseRow2Even(new PhaseSubBlock(QStringLiteral("Vision Setup"),
                                                      new PhaseVisionBar(z(s.obsPlaced0To10()), z(s.senPlaced0To10()), z(s.dewarded0To10()))),
                                    new PhaseSubBlock(QStringLiteral("Rotations & Runes"),
                                                      new PhaseChipRow({SoftSupportPhasesView::earlySmokesChip(z(s.smokeUsed0To10())),
                                                                        SoftSupportPhasesView::wisdomChip(s.wisdomRunesSecuredPhase1())})))});
}

QWidget* midBlock(const SoftSupportPhaseStats& s) {
    // The fixed rows go into a vector first so that the optional saves card can be appended before
    // roleShell adds the gaps.
    std::vector<QWidget*> children{
        new PhaseRow2Hero(kpCard(s.killParticipationPhase2(), z(s.kills10To30()), z(s.deaths10To30()), z(s.assists10To30())),
                          new PhaseTfCard(QStringLiteral("Teamfight Presence"), s.teamfightParticipationPhase2(), QStringLiteral("Teamfights attended"))),
        new PhaseRow2Even(
            new PhaseSubBlock(QStringLiteral("Vision Control"), new PhaseVisionBar(z(s.obsPlaced10To30()), z(s.senPlaced10To30()), z(s.dewarded10To30()))),
            new PhaseSubBlock(QStringLiteral("Tempo & Runes"), new PhaseChipRow({SoftSupportPhasesView::midSmokesChip(z(s.smokeUsed10To30())),
                                                                                  SoftSupportPhasesView::wisdomChip(s.wisdomRunesSecuredPhase2())})))};
    // The dereference relies on showsSaves returning false for an absent record; keep the check in
    // front of it.
    if (SoftSupportPhasesView::showsSaves(s.saveItemsOnAlliesPhase2())) children.push_back(savesCard(*s.saveItemsOnAlliesPhase2()));
    return roleShell(PhaseSlot::mid, QStringLiteral("Tempo & impact"), std::move(children));
}

QWidget* lateBlock(const SoftSupportPhaseStats& s, std::int64_t duration) {
    // The late block repeats the mid block's first row with the figures from minute 30 on, then
    // differs: buyback comes next, and the chips hold runes without smokes.
    std::vector<QWidget*> children{
        new PhaseRow2Hero(kpCard(s.killParticipationPhase3(), z(s.kills30Plus()), z(s.deaths30Plus()), z(s.assists30Plus())),
                          new PhaseTfCard(QStringLiteral("Teamfight Presence"), s.teamfightParticipationPhase3(), QStringLiteral("Teamfights attended")))};
    // buybackBlock returns null when there are no deaths. The test keeps that null out of the
    // list, where spacedWidgets would still put a gap in front of it.
    if (QWidget* bb = buybackBlock(s.buybackReadiness(), duration)) children.push_back(bb);
    children.push_back(new PhaseRow2Even(
        new PhaseSubBlock(QStringLiteral("Endgame Vision"), new PhaseVisionBar(z(s.obsPlaced30Plus()), z(s.senPlaced30Plus()), z(s.dewarded30Plus()))),
        new PhaseSubBlock(QStringLiteral("Late Runes"), new PhaseChipRow({SoftSupportPhasesView::wisdomChip(s.wisdomRunesSecuredPhase3())}))));
    return roleShell(PhaseSlot::late, QStringLiteral("Closing presence"), std::move(children));
}
}  // namespace

// A single smoke is already good in this phase; only a count below 1 is muted.
PhaseChip SoftSupportPhasesView::earlySmokesChip(std::int64_t smokes) {
    return {QString::number(smokes), QStringLiteral("Smokes"), std::nullopt, smokes < 1 ? PhaseChipVariant::muted : PhaseChipVariant::good};
}

// The bar is higher than in the early phase: 0 is muted, 1 is flat, and good starts at 2.
PhaseChip SoftSupportPhasesView::midSmokesChip(std::int64_t smokes) {
    return {QString::number(smokes), QStringLiteral("Smokes"), std::nullopt,
            smokes >= 2 ? PhaseChipVariant::good : smokes == 1 ? PhaseChipVariant::flat : PhaseChipVariant::muted};
}

// The headline number comes from count() and the line below it from times(), without a check that
// they match. An absent record gives a muted "0" with no second line.
PhaseChip SoftSupportPhasesView::wisdomChip(const std::optional<WisdomRunesSecured>& runes) {
    const std::int64_t count = runes ? runes->count() : 0;
    // Only exactly 1 takes the singular, so 0 reads "Wisdom Runes" as well.
    PhaseChip chip{QString::number(count), count == 1 ? QStringLiteral("Wisdom Rune") : QStringLiteral("Wisdom Runes"), std::nullopt,
                   count < 1 ? PhaseChipVariant::muted : PhaseChipVariant::good};
    QStringList shown;
    // The times are raw JSON, so their shape is tested before the loop; anything but an array
    // gives no times. An entry that is not a number keeps its place as a dash: [420, null] shows
    // the clock time of 420 seconds, the separator and a dash.
    if (runes && runes->times().is_array())
        for (const Json& t : runes->times()) shown << (t.is_number() ? fmtClock(t.get<double>()) : QStringLiteral("\u2014"));
    // With nothing collected, subLine is left unset and not set to an empty text.
    if (!shown.isEmpty()) chip.subLine = shown.join(QStringLiteral(" \u00B7 "));
    return chip;
}

// Either sign of activity is enough: a count above 0 or at least one purchase. The leading test
// also guards the two accesses after it.
bool SoftSupportPhasesView::showsSaves(const std::optional<SaveItemsOnAllies>& saves) {
    return saves && (saves->itemsUsedOnAlliesCount() > 0 || !saves->itemsPurchased().empty());
}

QString SoftSupportPhasesView::itemChipText(const SaveItemPurchased& item) {
    // The analysis may name the item only by its key ("item_glimmer_cape"), as the internal name, as
    // the item or as a bare entry that stands for both; the player reads its name. A name already
    // written for players passes through the lookup unchanged.
    const QString name = KeyItemHelper::displayName(item.item().isEmpty() ? item.internalName() : item.item());
    // A purchase time below 1 counts as not known and leaves the name alone, so an item stamped 0
    // shows no clock; 754 seconds is shown as 12:34.
    return item.purchaseTime() >= 1 ? name + QStringLiteral(" \u00B7 ") + fmtClock(double(item.purchaseTime())) : name;
}

SoftSupportPhasesView::SoftSupportPhasesView(const PGADetailsModel& analysis, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("soft-support-phases"));
    // roleFrame installs the layout on this widget, so none may be set before it. The frame
    // becomes a child of the view, and m_frame is just a pointer for access, not to be deleted
    // separately.
    m_frame = roleFrame<SoftSupportPhaseStats>(this, analysis, earlyBlock, midBlock, lateBlock);
}
