/*
 * Builds the three phase blocks of an offlaner's match, with the lane measured against the enemy
 * carry and the later phases by crowd control and damage absorbed. The constructor hands three
 * block builders to roleFrame; they read OfflanePhaseStats and pass its figures to helpers for the
 * tug bars, the crowd-control bar and the damage card. The arithmetic behind those sits in public
 * static functions that return plain values, which leaves colours, texts and gaps to the helpers.
 */
#include "presentation/widgets/pga/phase/offlane_phases_view.h"

#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/phase/role_phase_parts.h"
#include "ui/theme/app_theme.h"

#include <QBoxLayout>
#include <algorithm>
#include <cmath>

using namespace pga_colour;
using namespace role_phase;

namespace {
QString plain(std::int64_t n) { return QString::number(n); }
QString oneDecimal(double v) { return QString::number(v, 'f', 1); }
// Rounds half away from zero, so 12.5 s of slow shows as 13, where oneDecimal would keep the half.
QString noDecimal(double v) { return QString::number(std::llround(v)); }

// A fixed-width slot holding one widget.
QWidget* slot(QWidget* child, double width) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child, 1);
    // Both tug rows give their labels and differences the same widths this way, so the bars line
    // up instead of shifting with the length of the text. The width follows the zoom: 70 becomes
    // 105 at 1.5.
    watchUiScale(w, [w, width](const UiMetrics& m) { w->setFixedWidth(qRound(width * m.zoom)); });
    return w;
}

// One row of the duel: caption, a bar split between own and enemy, and the signed gap. Only the
// leading side is coloured, good for own or bad for the enemy; the other side is a slab. Text is
// dark on the coloured side and light on the slab. A tie is drawn as an own lead.
QWidget* tugRow(const QString& label, std::int64_t own, std::int64_t enemy, const std::function<QString(std::int64_t)>& format) {
    const auto t = OfflanePhasesView::tug(own, enemy);
    const QColor dark = QColor::fromRgba(0xFF04080E), lightText = c(value), slab = c(tooltip);
    const auto monoIn = [](QColor col) { return KitText::StyleFn([col](const UiMetrics& m) { return phase_text::mono(m, 10, col); }); };
    auto* bar = new SegmentBar({{double(t.leftFlex), t.ahead ? c(good) : slab, format(own), monoIn(t.ahead ? dark : lightText), Qt::AlignLeft},
                                {double(t.rightFlex), t.ahead ? slab : c(bad), format(enemy), monoIn(t.ahead ? lightText : dark), Qt::AlignRight}},
                               30);
    bar->setObjectName(QStringLiteral("off-tug-bar"));
    const QColor diffColour = c(t.ahead ? good : bad);
    auto* diff = new PhaseRunsLine({{OfflanePhasesView::tugDifference(t.difference, format),
                                     [diffColour](const UiMetrics& m) { return phase_text::mono(m, 11, diffColour); }}});
    diff->setObjectName(QStringLiteral("off-tug-diff"));
    auto* diffHolder = new QWidget;
    auto* dl = new QHBoxLayout(diffHolder);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addStretch(1);
    dl->addWidget(diff);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("off-tug-row"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    // Spacing is off because the row wants a gap only between the bar and the difference; the
    // spacer widget below supplies it and follows the zoom.
    l->setSpacing(0);
    l->addWidget(slot(oneLine(label.toUpper(), [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.0, 600); }), 70), 0, Qt::AlignVCenter);
    l->addWidget(bar, 1, Qt::AlignVCenter);
    auto* gap = new QWidget;
    watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedWidth(qRound(10 * m.zoom)); });
    l->addWidget(gap);
    l->addWidget(slot(diffHolder, 64), 0, Qt::AlignVCenter);
    return row;
}

QWidget* carrySuppression(std::int64_t lh, std::int64_t nw, std::int64_t enemyLh, std::int64_t enemyNw) {
    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new PhaseSubHeader(QStringLiteral("Carry Suppression @ 10 min")), 1, Qt::AlignVCenter);
    hl->addWidget(oneLine(QStringLiteral("YOUR LANE vs ENEMY SAFELANE"), smallCaps(1.0)), 0, Qt::AlignVCenter);
    QWidget* w = cardBox({{header}, {tugRow(QStringLiteral("Last Hits"), lh, enemyLh, plain), 10},
                          {tugRow(QStringLiteral("Net Worth"), nw, enemyNw, [](std::int64_t n) { return fmtN(n); }), 8}});
    w->setObjectName(QStringLiteral("off-carry-suppression"));
    return w;
}

QWidget* stat(const QString& value, const QString& label) {
    auto* w = new QWidget;
    phaseStack(w, {{oneLine(value, [](const UiMetrics& m) { return phase_text::mono(m, 12); })}, {oneLine(label.toUpper(), smallCaps(1.0)), 2}});
    return w;
}

QWidget* ccBlock(const std::optional<CcDurationDealt>& record) {
    const auto cc = OfflanePhasesView::cc(record);
    // The total alone decides: a record with a total of 0 gets the note even if it holds a stun or
    // slow value.
    if (cc.total <= 0) return note(QStringLiteral("No CC applied in this phase"));
    const auto dark = [](const UiMetrics& m) { return phase_text::mono(m, 10, QColor::fromRgba(0xFF04080E)); };
    std::vector<Segment> segs;
    if (cc.stunFlex > 0) segs.push_back({double(cc.stunFlex), c(value), oneDecimal(cc.stun) + QStringLiteral("s STUN"), dark});
    if (cc.slowFlex > 0) segs.push_back({double(cc.slowFlex), c(label), noDecimal(cc.slow) + QStringLiteral("s SLOW"), dark});
    // The gap of 2 belongs after the stun segment. Without that segment the bar gets none, and the
    // branch below adds the 2 as a left margin instead.
    auto* bar = new SegmentBar(segs, 26, cc.stunFlex > 0 ? 2 : 0);
    bar->setObjectName(QStringLiteral("off-cc-bar"));
    std::vector<PhaseStackItem> items;
    if (cc.stunFlex == 0) {
        // The gap before the slow segment stays even without a stun segment before it.
        auto* inset = new QWidget;
        auto* il = new QHBoxLayout(inset);
        il->addWidget(bar);
        pgaSpacingFollowsScale(inset, il, 0, QMarginsF(2, 0, 0, 0));
        items.push_back({oneLine(oneDecimal(cc.total) + QStringLiteral("s total"), [](const UiMetrics& m) { return phase_text::mono(m, 10, c(label)); })});
        items.push_back({inset, 8});
    } else {
        items.push_back({oneLine(oneDecimal(cc.total) + QStringLiteral("s total"), [](const UiMetrics& m) { return phase_text::mono(m, 10, c(label)); })});
        items.push_back({bar, 8});
    }
    auto* stats = new QWidget;
    auto* sl = new QHBoxLayout(stats);
    sl->addWidget(stat(oneDecimal(cc.stun) + QStringLiteral("s"), QStringLiteral("Stun Duration")));
    sl->addWidget(stat(noDecimal(cc.slow) + QStringLiteral("s"), QStringLiteral("Slow Duration")));
    sl->addStretch(1);
    pgaSpacingFollowsScale(stats, sl, 20);
    items.push_back({stats, 8});
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("off-cc-block"));
    phaseStack(w, items);
    return w;
}

QWidget* damageTaken(std::optional<std::int64_t> taken, std::optional<std::int64_t> dealt) {
    // This return has to catch a missing value as well as 0, because taken is dereferenced without
    // a check from here on.
    if (z(taken) == 0) return note(QStringLiteral("No damage taken recorded"));
    std::vector<PhaseStackItem> items{{new PhaseRunsLine({{fmtN(*taken), [](const UiMetrics& m) { return phase_text::value(m, 23); }},
                                                          {QStringLiteral("DAMAGE TAKEN"), [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.2, 600); }, 8}})}};
    // Dealt damage of 0 still prints its line; only the ratio after it is dropped, since soakRatio
    // returns nothing below 1.
    if (dealt) {
        std::vector<QWidget*> parts{oneLine(QStringLiteral("DEALT"), smallCaps(1.0)),
                                    oneLine(fmtN(*dealt), [](const UiMetrics& m) { return phase_text::mono(m, 10); })};
        if (const auto ratio = OfflanePhasesView::soakRatio(*taken, dealt)) {
            auto* soak = oneLine(QStringLiteral("\u00B7 soaked ") + *ratio + QStringLiteral("\u00D7 your output"), [](const UiMetrics& m) { return AppTheme::bodyStyle(400, m.textScale(), 11, 16, c(label)); });
            soak->setObjectName(QStringLiteral("off-soak"));
            parts.push_back(soak);
        }
        auto* wrap = new PhaseWrap(parts, 6, 6, Qt::AlignLeft);
        wrap->setObjectName(QStringLiteral("off-dealt"));
        items.push_back({wrap, 8});
    }
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("off-damage-taken"));
    phaseStack(w, items);
    return w;
}

QWidget* earlyBlock(const OfflanePhaseStats& s) {
    std::vector<QWidget*> children{laneRow(s.laneResult(), s.lastHitsAt10(), s.deniesAt10(), s.heroDamage0To10(), s.levelAt10())};
    // One enemy carry figure is enough to show the duel; the card is left out only when both are
    // missing.
    if (s.enemyCarryCsAt10() || s.enemyCarryNwAt10())
        children.push_back(carrySuppression(z(s.lastHitsAt10()), z(s.networth0To10()), z(s.enemyCarryCsAt10()), z(s.enemyCarryNwAt10())));
    children.push_back(new PhaseKdaCard(QStringLiteral("Early Fights"), z(s.killsAt10()), z(s.deathsAt10()), z(s.assists0To10())));
    return roleShell(PhaseSlot::early, QStringLiteral("Contest the carry"), std::move(children));
}

// Crowd control and damage taken each put a note in their sub-block when there is nothing to show,
// so the paired columns stay in place.
QWidget* midBlock(const OfflanePhaseStats& s) {
    const std::int64_t lh = z(s.lastHits10To30()), nw = z(s.networth10To30());
    return roleShell(PhaseSlot::mid, QStringLiteral("Frontline & control"),
                 {new PhaseRow2Hero(kpCard(s.killParticipation(), z(s.kills10To30()), z(s.deaths10To30()), z(s.assists10To30())),
                                    new PhaseTfCard(QStringLiteral("Teamfight Presence"), s.teamfightParticipationPhase2(), QStringLiteral("Fights attended"))),
                  new PhaseRow2Even(new PhaseSubBlock(QStringLiteral("Crowd Control Applied"), ccBlock(s.ccDurationDealtPhase2())),
                                    new PhaseSubBlock(QStringLiteral("Frontline Absorption"), damageTaken(s.damageTaken10To30(), s.heroDamage10To30()))),
                  new PhaseSubBlock(QStringLiteral("Pressure & Farm"),
                                    new PhaseChipRow({countChip(plain(lh), lh, QStringLiteral("Last Hits")), countChip(fmtN(nw), nw, QStringLiteral("Net Worth")),
                                                      OfflanePhasesView::midTowerChip(z(s.towerDamage10To30()))}))});
}

// The tower chip has its own, higher threshold here: lateTowerChip turns good above 3000, where
// midTowerChip needs more than 500.
QWidget* lateBlock(const OfflanePhaseStats& s, std::int64_t duration) {
    const std::int64_t lh = z(s.lastHits30Plus());
    std::vector<QWidget*> children{
        new PhaseRow2Hero(new PhaseSubBlock(QStringLiteral("Late Frontline Absorption"), damageTaken(s.damageTaken30Plus(), s.heroDamage30Plus())),
                          new PhaseKdaCard(QStringLiteral("Fight Impact"), z(s.kills30Plus()), z(s.deaths30Plus()), z(s.assists30Plus()))),
        new PhaseRow2Even(new PhaseSubBlock(QStringLiteral("Late-Game CC Applied"), ccBlock(s.ccDurationDealtPhase3())),
                          new PhaseSubBlock(QStringLiteral("Objective Pressure"),
                                            new PhaseChipRow({OfflanePhasesView::lateTowerChip(z(s.towerDamage30Plus())),
                                                              countChip(plain(lh), lh, QStringLiteral("Last Hits"))})))};
    // A null from buybackBlock means no row, and it must not be added as a child.
    if (QWidget* bb = buybackBlock(s.buybackReadiness(), duration)) children.push_back(bb);
    return roleShell(PhaseSlot::late, QStringLiteral("Frontline anchor"), std::move(children));
}
}  // namespace

OfflanePhasesView::Tug OfflanePhasesView::tug(std::int64_t own, std::int64_t enemy) {
    // Own 45 against enemy 30 gives 45 / 75 = 0.6 for the left side, 0.4 for the right and a
    // difference of 15. Adding as doubles keeps the sum of two large counts from overflowing.
    const double sum = double(own) + double(enemy);
    // Two zeros are an even lane, not a 1 % sliver against a full bar.
    const double f = sum > 0 ? double(own) / sum : 0.5;
    // A difference of 0 counts as ahead. The bounds 1 and 99 leave a sliver of both sides in the
    // bar, even for 50 against 0.
    return {own - enemy >= 0, flexOf(f, 1, 99), flexOf(1 - f, 1, 99), own - enemy};
}

// The plus is added here; zero and negative values are left to the formatter. With plain, 15 gives
// "+15", 0 gives "0" and -12 gives "-12".
QString OfflanePhasesView::tugDifference(std::int64_t difference, const std::function<QString(std::int64_t)>& format) {
    return difference >= 1 ? QStringLiteral("+") + format(difference) : format(difference);
}

OfflanePhasesView::Cc OfflanePhasesView::cc(const std::optional<CcDurationDealt>& record) {
    Cc out;
    if (record) {
        out.stun = record->stun();
        out.slow = record->slow();
        out.total = record->total();
    }
    // Returns before the shares are computed, since they divide by the total.
    if (!(out.total > 0)) return out;
    // Each share is measured against the total by itself, and the two need not add up to 1: stun
    // 30 and slow 40 of a total of 50 give 0.6 and 0.8. The clamp holds a part larger than the
    // total at 1.
    const double stunShare = std::clamp(out.stun / out.total, 0.0, 1.0), slowShare = std::clamp(out.slow / out.total, 0.0, 1.0);
    // A part without any duration gets 0 and not the lower bound of 1; ccBlock reads 0 as no
    // segment.
    out.stunFlex = out.stun > 0 ? flexOf(stunShare, 1, 100) : 0;
    out.slowFlex = out.slow > 0 ? flexOf(slowShare, 1, 100) : 0;
    return out;
}

// 18000 taken and 12000 dealt give "1.5". Dealt damage that is missing or below 1 gives no ratio,
// which also keeps zero out of the divisor.
std::optional<QString> OfflanePhasesView::soakRatio(std::int64_t taken, std::optional<std::int64_t> dealt) {
    if (!dealt || *dealt < 1) return std::nullopt;
    return oneDecimal(double(taken) / double(*dealt));
}

// The bound is exclusive: 500 is flat and 501 good. Zero stays flat here, whereas lateTowerChip
// mutes it.
PhaseChip OfflanePhasesView::midTowerChip(std::int64_t towerDamage) {
    return {fmtN(towerDamage), QStringLiteral("Tower Damage"), std::nullopt, towerDamage > 500 ? PhaseChipVariant::good : PhaseChipVariant::flat};
}

// Above 3000 is good, 1 to 3000 flat, and 0 or less muted.
PhaseChip OfflanePhasesView::lateTowerChip(std::int64_t towerDamage) {
    return {fmtN(towerDamage), QStringLiteral("Tower Damage"), std::nullopt,
            towerDamage > 3000 ? PhaseChipVariant::good : towerDamage < 1 ? PhaseChipVariant::muted : PhaseChipVariant::flat};
}

OfflanePhasesView::OfflanePhasesView(const PGADetailsModel& analysis, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("offlane-phases"));
    // The template argument must match the stats type that the three builders take, and they are
    // passed in phase order.
    m_frame = roleFrame<OfflanePhaseStats>(this, analysis, earlyBlock, midBlock, lateBlock);
}
