/*
 * Chooses which full-size view fills the window and keeps the header, tabs and floating controls
 * around the routed pages. Two ways lead into buildBody(): setLocation() on a route change, and
 * selectAgain() when a source notifies and the status differs. buildBody() asks MainLayoutRules
 * for the view, builds what is still lacking and switches m_views. Pages arrive separately through
 * placePage(), which puts each into a scroll area kept per page key. Redirects, scroll restoring
 * and repeated focus attempts wait in afterFrame() and check again whether they still apply.
 */
#include "presentation/screens/main_layout/main_layout_screen.h"

#include "core/utils/console_log.h"
#include "presentation/widgets/app_update/loop_guard_banner.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/coach_line.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/motion/pull_to_refresh.h"
#include "presentation/widgets/motion/smooth_scroll.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/navigation/router.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {
using argb::c;

// Fills the background through a changed copy of the widget's palette, so the other palette
// colours stay as they were.
void paintScaffold(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c(AppPalette::scaffold));
    w->setPalette(pal);
}

// A gap whose height follows the scale: `design` vertical design pixels, or logical pixels.
QWidget* vGap(QWidget* parent, double amount, bool design) {
    auto* g = new QWidget(parent);
    // A click on a gap goes to whatever lies under it, as if the gap were not there.
    g->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    watchUiScale(g, [g, amount, design](const UiMetrics& m) { g->setFixedHeight(qRound(design ? m.pxY(amount) : m.logical(amount))); });
    return g;
}

// Callers pass only the horizontal alignment; the top alignment is added here.
KitText* text(const QString& s, std::function<TextStyle(const UiMetrics&)> style, Qt::Alignment align, QWidget* parent, int maxLines = 0) {
    KitTextOptions o;
    o.alignment = align | Qt::AlignTop;
    o.maxLines = maxLines;
    return new KitText(s, std::move(style), o, parent);
}

// Belongs to the process, not to one layout, so the telemetry line is logged once even when the
// layout is built again.
bool telemetryNoteShown = false;

// The layout's page area: the shell stack filling it, the floating gutter pieces placed on resize.
class PageAreaHost : public QWidget {
public:
    // Can be empty. The layout sets it after building the host and clears it in its destructor.
    std::function<void()> onResize;
    using QWidget::QWidget;
protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (onResize) onResize();
    }
};

// The page content: catches clicks on its empty parts so they do not fall through to the view.
class TapCatcher : public QWidget {
public:
    using QWidget::QWidget;
protected:
    // Qt passes an ignored mouse event on to the parent widget. Accepting both press and release
    // ends the click here.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};
}  // namespace

// ---- StartupProgressBar ----

StartupProgressBar::StartupProgressBar(QWidget* parent) : QWidget(parent), m_runner(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("startup-progress-bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The phase runs from 0 to 1 in 1600 ms and repeats without end, as the loop count is -1. It
    // stands still until syncRunner() starts it.
    m_runner->setStartValue(0.0);
    m_runner->setEndValue(1.0);
    m_runner->setDuration(1600);
    m_runner->setLoopCount(-1);
    connect(m_runner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
}

bool StartupProgressBar::isDeterminate() const { return MainLayoutRules::isDeterminate(m_progress); }

// The value has to be stored before syncRunner(), which reads it to decide whether to animate. The
// update() call is needed for a known value, because the runner is then stopped and no tick
// repaints the bar.
void StartupProgressBar::setProgress(std::optional<double> progress) {
    m_progress = progress;
    syncRunner();
    update();
}

void StartupProgressBar::syncRunner() {
    // The runner moves only while the progress is unknown, the bar is visible and tickers are
    // enabled for it, so a hidden or determinate bar causes no repaints.
    const bool run = !isDeterminate() && isVisible() && LifecycleTickerMode::tickersEnabledFor(this);
    if (run && m_runner->state() != QAbstractAnimation::Running) m_runner->start();
    else if (!run) m_runner->stop();
}

// Progress can be set before the bar is on screen, when syncRunner() declines to start; showing
// the bar asks again.
void StartupProgressBar::showEvent(QShowEvent*) { syncRunner(); }
void StartupProgressBar::hideEvent(QHideEvent*) { m_runner->stop(); }

QSize StartupProgressBar::sizeHint() const { return QSize(qRound(UiMetrics::of(this).logical(240)), qRound(UiMetrics::of(this).logical(6))); }

void StartupProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = 2.0 * UiMetrics::of(this).zoom;
    const QRectF track(rect());
    QPainterPath clip;
    clip.addRoundedRect(track, r, r);
    // The rounded clip applies to the track and the bar alike, so a runner that is partly outside
    // is cut off at the rounded ends.
    p.setClipPath(clip);
    p.fillRect(track, c(0x1FFFFFFF));
    QRectF bar;
    if (isDeterminate()) {
        // The optional is read only inside this branch, after isDeterminate() has accepted it. A
        // track 240 wide at 0.25 gives a bar 60 wide.
        bar = QRectF(track.left(), track.top(), track.width() * *m_progress, track.height());
    } else {
        // A runner a third of the track wide that sweeps across and wraps.
        const double w = track.width() / 3.0;
        // With a track 240 wide the runner is 80 wide. Phase 0 puts its left edge at -80, phase
        // 0.5 at 80 and phase 1 at 240, so the jump back to the start happens out of sight.
        bar = QRectF(track.left() - w + m_phase * (track.width() + w), track.top(), w, track.height());
    }
    p.fillRect(bar, c(0xFF1C58B5));
}

// ---- DownloadProgressWidget ----

DownloadProgressWidget::DownloadProgressWidget(std::optional<double> progress, QString status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("download-progress"));
    auto* col = new QVBoxLayout(this);
    col->setSpacing(0);
    watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(qRound(m.logical(48)), 0, qRound(m.logical(48)), 0); });
    auto* title = text(QStringLiteral("Setting up Vexarin..."),
                       [](const UiMetrics& m) { return AppTheme::bodyStyle(500, m.textScale(), 15, 20, QColor(Qt::white)); }, Qt::AlignHCenter,
                       this);
    title->setObjectName(QStringLiteral("download-progress-title"));
    col->addWidget(title);
    col->addWidget(vGap(this, 16, false));
    m_bar = new StartupProgressBar(this);
    col->addWidget(m_bar);
    col->addWidget(vGap(this, 8, false));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto small = [](const UiMetrics& m) { return AppTheme::bodyStyle(400, m.textScale(), 11, 15, QColor::fromRgbF(1, 1, 1, 0.54)); };
    KitTextOptions one;
    one.wrap = false;
    m_status = new KitText(QString(), small, one, this);
    m_status->setObjectName(QStringLiteral("download-progress-status"));
    // With its own width ignored, a long status takes only what the percentage leaves, and it
    // cannot widen the row.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_percent = new KitText(QString(), small, one, this);
    m_percent->setObjectName(QStringLiteral("download-progress-percent"));
    row->addWidget(m_status, 1);
    row->addWidget(m_percent, 0);
    col->addLayout(row);
    set(progress, status);
}

// Brings the bar, the status and the percentage up to date together. For unknown progress the
// percentage is emptied and hidden, which gives its space in the row to the status.
void DownloadProgressWidget::set(std::optional<double> progress, const QString& status) {
    m_bar->setProgress(progress);
    m_status->setText(status);
    const bool determinate = MainLayoutRules::isDeterminate(progress);
    m_percent->setText(determinate ? MainLayoutRules::percentText(*progress) : QString());
    m_percent->setVisible(determinate);
}

// ---- AppBarSlotPlaceholder ----

AppBarSlotPlaceholder::AppBarSlotPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app-bar-slot"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The height follows the scale; the width of 100 is only a hint, since the size policy lets the
// column stretch it.
QSize AppBarSlotPlaceholder::sizeHint() const { return QSize(100, qRound(UiMetrics::of(this).px(64))); }

void AppBarSlotPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const UiMetrics m = UiMetrics::of(this);
    VexarinMark mark(28 * m.zoom, c(AppPalette::bright));
    const QSizeF box = VexarinMark::boxFor(28 * m.zoom);
    // The left edge sits at 120, the inset gutterFor() also uses, so the mark lines up with the
    // page's panels. Vertically it is centred: in a height of 64, a box 28 high would start at 18.
    mark.paintMark(p, QRectF(QPointF(m.px(120), (height() - box.height()) / 2), box));
}

// ---- MainLayoutPageArea ----

MainLayoutPageArea::MainLayoutPageArea(const QString& key, bool pullToRefresh, std::function<void()> onRefresh, QWidget* parent)
    : QScrollArea(parent), m_key(key) {
    // The page key is part of the object name, so the areas of different pages can be told apart.
    setObjectName(QStringLiteral("page-scroll:") + key);
    // A main tab's view is read out as the tab; the pages it shows between change their headings.
    static const QStringList tabs{QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")};
    if (tabs.contains(key)) setAccessibleName(key);
    // Scrolled by the wheel, by the keys its controls pass on and by focus moving in it; never a
    // Tab stop of its own, which would show nothing.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    clearScrollBackground(this);
    verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
    m_content = new TapCatcher;
    m_content->setObjectName(QStringLiteral("page-content"));
    m_column = new QVBoxLayout(m_content);
    m_column->setSpacing(0);
    // applyMargins() needs m_column, so the column is made before the two watchers that call it.
    watchUiScale(m_content, [this](const UiMetrics&) { applyMargins(); });
    // The bar takes its width out of the right gutter, so a page keeps its edges when it starts
    // to scroll.
    followScrollBarWidth(this, [this](int width) {
        m_barWidth = width;
        applyMargins();
    });
    dropHoverOnScroll(this);
    setClearScrollWidget(this, m_content);
    new SmoothWheelScroll(this);
    // Installed after the smooth wheel, so it sees a wheel at the top first.
    if (pullToRefresh) {
        // Qt runs the event filter installed last before the earlier ones, which is why the order
        // of these two objects matters. Without pull to refresh m_pull is not set here.
        m_pull = new PullToRefresh(this, std::move(onRefresh));
        m_pull->watch(m_content);
    }
}

int MainLayoutPageArea::gutterFor(const QWidget* w) {
    // The app bar's and the tab strip's side inset: the page's panels share their edges.
    return std::max(0, qRound(UiMetrics::of(w).px(120)));
}

void MainLayoutPageArea::applyMargins() {
    const int g = gutterFor(this);
    // A page that scrolls itself reaches to the area's right edge and keeps the gutter itself.
    const bool own = m_page && m_page->property(kScrollsItself).toBool();
    // With a gutter of 120 and a scroll bar 10 wide the right margin is 110, and bar and margin
    // together still make 120. A bar wider than the gutter gives 0, not a negative margin.
    m_column->setContentsMargins(g, 0, own ? 0 : std::max(0, g - m_barWidth), 0);
}

// Shows one page in the column. Earlier pages are hidden but neither removed nor deleted, so they
// can be shown again; null hides them all and leaves the area empty.
void MainLayoutPageArea::setPage(QWidget* page) {
    if (m_page == page) return;
    for (int i = m_column->count() - 1; i >= 0; --i)
        if (QWidget* w = m_column->itemAt(i)->widget(); w && w != page) w->hide();
    // Stored before applyMargins(), which looks at the new page's property to decide on the right
    // margin.
    m_page = page;
    applyMargins();
    if (!page) return;
    m_column->addWidget(page);
    page->show();
}

// ---- MainLayoutScreen ----

void MainLayoutScreen::resetTelemetryNoteForTest() { telemetryNoteShown = false; }

// Builds the start-up, redirect and frame views at once; the error and coach-failure views are
// made when first needed. No status is read here: that waits for setLocation() or a notification.
MainLayoutScreen::MainLayoutScreen(QWidget* shellContent, MainLayoutConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_shellContent(shellContent), m_offsets(new ScrollOffsetStore(this)) {
    setObjectName(QStringLiteral("MainLayoutScreen"));
    paintScaffold(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    outer->addWidget(m_views);

    // Start-up view: the loader with one line or block of progress under it.
    {
        auto* inner = new QWidget;
        m_startupColumn = new QVBoxLayout(inner);
        m_startupColumn->setContentsMargins(0, 0, 0, 0);
        m_startupColumn->setSpacing(0);
        // The column holds a stretch, the loader and a stretch at indexes 0, 1 and 2.
        // buildStartup() relies on this when it inserts the progress box at 2, between the loader
        // and the closing stretch.
        m_startupColumn->addStretch(1);
        LoadingWidgetConfig lc;
        lc.compact = true;
        m_startupColumn->addWidget(new LoadingWidget(lc, inner), 0, Qt::AlignHCenter);
        m_startupColumn->addStretch(1);
        m_startup = new LifecycleTickerMode(inner);
        m_startup->setObjectName(QStringLiteral("main-layout-loading-screen"));
        paintScaffold(m_startup);
        // A QStackedWidget shows the first widget it is given, so this view is on screen until
        // buildBody() picks another.
        m_views->addWidget(m_startup);
    }
    // The loading screen shown while a redirect is on its way.
    {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->addStretch(1);
        LoadingWidgetConfig lc;
        lc.compact = true;
        col->addWidget(new LoadingWidget(lc, inner), 0, Qt::AlignHCenter);
        col->addStretch(1);
        m_redirecting = new LifecycleTickerMode(inner);
        m_redirecting->setObjectName(QStringLiteral("main-layout-redirecting"));
        paintScaffold(m_redirecting);
        m_views->addWidget(m_redirecting);
    }
    // The frame.
    m_frame = new QWidget;
    m_frame->setObjectName(QStringLiteral("main-layout-frame"));
    paintScaffold(m_frame);
    auto* frameCol = new QVBoxLayout(m_frame);
    frameCol->setContentsMargins(0, 0, 0, 0);
    frameCol->setSpacing(0);
    auto* headerBlock = new QWidget;
    // Kept because afterFrame() needs a part of the frame that paints itself.
    m_headerBlock = headerBlock;
    headerBlock->setObjectName(QStringLiteral("main-layout-header"));
    paintScaffold(headerBlock);
    m_header = new QVBoxLayout(headerBlock);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(0);
    m_header->addWidget(vGap(headerBlock, 12, true));
    m_appBar = new AppBarSlotPlaceholder(headerBlock);
    m_header->addWidget(m_appBar);
    m_header->addWidget(vGap(headerBlock, 12, true));
    auto* divider = new QWidget(headerBlock);
    divider->setObjectName(QStringLiteral("main-layout-divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    {
        QPalette pal = divider->palette();
        pal.setColor(QPalette::Window, c(0xFF171B23));
        divider->setPalette(pal);
    }
    m_header->addWidget(divider);
    m_loopBanner = new LoopGuardBanner([this](const QString& location) {
        if (m_config.go) m_config.go(location, {});
    }, headerBlock);
    m_header->addWidget(m_loopBanner);
    // The tab strip is made with the first frame, already on its tab (no entrance sweep).
    m_tabsIndex = m_header->count();
    m_noTabsGap = vGap(headerBlock, 8, true);
    m_header->addWidget(m_noTabsGap);
    frameCol->addWidget(new LifecycleTickerMode(headerBlock));

    auto* host = new PageAreaHost;
    host->setObjectName(QStringLiteral("main-layout-page-area"));
    m_pageArea = host;
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // The shell content can be null; the page area is then built without it.
    if (shellContent) hostLayout->addWidget(shellContent);
    // This control and the one below are children of the host but not in its layout, so their
    // places come from placeFloating() alone.
    m_back = new GlobalBackBar(QString());
    m_backHolder = new LifecycleTickerMode(m_back, host);
    m_more = new ScrollMoreIndicator(nullptr);
    m_moreHolder = new LifecycleTickerMode(m_more, host);
    host->onResize = [this] { placeFloating(); };
    frameCol->addWidget(host, 1);
    m_views->addWidget(m_frame);
    watchUiScale(this, [this](const UiMetrics&) { placeFloating(); });

    // Each notifier connects the callback with this object as its context and returns the
    // connection, which setConfig() needs to undo it.
    for (const auto& notifier : m_config.sources.notifiers) m_notifierConns << notifier(this, [this] { selectAgain(); });
}

// The old connections are dropped before the configuration is replaced, so the former sources can
// no longer trigger selectAgain(). The buttons and tabs read m_config when they are used and need
// no new wiring. The body is rebuilt only if the new sources give a different status.
void MainLayoutScreen::setConfig(MainLayoutConfig config) {
    for (const auto& c : std::as_const(m_notifierConns)) disconnect(c);
    m_notifierConns.clear();
    m_config = std::move(config);
    for (const auto& notifier : m_config.sources.notifiers) m_notifierConns << notifier(this, [this] { selectAgain(); });
    selectAgain();
}

MainLayoutScreen::~MainLayoutScreen() {
    // Children go after this object; their resizes must not reach back into it.
    static_cast<PageAreaHost*>(m_pageArea)->onResize = nullptr;
}

// Asks for isHidden(), not isVisible(), so the answer does not depend on whether the window itself
// is on screen.
bool MainLayoutScreen::tabStripShown() const { return m_tabs && !m_tabs->isHidden() && m_views->currentWidget() == m_frame; }

// The selected index counts only on the first call. Later calls return at once, and buildBody()
// sets the selection on the bar.
void MainLayoutScreen::ensureTabs(int selected) {
    if (m_tabs) return;
    QMap<int, QString> anchors{{0, MainTabsTour::tabPerformanceProfile().name()},
                               {1, MainTabsTour::tabGameAnalysis().name()},
                               {2, MainTabsTour::tabGoalSetting().name()}};
    m_tabs = new TabBarContainer({QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")},
                                 selected,
                                 [this](int i) {
                                     // The order has to match the labels above and the indexes of
                                     // tabIndexOf(): 0, 1 and 2.
                                     static const QString targets[] = {QStringLiteral("/performance-profile"), QStringLiteral("/game-analysis"),
                                                                       QStringLiteral("/goals")};
                                     if (i >= 0 && i < 3 && m_config.go) m_config.go(targets[i], {});
                                 },
                                 anchors);
    m_tabs->setObjectName(QStringLiteral("main-tab-strip"));
    m_header->insertWidget(m_tabsIndex, m_tabs);
    orderHeaderTabStops();
}

// Tab reads the window top down: the app bar's controls, then the main tabs, then the page. The
// tabs are built after the bar and the page, so the focus chain is put in that order here.
void MainLayoutScreen::orderHeaderTabStops() {
    // Called after the tabs are built and after the app bar is replaced. Whichever comes second
    // finds both in place and does the ordering.
    if (!m_tabs || !m_appBar) return;
    QWidget* last = nullptr;
    // The focus chain is a ring, so the walk ends when it comes back to the bar. What remains is
    // the bar's last control that takes Tab.
    for (QWidget* w = m_appBar->nextInFocusChain(); w && w != m_appBar; w = w->nextInFocusChain())
        if (m_appBar->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last = w;
    // A bar without such a control, like the placeholder, gives nothing to attach the tabs to, and
    // the order stays as it is.
    if (!last) return;
    // Gathered first and reordered afterwards, because setTabOrder() changes the very chain this
    // loop walks.
    QList<QWidget*> tabs;
    for (QWidget* w = m_tabs->nextInFocusChain(); w && w != m_tabs; w = w->nextInFocusChain())
        if (m_tabs->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) tabs << w;
    for (QWidget* t : std::as_const(tabs)) {
        // Each tab becomes the anchor for the next. With B as the bar's last control and two tabs
        // T1 and T2, the chain reads B, T1, T2 and then goes on.
        QWidget::setTabOrder(last, t);
        last = t;
    }
}

// Puts the real app bar in the place of the present one; null or the same bar changes nothing. The
// layout takes over the new widget.
void MainLayoutScreen::setAppBar(QWidget* appBar) {
    if (!appBar || appBar == m_appBar) return;
    const int i = m_header->indexOf(m_appBar);
    m_header->insertWidget(i, appBar);
    // Hidden at once, because deleteLater() works only when the event loop gets to it and two bars
    // would show until then.
    m_appBar->hide();
    m_appBar->deleteLater();
    m_appBar = appBar;
    orderHeaderTabStops();
}

void MainLayoutScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeFloating();
}

void MainLayoutScreen::placeFloating() {
    const UiMetrics m = UiMetrics::of(this);
    // Centres a 32-unit control in the 120-unit gutter: at a scale of 1 that is (120 - 32) / 2 =
    // 44 from the left.
    const int left = qRound((m.px(120) - m.logical(32)) / 2);
    // Sized for the button whether or not it shows now: the history may change after this layout pass.
    const QSize back = m_back->button()->sizeHint();
    // The size is at least 1 by 1, so the holder does not get an empty geometry.
    m_backHolder->setGeometry(left, qRound(m.pxY(8)), std::max(back.width(), 1), std::max(back.height(), 1));
    const QSize more = m_moreHolder->sizeHint();
    // Placed from the bottom up: the host's height less a distance of 24 and the indicator's own
    // height. That is why each resize of the host has to come through here.
    m_moreHolder->setGeometry(left, m_pageArea->height() - qRound(m.pxY(24)) - more.height(), more.width(), more.height());
    // Both overlap the page content in the same host and have to be on top of it to be seen and
    // clicked.
    m_backHolder->raise();
    m_moreHolder->raise();
}

// Runs fn once a frame has passed, and only if the layout still exists, so callbacks can use this.
// The location, page and status can change in between, and callbacks that depend on them have to
// check again.
void MainLayoutScreen::afterFrame(std::function<void()> fn) {
    QPointer<MainLayoutScreen> self(this);
    // A widget of the view on screen that paints itself: the layout and the frame are covered
    // entirely by opaque children and see no paint of their own.
    QWidget* painted = m_views->currentWidget();
    // The frame is represented by its header block and the failure view by its inner page; the
    // other views are waited on directly.
    if (painted == m_frame) painted = m_headerBlock;
    else if (painted && painted == m_failure) painted = m_failurePage;
    if (!painted) painted = this;
    afterNextFrame(painted, [self, fn = std::move(fn)] {
        if (self) fn();
    });
}

// Takes in a route change: first the page key and the scroll restoring that goes with it, then a
// fresh status, then the body. The body is built even for an unchanged status, since the location
// also decides what is shown.
void MainLayoutScreen::setLocation(const QString& location) {
    m_location = location;
    m_currentPageKey = MainLayoutRules::pageKeyOf(location);
    if (m_currentPageKey != m_lastPageKey) {
        // Stores the new key and hands back the one just left, which pageChanged() needs to know
        // where the player came from.
        const QString left = std::exchange(m_lastPageKey, m_currentPageKey);
        pageChanged(left);
    }
    m_status = m_config.sources.select();
    m_haveStatus = true;
    if (m_loopBanner) m_loopBanner->refresh();
    buildBody();
}

// Sources can notify without a change that matters here, so an equal status ends the call before
// anything is rebuilt.
void MainLayoutScreen::selectAgain() {
    const MainLayoutStatus next = m_config.sources.select();
    if (m_haveStatus && next == m_status) return;
    m_status = next;
    m_haveStatus = true;
    // Before the first location there is nothing to build for. The status is kept, and
    // setLocation() reads it afresh.
    if (!m_location.isEmpty()) buildBody();
}

QWidget* MainLayoutScreen::placePage(QWidget* page, const RouteMatch& match) { return placePage(page, match.location); }

// Returns the scroll area, not the page: that is the widget the caller has to show.
QWidget* MainLayoutScreen::placePage(QWidget* page, const QString& location) {
    MainLayoutPageArea* area = areaFor(MainLayoutRules::pageKeyOf(location), location);
    area->setPage(page);
    return area;
}

// One area per page key, made on first use and kept, so its scroll position can be tracked across
// visits. Locations that share a key share the area, whose refresh action keeps the tab index of
// the location that created it.
MainLayoutPageArea* MainLayoutScreen::areaFor(const QString& key, const QString& location) {
    if (MainLayoutPageArea* a = m_areas.value(key)) return a;
    const int tab = MainLayoutRules::tabIndexOf(location);
    // Every page but goal setting can be pulled to refresh; only the first two tabs reload anything.
    auto* area = new MainLayoutPageArea(key, tab != 2, [this, tab] { refreshFor(tab); });
    m_areas.insert(key, area);
    m_offsets->track(key, area);
    return area;
}

void MainLayoutScreen::refreshFor(int tab) {
    // A source without the matching callback makes the pull do nothing.
    if (tab == 0 && m_config.sources.refreshProfileTab) m_config.sources.refreshProfileTab();
    else if (tab == 1 && m_config.sources.refreshHistoryTab) m_config.sources.refreshHistoryTab();
}

// Restores the scroll position only on the way back from an analysis to the match list; arriving
// from another page leaves the list as it is.
void MainLayoutScreen::pageChanged(const QString& left) {
    static const QString history = QStringLiteral("Game Analysis");
    if (m_currentPageKey != history || left != QLatin1String("pgaDetail")) return;
    const std::optional<int> target = m_offsets->offset(history);
    // Without a stored offset, or with one at the top, there is nothing to restore.
    if (!target || *target <= 0) return;
    afterFrame([this] {
        QPointer<MainLayoutScreen> self(this);
        // The last argument answers whether the match list is still the current page, or false
        // once the layout is gone. history is static, so the lambdas use it without capturing it.
        m_offsets->restore(history, m_areas.value(history), [self] { return self && self->m_currentPageKey == history; });
    });
}

void MainLayoutScreen::buildBody() {
    ++m_bodyBuilds;
    using V = MainLayoutView;
    // The view follows from the status and the location alone, so both have to be up to date
    // before this method is called.
    m_view = MainLayoutRules::viewFor(m_status, m_location);
    switch (m_view) {
    case V::startup:
        buildStartup();
        m_views->setCurrentWidget(m_startup);
        return;
    case V::coachFailed:
        buildCoachFailure();
        m_views->setCurrentWidget(m_failure);
        return;
    case V::error:
        // Built once and reused. The retry action looks up its callback when pressed, so it
        // follows a later setConfig().
        if (!m_error) {
            auto* err = new AppErrorWidget(QStringLiteral("Unable to Load Data"), QStringLiteral("Error checking profile publicity"), [this] {
                if (m_config.sources.retryPublicCheck) m_config.sources.retryPublicCheck();
            });
            auto* page = new QWidget;
            auto* l = new QVBoxLayout(page);
            l->addWidget(err, 0, Qt::AlignCenter);
            page->setObjectName(QStringLiteral("main-layout-error"));
            paintScaffold(page);
            m_error = page;
            m_views->addWidget(page);
        }
        m_views->setCurrentWidget(m_error);
        return;
    case V::redirecting: {
        m_views->setCurrentWidget(m_redirecting);
        // Navigating right here would start a new route change while setLocation() may still be
        // running, so it waits for a frame.
        afterFrame([this] {
            // Still wanted for the record and location now held?
            const auto r = MainLayoutRules::redirectFor(m_status, m_location);
            if (!r || MainLayoutRules::viewFor(m_status, m_location) != V::redirecting || !m_config.go) return;
            m_config.go(r->location, r->extra);
        });
        return;
    }
    case V::frame: break;
    }
    const bool strip = MainLayoutRules::showsTabStrip(m_status, m_location);
    // The strip is made with the first frame even if this page does not show it; the visibility
    // comes next.
    ensureTabs(MainLayoutRules::tabIndexOf(m_location));
    m_tabs->setVisible(strip);
    // Either the strip or this gap is shown, never both, so there is always some space between the
    // header and the page.
    m_noTabsGap->setVisible(!strip);
    // On a page that is not a main tab the index is negative.
    m_tabs->bar()->setSelectedIndex(MainLayoutRules::tabIndexOf(m_location));
    m_back->setLocation(m_location);
    // The main tabs are where the way back leads, not pages to leave; the session summary's own
    // header carries its back arrow. Neither gets the floating one.
    m_backHolder->setVisible(MainLayoutRules::tabIndexOf(m_location) < 0 && m_currentPageKey != QLatin1String("session"));
    // A page that has not been placed yet has no area, and value() then gives null, the same as
    // when the indicator was made.
    m_more->setScrollArea(m_areas.value(m_currentPageKey));
    m_views->setCurrentWidget(m_frame);
    placeFloating();
    // Comes after the switch to the frame, because landFocus() does nothing while another view is
    // current.
    landFocus();

    if (!telemetryNoteShown) {
        afterFrame([this] {
            // Several builds can queue this callback before the first frame has passed, so the
            // flag is tested again and only the first one logs.
            if (telemetryNoteShown) return;
            telemetryNoteShown = true;
            const bool selected = m_config.telemetrySelected && m_config.telemetrySelected();
            consoleLog(QStringLiteral("[MainLayout] telemetry selected: ") + (selected ? QStringLiteral("true") : QStringLiteral("false")));
        });
    }
    if (!m_tourChecked && MainLayoutRules::allowsFirstRunTour(m_status, m_location)) {
        afterFrame([this] {
            if (m_tourChecked) return;
            // Set even when there is no tour provider, so the question is settled once for this
            // layout. The test above it stops further callbacks queued by earlier builds.
            m_tourChecked = true;
            if (m_config.tour) m_config.tour->maybeStartFirstRun();
        });
    }
}

// The control that held the focus went away with the page it was on (a match row opening its
// analysis, the session notice's "View"), and Qt handed the focus to whatever it found: nothing,
// the layout itself, the page area or a page's own scroll view that still takes Tab, none of them
// a stop, the views showing only a frame round the page (a view that takes no Tab holds it only
// where its page parks it while its content is replaced). The new page's first control (the way back) takes it, so
// the keyboard carries on from the page's top. A page still loading has none yet: its first
// control takes the focus once it is there (looked for again after each of the next frames), as
// long as the focus is still nowhere and the page is the same.
void MainLayoutScreen::landFocus(int framesLeft) {
    // An inactive window is left alone, and so are the views other than the frame, which have no
    // page area to search.
    if (!isActiveWindow() || m_views->currentWidget() != m_frame) return;
    QWidget* f = QApplication::focusWidget();
    // Focus on a control in the header, such as a tab, does not count as nowhere and stays where
    // it is.
    const bool nowhere = !f || f == this || f == window()
                         || (m_pageArea->isAncestorOf(f) && !focus_order::isTabStop(f)
                             && (qobject_cast<MainLayoutPageArea*>(f) || (focus_order::isScrollView(f) && (f->focusPolicy() & Qt::TabFocus))
                                 || !f->isVisible()));
    if (!nowhere) return;
    const QList<QWidget*> stops = focus_order::tabStops(m_pageArea);
    if (!stops.isEmpty()) {
        stops.first()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The count limits the search. Called with 2, it looks now and after each of up to two more
    // frames, and then gives up.
    if (framesLeft <= 0) return;
    const QString location = m_location;
    afterFrame([this, location, framesLeft] {
        // A new location ends this chain, because its own buildBody() has started another. Each
        // round also tests the focus again, so a control the player has chosen meanwhile keeps it.
        if (m_location == location) landFocus(framesLeft - 1);
    });
}

// Replaces the progress box under the loader with one for the current status. The old box always
// goes first, also when there is nothing to show in its place.
void MainLayoutScreen::buildStartup() {
    using K = MainLayoutRules::StartupProgress::Kind;
    const MainLayoutRules::StartupProgress p = MainLayoutRules::startupProgressFor(m_status);
    if (m_startupExtra) {
        // Taken out of the column right away, since deleteLater() leaves it alive for now and the
        // indexes used below must not count it.
        m_startupColumn->removeWidget(m_startupExtra);
        m_startupExtra->deleteLater();
        m_startupExtra = nullptr;
    }
    if (p.kind == K::none) return;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("startup-progress"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (p.kind == K::download) {
        col->addWidget(vGap(box, 24, false));
        col->addWidget(new DownloadProgressWidget(p.progress, p.text, box));
    } else {
        col->addWidget(vGap(box, 16, false));
        auto* line = new StartupStatusLine(p.text, box);
        auto* row = new QHBoxLayout;
        watchUiScale(box, [row](const UiMetrics& m) { row->setContentsMargins(qRound(m.logical(48)), 0, qRound(m.logical(48)), 0); });
        row->addWidget(line);
        col->addLayout(row);
    }
    // As wide as the window but at most 560 units, and at least 1. At a scale of 1, a window of
    // 1280 gives 560 and one of 400 gives 400.
    watchUiScale(box, [box](const UiMetrics& m) { box->setFixedWidth(std::max(1, qRound(std::min(m.windowSize.width(), m.logical(560))))); });
    m_startupExtra = box;
    m_startupColumn->insertWidget(2, box, 0, Qt::AlignHCenter);
}

void MainLayoutScreen::buildCoachFailure() {
    // The page is built once; only the message below depends on the status and is renewed on each
    // call.
    if (!m_failure) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("main-layout-coach-failed"));
        paintScaffold(page);
        auto* outerCol = new QVBoxLayout(page);
        outerCol->addStretch(1);
        auto* panel = new QWidget(page);
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* mark = new VexarinMark(40, c(AppPalette::muted), false, panel);
        col->addWidget(mark, 0, Qt::AlignHCenter);
        col->addWidget(vGap(panel, 24, false));
        auto* title = text(QStringLiteral("The coach didn't start"),
                           [](const UiMetrics& m) { return AppTheme::title19(m.textScale()); }, Qt::AlignHCenter, panel);
        title->setObjectName(QStringLiteral("coach-failed-title"));
        col->addWidget(title);
        col->addWidget(vGap(panel, 8, false));
        // Starts empty, with up to 4 lines, and is filled at the end of this method.
        auto* message = text(QString(), [](const UiMetrics& m) { return AppTheme::body13(m.textScale()); }, Qt::AlignHCenter, panel, 4);
        message->setObjectName(QStringLiteral("coach-failed-message"));
        col->addWidget(message);
        col->addWidget(vGap(panel, 24, false));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addStretch(1);
        auto* retry = CustomButton::filled([this] { if (m_config.sources.retryCoach) m_config.sources.retryCoach(); }, QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("coach-failed-retry"));
        auto* settings = CustomButton::outlined([this] { if (m_config.go) m_config.go(QStringLiteral("/settings"), {}); }, QStringLiteral("Settings"));
        settings->setObjectName(QStringLiteral("coach-failed-settings"));
        // The configuration is filled in a lambda that is called on the spot, so the finished
        // value goes straight into the button's constructor.
        auto* logOut = new CustomButton([this] {
            CustomButtonConfig cfg;
            cfg.text = QStringLiteral("Log out");
            cfg.variant = ButtonVariant::text;
            cfg.size = ButtonSize::medium;
            cfg.onPressed = [this] { if (m_config.signOut) m_config.signOut(); };
            return cfg;
        }());
        logOut->setObjectName(QStringLiteral("coach-failed-log-out"));
        row->addWidget(retry);
        row->addWidget(settings);
        row->addWidget(logOut);
        row->addStretch(1);
        col->addLayout(row);
        watchUiScale(panel, [panel](const UiMetrics& m) { panel->setFixedWidth(qRound(m.logical(520))); });
        outerCol->addWidget(panel, 0, Qt::AlignHCenter);
        outerCol->addStretch(1);
        // Two pointers for one view: afterFrame() waits on this inner page, which paints itself,
        // while m_views switches to the wrapper made next.
        m_failurePage = page;
        m_failure = new LifecycleTickerMode(page);
        m_failure->setObjectName(QStringLiteral("main-layout-coach-failed-view"));
        m_views->addWidget(m_failure);
    }
    const QString why = MainLayoutRules::coachFailedLine(m_status);
    // The label is found by its object name, so the name here and the one given at creation have
    // to stay the same. A failure with a new reason changes the text without rebuilding the page.
    if (auto* msg = m_failure->findChild<KitText*>(QStringLiteral("coach-failed-message"))) msg->setText(why);
}
