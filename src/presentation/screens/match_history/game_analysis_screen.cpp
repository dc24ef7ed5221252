#include "presentation/screens/match_history/game_analysis_screen.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/provider_support.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/match_history/game_history_feed.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/match_history/match_history_format.h"
#include "presentation/widgets/performance/game_review_header.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/handler/section_scroll_analytics_handler.h"
#include "ui/navigation/router.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace {
const QString kHeader = QStringLiteral("screen_header");
const QString kSummary = QStringLiteral("review_summary");
const QString kGraph = QStringLiteral("recent_matches_graph");
const QString kTable = QStringLiteral("matches_table");
const QStringList kSectionOrder = {kHeader, kSummary, kGraph, kTable};
const QString kInfoIcon = QStringLiteral(":/icons/callout/info_outline.svg");

// The locked page: the body under its blur, taking no pointer input, and the card over it.
class LockedPage : public QWidget {
public:
    static constexpr double kInset = 32;
    LockedPage(QWidget* body, QWidget* card) : m_body(body), m_card(card) {
        setObjectName(QStringLiteral("ga-locked-page"));
        m_body->setParent(this);
        m_card->setParent(this);
        m_body->installEventFilter(this);
        m_body->show();
        m_card->show();
        m_card->raise();
    }
    void releaseBody() {
        if (m_body) m_body->removeEventFilter(this);
        m_body = nullptr;
    }
    int heightFor(int w) const {
        const UiMetrics m = UiMetrics::of(this);
        const int bodyH = m_body ? (m_body->hasHeightForWidth() ? m_body->heightForWidth(w) : m_body->sizeHint().height()) : 0;
        const int cardW = cardWidth(w);
        const int cardH = m_card ? m_card->heightForWidth(cardW) : 0;
        return std::max(bodyH, cardH + 2 * qRound(m.logical(kInset)));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return heightFor(w); }
    QSize sizeHint() const override { return QSize(width() > 0 ? width() : 800, heightFor(width() > 0 ? width() : 800)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_body && e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::eventFilter(o, e);
    }

private:
    int cardWidth(int w) const {
        const UiMetrics m = UiMetrics::of(this);
        return std::max(0, std::min(w - 2 * qRound(m.logical(kInset)), qRound(m.logical(620))));
    }
    void place() {
        const UiMetrics m = UiMetrics::of(this);
        const int w = width();
        if (m_body) m_body->setGeometry(0, 0, w, m_body->hasHeightForWidth() ? m_body->heightForWidth(w) : m_body->sizeHint().height());
        if (m_card) {
            const int cw = cardWidth(w);
            m_card->setGeometry((w - cw) / 2, qRound(m.logical(kInset)), cw, m_card->heightForWidth(cw));
        }
        const int h = heightFor(w);
        if (minimumHeight() != h) setMinimumHeight(h);
    }
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_card;
};

// A box at least `height` tall holding one centred child.
QWidget* panelBox(QWidget* child, int height, const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    box->setMinimumHeight(height);
    auto* l = bare_layouts::vbox(box);
    l->addWidget(child, 1);
    return box;
}
}  // namespace

// --- blur ----------------------------------------------------------------------------------------

namespace {
// The smallest step, in logical pixels, whose size in device pixels is whole at dpr; 0 when there
// is none close by. Parts of the body cut on such steps line up pixel for pixel with each other.
int wholeDeviceStep(qreal dpr) {
    for (int k = 1; k <= 8; ++k) {
        const qreal d = k * dpr;
        if (std::abs(d - std::round(d)) < 1e-6) return k;
    }
    return 0;
}
int floorToStep(int v, int step) { return int(std::floor(double(v) / step)) * step; }
int ceilToStep(int v, int step) { return int(std::ceil(double(v) / step)) * step; }
// The device pixels a logical rect covers, wholly or in part.
QRect deviceRectOf(const QRect& r, qreal dpr) {
    const int left = int(std::floor(r.x() * dpr + 1e-6)), top = int(std::floor(r.y() * dpr + 1e-6));
    const int right = int(std::ceil((r.x() + r.width()) * dpr - 1e-6));
    const int bottom = int(std::ceil((r.y() + r.height()) * dpr - 1e-6));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
}  // namespace

LockedBlurEffect::LockedBlurEffect(QWidget* body) : QGraphicsEffect(body), m_body(body) {}

LockedBlurEffect::~LockedBlurEffect() = default;

void LockedBlurEffect::sourceChanged(ChangeFlags flags) {
    Q_UNUSED(flags);
    m_dirty = true;
}

QRect LockedBlurEffect::blurPart(const QRect& part) {
    // The changed pixels move their blurred neighbours within the reach; those are made again from
    // the kept pixels within the reach of them, which gives what a blur of the whole area gives.
    const int reach = GlowCache::colourBlurReach(kSigma * m_dpr);
    const QRect out = part.adjusted(-reach, -reach, reach, reach) & m_area;
    const QRect in = out.adjusted(-reach, -reach, reach, reach) & m_area;
    if (out.isEmpty()) return out;
    QImage piece = m_source.copy(in.translated(-m_area.topLeft()));
    GlowCache::blurColour(piece, kSigma * m_dpr);
    const QPoint from = out.topLeft() - in.topLeft(), to = out.topLeft() - m_area.topLeft();
    const size_t rowBytes = size_t(out.width()) * 4;
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(m_blurred.scanLine(to.y() + y) + size_t(to.x()) * 4, piece.constScanLine(from.y() + y) + size_t(from.x()) * 4, rowBytes);
    return out;
}

void LockedBlurEffect::draw(QPainter* painter) {
    QWidget* body = m_body;
    const QPaintDevice* device = painter->device();
    // Without its body there is nothing to blur, and the body itself is never shown sharp.
    if (!body || !device || body->width() <= 0 || body->height() <= 0) return;
    const qreal dpr = device->devicePixelRatio();
    const QRect whole = body->rect();
    const int step = wholeDeviceStep(dpr);

    // The part in view is what this paint may touch (its clip), in the body's coordinates.
    QRect shown = whole;
    const QTransform& world = painter->worldTransform();
    if (step > 0 && world.type() <= QTransform::TxTranslate && painter->paintEngine()) {
        const QRegion clip = painter->paintEngine()->systemClip();
        if (!clip.isEmpty()) {
            const QRectF bounds(clip.boundingRect());
            shown = world.inverted().mapRect(QRectF(bounds.topLeft() / dpr, bounds.size() / dpr)).toAlignedRect() & whole;
        }
    }
    if (shown.isEmpty()) return;
    const QRect shownPx = deviceRectOf(shown, dpr);
    QRect needed = whole;
    if (step > 0) {
        const int reach = int(std::ceil(GlowCache::colourBlurReach(kSigma * dpr) / dpr));
        const QRect around = shown.adjusted(-reach, -reach, reach, reach);
        needed = QRect(QPoint(floorToStep(around.left(), step), floorToStep(around.top(), step)),
                       QPoint(ceilToStep(around.right() + 1, step) - 1, ceilToStep(around.bottom() + 1, step) - 1)) &
                 whole;
    }

    // Qt keeps no picture of a widget between paints, so the body is drawn afresh (only the part
    // needed), and its pixels say whether it changed.
    const QRect neededPx = deviceRectOf(needed, dpr);
    // Drawn into the same buffer paint after paint: a fresh one of this size costs its page faults.
    if (m_drawn.size() != neededPx.size() || m_drawn.devicePixelRatio() != dpr) {
        m_drawn = QImage(neededPx.size(), QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(dpr);
    }
    m_drawn.fill(Qt::transparent);
    body->render(&m_drawn, QPoint(), QRegion(needed), QWidget::DrawChildren);
    const QImage& picture = m_drawn;

    const qint64 now = Clock::instance().monotonicMs();
    const bool sameScale = !m_dirty && !m_blurred.isNull() && m_dpr == dpr;
    // A scroll moves the part in view along the body: the kept pictures move with it, and only the
    // rows coming into view are blurred.
    const bool slides = sameScale && !m_area.contains(neededPx) && neededPx.left() == m_area.left() &&
                        neededPx.width() == m_area.width() && neededPx.intersects(m_area);
    if (!sameScale || (!slides && !m_area.contains(neededPx))) {
        // Nothing kept covers this part at this scale: it is blurred whole.
        m_area = neededPx;
        m_dpr = dpr;
        m_source = picture.copy();
        m_blurred = picture.copy();
        GlowCache::blurColour(m_blurred, kSigma * dpr);
        m_stale = QRect();
        m_dirty = false;
        m_blurredAtMs = now;
        m_changedAtMs = now;
        ++m_blurs;
    } else {
        QRect fresh[2];
        if (slides) {
            // The area takes in the rows now needed and lets go of as many at its far end, so a
            // paint of a strip (a scroll that moves the pixels already shown) does not shrink it.
            const int keep = std::max(m_area.height(), neededPx.height());
            QRect next = neededPx | m_area;
            if (next.height() > keep) {
                if (neededPx.bottom() > m_area.bottom()) next.setTop(next.bottom() - keep + 1);
                else next.setBottom(next.top() + keep - 1);
            }
            const QRect kept = next & m_area;
            const size_t rowBytes = size_t(next.width()) * 4;
            if (next.size() == m_area.size()) {
                // A scroll: the kept rows move within the pictures already held.
                const qsizetype line = m_source.bytesPerLine();
                const qsizetype from = (kept.top() - m_area.top()) * line, to = (kept.top() - next.top()) * line;
                std::memmove(m_source.bits() + to, m_source.constBits() + from, size_t(kept.height() * line));
                std::memmove(m_blurred.bits() + to, m_blurred.constBits() + from, size_t(kept.height() * line));
            } else {
                // A taller view: the pictures grow to the new area, the kept rows in their places.
                const QRect grown = next.translated(-m_area.topLeft());
                m_source = m_source.copy(grown);
                m_blurred = m_blurred.copy(grown);
            }
            // The rows new to the area are the body's as drawn now.
            for (int y = next.top(); y <= next.bottom(); ++y)
                if (y < kept.top() || y > kept.bottom())
                    std::memcpy(m_source.scanLine(y - next.top()), picture.constScanLine(y - neededPx.top()), rowBytes);
            if (kept.top() > next.top()) fresh[0] = QRect(next.left(), next.top(), next.width(), kept.top() - next.top());
            if (kept.bottom() < next.bottom()) fresh[1] = QRect(next.left(), kept.bottom() + 1, next.width(), next.bottom() - kept.bottom());
            m_area = next;
            m_stale &= m_area;
        }
        // The rows that differ from the kept pixels are taken in, to be blurred.
        const QPoint at = neededPx.topLeft() - m_area.topLeft();
        const size_t rowBytes = size_t(picture.width()) * 4;
        int first = -1, last = -1;
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* drawn = picture.constScanLine(y);
            uchar* kept = m_source.scanLine(at.y() + y) + size_t(at.x()) * 4;
            if (std::memcmp(drawn, kept, rowBytes) == 0) continue;
            std::memcpy(kept, drawn, rowBytes);
            if (first < 0) first = y;
            last = y;
        }
        // The rows new to the area have no blur yet: they are blurred before they are shown.
        if (slides) {
            for (const QRect& rows : fresh)
                if (!rows.isEmpty()) blurPart(rows);
            ++m_blurs;
        }
        // Measured before this change counts: was the body still up to now?
        const bool wasStill = now - m_changedAtMs >= kSettleMs;
        if (first >= 0) {
            m_stale |= QRect(neededPx.left(), neededPx.top() + first, neededPx.width(), last - first + 1);
            m_changedAtMs = now;
        }
        if (!m_stale.isEmpty()) {
            if (!wasStill && now - m_blurredAtMs < kMaxStaleMs) {
                if (!m_settle) {
                    m_settle = Clock::instance().createTimer(this);
                    m_settle->setSingleShot(true);
                    connect(m_settle.get(), &ClockTimer::timeout, this, [this] { update(); });
                }
                m_settle->start(std::min(kSettleMs - (now - m_changedAtMs), kMaxStaleMs - (now - m_blurredAtMs)));
            } else {
                const QRect spread = blurPart(m_stale);
                m_stale = QRect();
                // A part that changed is painted alone (a child's own rect), but its blur reaches
                // past it: the rest of what moved is asked for, and drawn from the kept blur.
                if (!shownPx.contains(spread)) {
                    const QRect rest = QRectF(QPointF(spread.topLeft()) / dpr, QSizeF(spread.size()) / dpr).toAlignedRect();
                    QMetaObject::invokeMethod(
                        this, [this, rest] { if (m_body) m_body->update(rest); }, Qt::QueuedConnection);
                }
                m_blurredAtMs = now;
                ++m_blurs;
            }
        }
    }
    const QRect drawnPx = shownPx & m_area;
    painter->drawImage(QRectF(QPointF(drawnPx.topLeft()) / dpr, QSizeF(drawnPx.size()) / dpr), m_blurred,
                       QRectF(drawnPx.translated(-m_area.topLeft())));
}

// --- screen --------------------------------------------------------------------------------------

GameAnalysisScreen::GameAnalysisScreen(GameAnalysisDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("GameAnalysisScreen"));
    m_layout = bare_layouts::vbox(this);
    m_rowFeed = new GameHistoryRowFeed(this);

    // Initialisation, in order: the section anchors and the open time, the scroll analytics, then
    // the screen view and the open event.
    buildBody();
    m_openedAtMs = Clock::instance().nowMsSinceEpoch();
    std::vector<std::pair<QString, QPointer<QWidget>>> sections;
    for (const QString& name : kSectionOrder) sections.emplace_back(name, m_sections[name]);
    AnalyticsService* service = &analytics();
    m_scrollHandler = std::make_unique<SectionScrollAnalyticsHandler>(
        QStringLiteral("s_ganalysis"), std::move(sections),
        [service](const QString& event, const QVariantMap& params) { service->logEvent(event, params); }, [] { return QVariantMap{}; });
    analytics().logScreenView(QStringLiteral("ganalysis"));
    analytics().logEvent(QStringLiteral("tab_ganalysis_open"));

    // Every notification of the three providers chooses the view again.
    // A page covered by another catches up when it is shown again.
    m_rebuildWhenShown = new RebuildWhenShown(this, [this] { rebuild(); });
    if (m_deps.history) m_conns << connect(m_deps.history, &GameAnalysisProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    if (m_deps.profile) m_conns << connect(m_deps.profile, &ProfileProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    if (m_deps.performance) m_conns << connect(m_deps.performance, &PerformanceProvider::changed, m_rebuildWhenShown, &RebuildWhenShown::request);
    // A page covered by another route builds no table; it comes back when the page is on top again.
    if (m_deps.router) m_conns << connect(m_deps.router, &Router::locationChanged, this, [this] { updateTable(); });
    rebuild();

    afterNextFrame(this, [self = QPointer<GameAnalysisScreen>(this)] {
        if (!self) return;
        self->startOrRefresh();
        self->attachScrollAnalytics();
        self->m_refresh.reset();
        self->m_refresh = std::make_unique<FocusGatedPeriodic>(QStringLiteral("game_analysis_refresh"), kRefreshMs, [self] {
            if (!self || !self->m_timerProvider) return;
            auto refresh = self->m_timerProvider->refreshSilently();
            Q_UNUSED(refresh);
        });
        self->m_refresh->start();
    });
    resolveDependencies();
}

GameAnalysisScreen::~GameAnalysisScreen() {
    if (m_refresh) m_refresh->stop();
    if (m_scrollHandler) m_scrollHandler->detach();
    for (const auto& c : std::as_const(m_conns)) disconnect(c);
    disconnect(m_overlayConn);
    const qint64 ms = Clock::instance().nowMsSinceEpoch() - m_openedAtMs;
    analytics().logEvent(QStringLiteral("tab_ganalysis_close"), {{QStringLiteral("duration_ms"), ms}});
}

AnalyticsService& GameAnalysisScreen::analytics() const { return m_deps.analytics ? *m_deps.analytics : AnalyticsService::instance(); }

void GameAnalysisScreen::resolveDependencies() {
    m_timerProvider = m_deps.history;
    afterNextFrame(this, [self = QPointer<GameAnalysisScreen>(this)] {
        if (self) self->attachScrollAnalytics();
    });
}

void GameAnalysisScreen::attachScrollAnalytics() {
    if (m_scrollHandler) m_scrollHandler->attach(this);
}

void GameAnalysisScreen::startOrRefresh() {
    GameAnalysisProvider* h = m_deps.history;
    if (!h) return;
    if (!h->response() || h->loadedSteamId() != std::optional<QString>(h->steamId())) {
        auto load = h->loadGameAnalysis(h->steamId());
        Q_UNUSED(load);
    } else {
        auto refresh = h->refreshSilently();
        Q_UNUSED(refresh);
    }
}

std::optional<qint64> GameAnalysisScreen::publicCheckStatus() const {
    const ProfileProvider* p = m_deps.profile;
    if (!p || !p->checkResult() || !p->checkResult()->data()) return std::nullopt;
    const auto& data = p->checkResult()->data();
    if (!data->hasStatus()) return std::nullopt;
    return data->status();
}

bool GameAnalysisScreen::isCoveredByPage() const {
    if (!m_deps.router) return false;
    QWidget* top = m_deps.router->currentPage();
    return top && top != this;
}

bool GameAnalysisScreen::isUnderDialog() const {
    if (window() == this) return false;
    OverlayHost* host = OverlayHost::of(const_cast<GameAnalysisScreen*>(this));
    return host && host->topRoute();
}

double GameAnalysisScreen::availableHeight() const {
    const double z = UiMetrics::of(this).zoom;
    return std::max(0.0, window()->height() / z - kPanelInset);
}

QWidget* GameAnalysisScreen::section(const QString& name) const {
    const auto it = m_sections.find(name);
    return it == m_sections.end() ? nullptr : it->second.data();
}

void GameAnalysisScreen::buildBody() {
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("ga-body"));
    auto* col = bare_layouts::vbox(m_body);
    watchUiScale(m_body, [col](const UiMetrics& m) { col->setSpacing(qRound(m.pxY(24))); });

    auto* header = new QWidget;
    header->setObjectName(kHeader);
    auto* hl = bare_layouts::vbox(header);
    KitTextOptions eyebrow;
    eyebrow.wrap = false;
    auto* label = new KitText(QStringLiteral("Game Analysis").toUpper(), KitText::scaled(&AppTheme::eyebrow11), eyebrow);
    label->setObjectName(QStringLiteral("ga-eyebrow"));
    hl->addWidget(label);
    auto* headline = new KitText(QStringLiteral("Recent stats and a full Post-Game Analysis for every match. Click any to dive in."),
                                 KitText::scaled(&AppTheme::headline27));
    headline->setObjectName(QStringLiteral("ga-headline"));
    hl->addWidget(headline);
    watchUiScale(header, [hl](const UiMetrics& m) { hl->setSpacing(qRound(m.pxY(8))); });
    col->addWidget(header);

    auto* summary = new QWidget;
    summary->setObjectName(kSummary);
    bare_layouts::vbox(summary);
    col->addWidget(summary);

    auto* graph = new QWidget;
    graph->setObjectName(kGraph);
    auto* gl = bare_layouts::vbox(graph);
    QPointer<GameAnalysisScreen> self(this);
    m_graph = new MostRecentMatchesGraph({}, [self](const QString& to) {
        if (self && self->m_deps.go) self->m_deps.go(to);
    });
    gl->addWidget(m_graph);
    col->addWidget(graph);

    auto* table = new QWidget;
    table->setObjectName(kTable);
    bare_layouts::vbox(table);
    m_tableHolder = table;
    GaTour::matchHistory().attach(table);
    col->addWidget(table);
    col->addStretch(1);

    m_sections = {{kHeader, header}, {kSummary, summary}, {kGraph, graph}, {kTable, table}};
}

void GameAnalysisScreen::updateBody() {
    const GameAnalysisProvider* h = m_deps.history;
    const std::optional<GameAnalysisResponseModel>* response = h ? &h->response() : nullptr;
    // The review summary: the history's statistics beside the player's average and its change.
    GameReviewHeaderConfig hc;
    if (response && *response) hc.stats = (*response)->stats();
    const PlayerStatsResponseModel* stats = m_deps.performance && m_deps.performance->stats() ? &*m_deps.performance->stats() : nullptr;
    if (stats) {
        hc.averageScore = stats->vexarinMetrics().avgVexarinScore();
        hc.hidden = stats->vexarinMetrics().hidden();
        hc.matchesAnalysed = int(stats->overviewSummary().totalMatchesAnalyzed());
    }
    const ScoreImprovementBadge badge = scoreImprovementBadge(stats);
    hc.badgeText = badge.text;
    hc.badgeDirection = badge.direction;
    const QString summaryKey = (hc.stats ? QString::fromStdString(hc.stats->toJson().dump()) : QString()) + QChar(0x1F) +
                               QString::number(hc.averageScore, 'g', 17) + QChar(0x1F) + hc.badgeText + QChar(0x1F) +
                               QString::number(int(hc.badgeDirection)) + QChar(0x1F) + QString::number(hc.hidden) + QChar(0x1F) +
                               QString::number(hc.matchesAnalysed);
    if (QWidget* summary = section(kSummary); summary && (summaryKey != m_summaryKey || !m_summaryContent)) {
        m_summaryKey = summaryKey;
        delete m_summaryContent;
        m_summaryContent = new GameReviewHeader(hc);
        summary->layout()->addWidget(m_summaryContent);
    }

    MostRecentMatchesGraph::Data data;
    if (response && *response) {
        const GameAnalysisResponseModel& r = **response;
        data.failedCount = r.matchesFailed();
        data.pendingCount = r.matchesPending();
        data.recent = r.recent20();
        data.matches = excludeUnrecordedMatches(r.matches());
    }
    if (m_graph) m_graph->setData(std::move(data));
    updateTable();
}

void GameAnalysisScreen::updateTable() {
    if (!m_tableHolder) return;
    GameAnalysisProvider* h = m_deps.history;
    // A dialog or a menu over the page (the profile menu) leaves the table the player sees as it
    // stands, with the page's scroll: taken away, the page would shrink to the top under the
    // barrier and come back there. Nothing is built or changed under it; the next update after it
    // closes catches up.
    if (h && isUnderDialog() && !isCoveredByPage()) return;
    if (!h || isCoveredByPage()) {
        // A page under another page does not build its table.
        if (m_table) {
            // Later: the page may be covered from inside the table's own row tap.
            m_tableHolder->layout()->removeWidget(m_table);
            m_table->hide();
            m_table->deleteLater();
            m_table = nullptr;
        }
        m_rowMatches.clear();
        return;
    }
    std::vector<GameAnalysisMatchModel> matches = h->matches();
    std::optional<double> average;
    if (m_deps.performance && m_deps.performance->stats()) average = m_deps.performance->stats()->vexarinMetrics().avgVexarinScore();
    // A page loaded at the end leaves the rows before it as they were: those rows are kept.
    int unchanged = 0;
    if (m_table && average == m_rowAverage) {
        const size_t n = std::min(matches.size(), m_rowMatches.size());
        while (size_t(unchanged) < n && matches[size_t(unchanged)].toJson() == m_rowMatches[size_t(unchanged)].toJson()) ++unchanged;
    }
    m_rowMatches = std::move(matches);
    m_rowAverage = average;

    CommonTableConfig c;
    c.unchangedRows = unchanged;
    c.columns = GameHistoryData::columns();
    c.rows = m_rowFeed->rows(m_rowMatches, average);
    QPointer<GameAnalysisScreen> self(this);
    c.onRowTap = [self](int index) {
        if (self) self->onRowTap(index);
    };
    c.rowName = [self](int index) {
        return self && index >= 0 && index < int(self->m_rowMatches.size()) ? GameHistoryData::rowName(self->m_rowMatches[size_t(index)]) : QString();
    };
    c.tableId = QStringLiteral("game_history_table");
    QPointer<GameAnalysisProvider> provider = h;
    c.onLoadMore = [provider] {
        if (!provider) return;
        auto more = provider->loadMoreMatches();
        Q_UNUSED(more);
    };
    c.hasMore = h->pagination() ? h->pagination()->hasMore() : false;
    c.isLoadingMore = h->isLoadingMore();
    c.revealId = QStringLiteral("game_analysis.rows");
    // The history is the page: every loaded row is on it and the page's own scroll reaches them.
    c.pageScrolls = true;
    if (m_table) {
        m_table->setConfig(std::move(c));
        return;
    }
    // Made inside its place: it lays itself out for the window it is in from the start, instead of
    // for a window of its own that it is built again from once placed.
    m_table = new CommonTableWidget(std::move(c), m_tableHolder);
    m_tableHolder->layout()->addWidget(m_table);
    m_rowFeed->follow(m_table);
}

void GameAnalysisScreen::onRowTap(int index) {
    if (index < 0 || index >= int(m_rowMatches.size())) return;
    const GameAnalysisMatchModel m = m_rowMatches[size_t(index)];
    analytics().logEvent(QStringLiteral("tbl_ganalysis"), {{QStringLiteral("match_id"), m.matchId()}});
    if (!isValidMatchId(m.matchId())) {
        consoleLog(QStringLiteral("[GameHistory] row tap ignored — invalid matchId \"") + m.matchId() + QLatin1Char('"'));
        return;
    }
    if (m.status().toLower() == QLatin1String("failed")) {
        if (window() != this) OverlayHost::of(this)->showSnackBar(MatchHistoryFormat::failureReasonMessage(m.failureReason()), kInfoIcon);
        return;
    }
    if (m_deps.go) m_deps.go(QStringLiteral("/postgame-game-analysis/") + m.matchId().trimmed());
    QPointer<TourProvider> tour = m_deps.tour ? m_deps.tour() : nullptr;
    afterNextFrame(this, [tour] {
        if (tour) tour->onAnchorAction(kTourStop);
    });
}

QCoro::Task<void> GameAnalysisScreen::launchFromLockedCard(QString role) {
    QPointer<GameAnalysisScreen> self(this);
    QPointer<GoalSettingProvider> goals = m_deps.goals;
    if (!goals) co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> launch = goals->launchGame(role);
        co_await std::move(launch);
    } catch (...) {
        failure = exceptionText();
    }
    if (!self) co_return;
    if (failure) {
        // The launch failed after the provider wrote its own lines: say so here and report it,
        // never letting the error reach the event loop.
        consoleLog(QStringLiteral("[GameAnalysis] launch from the locked card failed: ") + *failure);
        reportException(*failure, QStringLiteral("GameAnalysisScreen.launchFromLockedCard"), currentStackTrace());
        if (window() != this) OverlayHost::of(this)->showSnackBar(QStringLiteral("Failed to launch: ") + *failure, kLaunchFailureMs);
        co_return;
    }
    if (goals && goals->launchMessage()) {
        if (window() != this) OverlayHost::of(this)->showSnackBar(*goals->launchMessage(), kLaunchMessageMs);
        goals->clearLaunchMessage();
    }
}

void GameAnalysisScreen::updateLockedCard(int status) {
    ProfileProvider* p = m_deps.profile;
    LockedCtaCardConfig c;
    c.status = status;
    QPointer<ProfileProvider> profile = p;
    c.onRefresh = [profile] {
        if (!profile) return;
        auto recheck = profile->recheckAfterEnablingPublicData();
        Q_UNUSED(recheck);
    };
    if (p) {
        c.refreshAvailableAt = p->publicCheckUnlock();
        c.isRefreshBusy = (p->isCheckInFlight() || p->isRefreshing()) ? true : p->isAwaitingBackendRefresh();
        c.refreshGaveNoVerdict = p->refreshGaveNoVerdict();
    }
    QPointer<GameAnalysisScreen> self(this);
    c.onLaunchCoachedSession = [self](const QString& role) {
        if (!self) return;
        auto launch = self->launchFromLockedCard(role);
        Q_UNUSED(launch);
    };
    if (m_lockedCard) m_lockedCard->setConfig(std::move(c));
    else m_lockedCard = new LockedCtaCard(std::move(c));
}

void GameAnalysisScreen::showView(View view, QWidget* widget) {
    m_view = view;
    QWidget* old = m_viewWidget;
    m_viewWidget = widget;
    if (old && old != widget) {
        m_layout->removeWidget(old);
        if (auto* locked = dynamic_cast<LockedPage*>(old)) {
            // The body outlives the views that show it; the card goes with its page.
            locked->releaseBody();
            if (m_body && m_body->parentWidget() == locked) {
                m_body->hide();
                m_body->setParent(this);
            }
            old->deleteLater();
        } else if (old == m_body) {
            if (m_body->parentWidget() == this) m_body->hide();
        } else {
            old->deleteLater();
        }
    }
    if (!widget) return;
    if (m_layout->indexOf(widget) < 0) m_layout->addWidget(widget);
    widget->show();
}

void GameAnalysisScreen::rebuild() {
    const std::optional<qint64> status = publicCheckStatus();
    GameAnalysisProvider* h = m_deps.history;
    if (status && (*status == 15 || *status == 16)) {
        updateBody();
        updateLockedCard(int(*status));
        if (m_view == View::locked && m_lockedPage) return;
        if (m_body) {
            m_body->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            if (!m_blur) {
                m_blur = new LockedBlurEffect(m_body);
                m_body->setGraphicsEffect(m_blur);
            }
        }
        auto* page = new LockedPage(m_body, m_lockedCard);
        m_lockedPage = page;
        m_panelKey.clear();
        showView(View::locked, page);
        return;
    }
    // Unlocked: the body is sharp and takes the pointer again.
    if (m_body) {
        m_body->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (m_blur) {
            m_body->setGraphicsEffect(nullptr);  // deletes the effect
            m_blur = nullptr;
        }
    }
    const int panelPx = qRound(availableHeight() * UiMetrics::of(this).zoom);
    const GameAnalysisState state = h ? h->state() : GameAnalysisState::initial;
    const bool hasResponse = h && h->response().has_value();
    if (state == GameAnalysisState::error && !hasResponse) {
        const QString message = h && h->failure() ? h->failure()->message() : QStringLiteral("Something went wrong");
        const QString key = QStringLiteral("error:") + message + QString::number(panelPx);
        if (m_view == View::error && m_panelKey == key) return;
        m_panelKey = key;
        QPointer<GameAnalysisProvider> provider = h;
        auto* empty = new EmptyState(QStringLiteral("Unable to Load Data"), message, QStringLiteral("Try Again"), [provider] {
            if (!provider) return;
            auto load = provider->loadGameAnalysis(provider->steamId());
            Q_UNUSED(load);
        });
        showView(View::error, panelBox(empty, panelPx, QStringLiteral("ga-error")));
        return;
    }
    if (hasResponse && state != GameAnalysisState::loading) {
        m_panelKey.clear();
        updateBody();
        if (m_view != View::body) showView(View::body, m_body);
        return;
    }
    const QString key = QStringLiteral("loading:") + QString::number(panelPx);
    if (m_view == View::loading && m_panelKey == key && m_viewWidget) return;
    m_panelKey = key;
    LoadingWidgetConfig lc;
    lc.title = QStringLiteral("Loading your game analysis data...");
    lc.compact = false;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("ga-loading"));
    box->setFixedHeight(panelPx);
    auto* l = bare_layouts::vbox(box);
    l->addWidget(new LoadingWidget(lc), 0, Qt::AlignCenter);
    showView(View::loading, box);
}

void GameAnalysisScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Dialog routes over the page hide its table until they close.
    if (!m_overlayConn && window() != this)
        m_overlayConn = connect(OverlayHost::of(this), &OverlayHost::routesChanged, this, [this] { updateTable(); });
}

void GameAnalysisScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Panels follow the window's height.
    if (m_view == View::loading || m_view == View::error) rebuild();
}
