// The role card in each tracker state and the coaching notes at three widths, built from the
// role-insights and mini-goal fixtures the way the panel builds them.
#include "page_registry.h"
#include "render_support.h"

#include "core/json/json_read.h"
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/role_insights/role_insights_coaching.h"
#include "presentation/widgets/role_insights/role_insights_role_card.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPalette>
#include <QTimer>

namespace {
// The link only reports that it was followed: the explorer has pages of its own.
class LoggingOpener : public RiBenchmarkOpener {
public:
    void openBenchmarkExplorer(QWidget*, const RiBenchmarkRequest& request) override {
        qInfo("[render] benchmark explorer asked for %s", qPrintable(riRoleWire(request.role)));
    }
};
LoggingOpener& opener() {
    static LoggingOpener o;
    return o;
}

const RoleInsightsData& fixtureData() {
    static const RoleInsightsData data = [] {
        const Json j = Json::parse(renderFixture(QStringLiteral("role_insights/five_roles.json")).toStdString());
        return RoleInsightsPayload::parse(j.at("payload"), j.at("insights"));
    }();
    return data;
}

// The mini-goal fixture; a shorter run length makes its carry run complete.
MiniGoalsDocument fixtureGoals(std::optional<int> runLength = std::nullopt) {
    Json j = Json::parse(renderFixture(QStringLiteral("mini_goals/mini_goals.json")).toStdString());
    if (runLength) j["rules"]["run_length"] = *runLength;
    return MiniGoalsDocument::fromJson(j);
}

QWidget* pageBase(QVBoxLayout** column) {
    renderStorage();
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF04080E));
    page->setPalette(pal);
    auto* l = bare_layouts::vbox(page);
    l->setContentsMargins(32, 28, 32, 28);
    l->setSpacing(16);
    *column = l;
    return page;
}

KitText* caption(const QString& text) {
    KitTextOptions o;
    o.wrap = false;
    return new KitText(text, KitText::scaled([](double s) { return AppTheme::eyebrow11(s); }), o);
}

// Still pictures: entrances jump to their end once the page is shown.
void settleOnShow(QWidget* page) {
    QTimer::singleShot(0, page, [page] {
        for (Reveal* r : page->findChildren<Reveal*>()) r->finishNow();
    });
}

QWidget* cardColumn(const QString& title, RiRole role, const MiniGoalsDocument* goals, bool failed) {
    auto* col = new QWidget;
    auto* l = bare_layouts::vbox(col);
    l->setSpacing(10);
    l->addWidget(caption(title));
    // At its own height, as the side column of the web stage holds it.
    if (const auto in = riRoleCardInputs(fixtureData(), role, goals, failed, &opener())) l->addWidget(new RoleInsightsRoleCard(*in));
    l->addStretch(1);
    return col;
}

QWidget* trackerOnly(RiMiniGoalsState state) {
    auto* tracker = new RiMiniGoalsTracker({}, state, 0, 10, {});
    return new PerfSkin::PerfPanel(tracker, QMarginsF(16, 16, 16, 16));
}

QWidget* roleCardPage() {
    QVBoxLayout* l = nullptr;
    QWidget* page = pageBase(&l);
    static const MiniGoalsDocument running = fixtureGoals();
    static const MiniGoalsDocument complete = fixtureGoals(7);
    auto* row = bare_layouts::hbox();
    row->setSpacing(20);
    row->addWidget(cardColumn(QStringLiteral("Carry · running, 7 of 10"), RiRole::carry, &running, false), 1);
    row->addWidget(cardColumn(QStringLiteral("Carry · complete, run of 7"), RiRole::carry, &complete, false), 1);
    row->addWidget(cardColumn(QStringLiteral("Mid · no run"), RiRole::mid, &running, false), 1);
    auto* states = new QWidget;
    auto* sl = bare_layouts::vbox(states);
    sl->setSpacing(10);
    sl->addWidget(caption(QStringLiteral("Loading")));
    sl->addWidget(trackerOnly(RiMiniGoalsState::loading));
    sl->addSpacing(12);
    sl->addWidget(caption(QStringLiteral("Unavailable")));
    sl->addWidget(trackerOnly(RiMiniGoalsState::unavailable));
    sl->addSpacing(12);
    sl->addWidget(caption(QStringLiteral("Hard Support · no run")));
    sl->addWidget(trackerOnly(RiMiniGoalsState::none));
    sl->addStretch(1);
    row->addWidget(states, 1);
    l->addLayout(row, 1);
    settleOnShow(page);
    return page;
}

// Five notes of the carry (two strengths, two to improve, one swing) at a fixed block width.
QWidget* coachingPage(int width) {
    QVBoxLayout* l = nullptr;
    QWidget* page = pageBase(&l);
    RiRoleCoaching notes = fixtureData().coaching.at(RiRole::carry);
    notes.inconsistent.resize(std::min<std::size_t>(1, notes.inconsistent.size()));
    l->addWidget(caption(QStringLiteral("Coaching notes · %1 px").arg(width)));
    auto* block = new RoleInsightsCoaching(notes);
    // The width is in layout pixels, like every size of the panel around the block.
    watchUiScale(block, [block, width](const UiMetrics& m) { block->setFixedWidth(qRound(m.logical(width))); });
    // In a row, so the block's height is asked at its own width rather than the page's.
    auto* row = bare_layouts::hbox();
    row->addWidget(block);
    row->addStretch(1);
    l->addLayout(row);
    l->addStretch(1);
    settleOnShow(page);
    return page;
}

RenderPageRegistrar card("role-card", "Role card: running, complete and no-run trackers, loading and unavailable", [] { return roleCardPage(); });
RenderPageRegistrar coaching900("role-coaching", "Coaching notes, five notes at 900 px (three columns)", [] { return coachingPage(900); });
RenderPageRegistrar coaching700("role-coaching-700", "Coaching notes, five notes at 700 px (two columns)", [] { return coachingPage(700); });
RenderPageRegistrar coaching600("role-coaching-600", "Coaching notes, five notes at 600 px (one column)", [] { return coachingPage(600); });
}  // namespace
