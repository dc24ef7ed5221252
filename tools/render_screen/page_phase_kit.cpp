// The phase view kit as render_screen pages: every card, chip, bar and ring case from literal values
// ("phase-kit"), the vision bar and the buyback pieces ("phase-kit-vision"), and the hard-support
// phase view on its fixture, scrolled to the top and to the late phase, and with an empty phase and
// no deaths ("phase-hard-support", "-late", "-variants").
#include "analysis_page.h"
#include "page_registry.h"

#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/phase/hard_support_phases_view.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <functional>

namespace {
using namespace pga_colour;

// Builds pages for the phase widgets along two paths. Kit pages call the widget constructors with
// literal values, grouped by section() into columns that a page grid takes over, while the
// hard-support pages send fixture JSON, edited or not, through PGADetailsModel into the real view.
// Registrars at the bottom add the factories to renderPages() during static initialisation, and a
// page is built when its factory runs. Work that needs a shown page, such as the simulated hover,
// waits in onShown.
Json hardSupportJson() {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_hard_support.json"));
    // A fixture that cannot be opened gives an empty object instead of an error, so a page without
    // its data points to the fixture path first.
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return jr::parseJsonObject(f.readAll());
}

using Page = AnalysisPage;

// The layout has no parent yet. It and the widgets added to it gain an owner when the caller
// passes it to grid->addLayout, so each column has to reach the grid.
QVBoxLayout* vcolPagePhaseKit(int spacing) {
    auto* l = new QVBoxLayout;
    l->setSpacing(spacing);
    return l;
}

// A captioned group of a column.
void section(QVBoxLayout* column, const QString& title, std::vector<QWidget*> items, int spacing = 8, bool row = false) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(new PgaV3Label(title));
    // Both branches are cast to QBoxLayout because the conditional operator needs one common type.
    QBoxLayout* body = row ? static_cast<QBoxLayout*>(new QHBoxLayout) : static_cast<QBoxLayout*>(new QVBoxLayout);
    body->setSpacing(spacing);
    // In a row, top alignment keeps each item at its own height instead of stretching it to the
    // tallest one. In a column the empty alignment lets an item fill the width.
    for (QWidget* w : items) body->addWidget(w, 0, row ? Qt::AlignTop : Qt::Alignment());
    if (row) body->addStretch(1);
    // The items are parentless until here. Adding the filled body to a layout that already belongs
    // to box makes box their parent.
    l->addLayout(body);
    column->addWidget(box);
}

// Goes through DeathLog::fromJson, so literal deaths are read under the same keys as the ones in a
// match document.
DeathLog death(std::int64_t t, bool had, bool used) { return DeathLog::fromJson(Json{{"death_time", t}, {"had_buyback", had}, {"used_buyback", used}}); }

// Formatter handed to the diff bars. The cast drops the fraction toward zero, so -150.9 would be
// formatted as -150, and no sign is added here.
QString signedK(double v) { return fmtN(std::int64_t(v)); }

QWidget* kitPage() {
    auto* page = new Page;
    auto* grid = new QHBoxLayout(page);
    grid->setContentsMargins(28, 22, 28, 22);
    grid->setSpacing(20);

    auto* c1 = vcolPagePhaseKit(14);
    // Covers each tone with and without stat rows: an empty list for LOST and for the dash, and a
    // long label beside a seven-digit number to force wrapping.
    section(c1, QStringLiteral("Verdict: won with stats, lost without, draw, absent"),
            {new PhaseVerdictCard(QStringLiteral("Lane Result"), QStringLiteral("WON"), PhaseTone::up,
                                  {{QStringLiteral("Hero Dmg"), fmtN(1200)}, {QStringLiteral("Healing"), fmtN(310)}, {QStringLiteral("Stacks"), QStringLiteral("3")}}),
             new PhaseVerdictCard(QStringLiteral("Lane Result"), QStringLiteral("LOST"), PhaseTone::down, {}),
             new PhaseVerdictCard(QStringLiteral("Lane Result"), QStringLiteral("DRAW"), PhaseTone::flat,
                                  {{QStringLiteral("A longer stat name that wraps"), fmtN(1234567)}}),
             new PhaseVerdictCard(QStringLiteral("Lane Result"), QStringLiteral("\u2014"), PhaseTone::flat, {})});
    section(c1, QStringLiteral("Kills / deaths / assists"), {new PhaseKdaCard(QStringLiteral("Early Fights"), 2, 4, 15)});
    c1->addStretch(1);
    grid->addLayout(c1, 1);

    auto* c2 = vcolPagePhaseKit(14);
    section(c2, QStringLiteral("Survival: 0 deaths, 1 death 0 assists"),
            {new PhaseSurvivalCard(0, 9), new PhaseSurvivalCard(1, 0)});
    // The values 130 and -5 lie on either side of 0 to 100, and nullopt is kept apart from a real
    // zero, so clamping and the absent state can both be seen.
    section(c2, QStringLiteral("Teamfight: none, 130, -5, 64.5"),
            {new PhaseTfCard(QStringLiteral("Teamfight Presence"), std::nullopt, QStringLiteral("Fights attended \u00B7 the anchor")),
             new PhaseTfCard(QStringLiteral("Teamfight Presence"), 130.0, QStringLiteral("Fights attended \u00B7 the anchor")),
             new PhaseTfCard(QStringLiteral("Teamfight Presence"), -5.0, QStringLiteral("Fights attended")),
             new PhaseTfCard(QStringLiteral("Teamfight Presence"), 64.5, QStringLiteral("Fights attended"))});
    c2->addStretch(1);
    grid->addLayout(c2, 1);

    auto* c3 = vcolPagePhaseKit(14);
    section(c3, QStringLiteral("Damage & healing: healing 0, 15250"),
            {new PhaseDmgHealCard(QStringLiteral("Damage & Healing"), 6100, 0, QStringLiteral("Hero Dmg"), QStringLiteral("Healing")),
             new PhaseDmgHealCard(QStringLiteral("Late Damage & Healing"), 23900, 15250, QStringLiteral("Hero Dmg"), QStringLiteral("Healing"))});
    section(c3, QStringLiteral("Chips: good, bad, flat, muted"),
            {new PhaseChipRow({{QStringLiteral("2"), QStringLiteral("Shrines"), QStringLiteral("1:35 \u00B7 12:34"), PhaseChipVariant::good},
                               {QStringLiteral("7"), QStringLiteral("Deaths"), std::nullopt, PhaseChipVariant::bad}}),
             new PhaseChipRow({{QStringLiteral("1"), QStringLiteral("Camps Stacked"), std::nullopt, PhaseChipVariant::flat},
                               {QStringLiteral("0"), QStringLiteral("Last Hits"), std::nullopt, PhaseChipVariant::muted},
                               {QStringLiteral("0"), QStringLiteral("Shrines"), std::nullopt, PhaseChipVariant::muted}})});
    // The ratios are 450/300 = 1.5, past a full bar, and -150/300 = -0.5 for the negative side. A
    // range of 0 has no ratio at all, and a value of 0 over 300 is the even case.
    section(c3, QStringLiteral("Diff bars: 450 of 300, -150 of 300, range 0, 0"),
            {new PhaseDiffBar(QStringLiteral("Gold Diff"), 450, 300, signedK), new PhaseDiffBar(QStringLiteral("XP Diff"), -150, 300, signedK),
             new PhaseDiffBar(QStringLiteral("No Range"), 1200, 0, signedK), new PhaseDiffBar(QStringLiteral("Even"), 0, 300, signedK)});
    c3->addStretch(1);
    grid->addLayout(c3, 1);

    auto* c4 = vcolPagePhaseKit(14);
    // The progress text is the case under test: 320/600 is about 53%, 600/0 has no usable divisor,
    // 320 has no slash, and 700/600 is more than full. The last two drop the level with its total,
    // then the text itself.
    section(c4, QStringLiteral("Level: 320/600, 600/0, no slash, 700/600, no level, no to-next"),
            {new PhaseLevelBlock(7, 3400, QStringLiteral("320/600"), QStringLiteral("Level @ 10 min")),
             new PhaseLevelBlock(8, 4200, QStringLiteral("600/0"), QStringLiteral("Level @ 10 min")),
             new PhaseLevelBlock(6, 2900, QStringLiteral("320"), QStringLiteral("Level @ 10 min")),
             new PhaseLevelBlock(9, 5100, QStringLiteral("700/600"), QStringLiteral("Level @ 10 min")),
             new PhaseLevelBlock(std::nullopt, std::nullopt, QStringLiteral("120/600"), QStringLiteral("Level @ 10 min")),
             new PhaseLevelBlock(5, 1800, std::nullopt, QStringLiteral("Level @ 10 min"))},
            4);
    section(c4, QStringLiteral("Rings: 112.6, absent, 64.4 with a label"),
            {new PhaseParticipationRing(112.6, QString()), new PhaseParticipationRing(std::nullopt, QString()),
             new PhaseParticipationRing(64.4, QStringLiteral("Kill share"))},
            12, true);
    c4->addStretch(1);
    grid->addLayout(c4, 1);
    return page;
}

QWidget* visionPage() {
    auto* page = new Page;
    auto* grid = new QHBoxLayout(page);
    grid->setContentsMargins(28, 22, 28, 22);
    grid->setSpacing(28);

    auto* c1 = vcolPagePhaseKit(14);
    // The three counts go to the bar in the order the title prints them, so a title and its
    // arguments must be changed together.
    const auto bar = [](const char* title, std::int64_t o, std::int64_t s, std::int64_t d) {
        return new PhaseSubBlock(QString::fromUtf8(title), new PhaseVisionBar(o, s, d));
    };
    // The last case is extreme on purpose: 1 out of 1001 is about 0.1% of the total, less than a
    // pixel on a bar under 1001 pixels wide.
    section(c1, QStringLiteral("Vision bars"),
            {bar("0 / 0 / 0", 0, 0, 0), bar("5 / 0 / 2", 5, 0, 2), bar("0 / 3 / 0", 0, 3, 0), bar("7 / 9 / 5", 7, 9, 5),
             bar("1000 / 0 / 1: the narrow segment clips", 1000, 0, 1)});
    std::vector<QWidget*> markers;
    // The outer loop runs over the halo, which gives the three plain states first and then the
    // same three with it, as the section title says.
    for (bool halo : {false, true})
        for (BuybackDeathState s : {BuybackDeathState::ready, BuybackDeathState::exposed, BuybackDeathState::used})
            markers.push_back(new PhaseBuybackMarker(s, halo));
    section(c1, QStringLiteral("Markers: plain, then with the halo"), markers, 14, true);

    auto* c2 = vcolPagePhaseKit(12);
    // Timeline and legend get the same death list, so they describe the same match. A width of 0
    // leaves the size to the layout, and a positive one fixes it to force crowding.
    const auto timeline = [](const char* title, std::vector<DeathLog> deaths, std::int64_t start, std::int64_t end, int width = 0) {
        auto* t = new PhaseBuybackTimeline(deaths, start, end);
        if (width > 0) t->setFixedWidth(width);
        return new PhaseSubBlock(QString::fromUtf8(title), t, new PhaseBuybackLegend(deaths));
    };
    // Kept in a variable because the onShown callback below needs this block again.
    PhaseSubBlock* hovered = timeline("Buyback Readiness: 2 deaths, hover on the first", {death(1925, false, false), death(2480, true, false)}, 1800, 3000);
    // The order matters, as the list is split by position below. The crowded cases are 5 s on an
    // 1800 s track 220 pixels wide, about 0.6 pixels, and three deaths within 6 s. The edge case
    // has deaths at 1500 and 3900 outside 1800 to 3000 and two exactly on its ends. The last has a
    // span of zero.
    std::vector<QWidget*> timelines{
        timeline("No deaths: track and axis", {}, 1800, 3600),
        hovered,
        timeline("3 deaths, one bought back", {death(2014, true, false), death(2475, false, false), death(2890, true, true)}, 1800, 3100),
        timeline("Two deaths 5 s apart, narrow track", {death(2200, true, false), death(2205, false, false)}, 1800, 3600, 220),
        timeline("Three within a few px: middle hidden", {death(2200, true, false), death(2203, false, false), death(2206, true, true)}, 1800, 3600),
        timeline("At the start and the end, before and after", {death(1500, false, false), death(1800, true, false), death(3000, true, false), death(3900, false, false)}, 1800, 3000),
        timeline("Start equal to end", {death(2400, true, false), death(2460, false, false)}, 2400, 2400)};
    // The first four entries go to c2 through right and the last three to c3 through left. A new
    // entry among the first four moves the fourth one to the other column.
    std::vector<QWidget*> right(timelines.begin(), timelines.begin() + 4), left(timelines.begin() + 4, timelines.end());
    auto* c3 = vcolPagePhaseKit(12);
    section(c3, QStringLiteral("Timelines at the edges"), left, 10);
    section(c2, QStringLiteral("Legends and timelines"), right, 10);
    // This loop fixes the order on screen, so it does not matter that c3 was filled before c2.
    for (QVBoxLayout* column : {c1, c2, c3}) {
        column->addStretch(1);
        grid->addLayout(column, 1);
    }
    // A still render has no mouse, so the hover is started by calling the handler for marker 0,
    // the death at 1925. It waits for onShown because the timeline has its place by then. The
    // timeline sits inside the PhaseSubBlock, hence the child search.
    page->onShown.push_back([hovered] {
        if (auto* t = hovered->findChild<PhaseBuybackTimeline*>()) t->markerEntered(0);
    });
    return page;
}

// A share of 0 shows the top of the scroll range and 1 its end.
QWidget* viewPage(const Json& doc, double scrollShare) {
    return analysisScrollPage(new HardSupportPhasesView(PGADetailsModel::fromJson(doc)), scrollShare);
}

// Edits a freshly parsed document, so the other hard-support pages keep the unedited fixture.
QWidget* variantsPage() {
    Json j = hardSupportJson();
    // Assigning replaces the whole phase, leaving the Empty message as its single key.
    j["phase_wise_stats"]["10-30_min"] = Json{{"Empty", "Match ended before this phase"}};
    // Erasing removes the key itself, which tests an absent block rather than one with a zero
    // count.
    j["phase_wise_stats"]["30+_min"].erase("buyback_readiness");
    j["phase_wise_stats"]["0-10_min"].erase("lane_result");
    j["phase_wise_stats"]["0-10_min"]["shrine_of_wisdom_time"] = Json::array();
    // With 3 as the one count above zero, this repeats the 0 / 3 / 0 vision bar case inside the
    // full view.
    j["phase_wise_stats"]["0-10_min"]["wards_information"] = Json{{"obs_planted", 0}, {"sen_planted", 3}, {"dewarded", 0}};
    return viewPage(j, 0);
}

// The constructor does the registering as a side effect, so nothing refers to these constants by
// name. The lambda delays building the widgets, which need a running QApplication.
const RenderPageRegistrar kitReg("phase-kit", "Phase view cards, chips, bars and rings from literal values", [] { return kitPage(); });
const RenderPageRegistrar visionReg("phase-kit-vision", "Vision bars, buyback markers, legends and timelines", [] { return visionPage(); });
const RenderPageRegistrar hsReg("phase-hard-support", "The hard-support phase view on its fixture, from the top", [] {
    return viewPage(hardSupportJson(), 0);
});
const RenderPageRegistrar hsLateReg("phase-hard-support-late", "The hard-support phase view on its fixture, scrolled to the late phase",
                                    [] { return viewPage(hardSupportJson(), 1); });
const RenderPageRegistrar hsVarReg("phase-hard-support-variants", "Hard support with an empty mid phase, no lane result and no deaths",
                                   [] { return variantsPage(); });
}  // namespace
