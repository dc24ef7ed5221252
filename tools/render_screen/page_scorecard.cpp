// The scorecard tab by itself on the five role fixtures ("pga-scorecard-carry", "-mid", "-offlane",
// "-soft-support", "-hard-support"), and the hard-support tab in hosts whose width is 1100, 700 and
// 400 layout pixels ("pga-scorecard-width-1100", "-700", "-400"). Each role page also comes scrolled
// to the end ("pga-scorecard-carry-end"), each host page scrolled to a quarter, half, three quarters
// and the end of its range ("pga-scorecard-width-400-at-50"). "pga-scorecard-graded" shows the carry
// tab with figures on their real scales.
#include "analysis_page.h"
#include "page_registry.h"

#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "ui/theme/ui_scale.h"

#include <QCoroTask>
#include <QFile>

namespace {
void loadRanks() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    try {
        QCoro::waitFor(RankIconHelper::initialize());
    } catch (const std::exception& e) {
        qWarning("[render] rank table: %s", e.what());
    }
}

PGADetailsModel fixturePageScorecard(const char* role) {
    loadRanks();
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_%1.json").arg(QLatin1String(role)));
    if (!f.open(QIODevice::ReadOnly)) return PGADetailsModel::fromJson(Json::object());
    return PGADetailsModel::fromJson(jr::parseJsonObject(f.readAll()));
}

QWidget* tab(const char* role) {
    return new PgaScorecardView(fixturePageScorecard(role), pgaSectionKeyMap(PgaScorecardView::sectionNames()));
}

// A still snapshot: the entrance of every section jumps to its end once the page is shown.
QWidget* settled(QWidget* page) {
    auto* p = static_cast<AnalysisPage*>(page);
    p->onShown.push_back([p] {
        for (auto* view : p->findChildren<PgaScorecardView*>())
            for (Reveal* r : view->reveal()->items()) r->finishNow();
    });
    return page;
}

QWidget* scrolled(const char* role, double share) { return settled(analysisScrollPage(tab(role), share)); }

// The tab in a host column of a fixed layout width, on the page ground, scrolled to a share of its
// range.
QWidget* hostPage(int layoutWidth, double share) {
    auto* page = new AnalysisPage;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #04080E; }"));
    QWidget* view = tab("hard_support");
    scroll->setWidget(view);
    row->addWidget(scroll);
    row->addStretch(1);
    watchUiScale(scroll, [scroll, layoutWidth](const UiMetrics& m) { scroll->setFixedWidth(qRound(layoutWidth * m.zoom)); });
    page->onShown.push_back([scroll, view, share] {
        view->setFixedHeight(std::max(scroll->viewport()->height(), view->heightForWidth(scroll->viewport()->width())));
        scroll->verticalScrollBar()->setValue(int(scroll->verticalScrollBar()->maximum() * share));
    });
    return settled(page);
}

// The carry document with figures on their real scales, so every verdict tone shows once.
QWidget* gradedPage() {
    loadRanks();
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_carry.json"));
    Json j = f.open(QIODevice::ReadOnly) ? jr::parseJsonObject(f.readAll()) : Json::object();
    j["general_match_info"]["comparison_rank"] = 54;
    Json& hero = j["hero_specific_info"];
    hero["GPM_efficiency"] = 1.46;
    hero["XPM_efficiency"] = 0.94;
    hero["damage_output_efficiency_score"] = 3.2;
    hero["teamfight_participation"] = 0.62;
    hero["objective_score"] = 0.8;
    j["level_progress"] = Json{{"6", "4:12"}, {"11", "9:40"}, {"16", "17:05"}, {"20", "24:31"}, {"25", "33:58"}};
    Json& roles = j["role_wise_metrics"];
    roles["scaling_and_farming_efficiency_score"] = 4.3;
    roles["relative_core_impact_score"] = 2.6;
    roles["resilience_score"] = 1.4;
    roles["early_game_impact_score"] = 0.6;
    return analysisScrollPage(new PgaScorecardView(PGADetailsModel::fromJson(j), pgaSectionKeyMap(PgaScorecardView::sectionNames())), 0);
}

struct RolePage {
    const char* name;
    const char* role;
};
const RolePage kRoles[] = {{"carry", "carry"}, {"mid", "mid"}, {"offlane", "offlane"}, {"soft-support", "soft_support"}, {"hard-support", "hard_support"}};

const bool registered = [] {
    for (const RolePage& r : kRoles) {
        const QString name = QStringLiteral("pga-scorecard-") + QLatin1String(r.name);
        const char* role = r.role;
        renderPages().push_back({name, QStringLiteral("The scorecard tab on the %1 fixture, from the top").arg(QLatin1String(r.name)),
                                 [role] { return scrolled(role, 0); }});
        renderPages().push_back({name + QStringLiteral("-end"), QStringLiteral("The scorecard tab on the %1 fixture, scrolled to the end").arg(QLatin1String(r.name)),
                                 [role] { return scrolled(role, 1); }});
    }
    renderPages().push_back({QStringLiteral("pga-scorecard-graded"), QStringLiteral("The carry tab with figures on their real scales"),
                             [] { return settled(gradedPage()); }});
    for (int w : {1100, 700, 400}) {
        renderPages().push_back({QStringLiteral("pga-scorecard-width-%1").arg(w),
                                 QStringLiteral("The hard-support scorecard tab in a host %1 layout pixels wide").arg(w), [w] { return hostPage(w, 0); }});
        for (int share : {25, 50, 75, 100})
            renderPages().push_back({QStringLiteral("pga-scorecard-width-%1-at-%2").arg(w).arg(share),
                                     QStringLiteral("The same, scrolled to %1% of its range").arg(share), [w, share] { return hostPage(w, share / 100.0); }});
    }
    return true;
}();
}  // namespace
