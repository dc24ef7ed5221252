#include "presentation/screens/pga_detail/pga_detail_screen.h"

#include "core/errors/player_facing_failure.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/lessons_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/pga_detail/pga_scorecard_tab.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/smooth_scroll.h"
#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/debrief/pga_status_state.h"
#include "presentation/widgets/pga/debrief/pga_tab_swap.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/handler/section_scroll_analytics_handler.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {
constexpr unsigned kPage = 0xFF04080E;
const QString kDebrief = QStringLiteral("debrief");
const QString kScorecard = QStringLiteral("scorecard");
constexpr double kSideMargin = 32;  // the page's own margin around the analysis

// A plain box on the page colour.
class PageBox : public QWidget {
public:
    PageBox() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(kPage));
    }
};

void styleScroll(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPage));
    pal.setColor(QPalette::Base, QColor::fromRgba(kPage));
    area->setPalette(pal);
    clearScrollBackground(area);
}
}  // namespace

// --- body clip ---------------------------------------------------------------------------------

PgaBodyClip::PgaBodyClip(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pga-detail-body-clip"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
}

void PgaBodyClip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Children are clipped to this widget's rectangle, which reaches 16 px past the body's sides;
    // only a new size gives a new clip.
    if (size() != m_clipped) {
        m_clipped = size();
        ++m_reclips;
    }
}

// --- screen ------------------------------------------------------------------------------------

PgaDetailScreen::PgaDetailScreen(QString matchId, PgaDetailDeps deps, QWidget* parent)
    : QWidget(parent), m_matchId(std::move(matchId)), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("PgaDetailScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPage));
    setPalette(pal);

    // Initialisation, in order: section keys, the provider (held, not listened to for loads), the
    // scroll analytics of the debrief tab, the open time, then the view and open events.
    m_debriefKeys = new PgaSectionKeys(PgaDebriefView::sectionNames(), this);
    m_scorecardKeys = new PgaSectionKeys({QStringLiteral("scorecard_overview"), QStringLiteral("scorecard_general_stats"),
                                          QStringLiteral("scorecard_role_specific"), QStringLiteral("scorecard_phase_wise")},
                                         this);
    m_scrollHandler = makeScrollHandler();
    m_openedAtMs = Clock::instance().nowMsSinceEpoch();
    analytics().logScreenView(QStringLiteral("pga"));
    analytics().logEvent(QStringLiteral("tab_pga_open"));

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_page = new QScrollArea;
    m_page->setObjectName(QStringLiteral("pga-detail-page"));
    m_page->setFocusPolicy(Qt::ClickFocus);
    styleScroll(m_page);
    m_page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_page->viewport()->installEventFilter(this);
    l->addWidget(m_page);

    // The consumer: every notification of the provider chooses the content again.
    if (m_deps.pga) connect(m_deps.pga, &PGADetailProvider::changed, this, &PgaDetailScreen::rebuild);
    rebuild();

    afterNextFrame(this, [self = QPointer<PgaDetailScreen>(this)] {
        if (!self) return;
        self->loadPgaDetailScreen();
        self->attachScrollAnalytics();
        if (self->m_deps.pga && self->m_deps.pga->steamId().isEmpty() && !self->m_retryConnection) {
            self->m_retryConnection = connect(self->m_deps.pga, &PGADetailProvider::changed, self, &PgaDetailScreen::retryLoadWhenAuthArrives);
            // The provider does not notify when it is given the Steam id, so the sign-in itself is
            // heard too; otherwise a screen opened before sign-in would wait for good.
            if (self->m_deps.watchCredentials)
                self->m_credentialsConnection = self->m_deps.watchCredentials(self, [self] {
                    if (self) self->retryLoadWhenAuthArrives();
                });
        }
    });
    resolveDependencies();
}

PgaDetailScreen::~PgaDetailScreen() {
    // The body's scroll bar changes range while the children go, after this object's members.
    disconnect(m_restoreConnection);
    stopWaitingForAuth();
    if (m_tour) disconnect(m_tourConnection);
    if (m_scrollHandler) m_scrollHandler->detach();
    const qint64 ms = Clock::instance().nowMsSinceEpoch() - m_openedAtMs;
    analytics().logEvent(QStringLiteral("tab_pga_close"), {{QStringLiteral("duration_ms"), ms}});
    // The section slots may sit inside the views; they go with the screen.
    delete m_debriefKeys;
    delete m_scorecardKeys;
}

AnalyticsService& PgaDetailScreen::analytics() const { return m_deps.analytics ? *m_deps.analytics : AnalyticsService::instance(); }

std::unique_ptr<SectionScrollAnalyticsHandler> PgaDetailScreen::makeScrollHandler() {
    AnalyticsService* service = &analytics();
    PgaSectionKeys* keys = m_selectedTab == kDebrief ? m_debriefKeys : m_scorecardKeys;
    return std::make_unique<SectionScrollAnalyticsHandler>(
        QStringLiteral("s_pga"), keys->sections(),
        [service](const QString& event, const QVariantMap& params) { service->logEvent(event, params); },
        [self = QPointer<PgaDetailScreen>(this)] { return QVariantMap{{QStringLiteral("tab"), self ? self->m_selectedTab : kDebrief}}; });
}

void PgaDetailScreen::attachScrollAnalytics() {
    if (m_scrollHandler && m_bodyScroll && m_bodyScroll->widget()) m_scrollHandler->attach(m_bodyScroll->widget());
}

void PgaDetailScreen::resolveDependencies() {
    afterNextFrame(this, [self = QPointer<PgaDetailScreen>(this)] {
        if (self) self->attachScrollAnalytics();
    });
    TourProvider* tour = m_deps.tour ? m_deps.tour() : nullptr;
    if (tour == m_tour) return;
    if (m_tour) disconnect(m_tourConnection);
    m_tour = tour;
    if (!m_tour) return;
    m_tourConnection = connect(m_tour, &TourProvider::changed, this, &PgaDetailScreen::onTourChanged);
    onTourChanged();
}

void PgaDetailScreen::setMatchId(const QString& matchId) {
    if (matchId == m_matchId) return;
    m_matchId = matchId;
    m_selectedTab = kDebrief;
    m_tabScroll.clear();
    rebuild();
    afterNextFrame(this, [self = QPointer<PgaDetailScreen>(this)] {
        if (!self) return;
        if (self->m_bodyScroll) self->m_bodyScroll->verticalScrollBar()->setValue(0);
        self->loadPgaDetailScreen();
    });
}

void PgaDetailScreen::loadPgaDetailScreen() {
    const std::optional<QString> routed = m_deps.routeMatchId ? m_deps.routeMatchId() : std::optional<QString>(m_matchId);
    if (!routed || !m_deps.pga) return;
    const QString steamId = m_deps.pga->steamId();
    if (steamId.isEmpty()) {
        consoleLog(QStringLiteral("[PGA] _loadPgaDetailScreen skipped: steamId is empty, waiting for auth"));
        return;
    }
    // Remembered before the call: the provider notifies from inside it, and the content chosen
    // then must already count this request as the screen's own.
    // A load the provider skips for want of its API key is no answer for this route either.
    if (!m_deps.pga->apiKey().isEmpty()) m_requested = routed->trimmed();
    m_deps.pga->loadPGADetails(*routed, steamId);
    if (m_deps.lessons) m_deps.lessons->checkAvailability(*routed);
    loadHistoryWhenMissing();
    rebuild();
}

void PgaDetailScreen::loadHistoryWhenMissing() {
    // Prev and Next walk the history the app holds; an analysis opened by its own link (from the
    // home page, a session, the command line) comes before the history tab ever loaded it, so the
    // screen loads it here. The bar follows the provider and enables once the list holds the match.
    GameAnalysisProvider* h = m_deps.history;
    if (!h || h->steamId().isEmpty() || h->state() == GameAnalysisState::loading) return;
    if (h->response() && h->loadedSteamId() == std::optional<QString>(h->steamId())) return;
    auto load = h->loadGameAnalysis(h->steamId());
    Q_UNUSED(load);
}

void PgaDetailScreen::stopWaitingForAuth() {
    disconnect(m_retryConnection);
    disconnect(m_credentialsConnection);
    m_retryConnection = {};
    m_credentialsConnection = {};
}

void PgaDetailScreen::retryLoadWhenAuthArrives() {
    if (!m_deps.pga || m_deps.pga->steamId().isEmpty()) return;
    stopWaitingForAuth();
    loadPgaDetailScreen();
}

void PgaDetailScreen::onTabChanged(int index) {
    const QString tab = index == 0 ? kDebrief : kScorecard;
    if (tab == m_selectedTab) return;
    m_selectedTab = tab;
    showTab();
    analytics().logEvent(QStringLiteral("tab_phanalysis_pga"), {{QStringLiteral("section_viewed"), tab}});
    if (m_scrollHandler) m_scrollHandler->detach();
    m_scrollHandler = makeScrollHandler();
    afterNextFrame(this, [self = QPointer<PgaDetailScreen>(this)] {
        if (self) self->attachScrollAnalytics();
    });
}

void PgaDetailScreen::onTourChanged() {
    if (!m_tour || !m_tour->isActive()) return;
    const int stop = m_tour->stopIndex();
    std::optional<QString> wanted;
    if (stop >= 20 && stop <= 22) wanted = kDebrief;
    else if (stop == 23) wanted = kScorecard;
    if (!wanted || *wanted == m_selectedTab) return;
    m_selectedTab = *wanted;
    showTab();
}

int PgaDetailScreen::viewportHeight() const { return m_page ? m_page->viewport()->height() : 0; }

double PgaDetailScreen::panelHeight() const {
    const double z = UiMetrics::of(this).zoom;
    const QWidget* w = window();
    return std::max(0.0, w->height() / z - kPanelInset);
}

bool PgaDetailScreen::eventFilter(QObject* watched, QEvent* event) {
    if (m_page && watched == m_page->viewport() && event->type() == QEvent::Resize) {
        if (m_content == Content::body && m_body) m_body->setFixedHeight(viewportHeight());
        else rebuild();  // a panel follows the window's height; a waiting body gets its viewport
    }
    return QWidget::eventFilter(watched, event);
}

void PgaDetailScreen::showPanel(Content kind, QWidget* panel) {
    m_content = kind;
    m_shownDetails.reset();
    m_body = nullptr;
    m_bodyScroll = nullptr;
    m_navBar = nullptr;
    m_clip = nullptr;
    m_swap = nullptr;
    swapContent(panel, false);
}

// The control of the old content that held the focus (Next match, pressed from the keyboard) hands
// it to the page meanwhile, and the same control of the analysis that comes (the next match's bar)
// takes it back, so Enter on Next walks match after match; gone from it (Next at the last match), the
// analysis's first control does.
void PgaDetailScreen::swapContent(QWidget* next, bool settled) {
    QWidget* old = m_page->widget();
    if (QWidget* f = QApplication::focusWidget(); f && old && old->isAncestorOf(f)) {
        m_refocus = f->objectName();
        m_page->setFocus(Qt::OtherFocusReason);
    }
    m_page->takeWidget();
    m_contentWidget = next;
    setClearScrollWidget(m_page, next);
    if (old) old->deleteLater();
    if (m_refocus.isEmpty()) return;
    if (QApplication::focusWidget() != m_page) {
        m_refocus.clear();
        return;
    }
    if (!settled) return;
    const QList<QWidget*> stops = focus_order::tabStops(next);
    const auto same = std::find_if(stops.begin(), stops.end(), [this](QWidget* w) { return w->objectName() == m_refocus; });
    m_refocus.clear();
    if (same != stops.end()) (*same)->setFocus(Qt::OtherFocusReason);
    else if (!stops.isEmpty()) stops.first()->setFocus(Qt::OtherFocusReason);
}

void PgaDetailScreen::rebuild() {
    const PGADetailProvider* pga = m_deps.pga;
    const PGADetailState state = pga ? pga->state() : PGADetailState::initial;
    const std::optional<PGADetailsModel>* details = pga ? &pga->details() : nullptr;
    const bool hasDetails = details && details->has_value();
    const double zoom = UiMetrics::of(this).zoom;
    const int panelPx = qRound(panelHeight() * zoom);
    auto retry = [self = QPointer<PgaDetailScreen>(this)] {
        if (self) self->loadPgaDetailScreen();
    };

    // What the provider holds answers this route only once the screen asked for this match itself:
    // until then it may be another match's analysis (or a pending or failed one, which carry no id).
    const bool ownRequest = m_requested && *m_requested == m_matchId.trimmed();

    if (ownRequest && state == PGADetailState::error && !hasDetails) {
        const QString message =
            pga->failure() ? PlayerFacingFailure::message(*pga->failure(), HttpErrorSource::pgaDetail()) : QStringLiteral("Something went wrong");
        // A match without a valid id never loads: no "Try again" that cannot help.
        const bool retryable = !pga->failure() || PlayerFacingFailure::canRetry(*pga->failure());
        const QString key = QStringLiteral("error:") + message + QString::number(panelPx) + (retryable ? QStringLiteral("r") : QString());
        if (m_content == Content::error && m_panelKey == key) return;
        m_panelKey = key;
        auto* box = new PageBox;
        box->setObjectName(QStringLiteral("pga-detail-error"));
        box->setMinimumHeight(panelPx);
        auto* l = new QVBoxLayout(box);
        l->addWidget(retryable ? new EmptyState(QStringLiteral("Unable to load data"), message, QStringLiteral("Try again"), retry)
                               : new EmptyState(QStringLiteral("Unable to load data"), message));
        showPanel(Content::error, box);
        return;
    }
    if (!ownRequest || state == PGADetailState::loading || !hasDetails) {
        const QString key = QStringLiteral("loading:") + QString::number(panelPx);
        if (m_content == Content::loading && m_panelKey == key) return;
        m_panelKey = key;
        auto* box = new PageBox;
        box->setObjectName(QStringLiteral("pga-detail-loading"));
        box->setFixedHeight(panelPx);
        auto* l = new QVBoxLayout(box);
        LoadingWidgetConfig lc;
        lc.message = QStringLiteral("Loading your game analysis data...");
        l->addWidget(new LoadingWidget(lc), 0, Qt::AlignCenter);
        showPanel(Content::loading, box);
        return;
    }
    const PGADetailsModel& model = **details;
    if (model.isPending() || model.isFailed()) {
        const bool pending = model.isPending();
        const QString title = pending ? QStringLiteral("Analysis still cooking")
                                      : (!model.failureDisplay().isEmpty() ? model.failureDisplay() : QStringLiteral("Analysis failed"));
        const QString message =
            pending ? QStringLiteral("We're still parsing this match. This usually takes a couple of minutes. Check back shortly.")
                    : (!model.failureReason().isEmpty()
                           ? model.failureReason()
                           : QStringLiteral("We couldn't finish analyzing this match. Try again or pick another match from your session."));
        const Content kind = pending ? Content::pending : Content::failed;
        const QString key = title + QChar(0x1F) + message + QString::number(panelPx);
        if (m_content == kind && m_panelKey == key) return;
        m_panelKey = key;
        auto* panel = new PgaV3StatusState(panelHeight(), title, message, retry);
        panel->setObjectName(pending ? QStringLiteral("pga-detail-pending") : QStringLiteral("pga-detail-failed"));
        showPanel(kind, panel);
        return;
    }

    // The body takes the page viewport's height; without one yet it waits one frame, once.
    if (viewportHeight() <= 0) {
        if (m_content != Content::empty) showPanel(Content::empty, new QWidget);
        m_panelKey.clear();
        if (!m_viewportRetry) {
            m_viewportRetry = true;
            afterNextFrame(this, [self = QPointer<PgaDetailScreen>(this)] {
                if (self) self->rebuild();
            });
        }
        return;
    }
    m_viewportRetry = false;
    if (m_content == Content::body && m_shownDetails && *m_shownDetails == model) return;
    buildBody(model);
}

void PgaDetailScreen::buildBody(const PGADetailsModel& details) {
    auto* body = new PageBox;
    body->setObjectName(QStringLiteral("pga-detail-body"));
    body->setFixedHeight(viewportHeight());
    auto* col = new QVBoxLayout(body);
    col->setSpacing(0);
    const double z = UiMetrics::of(this).zoom;
    col->setContentsMargins(qRound((kSideMargin - PgaBodyClip::kOverhang) * z), 0, qRound((kSideMargin - PgaBodyClip::kOverhang) * z), 0);
    col->addSpacing(qRound(12 * z));

    auto* inner = new QScrollArea;
    inner->setObjectName(QStringLiteral("pga-detail-body-scroll"));
    styleScroll(inner);
    // The inner view has no scroll bar of its own: the wheel glides it and the bar's area stays content.
    inner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    PgaMatchNavBar::Inputs inputs;
    inputs.scroll = inner->verticalScrollBar();
    inputs.matchId = m_matchId;
    inputs.selectedIndex = m_selectedTab == kDebrief ? 0 : 1;
    inputs.onSelected = [self = QPointer<PgaDetailScreen>(this)](int i) {
        if (self) self->onTabChanged(i);
    };
    inputs.tourKeys = {{0, PgaTour::debriefTab().name()}, {1, PgaTour::scorecardTab().name()}};
    PgaMatchSource source = m_deps.history ? PgaMatchSource::of(m_deps.history) : PgaMatchSource::fixed({});
    auto* nav = new PgaMatchNavBar(std::move(source), m_deps.go, inputs);
    PgaTour::debriefTab().attach(nav->chip(0));
    PgaTour::scorecardTab().attach(nav->chip(1));
    auto* navHolder = new QWidget;
    auto* nl = new QVBoxLayout(navHolder);
    nl->setContentsMargins(qRound(PgaBodyClip::kOverhang * z), 0, qRound(PgaBodyClip::kOverhang * z), 0);
    nl->addWidget(nav);
    col->addWidget(navHolder);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pga-detail-body-content"));
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(qRound(PgaBodyClip::kOverhang * z), qRound(16 * z), qRound(PgaBodyClip::kOverhang * z), 0);
    cl->setSpacing(0);
    cl->addWidget(new PgaLessonBanner);
    auto* swap = new PgaTabSwap;
    swap->setObjectName(QStringLiteral("pga-detail-tabs"));
    cl->addWidget(swap);
    cl->addStretch(1);
    setClearScrollWidget(inner, content);
    new SmoothWheelScroll(inner);
    // The two tabs share this one view but not its place: each keeps where it was left.
    disconnect(m_restoreConnection);
    m_restoreConnection = connect(inner->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_scrollToRestore && m_bodyScroll) m_bodyScroll->verticalScrollBar()->setValue(*m_scrollToRestore);
    });

    auto* clip = new PgaBodyClip(inner);
    col->addWidget(clip, 1);

    m_shownDetails = std::make_unique<PGADetailsModel>(details);
    m_tabScroll.clear();
    m_scrollToRestore.reset();
    swapContent(body, true);
    m_content = Content::body;
    m_panelKey.clear();
    m_body = body;
    m_bodyScroll = inner;
    m_navBar = nav;
    m_clip = clip;
    m_swap = swap;
    showTab();
    afterNextFrame(this, [self = QPointer<PgaDetailScreen>(this)] {
        if (self) self->attachScrollAnalytics();
    });
}

QWidget* PgaDetailScreen::tabView(const PGADetailsModel& details) {
    if (m_selectedTab == kDebrief) return new PgaDebriefView(details, m_debriefKeys);
    return makePgaScorecardTab(details, m_scorecardKeys);
}

void PgaDetailScreen::showTab() {
    if (m_content != Content::body || !m_swap || !m_shownDetails) return;
    if (m_navBar) {
        PgaMatchNavBar::Inputs inputs;
        inputs.scroll = m_bodyScroll ? m_bodyScroll->verticalScrollBar() : nullptr;
        inputs.matchId = m_matchId;
        inputs.selectedIndex = m_selectedTab == kDebrief ? 0 : 1;
        inputs.onSelected = [self = QPointer<PgaDetailScreen>(this)](int i) {
            if (self) self->onTabChanged(i);
        };
        inputs.tourKeys = {{0, PgaTour::debriefTab().name()}, {1, PgaTour::scorecardTab().name()}};
        m_navBar->setInputs(inputs);
    }
    if (m_swap->currentKey() == m_selectedTab && m_swap->current()) return;
    QScrollBar* bar = m_bodyScroll ? m_bodyScroll->verticalScrollBar() : nullptr;
    if (bar && m_swap->current()) {
        if (auto* glide = m_bodyScroll->findChild<SmoothWheelScroll*>()) glide->stop();
        m_tabScroll.insert(m_swap->currentKey(), m_scrollToRestore.value_or(bar->value()));
    }
    m_swap->setContent(tabView(*m_shownDetails), m_selectedTab);
    m_swap->updateGeometry();
    if (bar) restoreTabScroll(m_tabScroll.value(m_selectedTab, 0));
}

void PgaDetailScreen::restoreTabScroll(int offset) {
    QScrollBar* bar = m_bodyScroll->verticalScrollBar();
    // The scroll range follows the new tab only once it is laid out; until the frame after that,
    // every new range takes the offset again, and then the player's own scrolling is left alone.
    m_scrollToRestore = offset;
    bar->setValue(offset);
    settleTabScroll(offset, 4);
}

void PgaDetailScreen::settleTabScroll(int offset, int framesLeft) {
    afterNextFrame(m_bodyScroll, [self = QPointer<PgaDetailScreen>(this), offset, framesLeft] {
        if (!self || self->m_scrollToRestore != offset || !self->m_bodyScroll) return;
        QScrollBar* bar = self->m_bodyScroll->verticalScrollBar();
        bar->setValue(offset);
        // A frame can come before the layout that gives the range; a few more may be waited for.
        if (bar->value() != offset && framesLeft > 1) return self->settleTabScroll(offset, framesLeft - 1);
        self->m_scrollToRestore.reset();
    });
}
