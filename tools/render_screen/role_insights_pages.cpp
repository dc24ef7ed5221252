// The role-insights section as the performance screen shows it, in a scrolling page: the carry and a
// support role in performance mode, a locked role, and a profile without role insights.
#include "page_registry.h"
#include "render_support.h"

#include "core/json/json_read.h"
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "presentation/widgets/role_insights/role_insights_section.h"

#include <QPalette>
#include <QScrollArea>
#include <QTimer>

namespace {
// Renders the role-insights section in several states, each page built from fixture data and
// wrapped in a scroll area. A page's builder makes the data and hands it to sectionPage, which
// creates the section, selects a role and then lets the page adjust the panel. Bringing the
// picture to rest is left to a zero-delay timer that runs after the builder has returned. The
// benchmark opener given to the section opens nothing and only logs the role it was asked for.
class LoggingOpenerRoleInsights : public RiBenchmarkOpener {
public:
    void openBenchmarkExplorer(QWidget*, const RiBenchmarkRequest& request) override {
        qInfo("[render] benchmark explorer asked for %s", qPrintable(riRoleWire(request.role)));
    }
};
// The section receives this object's address, so it is a function-local static: built on first use
// and alive until the program ends, longer than the pages that point to it.
LoggingOpenerRoleInsights& openerRoleInsights() {
    static LoggingOpenerRoleInsights o;
    return o;
}

// Parses the fixture afresh on each call and returns a value, so lockedData can change its copy
// without affecting the other pages.
RoleInsightsData fiveRoles() {
    const Json j = Json::parse(renderFixture(QStringLiteral("role_insights/five_roles.json")).toStdString());
    return RoleInsightsPayload::parse(j.at("payload"), j.at("insights"));
}

MiniGoalsDocument goals() {
    return MiniGoalsDocument::fromJson(Json::parse(renderFixture(QStringLiteral("mini_goals/mini_goals.json")).toStdString()));
}

// The section in a scroll area on the screen's background, the selected role set after creation.
QWidget* sectionPage(std::shared_ptr<const RoleInsightsData> data, std::optional<RiRole> role,
                     std::function<void(RoleInsightsPanel*)> then = {}) {
    // Called for its effect alone, before the section is built; the storage it returns is not
    // needed here.
    renderStorage();
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF04080E));
    page->setPalette(pal);
    auto* l = bare_layouts::vbox(page);
    l->setContentsMargins(24, 24, 24, 24);
    auto* section = new RoleInsightsSection(std::move(data), goals(), false, nullptr, &openerRoleInsights());
    l->addWidget(section);
    l->addStretch(1);
    // The page goes in only after its layout is set, as QScrollArea requires. The area then owns
    // the page, and the section with it.
    area->setWidget(page);
    // The panel pointer is tested before each use, because a section may have none.
    if (role && section->panel()) section->panel()->setRole(*role);
    // Runs after the role is set, so a mode or pin chosen by the page applies to that role.
    if (then && section->panel()) then(section->panel());
    // The area is the timer's context object: if it is destroyed before the event loop gets here,
    // the callback is dropped along with its pointers.
    QTimer::singleShot(0, area, [area, section] {
        // Waits at most 3000 ms for the logo, then pumps another 600 ms; reveals that are still
        // running after that are jumped to their end.
        if (RoleInsightsPanel* panel = section->panel()) renderPumpUntil([panel] { return panel->webCore()->logoBaked(); }, 3000);
        renderPumpFor(600);
        for (Reveal* r : area->findChildren<Reveal*>()) r->finishNow();
    });
    return area;
}

std::shared_ptr<const RoleInsightsData> lockedData() {
    RoleInsightsData d = fiveRoles();
    // The role is emptied in all three places, so that the count, the sheet and the summary agree.
    // Erasing a key that is absent does nothing.
    d.roleGames[RiRole::softSupport] = 0;
    d.sheets.erase(RiRole::softSupport);
    d.summaries.erase(RiRole::softSupport);
    return std::make_shared<const RoleInsightsData>(std::move(d));
}

RenderPageRegistrar carryRoleInsights("role-insights-carry", "Role insights section, carry in performance mode, with its role card and coaching",
                          [] { return sectionPage(std::make_shared<const RoleInsightsData>(fiveRoles()), RiRole::carry); });
RenderPageRegistrar support("role-insights-support", "Role insights section, hard support in performance mode",
                            [] { return sectionPage(std::make_shared<const RoleInsightsData>(fiveRoles()), RiRole::hardSupport); });
RenderPageRegistrar locked("role-insights-locked", "Role insights section, soft support locked with no games",
                           [] { return sectionPage(lockedData(), RiRole::softSupport); });
RenderPageRegistrar allStats("role-insights-all-stats", "Role insights section, carry in all-stats mode, nothing focused",
                            [] {
                                return sectionPage(std::make_shared<const RoleInsightsData>(fiveRoles()), RiRole::carry,
                                                   [](RoleInsightsPanel* p) { p->setMode(RiViewMode::allStats); });
                            });
RenderPageRegistrar allStatsPinned("role-insights-all-stats-pinned", "Role insights section, carry in all-stats mode, net worth pinned",
                                   [] {
                                       return sectionPage(std::make_shared<const RoleInsightsData>(fiveRoles()), RiRole::carry,
                                                          [](RoleInsightsPanel* p) {
                                                              p->setMode(RiViewMode::allStats);
                                                              p->setPin(QStringLiteral("net_worth"));
                                                          });
                                   });
// With null data and no role, neither the selection nor an adjustment runs, and the section stays
// as its constructor built it.
RenderPageRegistrar none("role-insights-none", "Role insights section without data: the unavailable notice",
                         [] { return sectionPage(nullptr, std::nullopt); });
}  // namespace
