// The most-played heroes panel with no heroes, six (a plain column) and seven (a capped scrolling
// list), each with its table 899 wide (scrolling sideways) and 900 wide, stacked in a scrolling
// page on the performance background. The heroes are the statistics fixture's, varied: one hero
// the hero table does not know, one role without an icon and one name too long for its column.
#include "page_registry.h"
#include "render_support.h"

#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/performance/most_played_hero_widget.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPalette>
#include <QScrollArea>
#include <cmath>

namespace {
std::vector<MostPlayedHeroModel> fixtureHeroes(int count) {
    const Json stats = Json::parse(renderFixture(QStringLiteral("player_stats/player_stats.json")).toStdString());
    const Json base = stats["most_played_heroes"][0];
    struct Variant {
        int id;
        const char* name;
        std::vector<const char*> roles;
    };
    const Variant variants[] = {
        {1, nullptr, {"Carry", "Escape", "Nuker"}},
        {86, "Rubick", {"Soft_Support", "Mid"}},
        {2, "Axe", {"Offlane"}},
        {999999, "Unlisted Hero", {"Hard Support"}},
        {5, "Crystal Maiden", {"hard_support", "soft support"}},
        {74, "Invoker the Arsenal Magus of the Ancient Quas Wex Exort", {"Mid"}},
        {8, "Juggernaut", {"Carry"}},
    };
    std::vector<MostPlayedHeroModel> out;
    for (int i = 0; i < count && i < int(std::size(variants)); ++i) {
        Json j = base;
        j["hero_id"] = variants[i].id;
        if (variants[i].name) j["hero"] = variants[i].name;
        j["roles"] = Json::array();
        for (const char* r : variants[i].roles) j["roles"].push_back(r);
        // Tenths, as the backend rounds its averages.
        auto tenths = [](double v) { return std::round(v * 10) / 10; };
        j["games_played"] = 14 - i;
        j["avg_net_worth"] = i == 1 ? 999.9 : 25112.0 - 2711.5 * i;
        j["avg_xpm"] = tenths(702.9 - 31 * i);
        j["avg_last_hits"] = tenths(312.4 - 37.5 * i);
        j["avg_denies"] = 9.0 - i;
        j["avg_vexarin_score"] = tenths(7.6 - 0.35 * i);
        out.push_back(MostPlayedHeroModel::fromJson(j));
    }
    return out;
}

QWidget* mostPlayedPage() {
    renderLoadLookupTables();
    // A still picture: every table starts at rest.
    Reveal::markSeen(MostPlayedHeroWidget::kRevealId);
    auto* page = new QScrollArea;
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    content->setPalette(pal);
    auto* l = bare_layouts::vbox(content);
    l->setContentsMargins(40, 24, 40, 40);
    l->setSpacing(12);
    for (int count : {0, 6, 7})
        for (int tableWidth : {899, 900}) {
            auto* caption = new KitText(QStringLiteral("%1 heroes, table %2 wide").arg(count).arg(tableWidth),
                                        KitText::scaled([](double s) { return AppTheme::caption11(s); }));
            l->addWidget(caption);
            auto* panel = new MostPlayedHeroWidget(fixtureHeroes(count));
            // The panel's inset is 20 on each side; widths are layout pixels, under the zoom.
            watchUiScale(panel, [panel, tableWidth](const UiMetrics& m) { panel->setFixedWidth(qRound(m.logical(tableWidth + 40))); });
            l->addWidget(panel, 0, Qt::AlignLeft);
        }
    l->addStretch(1);
    page->setWidget(content);
    return page;
}

RenderPageRegistrar mostPlayed("most-played", "Most-played heroes: 0, 6 and 7 heroes with tables 899 and 900 wide", [] { return mostPlayedPage(); });
}  // namespace
