// The post-game analysis kit as render_screen pages: every atom and component in its variants from
// literal values ("pga-kit"), the navigation bar, chips, item tiles and tips ("pga-kit-nav"), and
// the debrief rules run on the five role fixtures ("pga-kit-roles").
#include "analysis_page.h"
#include "page_registry.h"

#include "core/utils/icon_helpers.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_benchmark_bar.h"
#include "presentation/widgets/pga/pga_debrief_adapter.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_item_tile.h"
#include "presentation/widgets/pga/pga_match_nav_bar.h"
#include "presentation/widgets/pga/pga_painters.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/pga_tips.h"
#include "ui/theme/ui_scale.h"

#include <QCoroTask>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <functional>

namespace {
using namespace pga_colour;

// Every page builder calls this first, but the function-local flag means the tables load once per
// run. Each waitFor blocks until its coroutine has finished, so the lookups are complete before
// the first portrait or item tile is constructed.
void loadTables() {
    static bool loaded = false;
    if (loaded) return;
    // Set before the loading starts, not after it, so a load that throws is not tried again by the
    // next page. It also stops a second entry while waitFor is running its event loop.
    loaded = true;
    // The pictures come only through the lookup tables; a table that fails leaves the initials.
    try {
        // The three loads run one after another inside a single try. If the first throws, the
        // other two are skipped; if the last throws, the first two have already completed.
        QCoro::waitFor(HeroIconHelper::initialize());
        QCoro::waitFor(RankIconHelper::initialize());
        QCoro::waitFor(KeyItemHelper::initialize());
    } catch (const std::exception& e) {
        // The exception ends here as a logged warning, so the caller goes on to build its page.
        qWarning("[render] lookup tables: %s", e.what());
    }
}

PGADetailsModel fixture(const QString& role) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_") + role + QStringLiteral(".json"));
    // A file that cannot be opened gives a model made from an empty JSON object, so the callers
    // get a model to work with and need no error branch.
    if (!f.open(QIODevice::ReadOnly)) return PGADetailsModel::fromJson(Json::object());
    return PGADetailsModel::fromJson(jr::parseJsonObject(f.readAll()));
}

using Page = AnalysisPage;

// A titled block of a column.
QWidget* section(const QString& title, QLayout* body, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(new PgaV3Label(title, w));
    // Adding the body hands the layout to l and makes its widgets children of w. This is why
    // callers can fill a body with parentless widgets first, and why a body must not already
    // belong to another layout.
    l->addLayout(body);
    return w;
}

// The layout comes back without a parent, and widgets added to it stay parentless too, until the
// caller passes it to section or to another layout's addLayout. One that is never passed on would
// leak along with its contents.
QHBoxLayout* hrow(int spacing = 8) {
    auto* r = new QHBoxLayout;
    r->setSpacing(spacing);
    return r;
}
// The vertical counterpart of hrow, with the same duty on the caller to hand the result to a
// parent layout.
QVBoxLayout* vcol(int spacing = 8) {
    auto* r = new QVBoxLayout;
    r->setSpacing(spacing);
    return r;
}

// The tone is computed from the same value, benchmark and direction that the bar receives, so the
// two cannot disagree. Pass higher = false for a stat where less is better, such as deaths;
// percent goes to the bar alone and has no part in the tone.
PgaV3BenchmarkBar* bar(const char* label, double v, double b, bool percent = false, bool higher = true) {
    const PgaV3Tone tone = PgaV3DataAdapter::toneOf(v, b, higher);
    return new PgaV3BenchmarkBar({QString::fromUtf8(label), v, b, tone, percent, higher});
}

// A box that paints one of the plain painters.
class PainterBox : public QWidget {
public:
    // The fixed size keeps layouts from stretching the box, so a painter is seen at exactly the
    // size written at the call.
    PainterBox(QSize size, std::function<void(QPainter&, QSizeF)> paint) : m_paint(std::move(paint)) { setFixedSize(size); }
protected:
    // The painter lives on the stack for one paint event, so m_paint must finish with it before
    // returning. The callback can run many times, long after the page was built, and must
    // therefore own whatever it captures.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_paint(p, size());
    }
private:
    std::function<void(QPainter&, QSizeF)> m_paint;
};

// Builds four independent columns from literal values and gives them the width in the ratio
// 5:6:4:4. Each column is filled while still parentless and joins the grid at its end, when its
// widgets become children of the page.
QWidget* atomsPage() {
    loadTables();
    auto* page = new Page;
    auto* grid = new QHBoxLayout(page);
    grid->setContentsMargins(32, 28, 32, 28);
    grid->setSpacing(28);

    // Column 1: bars, badges, pills, tags.
    auto* c1 = vcol(20);
    auto* bars = vcol(8);
    // The seven bars cover different relations of value to benchmark: well above (14230 to 12100),
    // below (520 to 610), nearly level (204 to 200), a percentage, a lower-is-better stat at zero
    // and at three times its benchmark (15 to 5), and a benchmark of zero (3 to 0).
    bars->addWidget(bar("Net worth", 14230, 12100));
    bars->addWidget(bar("XPM", 520, 610));
    bars->addWidget(bar("Last hits", 204, 200));
    bars->addWidget(bar("Kill participation", 62.5, 55, true));
    bars->addWidget(bar("Deaths", 0, 5, false, false));
    bars->addWidget(bar("Deaths", 15, 5, false, false));
    bars->addWidget(bar("Stacks", 3, 0));
    c1->addWidget(section(QStringLiteral("Benchmark bars"), bars, page));
    auto* badges = hrow();
    // The first three texts match the gaps of the first three bars: 14230 - 12100 = 2,130, 520 -
    // 610 = -90 and 204 - 200 = 4. They are typed in, not computed, so changing a bar does not
    // change its badge.
    badges->addWidget(new PgaV3DeltaBadge(QStringLiteral("+2,130"), PgaV3Tone::up));
    badges->addWidget(new PgaV3DeltaBadge(QStringLiteral("-90"), PgaV3Tone::down));
    badges->addWidget(new PgaV3DeltaBadge(QStringLiteral("+4"), PgaV3Tone::flat));
    // A label that detects rich text would turn this into a bold x. The same kind of text is given
    // to a pill, a result tag, a verdict row, an info box and an item tile.
    badges->addWidget(new PgaV3DeltaBadge(QStringLiteral("<b>x</b>"), PgaV3Tone::up));
    badges->addStretch(1);
    c1->addWidget(section(QStringLiteral("Delta badges"), badges, page));
    auto* pills = hrow();
    pills->addWidget(new PgaV3Pill(QStringLiteral("Neutral"), PgaV3PillVariant::neutral));
    pills->addWidget(new PgaV3Pill(QStringLiteral("Light"), PgaV3PillVariant::light));
    pills->addWidget(new PgaV3Pill(QStringLiteral("Radiant"), PgaV3PillVariant::win));
    pills->addWidget(new PgaV3Pill(QStringLiteral("Dire"), PgaV3PillVariant::loss));
    pills->addWidget(new PgaV3Pill(QStringLiteral("<i>pill</i>"), PgaV3PillVariant::light));
    pills->addStretch(1);
    c1->addWidget(section(QStringLiteral("Pills"), pills, page));
    auto* tags = hrow();
    tags->addWidget(new PgaV3ResultTag(true));
    tags->addWidget(new PgaV3ResultTag(false));
    tags->addWidget(new PgaV3ResultTag(true, QStringLiteral("Won")));
    tags->addWidget(new PgaV3ResultTag(false, QStringLiteral("<b>L</b>")));
    tags->addStretch(1);
    c1->addWidget(section(QStringLiteral("Result tags"), tags, page));
    c1->addStretch(1);
    grid->addLayout(c1, 5);

    // Column 2: verdict rows, proof stats, info box, divider.
    auto* c2 = vcol(20);
    auto* verdicts = vcol(14);
    verdicts->addWidget(new PgaVerdictRow(PgaVerdictKind::good, QStringLiteral("You won the lane and kept the wave near your tower."),
                                          QStringLiteral("What worked"), QStringLiteral("0 \u2014 10 min")));
    verdicts->addWidget(new PgaVerdictRow(PgaVerdictKind::fix, QStringLiteral("Three deaths to the same gank path before 20 minutes."),
                                          QStringLiteral("What to fix"), QStringLiteral("10 \u2014 30 min")));
    verdicts->addWidget(new PgaVerdictRow(PgaVerdictKind::caution, QStringLiteral("Late farm slowed down once the map closed."),
                                          QStringLiteral("Tighten this")));
    verdicts->addWidget(new PgaVerdictRow(PgaVerdictKind::good, QStringLiteral("<b>x</b> shows as typed, without a caption.")));
    c2->addWidget(section(QStringLiteral("Verdict rows"), verdicts, page));
    auto* proofs = vcol(14);
    proofs->addWidget(new PgaV3ProofStat(QStringLiteral("Strength"), QStringLiteral("last hits"), QStringLiteral("68"), true));
    proofs->addWidget(new PgaV3ProofStat(QStringLiteral("Concern"), QStringLiteral("NW deficit @ 10"), QStringLiteral("-850"), false));
    // A label much longer than its neighbours, to show how the row copes when the text does not
    // fit on a short line.
    proofs->addWidget(new PgaV3ProofStat(QStringLiteral("Concern"),
                                         QStringLiteral("Teamfight participation across the whole mid game"), QStringLiteral("42%"),
                                         false));
    c2->addWidget(section(QStringLiteral("Proof stats"), proofs, page));
    auto* boxes = hrow(14);
    // Both boxes have stretch 1 and the divider has none, so the boxes share the remaining width
    // equally.
    boxes->addWidget(new PgaV3InfoBox(QStringLiteral("How you are scored"),
                                      QStringLiteral("Each phase is scored against players of your bracket on the same hero.")),
                     1);
    boxes->addWidget(new PgaV3Divider);
    boxes->addWidget(new PgaV3InfoBox(QStringLiteral("How you are scored"), QStringLiteral("<script>literal</script>")), 1);
    c2->addWidget(section(QStringLiteral("Info box and divider"), boxes, page));
    c2->addStretch(1);
    grid->addLayout(c2, 6);

    // Column 3: radial scores, portraits, painters, read-outs.
    auto* c3 = vcol(20);
    auto* radials = new QGridLayout;
    radials->setSpacing(10);
    // The values straddle 5 closely (4.9 and 5) and include both ends of a 0 to 10 scale, plus 12
    // beyond it.
    const double scores[] = {0, 4.9, 5, 7.5, 10, 12};
    // Three to a row: index 4, the score 10, lands in row 4 / 3 = 1, column 4 % 3 = 1.
    for (int i = 0; i < 6; ++i) radials->addWidget(new PgaV3RadialPhaseScore(scores[i], 96), i / 3, i % 3);
    c3->addWidget(section(QStringLiteral("Phase scores 0, 4.9, 5, 7.5, 10, 12"), radials, page));
    auto* portraits = hrow(12);
    portraits->addWidget(new PgaV3HeroPortrait(QStringLiteral("Anti-Mage"), 1));
    portraits->addWidget(new PgaV3HeroPortrait(QStringLiteral("Crystal Maiden"), 5));
    portraits->addWidget(new PgaV3HeroPortrait(QStringLiteral("Queen of Pain"), 0));
    portraits->addWidget(new PgaV3HeroPortrait(QStringLiteral("Io"), 0));
    portraits->addStretch(1);
    c3->addWidget(section(QStringLiteral("Hero portraits"), portraits, page));
    auto* painters = hrow(14);
    // pct is captured by value because the lambda runs at paint time, when the loop variable no
    // longer exists.
    for (double pct : {0.0, 25.0, 100.0})
        painters->addWidget(new PainterBox(QSize(56, 56), [pct](QPainter& p, QSizeF s) { RingPainter(pct, 6).paint(p, s); }));
    // The same hatch is drawn 60 and then 10 pixels wide, the second narrower than it is tall; the
    // third box changes the colour and turns the flag off.
    painters->addWidget(new PainterBox(QSize(60, 14), [](QPainter& p, QSizeF s) { VisionHatchPainter(c(0xFF7088A8), true).paint(p, s); }));
    painters->addWidget(new PainterBox(QSize(10, 14), [](QPainter& p, QSizeF s) { VisionHatchPainter(c(0xFF7088A8), true).paint(p, s); }));
    painters->addWidget(new PainterBox(QSize(40, 14), [](QPainter& p, QSizeF s) { VisionHatchPainter(c(0xFF3D8BFF), false).paint(p, s); }));
    painters->addWidget(new ScInfoTip(QStringLiteral("Share of your team's kills you took part in.")), 0, Qt::AlignVCenter);
    auto* legends = vcol(6);
    legends->addWidget(new PgaLegendSwatch);
    legends->addWidget(new PgaLegendSwatch(std::nullopt, true));
    painters->addLayout(legends);
    painters->addStretch(1);
    c3->addWidget(section(QStringLiteral("Rings, vision, info glyph, legend"), painters, page));
    c3->addStretch(1);
    grid->addLayout(c3, 4);

    // Column 4: the benchmark panel and the sparkline read-outs at the chart's edges.
    auto* c4 = vcol(20);
    auto* panelBox = vcol();
    QList<QWidget*> panelBars{bar("Net worth", 14230, 12100), bar("Death participation", 31.2, 38.0, true, false)};
    panelBox->addWidget(new PgaV3BenchmarkPanel(6.5, QStringLiteral("  Weighted across laning, mid game and late game.  "),
                                                QStringLiteral("VS ARCHON"), panelBars));
    // The text here is nothing but spaces, while the panel above has real text with spaces at both
    // ends, so the two show how surrounding and lone blanks are handled.
    panelBox->addWidget(new PgaV3BenchmarkPanel(8.25, QStringLiteral("   "), QStringLiteral("VS BENCHMARK"),
                                                {bar("XPM", 610, 600)}));
    c4->addWidget(section(QStringLiteral("Benchmark panel"), panelBox, page));
    auto* chart = new PainterBox(QSize(300, 110), [](QPainter& p, QSizeF s) {
        p.fillRect(QRectF(QPointF(), s), c(0xFF070D16));
        p.setPen(QPen(c(0x14FFFFFF), 1));
        // Shrinking the rectangle by one pixel keeps the 1-pixel outline inside the box: at 300
        // wide the right edge is drawn at 299, whereas at 300 it would be clipped away.
        p.drawRect(QRectF(QPointF(), s).adjusted(0, 0, -1, -1));
    });
    // The first argument, 300, repeats the chart's width and has to change with it. The points lie
    // near the left edge, in the middle and near the right edge; x = 10 gets no second value,
    // while 150 and 290 pass "5,980".
    for (double x : {10.0, 150.0, 290.0}) {
        new PgaHoverTooltip(300, x, 20, QStringLiteral("12:00"), QStringLiteral("6,420"), x > 100 ? std::optional<QString>(QStringLiteral("5,980")) : std::nullopt, chart);
    }
    auto* chartBox = vcol();
    chartBox->addWidget(chart);
    c4->addWidget(section(QStringLiteral("Read-outs at x 10, 150, 290"), chartBox, page));
    c4->addStretch(1);
    grid->addLayout(c4, 4);
    return page;
}

// A match with nothing but its id, which is all the navigation cases below supply.
GameAnalysisMatchModel match(const char* id) { return GameAnalysisMatchModel::fromJson(Json{{"match_id", id}}); }

QWidget* navPage() {
    loadTables();
    auto* page = new Page;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(32, 18, 32, 12);
    col->setSpacing(10);
    const std::vector<GameAnalysisMatchModel> rows{match("8001"), match("8002"), match("8003")};
    // The visits are state shared by the bars on this page, so they are emptied before the first
    // bar is built. The nav calls after this depend on their order: 8003 is opened on its
    // scorecard before it appears again on the debrief, and swapping those two would change what
    // the later one shows.
    PgaScorecardVisits::clear();
    // Builds one bar under a caption that states the expected look. It captures by reference,
    // which works because it is called only while navPage is running. A null scroll, the default,
    // means the bar has no scroll position to follow.
    const auto nav = [&](const char* title, std::vector<GameAnalysisMatchModel> list, const char* id, int selected,
                         QScrollBar* scroll = nullptr) {
        PgaMatchNavBar::Inputs in;
        in.matchId = QString::fromUtf8(id);
        in.selectedIndex = selected;
        in.scroll = scroll;
        // The list is moved into a fixed source owned by this bar's setup, and the callback does
        // nothing, so choosing another match leaves the page as it is.
        auto* b = new PgaMatchNavBar(PgaMatchSource::fixed(std::move(list)), [](const QString&) {}, in);
        auto* l = vcol(4);
        l->addWidget(b);
        col->addWidget(section(QString::fromUtf8(title), l, page));
        return b;
    };
    nav("History not loaded: both buttons disabled, scorecard not yet opened", {}, "8002", 0);
    nav("Middle match: both enabled, debrief shown, scorecard carries the attention mark", rows, "8002", 0);
    nav("Last match on its scorecard (next disabled)", rows, "8003", 1);
    // Stands in for a page's scroll bar. Its value of 1 out of 100 is the smallest position that
    // is not the top. It belongs to the page but to no layout, so it is hidden to keep it from
    // being drawn over the content.
    auto* scrolled = new QScrollBar(Qt::Vertical, page);
    scrolled->setRange(0, 100);
    scrolled->setValue(1);
    scrolled->hide();
    nav("Last match back on the debrief after its scorecard (no mark), page scrolled: hairline below", rows, "8003", 0, scrolled);
    nav("First match (prev disabled)", rows, "8001", 0);
    nav("Only match: both disabled", {match("8001")}, "8001", 0);

    // Item tiles: pictures by id and by name, initials, count badges.
    auto* tiles = hrow(14);
    struct T { const char* name; qint64 id; qint64 count; qint64 time; };
    // The rows vary one thing at a time: a lower-case name with id 0, an id of 99999 beside a
    // proper name, a shortened name, counts of 1, 2, 3 and 12, and times that include a negative
    // one and zero.
    const T items[] = {{"Blink Dagger", 1, 1, 754}, {"black king bar", 0, 1, 1320}, {"Black King Bar", 99999, 1, 1500},
                       {"Blink", 0, 3, -30}, {"Observer Ward", 0, 12, 0}, {"<b>x</b>", 0, 2, 4500}};
    // The constructor takes time, id, count, while the struct lists id, count, time. All three are
    // the same integer type, so a mix-up would compile without complaint.
    for (const T& t : items) tiles->addWidget(new PgaV3ItemTile(QString::fromUtf8(t.name), t.time, t.id, t.count));
    tiles->addStretch(1);
    col->addWidget(section(QStringLiteral("Item tiles: by id, by name (any case), initials, \u00D7N badges"), tiles, page));

    // Tips: near the window's left and right edges, and under a scroll area's top.
    auto* tipRow = hrow(24);
    auto* leftTile = new PgaV3ItemTile(QStringLiteral("Shiva's Guard and a name long enough to wrap"), 2480, 0, 1);
    auto* scroll = new QScrollArea;
    scroll->setFixedSize(260, 110);
    scroll->setStyleSheet(QStringLiteral("background: #070D16; border: 1px solid #29FFFFFF;"));
    auto* inner = new QWidget;
    auto* innerRow = new QHBoxLayout(inner);
    innerRow->setContentsMargins(12, 0, 12, 0);
    auto* scrollTile = new PgaV3ItemTile(QStringLiteral("Aghanim's Scepter"), 1710, 0, 1);
    innerRow->addWidget(scrollTile, 0, Qt::AlignTop);
    innerRow->addStretch(1);
    // The content is 300 tall in an area 110 tall, so it overflows, and the tile is aligned to its
    // top. A tip opening upwards therefore has no room inside the viewport. The size and layout
    // are in place before setWidget, as QScrollArea expects.
    inner->setFixedSize(240, 300);
    scroll->setWidget(inner);
    auto* bench = bar("Kill participation", 62.5, 55, true);
    bench->setFixedWidth(320);
    auto* info = new ScInfoTip(QStringLiteral("Share of your team's kills you took part in, 0 to 100."));
    auto* rightTile = new PgaV3ItemTile(QStringLiteral("Refresher Orb"), 2810, 0, 2);
    tipRow->addWidget(leftTile, 0, Qt::AlignBottom);
    tipRow->addSpacing(200);
    tipRow->addWidget(scroll, 0, Qt::AlignBottom);
    tipRow->addSpacing(20);
    tipRow->addWidget(bench, 0, Qt::AlignBottom);
    tipRow->addSpacing(140);
    tipRow->addWidget(info, 0, Qt::AlignBottom);
    // The stretch takes up the spare width and pushes the last tile against the right margin,
    // which is what makes it the right-edge case.
    tipRow->addStretch(1);
    tipRow->addWidget(rightTile, 0, Qt::AlignBottom);
    auto* tipsBox = new QWidget(page);
    auto* tipsCol = new QVBoxLayout(tipsBox);
    // Leaves 64 pixels above the row and 56 below it, so that tips open at the same time have
    // space around their targets.
    tipsCol->setContentsMargins(0, 64, 0, 56);
    tipsCol->addLayout(tipRow);
    // section takes a layout, but the tips row is wrapped in a widget to get its own margins. The
    // small lambda puts that widget in a fresh column, which also moves it from the page to the
    // section.
    col->addWidget(section(QStringLiteral("Tips: left edge, under a scroll area's top, bar tooltip, info tip, right edge"),
                           [tipsBox] { auto* l = vcol(); l->addWidget(tipsBox); return l; }(), page));
    col->addStretch(1);
    // The tips are opened from a callback kept by the page, because at this point nothing has been
    // laid out and the targets have no final positions. The pointers are copied into the lambda;
    // the widgets they name belong to the page, so they last as long as it does.
    page->onShown.push_back([=] {
        leftTile->showTipNow();
        scrollTile->showTipNow();
        rightTile->showTipNow();
        bench->tip()->showNow();
        info->tip()->showNow();
    });
    return page;
}

// Each role gets one column of equal width. Its model is loaded once, the adapter derives the
// debrief data from it and matchFacts the result, scores and labels; the rule functions then turn
// those into the texts and widgets below.
QWidget* rolesPage() {
    loadTables();
    auto* page = new Page;
    auto* grid = new QHBoxLayout(page);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setSpacing(16);
    for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"}) {
        const PGADetailsModel model = fixture(QString::fromUtf8(role));
        const PgaV3DebriefData data = PgaV3DataAdapter::fromDetails(model);
        const PgaMatchFacts facts = matchFacts(model);
        auto* col = vcol(10);
        auto* head = hrow(10);
        head->addWidget(new PgaV3HeroPortrait(model.heroSpecificInfo().hero(), model.heroSpecificInfo().heroId(), 56));
        auto* who = vcol(4);
        who->addWidget(new KitText(model.heroSpecificInfo().hero(), KitText::scaled([](double s) { return rajdhani17Tabular(s); })));
        auto* chips = hrow(6);
        chips->addWidget(new PgaV3Pill(facts.role, PgaV3PillVariant::light));
        chips->addWidget(new PgaV3ResultTag(facts.won));
        chips->addWidget(new KitText(QStringLiteral("%1 \u2013 %2").arg(facts.ownScore).arg(facts.otherScore),
                                     KitText::scaled([](double s) { return monoStyle(s, 11, c(0xFF8FA6C4)); })));
        chips->addStretch(1);
        who->addLayout(chips);
        head->addLayout(who, 1);
        col->addLayout(head);
        // The story gets the same won flag as the result tag above it, so the sentence and the tag
        // describe the same outcome.
        auto* story = new KitText(storyLine(model, data, facts.won), KitText::fixed(pgaBodyText(12, 600, 1.4, c(0xFFC5DCFF))));
        col->addWidget(story);
        auto* facts2 = hrow(6);
        facts2->addWidget(new PgaV3Pill(facts.versusLabel, PgaV3PillVariant::neutral));
        // Here win and loss pick the colours of the two sides, not the match result. The
        // comparison is exact: a team other than "Radiant", including an empty one, takes the loss
        // variant.
        facts2->addWidget(new PgaV3Pill(model.heroSpecificInfo().playerTeam(),
                                        model.heroSpecificInfo().playerTeam() == QLatin1String("Radiant") ? PgaV3PillVariant::win
                                                                                                         : PgaV3PillVariant::loss));
        facts2->addStretch(1);
        col->addLayout(facts2);
        for (const PgaV3PhaseTake& take : data.phaseTakes) {
            const PgaPhaseVerdict v = phaseVerdict(take);
            col->addWidget(new PgaVerdictRow(v.kind, phaseTakeText(take), v.label, take.rangeLabel));
            // Strength and concern are both optional and are tested before being read. With
            // stretch 1 each, two of them split the width evenly and a single one takes the whole
            // row; with neither, the row is added empty.
            const PgaProofStats proof = proofStats(take, model);
            auto* pr = hrow(10);
            if (proof.strength) pr->addWidget(new PgaV3ProofStat(QStringLiteral("Strength"), proof.strength->label, proof.strength->value, true), 1);
            if (proof.concern) pr->addWidget(new PgaV3ProofStat(QStringLiteral("Concern"), proof.concern->label, proof.concern->value, false), 1);
            col->addLayout(pr);
        }
        // The insights come from the first phase alone. The empty check has to stay on the left,
        // since calling front() on an empty container is undefined.
        if (!data.phaseTakes.empty() && showsInsights(data.phaseTakes.front())) {
            // A placeholder row is captioned with its title and has no tag; the others use the
            // eyebrow as caption and add the tag.
            for (const PgaInsightRow& r : insightRows(data.phaseTakes.front()))
                col->addWidget(r.placeholder ? new PgaVerdictRow(r.kind, r.text, r.title)
                                             : new PgaVerdictRow(r.kind, r.text, r.eyebrow, r.tag));
        }
        auto* tiles = hrow(6);
        // Counts the items seen so that at most four get a tile: with six key items, those at 0 to
        // 3 are added and the last two are passed over. This keeps the row within its narrow
        // column.
        int n = 0;
        for (const PgaV3KeyItem& k : data.keyItems)
            if (n++ < 4) tiles->addWidget(new PgaV3ItemTile(k.name, k.time, k.id, k.count));
        tiles->addStretch(1);
        col->addLayout(tiles);
        col->addStretch(1);
        grid->addLayout(col, 1);
    }
    return page;
}

// The hero section's benchmark panel for each role fixture: three panels over two.
QWidget* benchmarksPage() {
    loadTables();
    auto* page = new Page;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(28, 24, 28, 24);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(20);
    // Position in a three-column grid: the fourth role, i = 3, starts the second row at column 0.
    int i = 0;
    for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"}) {
        const PGADetailsModel model = fixture(QString::fromUtf8(role));
        const PgaV3DebriefData data = PgaV3DataAdapter::fromDetails(model);
        const PgaMatchFacts facts = matchFacts(model);
        // The bars are created without a parent and handed to the panel as a list. Their tones
        // come ready-made from the adapter's rows, unlike in bar(), which works the tone out
        // itself.
        QList<QWidget*> bars;
        for (const PgaHeroBenchmarkRow& r : heroBenchmarkRows(data.rows))
            bars << new PgaV3BenchmarkBar({r.row.label, r.row.raw, r.row.benchmark, r.row.tone, r.isPercent, r.higherIsBetter});
        auto* box = vcol(8);
        box->addWidget(new PgaV3Label(model.heroSpecificInfo().hero() + QStringLiteral(" · ") + facts.role));
        box->addWidget(new PgaV3BenchmarkPanel(model.heroSpecificInfo().vexarinScore(), model.aiPhaseAnalysis().scoreLogic(),
                                               facts.versusLabel, bars));
        box->addStretch(1);
        grid->addLayout(box, i / 3, i % 3);
        ++i;
    }
    return page;
}

// These registrars are constructed during static initialisation, before main has created the
// application. The lambda puts off building until the page is asked for, which is necessary
// because a QWidget cannot exist before QApplication.
const RenderPageRegistrar regPagePgaKit("pga-kit", "Post-game analysis atoms and components from literal values", [] { return atomsPage(); });
const RenderPageRegistrar navReg("pga-kit-nav", "Match navigation bar, view chips, item tiles and their tips", [] { return navPage(); });
const RenderPageRegistrar benchReg("pga-kit-benchmarks", "The hero benchmark panel on the five role fixtures", [] { return benchmarksPage(); });
const RenderPageRegistrar rolesReg("pga-kit-roles", "Debrief rules and components on the five role fixtures", [] { return rolesPage(); });
}  // namespace
