// The goals tab and its parts, from the goal-setting fixtures: the whole screen over the real
// performance and coached-session providers fed by a loopback responder (the player's statistics
// and the meta), its launch states, the suggested and custom modes, the card in its edge states,
// the try-next row and the hero portrait dialog.
#include "page_registry.h"
#include "render_support.h"
#include "loopback_responder.h"

#include "core/network/backend_config.h"
#include "core/network/network_info.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/icon_helpers.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/screens/goals/custom_goal_setting.h"
#include "presentation/screens/goals/goal_setting_tab.h"
#include "presentation/screens/goals/goals_screen.h"
#include "presentation/screens/goals/suggested_goal_setting.h"
#include "presentation/widgets/app_bar/launch_game_emphasis.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/goals/goal_card_group.h"
#include "presentation/widgets/goals/goal_setting_card.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/goals/try_next_row.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Pages here come in two kinds. Some run real providers against a loopback responder and wait for
// statistics and meta to arrive; others build card configurations or headers directly and need
// only storage and fixtures. In both, widgets are wrapped in a PageFrame and events are pumped
// until the state to be captured is reached, while focus and the portrait dialog wait for a timer
// that fires once the event loop runs. providers() replaces the process-wide endpoints, so its
// responder must be ready before a provider makes a request.
QByteArray fixture(const QString& rel) { return renderFixture(rel); }

void pumpFor(int ms) { renderPumpFor(ms); }
// Returns nothing, so a caller can't tell success from a timeout and has to check again whatever
// it relies on.
void pumpUntil(const std::function<bool()>& done, int timeoutMs = 6000) { renderPumpUntil(done, timeoutMs); }

// The similar-heroes files of the fixtures, read from disk instead of the static host.
TryNextLoader fixtureLoader() {
    // The role is taken by value, so it lives in the coroutine frame. Nothing is awaited, so the
    // file is available without a network round trip; "carry" reads goals/similar_carry.json.
    return [](QString role) -> QCoro::Task<SimilarHeroesFile> {
        const QByteArray body = fixture(QStringLiteral("goals/similar_") + role + QStringLiteral(".json"));
        co_return SimilarHeroesFile::fromJson(Json::parse(body.toStdString()));
    };
}

// The second role brings its own leading comma, so the JSON is valid with one role or two. The
// numbers add up: the carry heroes have 14 + 9 + 7 = 30 games and the mid heroes 10 + 8 = 18,
// which makes the total of 48. That total stays 48 when mid is left out.
QString statsBody(bool twoRoles) {
    QString roles = QStringLiteral(R"("carry":{"games":30,"percentage":62.5,"heroes":[
        {"hero_id":8,"games_played":14,"win_rate":64.3},{"hero_id":12,"games_played":9,"win_rate":55.5},{"hero_id":94,"games_played":7,"win_rate":42.9}]})");
    if (twoRoles)
        roles += QStringLiteral(R"(,"mid":{"games":18,"percentage":37.5,"heroes":[{"hero_id":11,"games_played":10,"win_rate":60},{"hero_id":17,"games_played":8,"win_rate":50}]})");
    return QStringLiteral(R"({"rank_info":62,"total_matches_available":48,"player_name":"Render","role_distribution":{)") + roles + QStringLiteral("}}");
}

// Serves both the responder and meta(), so provider-fed screens and directly built cards show the
// same meta heroes. Hero ids are strings here, while the statistics use numbers.
QByteArray metaBody() {
    return R"({"game":"dota2","version":"7.38c","meta_heroes":{"carry":["1","109","94","44","18"],"mid":["106","17","11","39"],
        "offlane":["129","2"],"soft_support":["26","64"],"hard_support":["5","31"]},"data_available":true})";
}

// Plain pointers that own nothing: all three objects are children of the owner given to
// providers() and are valid only while it lives.
struct Providers {
    LoopbackResponder* server;
    PerformanceProvider* performance;
    GoalSettingProvider* goals;
};

// The real providers over the responder; the coached-session provider gets the API key only, so it
// fetches meta without starting a coach.
Providers providers(QObject* owner, bool stats, bool twoRoles = true) {
    // Storage comes first, then the responder's answers, then the endpoints, and only then the
    // providers. A provider created earlier could send a request to the previous addresses or find
    // no answer waiting.
    StorageService& storage = renderStorage();
    auto* server = new LoopbackResponder;
    server->setParent(owner);
    server->bodies.insert(QStringLiteral("GET /stats-api-dev/player/") + kRenderSteamId, statsBody(twoRoles).toUtf8());
    server->bodies.insert(QStringLiteral("GET /dota2-meta-dev/dota2-meta"), metaBody());
    // The minigoals path extends the player path above, so it gets its own entry; the 404 tells
    // the client that this player has none.
    server->statuses.insert(QStringLiteral("GET /stats-api-dev/player/") + kRenderSteamId + QStringLiteral("/minigoals"), 404);
    // Starts from a copy of the current endpoints and redirects the services used here, each with
    // the path prefix that its answers above are keyed by.
    BackendEndpoints e = BackendEndpoints::current();
    e.statsApiRoot = server->url() + QStringLiteral("/stats-api-dev");
    e.metaService = server->url() + QStringLiteral("/dota2-meta-dev");
    e.staticHost = server->url();
    // Nothing of these pages may leave the machine.
    e.primaryApiHost = server->url();
    e.cloudFunctionsRoot = server->url();
    e.goalSettingService = server->url() + QStringLiteral("/goal-setting");
    BackendEndpoints::install(e);
    auto* performance = new PerformanceProvider(owner);
    performance->updateAuth({kRenderSteamId, QStringLiteral("render-key")}, false);
    GoalSettingProvider::Services services;
    services.storage = &storage;
    auto* goals = new GoalSettingProvider(services, owner);
    goals->updateAuth({QString(), QStringLiteral("render-key")});
    // Without stats no load is started here, which leaves the performance provider in its initial
    // state for the preview page. An error also ends the wait, so a bad fixture shows up as the
    // error state and not as a full timeout.
    if (stats) {
        performance->loadPlayerStats(kRenderSteamId);
        pumpUntil([performance] { return performance->state() == PlayerStatsState::loaded || performance->state() == PlayerStatsState::error; });
    }
    return {server, performance, goals};
}

// A page as the signed-in shell shows it: the scaffold colour, the gutter and a scrolling column.
class PageFrame : public QScrollArea {
public:
    // Takes over the content: the layout makes it a child of the inner widget, and setWidget()
    // gives that widget to the scroll area. Both scroll bars are off, so content taller than the
    // frame is simply cut at its lower edge.
    explicit PageFrame(QWidget* content) {
        setFrameShape(QFrame::NoFrame);
        // Lets the inner widget follow the viewport's width; otherwise it would keep its size hint
        // and the gutters would not line up with the frame.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(AppPalette::scaffold));
        setPalette(pal);
        setAutoFillBackground(true);
        auto* inner = new QWidget;
        inner->setAutoFillBackground(true);
        inner->setPalette(pal);
        m_column = new QVBoxLayout(inner);
        m_column->addWidget(content);
        m_column->addStretch(1);
        setWidget(inner);
        // Registered after m_column is set, because the callback uses it. The margins depend on
        // the scale, so they are worked out here on each notice and not once in the constructor.
        watchUiScale(inner, [this](const UiMetrics& m) {
            // When px(120) gives 120 and logical(16) gives 16, the gutter is 104. At a small scale
            // the difference can turn negative, and the clamp keeps it at 0.
            const int g = std::max(0, qRound(m.px(120) - m.logical(16)));
            m_column->setContentsMargins(g, qRound(m.logical(16)), g, qRound(m.logical(16)));
        });
    }

private:
    QVBoxLayout* m_column;
};

// Copies the provider pointers, so the widgets built from these deps must not outlive the
// providers' owner. The fixture loader replaces the network for the try-next row.
GoalsDeps depsOf(const Providers& p) {
    GoalsDeps d;
    d.goals = p.goals;
    d.performance = p.performance;
    d.location = [] { return QStringLiteral("/goals"); };
    d.tryNextLoader = fixtureLoader();
    return d;
}

// Waits until each listed position has its meta, then 150 ms more for the widgets to take it up
// and redraw. If a position never arrives, the wait times out and the page is rendered with what
// there is.
void settleMeta(GoalSettingProvider* goals, std::initializer_list<int> positions) {
    pumpUntil([goals, positions] {
        for (int p : positions)
            if (!goals->metaByPosition().contains(p)) return false;
        return true;
    });
    pumpFor(150);
}

QWidget* goalsScreenPage(bool stats, bool twoRoles) {
    // The providers need an owner before the frame exists, since the screen inside the frame is
    // built from them. The holder fills that gap and later becomes a child of the frame, so
    // everything is deleted together.
    auto* holder = new QWidget;
    const Providers p = providers(holder, stats, twoRoles);
    auto* screen = new GoalsScreen(depsOf(p));
    auto* frame = new PageFrame(screen);
    holder->setParent(frame);
    // An explicit hide() keeps this empty widget from appearing when the frame is shown, as a
    // child otherwise would.
    holder->hide();
    // Waits for positions 1 and 2 even on the single-role page; the meta body has both carry and
    // mid in either case.
    settleMeta(p.goals, {1, 2});
    return frame;
}

QWidget* customPage() {
    auto* holder = new QWidget;
    const Providers p = providers(holder, true);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setSpacing(48);
    // Stacks one captioned control for each state, all over the same providers. The control is in
    // the layout before act runs, and act is called at once, so capturing locals by reference is
    // fine here.
    const auto addState = [&](const QString& caption, std::function<void(CustomGoalSetting*)> act) {
        auto* label = new KitText(caption, KitText::fixed(AppTheme::eyebrow11Fixed(QColor::fromRgba(AppPalette::caution))));
        col->addWidget(label);
        auto* custom = new CustomGoalSetting(depsOf(p));
        col->addWidget(custom);
        act(custom);
    };
    addState(QStringLiteral("no pick"), [](CustomGoalSetting*) {});
    addState(QStringLiteral("one pick"), [](CustomGoalSetting* c) { c->toggleRole(0); });
    CustomGoalSetting* focused = nullptr;
    addState(QStringLiteral("two picks, a focused tile"), [&focused](CustomGoalSetting* c) {
        c->toggleRole(2);
        c->toggleRole(0);
        // Moves the grid's current tile by four Right presses. sendEvent() delivers directly and
        // returns when the event is handled, so it needs no keyboard focus and the event can live
        // on the stack.
        for (int i = 0; i < 4; ++i) {
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(c->roleGrid(), &right);
        }
        // Hands the control to the timer below, which captures the pointer by value because this
        // local is gone when it fires.
        focused = c;
    });
    auto* frame = new PageFrame(content);
    // The grid takes the focus once the page is on screen, so its tile shows the focus border.
    QTimer::singleShot(0, focused, [focused] {
        // The window is activated first, since a widget has the keyboard focus only within an
        // active window. The tab reason marks the focus as coming from the keyboard.
        focused->roleGrid()->activateWindow();
        focused->roleGrid()->setFocus(Qt::TabFocusReason);
    });
    holder->setParent(frame);
    holder->hide();
    settleMeta(p.goals, {1, 2});
    return frame;
}

// Built through the model's JSON parser, with the same keys as the hero entries in statsBody().
RoleHeroStatsModel hero(int id, int games, double winRate) {
    return RoleHeroStatsModel::fromJson(Json{{"hero_id", id}, {"games_played", games}, {"win_rate", winRate}});
}
MetaDataModel meta() { return MetaDataModel::fromJson(Json::parse(metaBody().toStdString())); }

// A base configuration with focus areas but no heroes and no meta, from which each caller sets
// just what its state needs. The title is a factory that makes a new widget at each call, so it
// captures the text by value.
GoalSettingCardConfig cardConfig(const QString& title) {
    GoalSettingCardConfig c;
    c.title = [title] { return new GoalCardTitle(QStringLiteral("assets/icons/Carry.svg"), title); };
    c.role = QStringLiteral("carry");
    c.totalMatches = 48;
    c.focusAreas = {QStringLiteral("Last hits are low - aim for 60 by 10:00. Deny more"), QStringLiteral("Raise your gpm_efficiency in lane")};
    c.tryNextLoader = fixtureLoader();
    return c;
}

QWidget* cardsPage() {
    renderStorage();
    auto* content = new QWidget;
    auto* grid = new QVBoxLayout(content);
    grid->setSpacing(16);
    QList<GoalSettingCardConfig> row1, row2;
    GoalSettingCardConfig few = cardConfig(QStringLiteral("At most 5 matches"));
    // The caption's limit is inclusive, so this sits right on the edge: 5 matches still count as
    // few.
    few.totalMatches = 5;
    few.heroes = {hero(8, 3, 66.7)};
    few.metaData = meta();
    row1 << few;
    GoalSettingCardConfig fallback = cardConfig(QStringLiteral("Meta fallback"));
    // Meta without heroes of the player's own makes the card fall back to the meta list; the next
    // card has neither.
    fallback.metaData = meta();
    row1 << fallback;
    GoalSettingCardConfig none = cardConfig(QStringLiteral("No heroes, no meta"));
    row1 << none;
    GoalSettingCardConfig loading = cardConfig(QStringLiteral("Areas loading"));
    loading.heroes = {hero(8, 14, 64.3), hero(12, 9, 55.5)};
    // The focus areas from the base stay filled, so this card shows that the loading flag wins
    // over text already present.
    loading.focusAreasLoading = true;
    loading.metaData = meta();
    row2 << loading;
    GoalSettingCardConfig empty = cardConfig(QStringLiteral("No focus areas"));
    empty.heroes = {hero(8, 14, 64.3)};
    empty.focusAreas.clear();
    row2 << empty;
    GoalSettingCardConfig split = cardConfig(QStringLiteral("Split verdicts"));
    // An id far above those used elsewhere here, to exercise a hero that can't be looked up by
    // name or image.
    split.heroes = {hero(999999, 2, 50)};
    // Each text separates its verdict from the advice differently: an em dash, a colon followed by
    // an en dash, and a full stop. The last also has an underscore in its first word.
    split.focusAreas = {QStringLiteral("Farm faster \u2014 stack camps"), QStringLiteral("Warding: \u2013 deep wards on the enemy jungle"),
                        QStringLiteral("hero_damage is low. Fight with your team")};
    row2 << split;
    // One group for each row, so the cards share width only with the others in their own row.
    for (const auto& r : {row1, row2}) {
        auto* group = new GoalCardGroup(GoalCardGroup::Sizing::shareRow, {}, nullptr);
        group->setCards(r);
        grid->addWidget(group);
    }
    auto* frame = new PageFrame(content);
    pumpFor(300);
    return frame;
}

QWidget* tryNextPage() {
    renderStorage();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    GoalSettingCardConfig cfg = cardConfig(QStringLiteral("Carry"));
    cfg.heroes = {hero(8, 14, 64.3), hero(12, 9, 55.5)};
    cfg.metaData = meta();
    auto* group = new GoalCardGroup(GoalCardGroup::Sizing::singleFortyPercent, {}, nullptr);
    group->setCards({cfg});
    col->addWidget(group);
    auto* frame = new PageFrame(content);
    // Read after setCards(), which creates the cards; first() on an empty list would be invalid.
    GoalSettingCard* card = group->cards().first();
    // The row may not exist at first, so its pointer is tested before hasFile() on every pass.
    pumpUntil([card] { return card->tryNextRow() && card->tryNextRow()->hasFile(); });
    pumpFor(200);
    // Checked again because the wait above can end by timeout. The hover is set directly, so the
    // page doesn't depend on where the pointer is.
    if (card->tryNextRow() && !card->tryNextRow()->entries().isEmpty()) card->tryNextRow()->entries().first()->setHovered(true);
    return frame;
}

QWidget* portraitDialogPage() {
    renderStorage();
    auto* frame = new PageFrame(new QWidget);
    QTimer::singleShot(0, frame, [frame] {
        // Deferred until the event loop runs, so the overlay opens over a frame that has its size.
        // An empty hero image falls back to the stock portrait.
        showHeroPortrait(frame, goalHeroImage(8).isEmpty() ? goalAssetResource(kPortraitFallback) : goalHeroImage(8), goalHeroName(8), goalHeroMonogram(8));
        // Skips the entrance so that the dialog is captured fully open; the test covers the case
        // where no route was pushed.
        if (OverlayRoute* r = OverlayHost::of(frame)->topRoute()) r->finishTransition();
    });
    return frame;
}

QWidget* launchStatesPage() {
    renderStorage();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setSpacing(28);
    for (LaunchGameState s : {LaunchGameState::ready, LaunchGameState::launching, LaunchGameState::running, LaunchGameState::error}) {
        // States that can't launch get an empty function in place of a callback, which is how the
        // header learns that its button has no action. Both branches are spelled as std::function
        // because a lambda and an empty function have no common type.
        auto* header = new GoalsHeader(GoalsScreen::labelFor(s), GoalsScreen::canLaunchIn(s) ? std::function<void()>([] {}) : std::function<void()>(),
                                       [] { return QStringLiteral("/goals"); });
        col->addWidget(header);
    }
    auto* frame = new PageFrame(content);
    // Unlike the other goals pages, this one is sized and shown here, because the pulse has to be
    // running on visible headers before the page is returned.
    frame->resize(1440, 900);
    frame->show();
    // The first header takes the request: its button is caught on the glow's plateau.
    CoachedSessionCue::request();
    // The pulse begins after kDelayMs, and 320 ms more brings it to the plateau. This is real
    // time, so the snapshot has to follow soon after the return.
    pumpFor(LaunchGameEmphasis::kDelayMs + 320);
    return frame;
}

const RenderPageRegistrar regGoals("goals", "The goals tab: header, mode chips and two suggested cards", [] { return goalsScreenPage(true, true); });
const RenderPageRegistrar regOne("goals-suggested-one", "The goals tab with a single suggested role", [] { return goalsScreenPage(true, false); });
// With stats false the second argument changes only the body prepared on the responder;
// providers() doesn't load it.
const RenderPageRegistrar regPreview("goals-preview", "The goals tab without statistics: the inert preview", [] { return goalsScreenPage(false, true); });
const RenderPageRegistrar regLaunch("goals-launch-states", "The goals header in each launch state, and the emphasis mid-pulse", launchStatesPage);
const RenderPageRegistrar regCustom("goals-custom", "Custom goal setting: no pick, one pick, two picks with a focused tile", customPage);
const RenderPageRegistrar regCards("goal-cards", "The goal-setting card in its edge states", cardsPage);
const RenderPageRegistrar regTryNext("goals-try-next", "A card with its try-next row, one entry hovered, and the footer", tryNextPage);
const RenderPageRegistrar regPortrait("goals-portrait-dialog", "The hero portrait dialog", portraitDialogPage);
}  // namespace
