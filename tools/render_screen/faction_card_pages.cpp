// The faction win-rate card on the performance page's background, as wide as the panel column.
#include "page_registry.h"

#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/performance/faction_winrate_card.h"
#include "ui/theme/app_theme.h"

#include <QPalette>

namespace {
// Both pages run through one builder: it fills a plain widget with the scaffold colour through its
// palette, puts the card at the top with 40 pixels around it and lets a stretch take the remaining
// height. The statistics stay optional all the way into the card's data, so the empty page follows
// the same path as the filled one.
QWidget* cardPage(std::optional<FactionWinratesModel> stats) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
    page->setPalette(pal);
    auto* l = bare_layouts::vbox(page);
    l->setContentsMargins(40, 40, 40, 40);
    l->addWidget(new FactionWinrateCard(FactionWinrateCardData::fromFactionWinrates(stats), page));
    l->addStretch(1);
    return page;
}

RenderPageRegistrar played("faction-card", "Faction win rates: Radiant 12 of 20, Dire 3 of 9", [] {
    // The percentages agree with the counts: 12 / 20 is 60, and 3 / 9 is 33.3 after rounding.
    return cardPage(FactionWinratesModel::fromJson(Json::parse(
        R"({"radiant":{"games":20,"wins":12,"win_rate_percentage":60},"dire":{"games":9,"wins":3,"win_rate_percentage":33.3}})")));
});
RenderPageRegistrar empty("faction-card-empty", "Faction win rates without statistics", [] { return cardPage(std::nullopt); });
}  // namespace
