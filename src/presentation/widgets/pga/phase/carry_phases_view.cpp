/*
 * Builds the early, mid and late blocks of a carry's analysis. The constructor gives roleFrame one
 * builder function per phase, and each builder reads a CarryPhaseStats and composes a shell from
 * the small widgets and helpers of the anonymous namespace. Values reach the screen through the
 * static formatters near the end, which turn an absent number into a dash. JSON maps are read
 * through lenientInt and sideStats, which answer zero or an empty object for entries they can't
 * use. Some mid and late sections are left out when their data is absent or zero.
 */
#include "presentation/widgets/pga/phase/carry_phases_view.h"

#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"
#include "presentation/widgets/pga/phase/role_phase_parts.h"

#include <QBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace pga_colour;
using namespace role_phase;

namespace {
// Keeps an absent integer absent instead of making it 0, so that the formatters can show a dash
// for it.
std::optional<double> num(const std::optional<std::int64_t>& v) { return v ? std::optional<double>(double(*v)) : std::nullopt; }
std::int64_t roundAway(double v) { return std::int64_t(std::llround(v)); }  // llround rounds halves away from zero

// The label over the value beside a verdict.
QWidget* carryDiff(const QString& label, std::optional<QString> fixedText, std::optional<double> number,
                   CarryPhasesView::Formatter formatter = {}) {
    // The text and its colour are decided together in diffValue. A caller gives either a fixed
    // text or a number; if both are present the fixed text wins, and the formatter matters for
    // numbers alone.
    const CarryPhasesView::Shown shown = CarryPhasesView::diffValue(std::move(fixedText), number, std::move(formatter));
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("carry-diff"));
    auto* v = oneLine(shown.text, [col = shown.colour](const UiMetrics& m) { return phase_text::mono(m, 12, col); });
    v->setObjectName(QStringLiteral("carry-diff-value"));
    phaseStack(w, {{oneLine(label.toUpper(), smallCaps(1.0))}, {v, 4}});
    return w;
}

// A headline value on the left with its differences wrapped on the right, and an edge strip whose
// colour comes from the tone.
class CarryVerdict : public QWidget {
public:
    CarryVerdict(const QString& label, const QString& value, PhaseTone tone, std::vector<QWidget*> diffs) : m_tone(tone) {
        setObjectName(QStringLiteral("carry-verdict"));
        auto* left = new QWidget(this);
        auto* v = oneLine(value, [](const UiMetrics& m) { return phase_text::display(m, 33, 700, 0.6, c(pga_colour::value)); });
        v->setObjectName(QStringLiteral("carry-verdict-value"));
        phaseStack(left, {{oneLine(label.toUpper(), smallCaps(1.4))}, {v, 6}});
        auto* wrap = new PhaseWrap(std::move(diffs), 20, 10, Qt::AlignRight, this);
        auto* row = new QHBoxLayout(this);
        row->addWidget(left, 0, Qt::AlignVCenter);
        // The wrap takes the stretch, so spare width goes to the differences while the headline
        // keeps its own width.
        row->addWidget(wrap, 1, Qt::AlignVCenter);
        pgaSpacingFollowsScale(this, row, 16, QMarginsF(16, 4, 0, 4));
    }
    QColor edgeColour() const { return phaseToneColour(m_tone); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The strip is painted over the full height and is 2 design pixels wide, well inside the
        // 16 pixel left margin set in the constructor, so it doesn't touch the text.
        p.fillRect(QRectF(0, 0, 2 * UiMetrics::of(this).zoom, height()), edgeColour());
    }

private:
    PhaseTone m_tone;
};

struct CarryStat {
    QString label;
    QString value;
};

// A bare cell has no fill, border or side padding. It is used inside a boxed carrySub, which
// already draws a card, while the other grids stand in an unboxed one and draw a card per cell.
QWidget* statCell(const CarryStat& s, bool bare) {
    auto* cell = new PhaseBox({bare ? std::nullopt : std::optional<QColor>(c(card)), bare ? std::nullopt : std::optional<QColor>(c(hairline))});
    cell->setObjectName(QStringLiteral("carry-stat-cell"));
    auto* v = oneLine(s.value, [](const UiMetrics& m) { return rajdhani17Tabular(m.textScale()); });
    v->setObjectName(QStringLiteral("carry-stat-value"));
    // The trailing stretch holds label and value at the top when a neighbour makes the row taller.
    phaseStack(cell, {{oneLine(s.label.toUpper(), smallCaps(1.0))}, {v, 6}}, bare ? QMarginsF(0, 2, 0, 2) : QMarginsF(12, 10, 12, 10))->addStretch(1);
    return cell;
}

// Lays the stats out row by row. `columns` must be at least 1, because the outer loop advances by
// it and would not end with 0.
QWidget* statGrid(int columns, const std::vector<CarryStat>& stats, bool bare) {
    std::vector<QWidget*> rows;
    for (size_t r = 0; r < stats.size(); r += size_t(columns)) {
        std::vector<QWidget*> cells;
        // A short last row is filled up with empty widgets so that it has as many cells as a full
        // one. Five stats in four columns give a second row of one stat and three blanks.
        for (size_t i = r; i < r + size_t(columns); ++i) cells.push_back(i < stats.size() ? statCell(stats[i], bare) : new QWidget);
        rows.push_back(new PhaseFlexRow(cells, {}, 10));
    }
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("carry-stat-grid"));
    phaseStack(grid, spacedItems(rows, 10));
    return grid;
}

// Puts a titled section around `child`. The boxed form is for sections standing side by side as
// columns, and its stretch lets the shorter one keep its content at the top.
QWidget* carrySub(const QString& title, QWidget* child, bool boxed) {
    QWidget* w = boxed ? new PhaseBox({c(card), c(hairline)}) : new QWidget;
    w->setObjectName(boxed ? QStringLiteral("carry-sub-col") : QStringLiteral("carry-sub"));
    phaseStack(w, {{new PhaseSubHeader(title)}, {child, 10}}, boxed ? QMarginsF(14, 12, 14, 14) : QMarginsF())->addStretch(1);
    return w;
}

// The line sample beside a net worth label: solid for the player, dashed for the opponent.
class NwSample : public QWidget {
public:
    NwSample(QColor colour, bool dashed) : m_colour(colour), m_dashed(dashed) {
        setObjectName(QStringLiteral("carry-nw-sample"));
        // The height is rounded but held to at least one pixel, otherwise a small zoom would make
        // the sample vanish: 2 * 0.2 = 0.4 rounds to 0.
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(12 * m.zoom), std::max(1, qRound(2 * m.zoom))); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double z = UiMetrics::of(this).zoom;
        if (!m_dashed) return p.fillRect(rect(), m_colour);
        // Two dashes fill the 12 design pixels set in the constructor: 0 to 4 and 8 to 12, with
        // the gap from 4 to 8 between them. Changing that width means changing these offsets too.
        p.fillRect(QRectF(0, 0, 4 * z, height()), m_colour);
        p.fillRect(QRectF(8 * z, 0, 4 * z, height()), m_colour);
    }

private:
    QColor m_colour;
    bool m_dashed;
};

class NwDivider : public QWidget {
public:
    NwDivider() {
        setObjectName(QStringLiteral("carry-nw-divider"));
        // Only the width is fixed, so the divider can stretch to the height of the row; the
        // minimum of one pixel keeps it visible at small zooms.
        watchUiScale(this, [this](const UiMetrics& m) { setFixedWidth(std::max(1, qRound(m.zoom))); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), c(hairline)); }
};

// One column of the net worth card. `sample` may be null, as it is for the gap, and `key` becomes
// the object name of the column and, with a suffix, of its value.
QWidget* nwReadout(const QString& label, const QString& value, QWidget* sample, QColor valueColour, const QString& key) {
    auto* w = new QWidget;
    w->setObjectName(key);
    auto* labelRow = new QWidget(w);
    auto* rl = new QHBoxLayout(labelRow);
    if (sample) rl->addWidget(sample, 0, Qt::AlignVCenter);
    auto* l = new PhaseRunsLine({{label.toUpper(), [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.0, 600); }, 0, true}});
    // With the Ignored policy and a zero minimum width, a long label can't widen its column, so
    // the columns can share the card's width evenly.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    l->setMinimumWidth(0);
    rl->addWidget(l, 1);
    pgaSpacingFollowsScale(labelRow, rl, 6);
    auto* v = oneLine(value, [valueColour](const UiMetrics& m) { return rajdhani17Tabular(m.textScale(), valueColour); });
    v->setObjectName(key + QStringLiteral("-value"));
    phaseStack(w, {{labelRow}, {v, 6}})->addStretch(1);
    return w;
}

QWidget* netWorthCard(const CarryPhaseStats& s) {
    std::optional<std::int64_t> you, opp;
    if (const auto& fv = s.farmingVelocity()) {
        // The last entry of each series is the one shown. An empty series leaves the value absent,
        // which gives a dash for that side and for the gap instead of a false difference against
        // zero.
        if (!fv->heroNetworth().empty()) you = fv->heroNetworth().back();
        if (!fv->opponentNetworth().empty()) opp = fv->opponentNetworth().back();
    }
    const CarryPhasesView::Shown gap = CarryPhasesView::netWorthGap(you, opp);
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    const std::vector<QWidget*> readouts{
        nwReadout(QStringLiteral("You"), CarryPhasesView::grouped(num(you)), new NwSample(c(accent), false), c(value), QStringLiteral("carry-nw-you")),
        nwReadout(QStringLiteral("Opponent"), CarryPhasesView::grouped(num(opp)), new NwSample(c(muted), true), c(value),
                  QStringLiteral("carry-nw-opponent")),
        nwReadout(QStringLiteral("Gap"), gap.text, nullptr, gap.colour, QStringLiteral("carry-nw-gap"))};
    for (size_t i = 0; i < readouts.size(); ++i) {
        // Every readout but the first keeps 12 px from the divider before it, and each 12 px before the next.
        auto* holder = new QWidget;
        auto* hl = new QVBoxLayout(holder);
        hl->addWidget(readouts[i]);
        pgaSpacingFollowsScale(holder, hl, 0, QMarginsF(i == 0 ? 0 : 12, 0, i + 1 < readouts.size() ? 12 : 0, 0));
        // Equal stretch on the holders shares the width left over by the dividers, which are added
        // without stretch.
        rl->addWidget(holder, 1);
        if (i + 1 < readouts.size()) rl->addWidget(new NwDivider);
    }
    auto* nwCard = new PhaseBox({c(card), c(hairline)});
    nwCard->setObjectName(QStringLiteral("carry-nw-card"));
    phaseStack(nwCard, {{new PhaseSubHeader(QStringLiteral("Net Worth Velocity \u00B7 vs Opponent Carry"))}, {row, 12}}, QMarginsF(14, 12, 14, 14));
    return nwCard;
}

// `alarm` colours both the border and the count, and changes the object name as well.
QWidget* deathCell(std::int64_t count, const QString& label, bool alarm) {
    auto* cell = new PhaseBox({c(card), c(alarm ? bad : hairline)});
    cell->setObjectName(alarm ? QStringLiteral("carry-death-alarm") : QStringLiteral("carry-death-cell"));
    const QColor col = c(alarm ? bad : value);
    auto* v = oneLine(QString::number(count), [col](const UiMetrics& m) { return phase_text::mono(m, 13, col); });
    v->setObjectName(QStringLiteral("carry-death-count"));
    phaseStack(cell, {{v}, {oneLine(label.toUpper(), smallCaps(0.8)), 6}}, QMarginsF(12, 10, 12, 10))->addStretch(1);
    return cell;
}

QWidget* deathSituationBlock(std::int64_t inFights, std::int64_t caughtOut) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("carry-death-situation"));
    auto* row = new PhaseFlexRow({deathCell(inFights, QStringLiteral("In Teamfights"), false), deathCell(caughtOut, QStringLiteral("Caught Out"), true)},
                                 {}, 10);
    phaseStack(w, {{new PhaseSubHeader(QStringLiteral("Death Situation"))}, {row, 10}});
    return w;
}

// The three texts of a post-Aegis line on one baseline: team left, label centred in 110 px, opponent right.
class AegisLine : public QWidget {
public:
    // The texts and styles are matched by index: 0 is the left text, 1 the centred label and 2 the
    // right text.
    AegisLine(std::array<QString, 3> texts, std::array<KitText::StyleFn, 3> styles) : m_texts(std::move(texts)), m_styles(std::move(styles)) {
        setObjectName(QStringLiteral("carry-aegis-line"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text(int i) const { return m_texts[size_t(i)]; }
    TextStyle style(int i) const { return m_styles[size_t(i)](UiMetrics::of(this)); }
    QSize sizeHint() const override {
        // Starts from the 110 pixel middle column and adds the width of each text plus one pixel
        // of slack. The ascent and descent are maximised separately because the three styles may
        // differ and share one baseline. The 8 pixels of height are the 4 above the text that
        // paintEvent uses and 4 below.
        double a = 0, d = 0, w = 110 * UiMetrics::of(this).zoom;
        for (int i = 0; i < 3; ++i) {
            const QFontMetricsF fm(style(i).font());
            a = std::max(a, fm.ascent());
            d = std::max(d, fm.descent());
            w += styledTextWidth(style(i), text(i)) + 1;
        }
        return QSize(int(std::ceil(w)), int(std::ceil(a + d + 8 * UiMetrics::of(this).zoom)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        double a = 0;
        for (int i = 0; i < 3; ++i) a = std::max(a, QFontMetricsF(style(i).font()).ascent());
        // The middle column is centred whatever the side texts measure. With a width of 310 at
        // zoom 1, `half` is (310 - 110) / 2 = 100, and a label 50 wide starts at 100 + (110 - 50)
        // / 2 = 130.
        const double base = 4 * z + a, mid = 110 * z, half = (width() - mid) / 2.0;
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawStyledText(p, style(0), QPointF(0, base), text(0));
        drawStyledText(p, style(1), QPointF(half + (mid - styledTextWidth(style(1), text(1))) / 2.0, base), text(1));
        // Right-aligned by measuring the text; the one pixel taken off keeps its last glyph inside
        // the widget and matches the slack in sizeHint.
        drawStyledText(p, style(2), QPointF(width() - styledTextWidth(style(2), text(2)) - 1, base), text(2));
    }

private:
    std::array<QString, 3> m_texts;
    std::array<KitText::StyleFn, 3> m_styles;
};

KitText::StyleFn aegisCellStyle(const CarryPhasesView::AegisCell& cell) {
    // The cell is captured by value because the style function runs later, during sizing and
    // painting, when the row it came from in postAegisBlock is gone.
    return [cell](const UiMetrics& m) {
        TextStyle s = phase_text::mono(m, 10, cell.colour);
        s.weight = cell.weight;
        return s;
    };
}

class HairRule : public QWidget {
public:
    HairRule() {
        watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(std::max(1, qRound(m.zoom))); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), c(hairline)); }
};

// One colour, chosen by which side got the Aegis, is used for both the border and the text.
QWidget* aegisTag(bool teamGotAegis) {
    const QColor col = c(teamGotAegis ? good : bad);
    auto* tag = new PhaseBox({std::nullopt, col});
    tag->setObjectName(QStringLiteral("carry-aegis-tag"));
    auto* t = oneLine(teamGotAegis ? QStringLiteral("TEAM GOT AEGIS") : QStringLiteral("OPPONENT GOT AEGIS"),
                      [col](const UiMetrics& m) { return phase_text::display(m, 10, 700, 1.0, col); });
    t->setObjectName(QStringLiteral("carry-aegis-tag-text"));
    phaseStack(tag, {{t}}, QMarginsF(8, 4, 8, 4));
    // The Maximum policy stops the tag from growing past its text when the header row has width to
    // spare.
    tag->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return tag;
}

// Both sides may be empty objects, as sideStats returns them; their figures then read as 0. The
// header line, with its empty middle text, uses the same AegisLine as the data rows, so the
// columns line up.
QWidget* postAegisBlock(bool aegis, const Json& team, const Json& opponent) {
    auto* box = new PhaseBox({c(card), c(hairline)});
    box->setObjectName(QStringLiteral("carry-post-aegis"));
    auto* top = new QWidget;
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(new PhaseSubHeader(QStringLiteral("Post-Aegis")), 1, Qt::AlignVCenter);
    tl->addWidget(aegisTag(aegis), 0, Qt::AlignVCenter);
    const KitText::StyleFn head = [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.0, 600); };
    std::vector<PhaseStackItem> items{{top}, {new AegisLine({QStringLiteral("TEAM"), QString(), QStringLiteral("OPPONENT")}, {head, head, head}), 10},
                                      {new HairRule, 4}};
    static const std::array<std::pair<const char*, const char*>, 3> rows{
        {{"total_hero_damage", "Hero Dmg"}, {"total_building_damage", "Building Dmg"}, {"total_tower_damage", "Tower Dmg"}}};
    for (const auto& [key, label] : rows) {
        // The figures of one key are compared as a pair, so the highlighted side can change from
        // row to row.
        const auto r = CarryPhasesView::aegisRow(CarryPhasesView::lenientInt(team, key), CarryPhasesView::lenientInt(opponent, key), aegis);
        items.push_back({new AegisLine({r.team.text, QString::fromLatin1(label).toUpper(), r.opponent.text},
                                       {aegisCellStyle(r.team), smallCaps(1.0), aegisCellStyle(r.opponent)}),
                         2});
    }
    phaseStack(box, items, QMarginsF(14, 12, 14, 12));
    return box;
}

// The lane verdict supplies both the headline text and the tone that colours its edge strip.
QWidget* earlyBlock(const CarryPhaseStats& s) {
    const PhaseLaneVerdict lane = phaseLaneVerdict(s.laneResult());
    auto* verdict = new CarryVerdict(
        QStringLiteral("Lane Result"), lane.text, lane.tone,
        {carryDiff(QStringLiteral("Gold Diff"), std::nullopt, num(s.goldDiff())),
         carryDiff(QStringLiteral("NW Diff"), std::nullopt, num(s.networthDiff())),
         carryDiff(QStringLiteral("GPM Diff"), std::nullopt, s.gpmDiffPhase1(), [](double v) { return QString::number(roundAway(v)); })});
    auto* farm = statGrid(4,
                          {{QStringLiteral("Last Hits @ 10"), CarryPhasesView::grouped(num(s.lh10()))},
                           {QStringLiteral("Denies @ 10"), CarryPhasesView::grouped(num(s.denies10()))},
                           {QStringLiteral("Net Worth @ 10"), CarryPhasesView::grouped(num(s.networth10()))},
                           {QStringLiteral("Deaths @ 10"), CarryPhasesView::grouped(num(s.deaths10()))}},
                          false);
    return roleShell(PhaseSlot::early, QString(), {verdict, carrySub(QStringLiteral("Farm"), farm, false)});
}

QWidget* midBlock(const CarryPhaseStats& s) {
    auto* farm = statGrid(2,
                          {{QStringLiteral("GPM Diff"), CarryPhasesView::signedWhole(s.gpmDiffPhase2())},
                           {QStringLiteral("Building Dmg"), CarryPhasesView::grouped(num(s.buildingDamage10To30()))}},
                          true);
    // Both grids of this phase are bare because their sections are boxed below.
    auto* fights = statGrid(2,
                            {{QStringLiteral("Deaths"), CarryPhasesView::grouped(num(s.deaths10To30()))},
                             {QStringLiteral("Team Kill %"), CarryPhasesView::percent(s.teamKillsParticipation())}},
                            true);
    std::vector<QWidget*> children{netWorthCard(s), new PhaseRow2Even(carrySub(QStringLiteral("Farm"), farm, true),
                                                                      carrySub(QStringLiteral("Fights"), fights, true))};
    const DeathSituation ds = s.deathSituation().value_or(DeathSituation());
    // The block appears once at least one death is recorded; an absent situation is replaced by a
    // default one just before this test.
    if (ds.deathsInTeamfights() + ds.deathsNotInTeamfights() > 0)
        children.push_back(deathSituationBlock(ds.deathsInTeamfights(), ds.deathsNotInTeamfights()));
    return roleShell(PhaseSlot::mid, QString(), std::move(children));
}

QWidget* lateBlock(const CarryPhaseStats& s, std::int64_t duration) {
    const Json& focus = s.objectiveFocus();
    // Kills come from the objective map while deaths come from the buyback data, so either half of
    // the Kills / Deaths text can fall back to 0 without the other.
    const std::int64_t totalDeaths = s.buybackReadiness() ? s.buybackReadiness()->totalDeaths() : 0;
    const std::int64_t kills = CarryPhasesView::lenientInt(focus, "kills"), towers = CarryPhasesView::lenientInt(focus, "tower_damaged");
    std::vector<QWidget*> children{new CarryVerdict(
        QStringLiteral("Teamfight Impact"), CarryPhasesView::whole(s.teamfightImpact()), PhaseTone::flat,
        {carryDiff(QStringLiteral("Hero Dmg"), CarryPhasesView::grouped(num(s.heroDamageDealt())), std::nullopt),
         carryDiff(QStringLiteral("Tower Dmg"), fmtN(towers), std::nullopt),
         carryDiff(QStringLiteral("Kills / Deaths"), QString::number(kills) + QStringLiteral(" / ") + QString::number(totalDeaths), std::nullopt)})};
    // The headline above shows zeros for a missing map, but this section is dropped when there is
    // no entry to read.
    if (focus.is_object() && !focus.empty())
        children.push_back(carrySub(QStringLiteral("Objective Focus"),
                                    statGrid(3,
                                             {{QStringLiteral("Kills"), fmtN(kills)},
                                              {QStringLiteral("Roshan"), fmtN(CarryPhasesView::lenientInt(focus, "roshan_killed"))},
                                              {QStringLiteral("Tower Dmg"), fmtN(towers)}},
                                             false),
                                    false));
    const std::vector<DeathLog> deaths = s.buybackReadiness() ? s.buybackReadiness()->deathLogs() : std::vector<DeathLog>{};
    // Timeline and legend are built from the same list, and without deaths neither is created.
    if (!deaths.empty()) {
        auto* bb = new PhaseSubBlock(QStringLiteral("Buyback Readiness"),
                                     new PhaseBuybackTimeline(deaths, 1800, CarryPhasesView::buybackWindowEnd(duration, deaths)),
                                     new PhaseBuybackLegend(deaths));
        bb->setObjectName(QStringLiteral("phase-buyback-block"));
        children.push_back(bb);
    }
    const Json& aegis = s.postAegisObjective();
    // postAegisApplies returns true for objects alone, so the find below always runs on an object.
    // Keep this test first.
    if (CarryPhasesView::postAegisApplies(aegis)) {
        const auto flag = aegis.find("team_got_aegis");
        // The type is checked before get is called, and anything except a JSON true gives false.
        const bool got = flag != aegis.end() && flag->is_boolean() && flag->get<bool>();
        children.push_back(postAegisBlock(got, CarryPhasesView::sideStats(aegis, "team_stats"), CarryPhasesView::sideStats(aegis, "opponent_stats")));
    }
    return roleShell(PhaseSlot::late, QString(), std::move(children));
}
}  // namespace

// Cuts the fraction towards zero before grouping, so 1234.9 is shown as 1234. An absent, infinite
// or NaN value gives a dash.
QString CarryPhasesView::grouped(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return QStringLiteral("\u2014");
    return fmtN(std::int64_t(std::trunc(*v)));
}

QString CarryPhasesView::signedWhole(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return QStringLiteral("\u2014");
    const std::int64_t n = roundAway(*v);
    // The sign is decided after rounding: 0.4 becomes a plain 0, while 0.5 rounds away from zero
    // to +1. A negative number brings its own minus.
    return n >= 1 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}

QString CarryPhasesView::whole(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return QStringLiteral("\u2014");
    return QString::number(roundAway(*v));
}

QString CarryPhasesView::percent(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return QStringLiteral("\u2014");
    return QString::number(roundAway(sharePercent(*v))) + QLatin1Char('%');
}

// Picks the text and colour of a difference in order of priority: a fixed text in the neutral
// colour, then a muted dash for a missing or non-finite number, then the number itself, coloured
// by its sign.
CarryPhasesView::Shown CarryPhasesView::diffValue(std::optional<QString> fixedText, std::optional<double> number, Formatter formatter) {
    if (fixedText) return {*fixedText, c(value)};
    if (!number || !std::isfinite(*number)) return {QStringLiteral("\u2014"), c(muted)};
    const QString digits = formatter ? formatter(*number) : grouped(number);
    const double n = *number;
    // The plus is put in front here, so a formatter must not add one; the minus is expected from
    // the digits. Zero has no sign and gets the label colour.
    return {n > 0 ? QStringLiteral("+") + digits : digits, c(n > 0 ? good : n < 0 ? bad : label)};
}

CarryPhasesView::Shown CarryPhasesView::netWorthGap(std::optional<std::int64_t> you, std::optional<std::int64_t> opponent) {
    if (!you || !opponent) return {QStringLiteral("\u2014"), c(value)};
    // For 12000 against 10500 the gap is 1500, shown with a plus in the good colour. An equal
    // worth gives 0 in the neutral colour.
    const std::int64_t gap = *you - *opponent;
    if (gap >= 1) return {QStringLiteral("+") + fmtN(gap), c(good)};
    return {fmtN(gap), c(gap < 0 ? bad : value)};
}

// Reads a whole number from JSON without throwing on a missing key or a wrong type; those give 0,
// so a caller can't tell them from a real 0. Reals lose their fraction: 12.7 reads as 12.
std::int64_t CarryPhasesView::lenientInt(const Json& map, const char* key) {
    if (!map.is_object()) return 0;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    const double d = it->get<double>();
    // Out-of-range reals would be undefined to convert; they count as nothing sensible either way.
    return std::isfinite(d) && std::fabs(d) < 9.0e18 ? std::int64_t(std::trunc(d)) : 0;
}

// Returns a copy, and an empty object in place of a missing or mistyped side, so callers can use
// find on the result without testing it.
Json CarryPhasesView::sideStats(const Json& postAegis, const char* key) {
    if (!postAegis.is_object()) return Json::object();
    const auto it = postAegis.find(key);
    return it != postAegis.end() && it->is_object() ? *it : Json::object();
}

bool CarryPhasesView::postAegisApplies(const Json& postAegis) {
    if (!postAegis.is_object()) return false;
    const auto flag = postAegis.find("team_got_aegis");
    // The presence of the flag is enough here, whether it is true or false, since a false one
    // still names the side that got the Aegis.
    if (flag != postAegis.end() && !flag->is_null()) return true;
    const auto damagePresent = [&](const char* side) {
        // The copy has to stay in a named variable, because the iterator found next points into
        // it.
        const Json stats = sideStats(postAegis, side);
        const auto it = stats.find("total_hero_damage");
        // Zero damage, written as 0 or 0.0, counts as absent. Without a flag, one side with damage
        // is enough for the block to apply.
        return it != stats.end() && !it->is_null() && !(it->is_number() && it->get<double>() == 0);
    };
    return damagePresent("team_stats") || damagePresent("opponent_stats");
}

std::int64_t CarryPhasesView::buybackWindowEnd(std::int64_t durationSeconds, const std::vector<DeathLog>& deaths) {
    if (durationSeconds >= 1) return durationSeconds;
    // The latest death, not the last listed: a log out of time order would put deaths past the end.
    std::int64_t latest = 0;
    for (const DeathLog& d : deaths) latest = std::max(latest, d.deathTime());
    // Used when the duration is unknown. It leaves 60 seconds after the latest death and never
    // ends before 1860, a minute past the 1800 at which lateBlock starts the timeline: a latest
    // death at 1700 gives 1860, one at 2400 gives 2460.
    return std::max<std::int64_t>(latest + 60, 1860);
}

// Highlights at most one side: the larger figure gets weight 600 and a colour, the other stays
// plain. A tie goes to the team, unless both are 0, when neither is marked.
CarryPhasesView::AegisRow CarryPhasesView::aegisRow(std::int64_t team, std::int64_t opponent, bool teamGotAegis) {
    const bool lead = team >= opponent;
    const AegisCell plain{QString(), 500, c(label)};
    AegisRow r{plain, plain};
    r.team.text = fmtN(team);
    r.opponent.text = fmtN(opponent);
    // The colour depends on who got the Aegis. With 5000 against 3200, the team's figure is good
    // if the team got it and neutral otherwise; with the figures swapped, the opponent's is
    // neutral if the team got it and bad otherwise.
    if (lead && team > 0) r.team = {r.team.text, 600, c(teamGotAegis ? good : value)};
    if (!lead && opponent >= 1) r.opponent = {r.opponent.text, 600, c(teamGotAegis ? value : bad)};
    return r;
}

CarryPhasesView::CarryPhasesView(const PGADetailsModel& analysis, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("carry-phases"));
    // The builders are passed as functions, in the order early, mid, late, so it is roleFrame that
    // decides when to call them.
    m_frame = roleFrame<CarryPhaseStats>(this, analysis, earlyBlock, midBlock, lateBlock);
}
