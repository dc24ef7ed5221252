/*
 * Builds the goals page: a header with the launch button above the goal-setting tab, each in a
 * named section that the scroll analytics follows. Signals from the goal-setting provider reach
 * rebuildHeader(), which touches the button only for a new launch state. Signals from the
 * performance provider reach refreshDataState(), which swaps the tab for an error section when
 * loading failed and there are no statistics. A press runs launch(), which starts a coroutine that
 * may outlive the page and then tells the tour. Opening and closing are logged, the latter with
 * the time between them.
 */
#include "presentation/screens/goals/goals_screen.h"

#include "core/errors/http_error_mapping.h"
#include "core/errors/player_facing_failure.h"
#include "core/services/logging/vexarin_logger.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/goals/goal_setting_tab.h"
#include "presentation/widgets/app_bar/launch_game_emphasis.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/handler/section_scroll_analytics_handler.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
using argb::c;

// The layout makes the child belong to the wrapper; the wrapper itself has no parent until the
// caller lays it out.
QWidget* section(const QString& name, QWidget* child) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
    return w;
}

// The pointers are taken by value, so they live in the coroutine's frame and `screen` can still be
// tested after the await, when the page may be gone.
QCoro::Task<void> runLaunchSequence(QPointer<GoalsScreen> screen, QPointer<GoalSettingProvider> goals) {
    consoleLog(QStringLiteral("[UI] Launch button pressed"));
    std::optional<QString> error;
    QString stack;
    try {
        if (goals) {
            QCoro::Task<void> launching = goals->launchGame();
            co_await std::move(launching);
        }
    } catch (...) {
        // exceptionText() takes no argument and reads the exception being handled, so it has to
        // run inside the handler; the lines further down work from the copies.
        error = exceptionText();
        stack = currentStackTrace();
    }
    if (!error) {
        consoleLog(QStringLiteral("[UI] Launch completed successfully"));
        co_return;
    }
    consoleLog(QStringLiteral("[UI] Launch failed: ") + *error);
    consoleLog(QStringLiteral("[UI] Stack trace: ") + stack);
    VexarinLogger::instance().log(QStringLiteral("UI launch error: ") + *error + QLatin1Char('\n') + stack, QStringLiteral("ERROR"));
    // A launch that ends after the player left the tab only leaves its lines.
    if (screen)
        if (OverlayHost* host = OverlayHost::of(screen)) host->showSnackBar(QStringLiteral("Failed to launch: ") + *error, GoalsScreen::kFailureSnackMs);
}
}  // namespace

// ---- header ----

GoalsHeader::GoalsHeader(QString label, std::function<void()> launch, std::function<QString()> location, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("goals-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget;
    auto* col = new QVBoxLayout(left);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new GoalEyebrow(QStringLiteral("Goal setting")));
    col->addWidget(goalGap(6));
    auto* title = new KitText(QStringLiteral("Pre-game strategy"), KitText::fixed(rajdhani27Bold()));
    title->setObjectName(QStringLiteral("goals-title"));
    col->addWidget(title);
    col->addWidget(goalGap(8));
    auto* text = new KitText(QStringLiteral("Our recommended role and heroes for your next match, based on your history, the meta and our coaches. "
                                            "Prefer a different role? Pick up to two and we'll tailor the suggestions and focus areas."),
                             KitText::fixed(AppTheme::body13Fixed()));
    text->setObjectName(QStringLiteral("goals-intro"));
    col->addWidget(text);
    col->addWidget(goalGap(4));
    auto* hint = new KitText(QStringLiteral("Select the same roles when you queue to stay aligned with your coaching plan."),
                             KitText::fixed(AppTheme::body13Fixed().withColor(c(AppPalette::primary))));
    hint->setObjectName(QStringLiteral("goals-hint"));
    col->addWidget(hint);
    // Stretch 1 gives the text the spare width, while the button keeps its own and is centred
    // beside it.
    row->addWidget(left, 1);
    m_button = makeGoalPrimaryButton(label, std::move(launch));
    // The emphasis is built around the button and takes its place in the row, so the tour anchor
    // below marks the emphasis too.
    m_emphasis = new LaunchGameEmphasis(m_button, std::move(location), CutShapeBorder(QSizeF(6, 11)), c(AppPalette::text));
    GoalsTour::launchGameButton().attach(m_emphasis);
    row->addWidget(m_emphasis, 0, Qt::AlignVCenter);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(32))); });
}

// Changes the existing button instead of making a new one, so the emphasis and the tour anchor
// stay attached to the widget on screen.
void GoalsHeader::setButton(const QString& label, std::function<void()> launch) { setGoalPrimaryButton(m_button, label, std::move(launch)); }

// ---- screen ----

QString GoalsScreen::labelFor(LaunchGameState state) {
    switch (state) {
    case LaunchGameState::ready: return QStringLiteral("Launch Game");
    case LaunchGameState::launching: return QStringLiteral("Launching...");
    case LaunchGameState::running: return QStringLiteral("Launched");
    case LaunchGameState::error: return QStringLiteral("Launch failed");
    }
    // Serves a value outside the four states, which the switch has no case for.
    return QStringLiteral("Launch Game");
}

// A failed launch leaves the provider in its error state for the rest of the run, and the provider
// takes a new launch from there, so "Launch failed" stays pressable.
bool GoalsScreen::canLaunchIn(LaunchGameState state) { return state == LaunchGameState::ready || state == LaunchGameState::error; }

GoalsScreen::GoalsScreen(GoalsDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("GoalsScreen"));
    ensureGoalResources();
    m_openedAtMs = Clock::instance().nowMsSinceEpoch();

    const LaunchGameState state = m_deps.goals ? m_deps.goals->launchState() : LaunchGameState::ready;
    // Kept from the start, so the first provider signal is compared with what the button already
    // shows.
    m_shownLaunchState = state;
    // In the launching and running states the header gets an empty function, which disables the
    // button and prevents a second launch.
    m_header = new GoalsHeader(labelFor(state), canLaunchIn(state) ? std::function<void()>([this] { launch(); }) : std::function<void()>(),
                               m_deps.location);
    m_tabs = new GoalSettingTab(m_deps);
    m_headerSection = section(QStringLiteral("goals_header"), m_header);
    GoalsTour::header().attach(m_headerSection);
    m_tabsSection = section(QStringLiteral("goals_tabs"), m_tabs);
    // The page takes the width the layout gives it: a part whose preferred width is wider (a long
    // one-line verdict, a row of cards) wraps or shares the row, and never pushes the page past
    // the tab strip's edges.
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    setSizePolicy(policy);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_headerSection);
    col->addWidget(m_tabsSection);
    // The stretch takes the leftover height, so the sections stay at the top of a tall window.
    col->addStretch(1);
    watchUiScale(this, [col](const UiMetrics& m) {
        col->setContentsMargins(0, qRound(m.logical(24)), 0, qRound(m.logical(40)));
        col->setSpacing(qRound(m.logical(32)));
    });

    // The scroll callback keeps this raw pointer, so an injected service has to outlive the page;
    // the destructor logs through the service as well.
    AnalyticsService* service = &m_deps.analyticsService();
    m_scroll = std::make_unique<SectionScrollAnalyticsHandler>(
        QStringLiteral("s_gsetting"),
        std::vector<std::pair<QString, QPointer<QWidget>>>{{QStringLiteral("goals_header"), m_headerSection},
                                                            {QStringLiteral("goals_tabs"), m_tabsSection}},
        [service](const QString& event, const QVariantMap& params) { service->logEvent(event, params); });
    service->logScreenView(QStringLiteral("gsettings"));
    service->logEvent(QStringLiteral("tab_gsetting_open"));

    if (m_deps.goals) connect(m_deps.goals, &GoalSettingProvider::changed, this, &GoalsScreen::rebuildHeader);
    if (m_deps.performance) connect(m_deps.performance, &PerformanceProvider::changed, this, &GoalsScreen::refreshDataState);
    // The provider may have failed before this page connected to it, so the present state is read
    // once by hand.
    refreshDataState();
    // The caller may not have put the page into its scroll area yet while the constructor runs, so
    // attaching waits a frame.
    afterNextFrame(this, [self = QPointer<GoalsScreen>(this)] {
        if (self) self->attachScrollAnalytics();
    });
}

GoalsScreen::~GoalsScreen() {
    // Detached while the sections still exist: Qt deletes child widgets in the QWidget destructor,
    // which runs after this body.
    if (m_scroll) m_scroll->detach();
    // Time on the page in milliseconds: opened at 1000 and closed at 61000 logs 60000.
    const qint64 ms = Clock::instance().nowMsSinceEpoch() - m_openedAtMs;
    m_deps.analyticsService().logEvent(QStringLiteral("tab_gsetting_close"), {{QStringLiteral("duration_ms"), ms}});
}

void GoalsScreen::rebuildHeader() {
    const LaunchGameState state = m_deps.goals ? m_deps.goals->launchState() : LaunchGameState::ready;
    // Every change of the coached session (each match start among them) lands here; the button is
    // restyled and laid out again only when what it says changes.
    if (state == m_shownLaunchState) return;
    m_shownLaunchState = state;
    m_header->setButton(labelFor(state), canLaunchIn(state) ? std::function<void()>([this] { launch(); }) : std::function<void()>());
}

void GoalsScreen::refreshDataState() {
    // Suggestions built on statistics that never came would read as a player with nothing played:
    // the page says what went wrong instead, as its sibling pages do. The launch button stays.
    const PerformanceProvider* p = m_deps.performance;
    // An error with statistics still at hand does not count, and neither does a missing provider.
    // During a retry the state is loading, not error, so the modes are visible again until the
    // result arrives.
    const bool failed = p && p->state() == PlayerStatsState::error && !p->stats();
    // A recorded failure gives its own player-facing text; an error state without one gets the
    // general line.
    const QString message = !failed ? QString()
                            : p->failure() ? PlayerFacingFailure::message(*p->failure(), HttpErrorSource::playerStats())
                                           : QStringLiteral("Something went wrong. Try again.");
    // The text is handed over when the section is built, so a new message needs a new section. The
    // same message keeps the old one, and repeated signals do not rebuild it.
    if (m_errorSection && (!failed || message != m_errorMessage)) {
        // Hidden at once, since the deletion waits for the event loop. It has to wait: the change
        // may come from this section's own "Try again" button, whose click handler would still be
        // running.
        m_errorSection->hide();
        m_errorSection->deleteLater();
        m_errorSection = nullptr;
    }
    m_errorMessage = message;
    // The modes are hidden, not deleted, so the custom picks survive a failure and a retry.
    m_tabsSection->setVisible(!failed);
    if (!failed || m_errorSection) return;
    // The button's callback holds only this guarded pointer and not the page; once the provider is
    // gone, a press does nothing.
    QPointer<PerformanceProvider> performance = m_deps.performance;
    auto* empty = new EmptyState(QStringLiteral("Unable to load data"), message, QStringLiteral("Try again"), [performance] {
        // A press while a load is running is dropped, so loads do not pile up.
        if (!performance || performance->state() == PlayerStatsState::loading) return;
        // Prefers the current id and falls back to the one last loaded; with neither there is
        // nothing to retry.
        const QString id = performance->steamId().isEmpty() ? performance->loadedSteamId().value_or(QString()) : performance->steamId();
        if (!id.isEmpty()) performance->loadPlayerStats(id);
    });
    m_errorSection = section(QStringLiteral("goals_error"), empty);
    // The constructor installs a QVBoxLayout, so the cast holds. The header is item 0 and the tabs
    // item 1, so the error goes in at 2, ahead of the stretch.
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_tabsSection) + 1, m_errorSection);
}

void GoalsScreen::launch() {
    try {
        // The task is not awaited: a QCoro task starts at once, returns here at its first
        // suspension and carries on without the returned object. The tour is therefore told
        // without waiting for the launch to end.
        runLaunchSequence(QPointer<GoalsScreen>(this), m_deps.goals);
        // The tour waits at its launch stop until the coached session ends, whatever the launch does.
        if (TourProvider* tour = m_deps.tourProvider()) tour->onAnchorAction(14);
    } catch (...) {
        // Launch failures are caught inside the coroutine and do not arrive here; an exception
        // from the tour lookup or from onAnchorAction() does.
        const QString text = exceptionText();
        const QString line = QStringLiteral("Error launching game: ") + text;
        consoleLog(line);
        SentryService::instance().captureException(exceptionTypeName(), text, currentStackTrace());
        VexarinLogger::instance().log(line, QStringLiteral("goals_screen"));
    }
}

void GoalsScreen::attachScrollAnalytics() {
    // Runs after construction and again after each change of parent, so the same handler is
    // attached anew to the page in its new surroundings.
    if (m_scroll) m_scroll->attach(this);
}

void GoalsScreen::resolveDependencies() {
    // The tabs look the tour up straight away; only the scroll analytics waits for the next frame,
    // when the page has been laid out in its new place.
    m_tabs->resolveDependencies();
    afterNextFrame(this, [self = QPointer<GoalsScreen>(this)] {
        if (self) self->attachScrollAnalytics();
    });
}

bool GoalsScreen::event(QEvent* e) {
    // Moved under another parent (a new scroll area around the page): look everything up again.
    if (e->type() == QEvent::ParentChange) resolveDependencies();
    return QWidget::event(e);
}
