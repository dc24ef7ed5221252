#include "presentation/screens/session/session_analysis_screen.h"

#include "presentation/widgets/common/rebuild_when_shown.h"

#include "presentation/widgets/common/empty_state.h"

#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/session/session_summary.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/handler/section_scroll_analytics_handler.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_case.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QHideEvent>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace {
constexpr unsigned kPage = 0xFF04080E;
const char* const kMilestone = ConsentService::kMilestoneFirstCoachedMatch;

QWidget* gap(std::function<int(const UiMetrics&)> px, QWidget* parent) {
    auto* g = new QWidget(parent);
    watchUiScale(g, [g, px](const UiMetrics& m) { g->setFixedHeight(px(m)); });
    return g;
}

QWidget* holder(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void clearHolder(QWidget* slot) {
    QLayout* l = slot->layout();
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// Sent when the screen opens; it outlives the screen and touches nothing of it.
QCoro::Task<void> sendFirstCoachedMatchMilestone(ConsentService* consent, AnalyticsService* analytics) {
    try {
        QCoro::Task<bool> check = consent->isMilestonePending(QString::fromLatin1(kMilestone));
        const bool pending = co_await std::move(check);
        if (!pending) co_return;
        analytics->logEvent(QStringLiteral("mls_coachedmatch"));
        QCoro::Task<void> mark = consent->markMilestone(QString::fromLatin1(kMilestone));
        co_await std::move(mark);
    } catch (...) {
        consoleLog(QStringLiteral("[SessionAnalysis] mls_coachedmatch check/update failed: ") + exceptionText());
    }
}
}  // namespace

SessionAnalysis::SessionAnalysis(SessionAnalysisDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("SessionAnalysis"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPage));
    setPalette(pal);

    // Initialisation, in order: the sections, the open time, the scroll analytics; the view and
    // open events; the milestone.
    m_headerSlot = holder(QStringLiteral("session_header"));
    m_summarySlot = holder(QStringLiteral("session_summary"));
    m_matchesSlot = holder(QStringLiteral("session_matches"));
    // Opaque in the page's own colour (what lies under it anyway), so when the summary above grows
    // and pushes the cards down Qt moves their pixels on screen instead of painting every card again.
    m_matchesSlot->setAutoFillBackground(true);
    m_matchesSlot->setPalette(pal);
    for (QWidget* slot : {m_headerSlot, m_summarySlot, m_matchesSlot}) {
        slot->setParent(this);
        slot->hide();
    }
    m_openedAtMs = Clock::instance().nowMsSinceEpoch();
    AnalyticsService* service = &analytics();
    m_scrollHandler = std::make_unique<SectionScrollAnalyticsHandler>(
        QStringLiteral("s_sessend"),
        std::vector<std::pair<QString, QPointer<QWidget>>>{{QStringLiteral("session_header"), m_headerSlot},
                                                            {QStringLiteral("session_summary"), m_summarySlot},
                                                            {QStringLiteral("session_matches"), m_matchesSlot}},
        [service](const QString& event, const QVariantMap& params) { service->logEvent(event, params); });
    analytics().logScreenView(QStringLiteral("sessend"));
    analytics().logEvent(QStringLiteral("tab_sessend_open"));
    const QString steam = m_deps.steamId ? m_deps.steamId() : QString();
    if (!steam.isEmpty()) sendFirstCoachedMatchMilestone(m_deps.consent ? m_deps.consent : &ConsentService::instance(), service);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("session-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet goes on the bar alone: on the area it would reach every widget of the summary.
    m_scroll->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
    clearScrollBackground(m_scroll);
    l->addWidget(m_scroll);
    // In the main layout the screen scrolls itself over the page area's whole right side: its bar
    // sits at the window's edge as on every page, and its column keeps the layout's right gutter,
    // less the bar's width while the bar shows, so the panels do not move when it appears.
    setProperty(MainLayoutPageArea::kScrollsItself, true);
    followScrollBarWidth(m_scroll, [this](int width) {
        m_barWidth = width;
        placeColumn();
    });
    dropHoverOnScroll(m_scroll);

    // Changes that come while the window is minimised for a match wait for it to come back.
    m_rebuildWhenShown = new RebuildWhenShown(this, [this] { rebuild(); });
    if (m_deps.pga)
        m_pgaConnection = connect(m_deps.pga, &PGADetailProvider::changed, m_rebuildWhenShown, [this] {
            m_analysesChanged = true;
            m_rebuildWhenShown->request();
        });
    rebuild();

    QPointer<SessionAnalysis> self(this);
    afterNextFrame(this, [self] {
        if (!self) return;
        if (self->m_scroll->widget()) self->m_scrollHandler->attach(self->m_scroll->widget());
        self->tourCheck();
    });
    resolveDependencies();
}

SessionAnalysis::~SessionAnalysis() {
    // The screen dies with its parents (the main layout, the window) at quit: nothing it does here
    // may reach them, so the session is cleared only once the teardown has returned to the loop.
    leave(true);
    // Cards of an earlier list still waiting for their place belong to no widget.
    forgetCards();
}

void SessionAnalysis::forgetCards() {
    for (const auto& card : std::as_const(m_unplaced))
        if (card) card->deleteLater();
    m_unplaced.clear();
    m_cards.clear();
    m_cardIds.clear();
    m_cardData.clear();
    m_placed = 0;
    ++m_placement;
}

void SessionAnalysis::leave() { leave(false); }

void SessionAnalysis::leave(bool inTeardown) {
    if (m_disposing) return;
    m_disposing = true;
    disconnect(m_goalsConnection);
    disconnect(m_pgaConnection);
    if (m_scrollHandler) m_scrollHandler->detach();
    const qint64 ms = Clock::instance().nowMsSinceEpoch() - m_openedAtMs;
    analytics().logEvent(QStringLiteral("tab_sessend_close"), {{QStringLiteral("duration_ms"), ms}});
    for (SessionSingleMatchAnalysis* card : cards()) card->stopPolling();
    for (const auto& card : std::as_const(m_unplaced))
        if (card) card->stopPolling();
    if (!m_heldGoals || !m_openedSession) return;
    // Only the session this screen was opened for: the router hides it after the next session has
    // ended (and before the page that shows that one is built), and that session is not this one's.
    const quint64 session = *m_openedSession;
    if (!inTeardown) {
        m_heldGoals->clearSession(session);
        return;
    }
    QPointer<GoalSettingProvider> goals = m_heldGoals;
    QMetaObject::invokeMethod(goals.data(), [goals, session] { if (goals) goals->clearSession(session); }, Qt::QueuedConnection);
}

void SessionAnalysis::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // The router keeps a shell page it navigated away from until the next one replaces it; a
    // screen hidden inside a window that is still shown has been left.
    const QWidget* w = window();
    if (w != this && w->isVisible() && !w->isMinimized()) leave();
}

bool SessionAnalysis::event(QEvent* e) {
    // Placed into (or out of) the main layout: the right gutter is the layout's, or not.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) placeColumn();
    return QWidget::event(e);
}

AnalyticsService& SessionAnalysis::analytics() const { return m_deps.analytics ? *m_deps.analytics : AnalyticsService::instance(); }
StorageService& SessionAnalysis::storage() const { return m_deps.storage ? *m_deps.storage : StorageService::instance(); }

GoalSettingProvider* SessionAnalysis::goals() const { return m_deps.goals ? m_deps.goals() : nullptr; }

void SessionAnalysis::resolveDependencies() {
    // The build listens to the tree's provider; the one held for the clearing at disposal is
    // taken once, after the first frame.
    GoalSettingProvider* g = goals();
    if (g && !m_openedSession) m_openedSession = g->sessionId();
    if (g != m_listened) {
        disconnect(m_goalsConnection);
        m_listened = g;
        if (g) m_goalsConnection = connect(g, &GoalSettingProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
        rebuild();
    }
    QPointer<SessionAnalysis> self(this);
    afterNextFrame(this, [self] {
        if (!self) return;
        if (!self->m_heldGoals) self->m_heldGoals = self->goals();
        if (self->m_heldGoals && !self->m_openedSession) self->m_openedSession = self->m_heldGoals->sessionId();
        if (self->m_scroll->widget()) self->m_scrollHandler->attach(self->m_scroll->widget());
    });
}

void SessionAnalysis::tourCheck() {
    TourProvider* tour = m_deps.tour ? m_deps.tour() : nullptr;
    if (!tour) return;
    if (storage().isWelcomeTourPausedAtSessionEnd()) {
        tour->resumeFromSessionEnd();
        return;
    }
    GoalSettingProvider* g = goals();
    if (!tour->isActive() && !tour->hasSeenSessionEnd() && tour->hasCompletedTour() && g && !g->sessionMatches().isEmpty())
        tour->startSessionEndMiniTour();
}

void SessionAnalysis::goBack() {
    GoalSettingProvider* g = goals();
    if (g && g->sessionMatches().isEmpty()) g->clearSession();
    if (m_deps.go) m_deps.go(QStringLiteral("/game-analysis"));
}

QList<SessionSingleMatchAnalysis*> SessionAnalysis::cards() const {
    QList<SessionSingleMatchAnalysis*> out;
    for (const QString& id : m_cardIds)
        if (SessionSingleMatchAnalysis* card = m_cards.value(id)) out << card;
    return out;
}

SessionCardDeps SessionAnalysis::cardDeps() const {
    SessionCardDeps d;
    d.pga = m_deps.pga;
    d.steamId = m_deps.steamId;
    d.analytics = &analytics();
    d.go = m_deps.go;
    return d;
}

SessionAnalysis::Shown SessionAnalysis::shownOf(const GoalSettingProvider& g) {
    Shown s;
    const std::optional<SessionAnalyticsModel>& analytics = g.sessionAnalytics();
    const std::optional<Failure>& failure = g.sessionAnalyticsFailure();
    s.waiting = !analytics && !failure;
    if (analytics) s.summary = analytics->result().llmSummary();
    else if (failure) s.summary = failure->message();
    s.failed = !analytics && failure;
    s.session = g.sessionId();
    const auto& benchmarks = g.sessionBenchmarks();
    for (qsizetype i = 0; i < g.sessionMatches().size(); ++i) {
        s.ids << g.sessionMatches()[i].matchId();
        const std::optional<BenchmarGCSModel>& bench = std::size_t(i) < benchmarks.size() ? benchmarks[std::size_t(i)] : std::nullopt;
        s.benchmarks << (bench ? QString::fromStdString(bench->toJson().dump()) : QString());
    }
    return s;
}

void SessionAnalysis::rebuild() {
    if (m_disposing) return;
    GoalSettingProvider* g = goals();
    const bool hasMatches = g && !g->sessionMatches().isEmpty();
    if (!hasMatches) {
        if (m_mode != Mode::empty) showEmpty();
        return;
    }
    Shown now = shownOf(*g);
    const bool fresh = m_mode != Mode::matches;
    // Nothing shown changed: rebuilding would only repeat the same widgets' work (and a frame)
    // on the UI thread, as a match starts while the summary is on screen.
    if (!fresh && !m_analysesChanged && now == m_shown) return;
    QStringList lines;
    for (const MatchEndModel& m : g->sessionMatches()) lines << m.toString();
    consoleLog(QStringLiteral("SESSION MATCHES----> [") + lines.join(QStringLiteral(", ")) + QLatin1Char(']'));
    if (fresh) showMatches();
    // The analysis' arrival changes the summary alone: the cards (each a few milliseconds of
    // figures and text) are handed their data again only when their matches or analyses changed.
    const bool cards = fresh || m_analysesChanged || !now.sameCards(m_shown);
    const bool summary = fresh || !now.sameSummary(m_shown);
    m_shown = std::move(now);
    m_analysesChanged = false;
    if (summary) ++m_summaryTurn;
    if (summary && !cards) {
        // The answer is handled in the turn it arrives in (its reading, the provider's listeners,
        // the refresh it starts); the panel takes it, and the frame that paints it, in a turn of
        // their own once that work is done, so the two never hold the UI thread as one step. The
        // panel keeps its spinner meanwhile, and a rebuild that comes first sets it itself.
        QTimer::singleShot(kSummaryAfterMs, this, [this, turn = m_summaryTurn] {
            if (turn == m_summaryTurn && !m_disposing) applySummary();
        });
    } else if (summary) {
        applySummary();
    }
    if (cards) rebuildCards();
}

void SessionAnalysis::applySummary() {
    GoalSettingProvider* g = goals();
    if (!g || !m_summary) return;
    const std::optional<Failure>& failure = g->sessionAnalyticsFailure();
    m_summary->setState(g->sessionAnalytics(), failure ? std::optional<QString>(failure->message()) : std::nullopt);
}

// The scroll view's column: 48 height-scaled above and below; the shell gives the left side.
QWidget* SessionAnalysis::pageColumn(QVBoxLayout*& column) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("session-content"));
    column = new QVBoxLayout(content);
    column->setSpacing(0);
    m_column = column;
    watchUiScale(content, [this](const UiMetrics&) { placeColumn(); });
    return content;
}

void SessionAnalysis::placeColumn() {
    if (!m_column) return;
    const UiMetrics m = UiMetrics::of(this);
    const int v = qRound(m.pxY(48));
    bool inLayout = false;
    for (const QWidget* p = parentWidget(); p && !inLayout; p = p->parentWidget()) inLayout = qobject_cast<const MainLayoutPageArea*>(p);
    // Alone, the column keeps clear of the bar drawn beside it.
    const int right = inLayout ? std::max(0, MainLayoutPageArea::gutterFor(this) - m_barWidth) : qRound(m.logical(12));
    m_column->setContentsMargins(0, v, right, v);
}

void SessionAnalysis::showEmpty() {
    m_mode = Mode::empty;
    m_summary = nullptr;
    forgetCards();
    m_matchesColumn = nullptr;
    for (QWidget* slot : {m_headerSlot, m_summarySlot, m_matchesSlot}) {
        slot->setParent(this);
        slot->hide();
        clearHolder(slot);
    }
    QVBoxLayout* column = nullptr;
    QWidget* content = pageColumn(column);
    QPointer<SessionAnalysis> self(this);
    // Without a session there is nothing to recap: the app's empty state says what comes here and
    // leads on, and is the one way back.
    auto* empty = new EmptyState(kEmpty, kEmptyMessage, QStringLiteral("Go to Game Analysis"), [self] {
        if (self) self->goBack();
    }, content);
    empty->setObjectName(QStringLiteral("session-empty-state"));
    if (auto* title = empty->findChild<KitText*>(QStringLiteral("empty-state-title"))) title->setObjectName(QStringLiteral("session-empty"));
    column->addStretch(1);
    column->addWidget(empty);
    column->addStretch(2);
    QWidget* old = m_scroll->takeWidget();
    setClearScrollWidget(m_scroll, content);
    if (old) old->deleteLater();
}

void SessionAnalysis::showMatches() {
    m_mode = Mode::matches;
    QVBoxLayout* column = nullptr;
    QWidget* content = pageColumn(column);
    QPointer<SessionAnalysis> self(this);
    clearHolder(m_headerSlot);
    m_headerSlot->layout()->addWidget(new CommonGameHeader(capitalizeWords(QStringLiteral("Session summary")), kSubtitle, [self] {
        if (self) self->goBack();
    }));
    column->addWidget(m_headerSlot);
    column->addWidget(gap([](const UiMetrics& m) { return qRound(m.pxY(32)); }, content));
    clearHolder(m_summarySlot);
    m_summary = new SessionSummary;
    // The page's header already names the summary.
    m_summary->setTitleShown(false);
    SessionTour::summary().attach(m_summary);
    m_summarySlot->layout()->addWidget(m_summary);
    column->addWidget(m_summarySlot);
    column->addWidget(gap([](const UiMetrics& m) { return qRound(m.px(24)); }, content));
    clearHolder(m_matchesSlot);
    m_matchesColumn = static_cast<QVBoxLayout*>(m_matchesSlot->layout());
    column->addWidget(m_matchesSlot);
    column->addStretch(1);
    for (QWidget* slot : {m_headerSlot, m_summarySlot, m_matchesSlot}) slot->show();
    forgetCards();
    QWidget* old = m_scroll->takeWidget();
    setClearScrollWidget(m_scroll, content);
    if (old) old->deleteLater();
    if (ScrollOffsetStore* offsets = m_deps.offsets ? m_deps.offsets() : nullptr) {
        offsets->track(kScrollKey, m_scroll);
        offsets->restore(kScrollKey, m_scroll, [self] { return bool(self); });
    }
}

void SessionAnalysis::rebuildCards() {
    GoalSettingProvider* g = goals();
    const QList<MatchEndModel>& matches = g->sessionMatches();
    const auto& benchmarks = g->sessionBenchmarks();
    QStringList ids;
    std::vector<MatchData> data;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const std::optional<BenchmarGCSModel> bench = std::size_t(i) < benchmarks.size() ? benchmarks[std::size_t(i)] : std::nullopt;
        data.push_back(sessionMatchData(matches[i], bench, m_deps.pga));
        ids << matches[i].matchId();
    }
    if (ids == m_cardIds) {
        // The same list: the cards placed so far take the new data, those still to come are made
        // with it.
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (SessionSingleMatchAnalysis* card = m_cards.value(ids[i])) card->setMatchData(data[std::size_t(i)]);
        m_cardData = std::move(data);
        return;
    }
    // The list changed: the cards are laid out again, each match keeping its card (and its poll).
    QHash<QString, QPointer<SessionSingleMatchAnalysis>> kept = m_unplaced;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) kept.insert(it.key(), it.value());
    while (QLayoutItem* item = m_matchesColumn->takeAt(0)) {
        if (QWidget* pad = item->widget()) {
            for (auto* card : pad->findChildren<SessionSingleMatchAnalysis*>(QString(), Qt::FindDirectChildrenOnly)) card->setParent(nullptr);
            pad->deleteLater();
        }
        delete item;
    }
    m_cards.clear();
    m_unplaced = kept;
    m_cardIds = ids;
    m_cardData = std::move(data);
    m_placed = 0;
    ++m_placement;
    // A card is a few milliseconds of widgets: the first is placed now, the others one per turn of
    // the event loop, so a session of several matches never holds the UI thread for all of them
    // at once (a webhook event or a frame waits at most for one card).
    placeNextCard();
}

void SessionAnalysis::placeNextCard() {
    if (m_disposing || !m_matchesColumn) return;
    if (m_placed >= m_cardIds.size()) {
        for (const auto& gone : std::as_const(m_unplaced))
            if (gone) gone->deleteLater();
        m_unplaced.clear();
        return;
    }
    const qsizetype i = m_placed++;
    const QString& id = m_cardIds[i];
    SessionSingleMatchAnalysis* card = m_unplaced.take(id);
    // Only the first card carries the button's tour anchor; a card moving in or out of first
    // place is made again.
    if (card && card->carriesViewAnchor() != (i == 0)) {
        card->deleteLater();
        card = nullptr;
    }
    const TourAnchor* anchor = i == 0 ? &SessionTour::viewFullMatch() : nullptr;
    if (!card) card = new SessionSingleMatchAnalysis(m_cardData[std::size_t(i)], cardDeps(), anchor);
    else card->setMatchData(m_cardData[std::size_t(i)]);
    auto* pad = new QWidget;
    pad->setObjectName(QStringLiteral("session_match_") + id);
    auto* pl = new QVBoxLayout(pad);
    pl->setSpacing(0);
    watchUiScale(pad, [pl](const UiMetrics& m) {
        const int v = qRound(m.px(24));
        pl->setContentsMargins(0, v, 0, v);
    });
    card->setParent(pad);
    pl->addWidget(card);
    card->show();
    if (i == 0) SessionTour::matchCard().attach(card);
    m_matchesColumn->addWidget(pad);
    m_cards.insert(id, card);
    if (m_placed < m_cardIds.size()) {
        // A list laid out again meanwhile places its own cards.
        QTimer::singleShot(0, this, [this, placement = m_placement] {
            if (placement == m_placement) placeNextCard();
        });
    } else {
        placeNextCard();
    }
}
