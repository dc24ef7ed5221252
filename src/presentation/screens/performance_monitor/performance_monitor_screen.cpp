/*
 * Shows a live report of frame, memory, CPU and stall data, and provides the settings row that
 * navigates to it. A repeating timer runs tick(), which takes a new snapshot, derives the chart
 * series from it and then rebuilds the column from what is held; the coach sample is read
 * asynchronously and triggers its own rebuild when it arrives. Sections, tables and sparklines are
 * kept between rebuilds where their shape allows, while the status header and the tiles are made
 * anew. The timer runs only while the screen is mounted, resumed and not paused. The reset and
 * export dialogs share one pointer, and the coroutines check a shared alive flag before they touch
 * the screen again.
 */
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/common/text_clipboard.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/performance/perf_report.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/clock.h"
#include "presentation/widgets/common/page_kit.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/scroll_anchor.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/navigation/navigation_history.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>

using PerfColors::c;

namespace {
const QString kCopy = QStringLiteral("perf-copy");
const QString kSave = QStringLiteral("perf-save");
const QString kRestart = QStringLiteral("perf-restart");
const QString kPause = QStringLiteral("perf-pause");
const QString kPlay = QStringLiteral("perf-play");

// Starts from the shared mono style and overrides size, weight and colour, so the other properties
// stay those of the report's mono text.
TextStyle monoCell(double size, int weight, QColor colour) {
    TextStyle s = kPerfMono();
    s.fontSize = size;
    s.weight = weight;
    s.color = colour;
    return s;
}

// No colour leaves the choice to the table. Selectable is passed for routes, names and messages,
// not for the numeric cells.
PerfCellSpec cell(const QString& text, std::optional<QColor> colour = std::nullopt, bool selectable = false) {
    return PerfCellSpec{text, colour, selectable, false};
}

// A spacer whose height follows the UI scale. The watch is registered on the spacer itself, which
// is also the widget the callback resizes.
QWidget* gap(double logical, QWidget* parent) {
    auto* g = new QWidget(parent);
    watchUiScale(g, [g, logical](const UiMetrics& m) { g->setFixedHeight(qRound(m.logical(logical))); });
    return g;
}

// Shows the rows in the section's table (kept and updated), or the empty text without rows.
void showTable(PerfSection* section, const QString& key, const QStringList& headers, const QList<double>& flex, PerfTable::Rows rows,
               const QString& emptyText) {
    // A child named perf-empty is taken to be the empty text and left in place, so refreshes that
    // bring no rows do not keep replacing it. When rows arrive later, the cast to a table below
    // fails on that child and a new table takes its place.
    if (rows.isEmpty()) {
        if (!section->child() || section->child()->objectName() != QLatin1String("perf-empty")) section->setChild(makePerfEmpty(emptyText));
        return;
    }
    // A kept table receives rows and nothing else. Key, headers and flex are applied at creation,
    // so a caller that varied them between refreshes would not see the change in a table already
    // shown.
    if (auto* table = qobject_cast<PerfTable*>(section->child())) {
        table->setRows(std::move(rows));
        return;
    }
    auto* table = new PerfTable(headers, flex, std::move(rows));
    table->setObjectName(key);
    section->setChild(table);
}

// Builds one row per phase in the snapshot's order. Drawing is expected while focused, so the
// warning colour is for other phases that reach 1 fps: 1.2 fps in a hidden phase is coloured,
// while 0.9 there or 60 in the focused phase is not.
PerfTable::Rows phaseRows(const PerfSnapshot& s) {
    PerfTable::Rows rows;
    for (const PhaseSnapshot& p : s.phases) {
        const double fps = p.fps();
        const bool warn = p.phase != PerfPhase::focused && fps >= 1.0;
        // The CPU share is optional. A missing one is shown as a dash, so it cannot be mistaken
        // for a measured 0 %.
        const auto pct = p.cpuPct(s.cores);
        rows << QList<PerfCellSpec>{cell(perfPhaseText(p.phase)), cell(formatPerfDuration(p.wallMs)),
                                    cell(perfFixed(fps, 2), warn ? std::optional<QColor>(c(PerfColors::warning)) : std::nullopt),
                                    cell(pct ? perfFixed(*pct, 2) + QStringLiteral("%") : QStringLiteral("—"))};
    }
    return rows;
}

// Creates the lines in a fixed order: frame work, memory, then CPU if it has values. updateBody()
// finds them again by position and tells from their number whether the CPU line is there, so a new
// line or another order has to be matched there.
QWidget* trendsBody(const std::shared_ptr<const QList<double>>& work, const std::shared_ptr<const QList<double>>& memory,
                    const std::shared_ptr<const QList<double>>& cpu) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    PerfSparklineConfig w;
    w.title = QStringLiteral("Frame work (ms, slower of build / raster), recent frames");
    w.values = work;
    w.format = &fmtMs;
    w.unit = QStringLiteral(" ms");
    w.colour = c(PerfColors::accent);
    w.budget = 16.7;
    w.note = QStringLiteral("line = ") + fmtMs(16.7) + QStringLiteral(" ms budget");
    // Values above the 16.7 ms budget warn, and values above 33.4 ms, twice the budget, raise the
    // alarm colour.
    w.warnAbove = 16.7;
    w.alarmAbove = 33.4;
    w.includeZero = true;
    auto* workLine = new PerfSparkline(w, body);
    workLine->setProperty("perfTrend", QStringLiteral("frame-work"));
    col->addWidget(workLine);
    col->addWidget(gap(16, body));
    PerfSparklineConfig m;
    m.title = QStringLiteral("Resident memory (MB)");
    m.values = memory;
    m.format = &fmtMb;
    m.unit = QStringLiteral(" MB");
    m.colour = c(PerfColors::secondary);
    auto* memLine = new PerfSparkline(m, body);
    memLine->setProperty("perfTrend", QStringLiteral("memory"));
    col->addWidget(memLine);
    // The CPU share can be missing from every resource sample. The line is then left out together
    // with its gap, instead of showing an empty chart.
    if (cpu && !cpu->isEmpty()) {
        col->addWidget(gap(16, body));
        PerfSparklineConfig p;
        p.title = QStringLiteral("App CPU (% of all cores)");
        p.values = cpu;
        p.format = &fmtOneDecimal;
        p.unit = QStringLiteral("%");
        p.colour = c(PerfColors::accent);
        p.includeZero = true;
        auto* cpuLine = new PerfSparkline(p, body);
        cpuLine->setProperty("perfTrend", QStringLiteral("app-cpu"));
        col->addWidget(cpuLine);
    }
    return body;
}

// Lists the routes in the order the snapshot gives them; no sorting happens here. The share of
// slow frames adds the jank, severe and freeze counts: 15 + 4 + 1 over 200 frames is 0.1, printed
// as 10.0% and just enough for the warning colour. A route without frames counts as 0, which
// avoids a division by zero.
PerfTable::Rows whereRows(const PerfSnapshot& s) {
    PerfTable::Rows rows;
    for (const RouteSnapshot& r : s.routes) {
        const double ratio = r.frames > 0 ? double(r.jank + r.severe + r.freeze) / double(r.frames) : 0.0;
        std::optional<QColor> workColour;
        // The higher limit has to be tested first, since a value of 100 or more also passes the
        // lower one. A worst frame of 120 ms gets the alarm colour, 40 ms the warning colour and
        // 20 ms none.
        if (r.worstWorkMs >= 100) workColour = c(PerfColors::alarm);
        else if (r.worstWorkMs >= 33.4) workColour = c(PerfColors::warning);
        // The worst stall is added in brackets only when there was a stall. Two stalls with a
        // worst of 310 ms read "2 (310.0)" in the warning colour; none reads as a plain 0.
        const PerfCellSpec stalls =
            r.stalls < 1 ? cell(QStringLiteral("0"))
                         : cell(QString::number(r.stalls) + QStringLiteral(" (") + perfFixed(r.worstStallMs, 1) + QStringLiteral(")"), c(PerfColors::warning));
        rows << QList<PerfCellSpec>{cell(r.route, std::nullopt, true), cell(formatPerfDuration(r.timeOnRouteMs)), cell(QString::number(r.frames)),
                                    cell(perfFixed(ratio * 100, 1) + QStringLiteral("%"),
                                         ratio >= 0.1 ? std::optional<QColor>(c(PerfColors::warning)) : std::nullopt),
                                    cell(perfFixed(r.worstWorkMs, 1), workColour), stalls};
    }
    return rows;
}

// Sorts a copy, because the snapshot is const and shared with the other sections. The stable sort
// leaves operations with equal p95 in the snapshot's order, so ties do not swap places through the
// sort itself.
PerfTable::Rows operationRows(const PerfSnapshot& s) {
    QList<OperationSnapshot> ops = s.operations;
    std::stable_sort(ops.begin(), ops.end(), [](const OperationSnapshot& a, const OperationSnapshot& b) { return a.p95Ms > b.p95Ms; });
    PerfTable::Rows rows;
    for (const OperationSnapshot& o : ops) {
        // Failures are shown in brackets behind the count, so 12 runs with 3 failures read "12
        // (3)" in the warning colour.
        const PerfCellSpec n = o.failures >= 1 ? cell(QString::number(o.count) + QStringLiteral(" (") + QString::number(o.failures) + QStringLiteral(")"),
                                                      c(PerfColors::warning))
                                               : cell(QString::number(o.count));
        rows << QList<PerfCellSpec>{cell(o.name, std::nullopt, true), n, cell(perfFixed(o.p50Ms, 1)), cell(perfFixed(o.p95Ms, 1)), cell(perfFixed(o.maxMs, 1))};
    }
    return rows;
}

PerfTable::Rows markRows(const PerfSnapshot& s) {
    PerfTable::Rows rows;
    for (const PerfMark& m : s.marks) rows << QList<PerfCellSpec>{cell(m.name, std::nullopt, true), cell(QString::number(m.tMs))};
    return rows;
}

// Walks the list from its end and stops at the limit: with five events and a limit of three, the
// rows are the fifth, fourth and third. With fewer events than the limit, the walk ends at the
// first one.
PerfTable::Rows eventRows(const PerfSnapshot& s, int limit) {
    PerfTable::Rows rows;
    int shown = 0;
    for (auto it = s.events.crbegin(); it != s.events.crend() && shown < limit; ++it, ++shown)
        rows << QList<PerfCellSpec>{cell(formatPerfDuration(it->tMs)), perfEventKindCell(it->kind), cell(it->route, std::nullopt, true),
                                    cell(it->message, std::nullopt, true)};
    return rows;
}

// What the subprocess card shows; the card is built again only when this changes.
QString subprocessSignature(const PerfSnapshot& s, const CoachTrend& t) {
    // Joins the values into one string that can be compared cheaply with the last one. The
    // separators keep neighbouring numbers apart, so 1 followed by 23 differs from 12 followed by
    // 3.
    QString out = QString::number(s.cores) + (s.coachLive ? QStringLiteral("L") : QStringLiteral("-"));
    // A missing value is written as ~, which keeps it distinct from 0: a process whose CPU reading
    // changes from none to zero yields a new signature.
    const auto opt = [](const auto& v) { return v ? QString::number(double(*v)) : QStringLiteral("~"); };
    for (const ProcessSnapshot& p : s.processes)
        out += QLatin1Char('|') + p.name + QLatin1Char(',') + opt(p.pid) + QLatin1Char(',') + opt(p.cpuPctNow) + QLatin1Char(',') + opt(p.liveAvg) +
               QLatin1Char(',') + opt(p.idleAvg) + QLatin1Char(',') + opt(p.residentMbNow) + QLatin1Char(',') + QString::number(p.residentMbMax) +
               QLatin1Char(',') + opt(p.threads) + QLatin1Char(',') + QString::number(p.restarts);
    // The trend series enter by their length and their first and last values, not point by point,
    // which keeps the string short however long the series are.
    out += QStringLiteral("|t%1,%2").arg(t.cpu.size()).arg(t.rss.size());
    if (!t.cpu.isEmpty()) out += QLatin1Char(',') + QString::number(t.cpu.first()) + QLatin1Char(',') + QString::number(t.cpu.last());
    if (!t.rss.isEmpty()) out += QLatin1Char(',') + QString::number(t.rss.first()) + QLatin1Char(',') + QString::number(t.rss.last());
    return out;
}
} // namespace

// ---- app bar action -------------------------------------------------------------------------

PerfActionButton::PerfActionButton(QString icon, QString tooltip, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_onTap(std::move(onTap)) {
    ensureKitResources();
    // The button paints an icon and no text, so the tooltip also serves as the name that assistive
    // technology reads.
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Strong focus accepts both Tab and a click, which is what lets keyPressEvent() receive the
    // press keys.
    setFocusPolicy(Qt::StrongFocus);
}

// Together with the fixed size policy this hint is the final size in a layout: a square of 40
// logical units at the current scale.
QSize PerfActionButton::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).logical(40));
    return QSize(s, s);
}

// Mouse and keyboard both end here, as do direct calls from code. The enabled check is therefore
// repeated at this point, since a direct call does not pass through Qt's own filtering of input to
// disabled widgets.
void PerfActionButton::click() {
    if (isEnabled() && m_onTap) m_onTap();
}

void PerfActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const UiMetrics m = UiMetrics::of(this);
    if (m_hovered && isEnabled()) p.fillRect(rect(), withAlpha(c(AppPalette::bright), 0.06));
    // The icon takes 20 logical units and is centred by halving what is left: in a 40 unit button
    // that leaves 10 on each side.
    const double is = m.logical(20);
    const QRectF box(QPointF((width() - is) / 2, (height() - is) / 2), QSizeF(is, is));
    QColor colour = c(AppPalette::bright);
    if (!isEnabled()) colour = withAlpha(colour, 0.3);
    IconCache::instance().paint(p, PerfIcon::resource(m_icon), box, colour);
}

void PerfActionButton::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void PerfActionButton::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

// The action runs on release, and only inside the button, so a press can still be abandoned by
// dragging the pointer off before letting go.
void PerfActionButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
}

// Other keys go to the base class, which leaves them unaccepted so that a parent widget can handle
// them.
void PerfActionButton::keyPressEvent(QKeyEvent* e) {
    if (focus_order::isPressKey(e)) return click();
    QWidget::keyPressEvent(e);
}

// ---- notice line ----------------------------------------------------------------------------

PerfNoticeLine::PerfNoticeLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("perf-monitor-notice"));
    // One animation from 0 to 1 drives both halves of the cross-fade; paintEvent() derives the
    // opacity of the leaving and of the entering text from the same progress.
    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(kFadeMs);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    // The height is fixed whether or not there is a notice, so a notice that comes or goes does
    // not shift the sections below it.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(qRound(m.logical(32))); });
}

// Fades from the current text to the next one; no text is treated as an empty string, so clearing
// a notice is a fade to nothing. An unchanged text and error flag return at once. rebuild() passes
// the held notice again on each run, and without this check the fade would restart with every
// refresh.
void PerfNoticeLine::setNotice(const std::optional<QString>& text, bool error) {
    const QString next = text.value_or(QString());
    if (next == m_text && error == m_error) return;
    m_leaving = m_text;
    m_leavingError = m_error;
    m_text = next;
    m_error = error;
    // The running fade is stopped before the progress goes back to 0, so a replacement that
    // arrives halfway starts its own fade from the beginning.
    m_anim->stop();
    m_progress = 0.0;
    m_anim->start();
    update();
}

// Jumps to the end of the fade. Stopping an animation does not move it to its end value, so the
// progress is set by hand, and the leaving text is dropped because it would have faded out by
// then.
void PerfNoticeLine::finishNow() {
    m_anim->stop();
    m_progress = 1.0;
    m_leaving.clear();
    update();
}

void PerfNoticeLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const UiMetrics m = UiMetrics::of(this);
    KitTextOptions o;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    o.wrap = false;
    // Both texts are drawn into the same rectangle, one over the other. Each keeps its own error
    // flag, so an error that is fading out stays in the alarm colour while a normal notice comes
    // in.
    const auto draw = [&](const QString& text, bool error, double opacity) {
        if (text.isEmpty() || opacity <= 0) return;
        p.setOpacity(opacity);
        TextStyle s = AppTheme::caption11Fixed();
        if (error) s = s.withColor(c(PerfColors::alarm));
        drawKitText(p, QRectF(rect()), text, s.scaled(m.zoom), o);
    };
    // Entering on the entrance curve, leaving on the reversed accelerate curve.
    draw(m_leaving, m_leavingError, 1.0 - MotionCurves::exitReverse(m_progress));
    draw(m_text, m_error, MotionCurves::entrance.valueAt(m_progress));
}

// ---- screen ---------------------------------------------------------------------------------

PerformanceMonitorScreen::PerformanceMonitorScreen(SnapshotProvider snapshot, CoachProvider coach, QWidget* parent)
    : QWidget(parent), m_frameWorkSeries(std::make_shared<const QList<double>>()), m_memorySeries(std::make_shared<const QList<double>>()),
      m_cpuSeries(std::make_shared<const QList<double>>()), m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("PerformanceMonitorScreen"));
    // Both providers are set here, once.
    m_snapshotProvider = snapshot ? std::move(snapshot)
                                  : SnapshotProvider([] { return PerfMonitor::instance().snapshot(true, &ProcessSnapshot::isCoachName); });
    // The default reader is a member coroutine and captures this, which is why readCoach() has to
    // check the alive flag once the read has finished.
    m_coachProvider = coach ? std::move(coach) : CoachProvider([this] { return readCoachFromDisk(); });

    QVBoxLayout* outer = pageBackgroundColumn(this);
    QWidget* background = outer->parentWidget();

    // The app bar: the router's back action, then the four actions and a gap of 8.
    auto* bar = new QWidget(background);
    bar->setObjectName(QStringLiteral("perf-app-bar"));
    auto* bl = new QHBoxLayout(bar);
    bl->setSpacing(0);
    auto* back = new CutBackButton([] { NavigationHistory::instance().goBack(); }, bar);
    back->setObjectName(QStringLiteral("perf-back"));
    bl->addWidget(back, 0, Qt::AlignVCenter);
    bl->addStretch(1);
    m_copy = new PerfActionButton(kCopy, QStringLiteral("Copy report"), [this] { copyReport(); }, bar);
    m_copy->setObjectName(QStringLiteral("perf-action-copy"));
    m_export = new PerfActionButton(kSave, QStringLiteral("Export JSON"), [this] { exportJson(); }, bar);
    m_export->setObjectName(QStringLiteral("perf-action-export"));
    m_reset = new PerfActionButton(kRestart, QStringLiteral("Reset"), [this] { confirmReset(); }, bar);
    m_reset->setObjectName(QStringLiteral("perf-action-reset"));
    m_pause = new PerfActionButton(kPause, QStringLiteral("Pause live refresh"), [this] { togglePaused(); }, bar);
    m_pause->setObjectName(QStringLiteral("perf-action-pause"));
    for (auto* b : {m_copy, m_export, m_reset, m_pause}) bl->addWidget(b, 0, Qt::AlignVCenter);
    watchUiScale(bar, [bl](const UiMetrics& m) { bl->setContentsMargins(qRound(m.px(16)), qRound(m.logical(8)), qRound(m.logical(8)), qRound(m.logical(8))); });
    outer->addWidget(bar);

    // The empty state and the scroll area both sit in the outer column. rebuild() shows one and
    // hides the other, depending on whether a snapshot is held.
    m_empty = new EmptyState(QStringLiteral("No performance data"), QStringLiteral("The monitor could not start. Restart Vexarin and open it again."),
                             std::nullopt, {}, background);
    m_empty->setObjectName(QStringLiteral("perf-empty-state"));
    outer->addWidget(m_empty, 1);

    m_scroll = new QScrollArea(background);
    m_scroll->setObjectName(QStringLiteral("perf-scroll"));
    // Its one stop of the keyboard (nothing inside takes focus): the arrows and Page keys scroll it.
    m_scroll->setAccessibleName(QStringLiteral("Performance report"));
    kit_a11y::setRole(m_scroll, kit_a11y::Role::group);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden, but the area still scrolls by wheel and keyboard.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("perf-column"));
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setSpacing(0);
    watchUiScale(content, [this](const UiMetrics& m) { m_column->setContentsMargins(m.pxMargins(48, 8)); });
    HeaderBandConfig header;
    header.title = QStringLiteral("Performance monitor");
    header.eyebrow = QStringLiteral("Troubleshooting");
    header.subtitle = QStringLiteral("Where the app is slow, whether it stays quiet behind the game, and what the coach costs.");
    header.revealId = QStringLiteral("perf-monitor.header");
    auto* band = new HeaderBand(header, content);
    band->setObjectName(QStringLiteral("perf-monitor.header"));
    // The order in this column matters, because rebuild() and updateBody() insert by index. The
    // band is at 0 and the notice line at 1 for now; the status header is later put in at 1, which
    // moves the notice to 2, and the body goes in at 3, ahead of the stretch.
    m_column->addWidget(band);
    m_noticeLine = new PerfNoticeLine(content);
    m_column->addWidget(m_noticeLine);
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    m_anchor = new ScrollAnchor(m_scroll);

    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState s) { onLifecycle(s); });
    // The signal reports later changes, so the state at the time of opening has to be read once
    // here. Without it startTimer() could not tell whether the app is in the foreground.
    m_resumed = AppLifecycle::isForegroundState(AppLifecycle::instance().current());
    // The first refresh and coach read run directly; the first build follows.
    dataRefresh();
    // The body does not exist yet, so a read that finishes immediately stores its sample without
    // starting a rebuild, and the rebuild below shows it. A slower read rebuilds by itself later.
    readCoach();
    rebuild();
    startTimer();
}

PerformanceMonitorScreen::~PerformanceMonitorScreen() {
    // Set first, so that anything triggered by the steps below, such as the closing of the dialog,
    // finds mounted() false. The alive flag serves suspended coroutines: they hold a shared
    // pointer to it and can read it after the screen is gone.
    m_disposed = true;
    *m_alive = false;
    disconnect(&AppLifecycle::instance(), nullptr, this, nullptr);
    stopTimer();
    if (m_noticeTimer) m_noticeTimer->stop();
    if (m_dialog) m_dialog->close();
}

bool PerformanceMonitorScreen::mounted() const { return !m_disposed && isPageMounted(this); }

bool PerformanceMonitorScreen::timerRunning() const { return m_timer && m_timer->isActive(); }

// Stops the earlier timer first, so repeated calls never leave two of them ticking. Callers need
// not check the conditions themselves: while unmounted, in the background or paused, the call
// leaves the timer off.
void PerformanceMonitorScreen::startTimer() {
    stopTimer();
    if (!mounted() || !m_resumed || m_paused) return;
    m_timer = Clock::instance().createTimer(this);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { tick(); });
    m_timer->start(kRefreshMs);
}

void PerformanceMonitorScreen::stopTimer() {
    if (m_timer) m_timer->stop();
    m_timer.reset();
}

// The snapshot is refreshed on every tick and the coach on every fifth, at ticks 5, 10, 15 and so
// on. The count carries on after a pause: paused after tick 3, the next periodic coach read comes
// two ticks after resuming, besides the one made by the resume itself.
void PerformanceMonitorScreen::tick() {
    if (!mounted()) return;
    ++m_ticks;
    refresh(m_ticks % 5 == 0);
}

void PerformanceMonitorScreen::onLifecycle(AppLifecycleState state) {
    const bool resumed = state == AppLifecycleState::resumed;
    // Moves between two states that are both not resumed change nothing here. Dropping them, and
    // repeated resumed signals, avoids extra refreshes and timer restarts.
    if (resumed == m_resumed) return;
    m_resumed = resumed;
    if (resumed) {
        // Refreshes at once on return, because the held data dates from before the app left the
        // foreground and the first tick is a whole interval away. If the player has paused the
        // screen, startTimer() still leaves the timer off.
        refresh(true);
        startTimer();
    } else {
        stopTimer();
    }
}

// Takes the data before rebuilding, so the column shows the new snapshot. The coach read does not
// hold this up: if it is still running, the rebuild uses the previous sample.
void PerformanceMonitorScreen::refresh(bool includeCoach) {
    if (!mounted()) return;
    dataRefresh();
    if (includeCoach) readCoach();
    rebuild();
}

// Replaces the snapshot and the series derived from it. If the provider throws, the last snapshot
// and its series stay on show; if it throws on the first call, there is no snapshot and rebuild()
// shows the empty state.
void PerformanceMonitorScreen::dataRefresh() {
    ++m_refreshes;
    try {
        m_snapshot = m_snapshotProvider();
        const PerfSnapshot& s = *m_snapshot;
        // The series are filled in local lists and then swapped in. A sparkline that still holds
        // the old shared pointer keeps a complete list and never sees one that is half filled.
        auto work = std::make_shared<QList<double>>();
        work->reserve(s.frameSamples.size());
        // A frame is charted by the slower of its two stages, not by their sum: a build of 4 ms
        // and a raster of 9 ms give 9.
        for (const FrameSample& f : s.frameSamples) work->append(std::max(f.buildMs, f.rasterMs));
        m_frameWorkSeries = std::move(work);
        auto memory = std::make_shared<QList<double>>();
        auto cpu = std::make_shared<QList<double>>();
        for (const ResourceSample& r : s.resourceSamples) {
            memory->append(r.rssMb);
            // Samples without a CPU value are skipped, so this series can be shorter than the
            // memory series and the two must not be matched by index.
            if (r.cpuPct) cpu->append(*r.cpuPct);
        }
        m_memorySeries = std::move(memory);
        m_cpuSeries = std::move(cpu);
        m_trend = CoachTrend::from(s.processSamples);
    } catch (...) {
        // What was not replaced stays as it was.
    }
}

void PerformanceMonitorScreen::readCoach() {
    ++m_coachReads;
    // The number identifies this read. If read 1 is still waiting when read 2 starts, read 1 later
    // finds the counter at 2 and discards its result, so an old sample cannot overwrite a newer
    // one.
    const int read = m_coachReads;
    const std::shared_ptr<bool> alive = m_alive;
    // The lambda captures nothing and takes its values as parameters, because those are copied
    // into the coroutine frame. Captures would live in the temporary lambda object, which is
    // destroyed when this statement ends, while the coroutine may still be suspended.
    [](PerformanceMonitorScreen* self, std::shared_ptr<bool> alive, int read) -> QCoro::Task<void> {
        std::optional<FlightRecorderSample> sample;
        try {
            QCoro::Task<QList<FlightRecorderSample>> reading = self->m_coachProvider();
            const QList<FlightRecorderSample> list = co_await reading;
            if (!list.isEmpty()) sample = list.last();
        } catch (...) {
            // A failed read counts as no sample, just like an empty list, so the previous coach
            // values are cleared and do not linger as if they were current.
            sample.reset();
        }
        // A newer read wins; a screen that went away is left alone.
        if (!*alive || read != self->m_coachReads) co_return;
        // True whenever there is a sample, even one equal to the last, and also when a sample has
        // just gone away. Only none after none is false, which spares a rebuild that would show
        // nothing new.
        const bool changed = sample.has_value() != self->m_coachSample.has_value() || sample.has_value();
        self->m_coachSample = sample;
        // The body exists only after the first rebuild with a snapshot. Before that there is
        // nothing to update, and the stored sample is picked up when the body is built.
        if (changed && self->mounted() && self->m_blocks) self->rebuild();
    }(this, alive, read);
}

QCoro::Task<QList<FlightRecorderSample>> PerformanceMonitorScreen::readCoachFromDisk() {
    // The reader is created on the first read and kept, so the runtime directory is looked up once
    // per screen.
    if (!m_coachReader) m_coachReader.emplace(VexarinBackendService::instance().runtimeDir());
    // The copy lives in this coroutine's frame, so the suspended read does not work on a member of
    // a screen that may be closed in the meantime.
    const FlightRecorderReader reader = *m_coachReader;
    const FlightRecorderReading reading = co_await reader.read(kCoachWindowSec);
    co_return reading.samples;
}

// Derives the button states from the fields, so whoever changes the snapshot, the export flag or
// the pause flag has to call this or rebuild() afterwards.
void PerformanceMonitorScreen::updateActions() {
    m_copy->setEnabled(m_snapshot.has_value());
    m_export->setEnabled(!m_exporting);
    m_pause->setIcon(m_paused ? kPlay : kPause);
    m_pause->setToolTip(m_paused ? QStringLiteral("Resume live refresh") : QStringLiteral("Pause live refresh"));
    // The accessible name follows the tooltip; otherwise a screen reader would keep announcing
    // "Pause" while the button resumes.
    m_pause->setAccessibleName(m_pause->toolTip());
}

// Brings the widgets in line with the held data without fetching any, so it can also be called for
// a mere change of state such as pausing. Without a snapshot it stops after switching to the empty
// state.
void PerformanceMonitorScreen::rebuild() {
    updateActions();
    m_empty->setVisible(!m_snapshot);
    m_scroll->setVisible(m_snapshot.has_value());
    if (!m_snapshot) return;
    // What the player looks at stays in its place through the rebuild and the layout passes after
    // it; the sections that outlive a rebuild are the anchors it can take.
    m_anchor->hold({m_phases, m_trends, m_where, m_operations, m_marks, m_events});
    // Painting is off while the header and parts of the body are swapped, so no half-built column
    // appears. It has to be turned on again at the end, which is why the early return for a
    // missing snapshot comes before this line.
    setUpdatesEnabled(false);
    // Deleting a widget also takes it out of its layout, so the column is back to band, notice and
    // body before the new header goes in at index 1.
    if (m_statusHeader) delete m_statusHeader;
    m_statusHeader = new QWidget;
    auto* statusBox = new QVBoxLayout(m_statusHeader);
    statusBox->setContentsMargins(0, 0, 0, 0);
    watchUiScale(m_statusHeader, [statusBox](const UiMetrics& m) { statusBox->setContentsMargins(0, qRound(m.logical(12)), 0, 0); });
    statusBox->addWidget(makePerfHeader(*m_snapshot, m_paused, m_statusHeader));
    m_column->insertWidget(1, m_statusHeader);
    updateBody();
    m_noticeLine->setNotice(m_notice, m_noticeError);
    setUpdatesEnabled(true);
}

// Needs a held snapshot, which rebuild() ensures. The first call creates the frame of sections;
// later calls only refill it, which keeps the sections alive as anchors for the scroll position.
void PerformanceMonitorScreen::updateBody() {
    const PerfSnapshot& s = *m_snapshot;
    if (!m_blocks) {
        m_blocks = new QWidget;
        m_blocks->setObjectName(QStringLiteral("perf-body"));
        m_blocksLayout = new QVBoxLayout(m_blocks);
        m_blocksLayout->setContentsMargins(0, 0, 0, 0);
        auto* col = m_blocksLayout;
        watchUiScale(m_blocks, [col](const UiMetrics& m) { col->setSpacing(qRound(m.logical(24))); });
        m_phases = new PerfSection(nullptr, QStringLiteral("By window phase"),
                                   QStringLiteral("Unfocused and hidden should sit near 0 fps and near-idle CPU (the app is behind the game)."), nullptr);
        m_trends = new PerfSection(nullptr, QStringLiteral("Trends"), std::nullopt, nullptr);
        m_where = new PerfSection(nullptr, QStringLiteral("Where (routes, worst first)"), std::nullopt, nullptr);
        m_operations = new PerfSection(nullptr, QStringLiteral("Operations (slowest p95 first)"), std::nullopt, nullptr);
        m_marks = new PerfSection(nullptr, QStringLiteral("Startup (ms since main())"), std::nullopt, nullptr);
        m_events = new PerfSection(nullptr, QStringLiteral("Events (newest first, last %1)").arg(kEventLimit), std::nullopt, nullptr);
        m_events->setObjectName(QStringLiteral("perf-events"));
        // Plain placeholders, so that the tiles and the subprocess card have a place in the layout
        // for replace() to swap on the first pass too.
        m_tiles = new QWidget;
        m_subprocesses = new QWidget;
        for (QWidget* w : {m_tiles, static_cast<QWidget*>(m_phases), m_subprocesses, static_cast<QWidget*>(m_trends), static_cast<QWidget*>(m_where),
                           static_cast<QWidget*>(m_operations), static_cast<QWidget*>(m_marks), static_cast<QWidget*>(m_events)})
            m_blocksLayout->addWidget(w);
        m_blocksLayout->addWidget(gap(8, m_blocks));
        // Index 3 counts on the status header being in the column already: band, status header and
        // notice come before the body, and the stretch after it.
        m_column->insertWidget(3, m_blocks);
    }
    // The new widget takes over the layout position before the old one is deleted, so the block
    // keeps its place among the sections. The slot is a reference to the member, which points to
    // the new widget afterwards.
    const auto replace = [this](QWidget*& slot, QWidget* next) {
        m_blocksLayout->replaceWidget(slot, next);
        delete slot;
        slot = next;
    };
    replace(m_tiles, makePerfStatTiles(s, m_coachSample));
    showTable(m_phases, QStringLiteral("perf-phase-table"), {QStringLiteral("phase"), QStringLiteral("time"), QStringLiteral("fps"), QStringLiteral("cpu %")},
              {2.0, 2.0, 1.5, 1.5}, phaseRows(s), QStringLiteral("No phase data yet"));
    const QString signature = subprocessSignature(s, m_trend);
    // The stored signature starts out empty and a computed one never is, so the first pass always
    // replaces the placeholder.
    if (signature != m_subprocessSignature) {
        m_subprocessSignature = signature;
        replace(m_subprocesses, new PerfSubprocessesCard(s.cores, s.processes, s.coachLive, m_trend));
    }
    // The sparklines are kept while their shape stays; new series repaint their plots.
    bool kept = false;
    if (QWidget* body = m_trends->child()) {
        QList<PerfSparkline*> lines = body->findChildren<PerfSparkline*>();
        const bool cpuShown = lines.size() == 3;
        // The lines can stay only if the presence of the CPU line matches the data. With two lines
        // shown and the first CPU values arriving, cpuShown is false while the series is not
        // empty, so the body is rebuilt with three; the reverse case drops back to two.
        if (cpuShown == !m_cpuSeries->isEmpty() && lines.size() >= 2) {
            // A line that refuses its new series stops the chain, and the whole body is then built
            // anew. It does not matter that the lines before it were already updated.
            kept = lines.at(0)->setValues(m_frameWorkSeries) && lines.at(1)->setValues(m_memorySeries) && (!cpuShown || lines.at(2)->setValues(m_cpuSeries));
        }
    }
    if (!kept) m_trends->setChild(trendsBody(m_frameWorkSeries, m_memorySeries, m_cpuSeries));
    showTable(m_where, QStringLiteral("perf-where-table"),
              {QStringLiteral("route"), QStringLiteral("time"), QStringLiteral("frames"), QStringLiteral("over %"), QStringLiteral("worst work ms"),
               QStringLiteral("stalls (worst)")},
              {4.0, 1.5, 1.5, 1.5, 1.5, 2.0}, whereRows(s), QStringLiteral("No frames recorded yet"));
    showTable(m_operations, QStringLiteral("perf-operations-table"),
              {QStringLiteral("name"), QStringLiteral("n (fail)"), QStringLiteral("p50 ms"), QStringLiteral("p95 ms"), QStringLiteral("max ms")},
              {4.0, 1.5, 1.5, 1.5, 1.5}, operationRows(s), QStringLiteral("No operations recorded yet"));
    showTable(m_marks, QStringLiteral("perf-marks-table"), {QStringLiteral("mark"), QStringLiteral("ms")}, {4.0, 1.5}, markRows(s),
              QStringLiteral("No startup marks recorded"));
    // Set on each pass, so the subtitle disappears again once the snapshot has no alerts, for
    // example after a reset that clears them.
    m_events->setSubtitle(s.alerts.isEmpty() ? std::nullopt
                                             : std::optional<QString>(QStringLiteral("Alerts raised this session: ") + s.alerts.join(QStringLiteral(", "))));
    showTable(m_events, QStringLiteral("perf-events-table"),
              {QStringLiteral("time"), QStringLiteral("kind"), QStringLiteral("route"), QStringLiteral("message")}, {1.2, 1.5, 3.0, 5.0},
              eventRows(s, kEventLimit), QStringLiteral("No events yet"));
}

// Pausing rebuilds from the held data, so the header and the button show the new state while the
// numbers stand still. Resuming fetches data at once instead of leaving old values up until the
// first tick.
void PerformanceMonitorScreen::togglePaused() {
    m_paused = !m_paused;
    if (m_paused) {
        stopTimer();
        rebuild();
    } else {
        refresh(true);
        startTimer();
    }
}

void PerformanceMonitorScreen::confirmReset() {
    // One dialog pointer serves both reset and export, so a second press, or a press while the
    // export result is open, does nothing.
    if (m_dialog) return;
    // The button callbacks belong to the dialog and could run after the screen is gone, so they go
    // through a guarded pointer that turns null with it.
    QPointer<PerformanceMonitorScreen> self(this);
    auto* cancel = CustomButton::text(QStringLiteral("Cancel"), [self] {
        if (self && self->m_dialog) self->m_dialog->close(false);
    });
    cancel->setObjectName(QStringLiteral("perf-reset-cancel"));
    auto* confirm = CustomButton::filled([self] {
        if (self && self->m_dialog) self->m_dialog->close(true);
    }, QStringLiteral("Reset"));
    confirm->setObjectName(QStringLiteral("perf-reset-confirm"));
    CustomDialogConfig cfg;
    cfg.title = QStringLiteral("Reset performance data?");
    cfg.message = QStringLiteral("Clears the frame, stall, route and operation statistics collected so far this session.");
    cfg.actions = {cancel, confirm};
    auto* dialog = new CustomDialog(cfg);
    dialog->setObjectName(QStringLiteral("perf-reset-dialog"));
    m_dialog = CustomDialog::show(this, dialog, true);
    connect(m_dialog, &OverlayRoute::finished, this, [self](const QVariant& result) {
        if (!self) return;
        // Cleared before the result is examined, so that a cancelled dialog also frees the slot
        // for the next one.
        self->m_dialog = nullptr;
        // Only an explicit true resets. Cancel gives false, and a dialog closed without a boolean
        // result fails the type check, so neither touches the collected data.
        if (result.typeId() != QMetaType::Bool || !result.toBool() || !self->mounted()) return;
        PerfMonitor::instance().reset();
        // The reset concerns the performance monitor and not the coach's recordings, so the coach
        // sample is not read again.
        self->refresh(false);
    });
}

QCoro::Task<void> PerformanceMonitorScreen::exportJson() {
    // The flag is set before the first suspension, so a second call while an export is running
    // ends here and no two exports from this screen overlap.
    if (m_exporting) co_return;
    m_exporting = true;
    updateActions();
    // A copy held by the coroutine frame. After the wait the alive flag has to be tested before
    // anything else, since mounted() is itself a call on the screen.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> path;
    try {
        QCoro::Task<std::optional<QString>> run = PerfMonitor::instance().exportJson();
        path = co_await run;
    } catch (...) {
        path.reset();
    }
    if (!*alive || !mounted()) co_return;
    m_exporting = false;
    updateActions();
    if (!path) {
        showNotice(QStringLiteral("The report could not be exported. Try again."), true);
        co_return;
    }
    // An open dialog, such as the reset question, is closed to make room, as m_dialog can hold
    // only one.
    if (m_dialog) m_dialog->close();
    QPointer<PerformanceMonitorScreen> self(this);
    const QString written = *path;
    auto* close = CustomButton::text(QStringLiteral("Close"), [self] {
        if (self && self->m_dialog) self->m_dialog->close();
    });
    close->setObjectName(QStringLiteral("perf-export-close"));
    auto* copy = CustomButton::filled([self, written] {
        // The path is captured by value and copied before the checks, so copying works even if the
        // screen has gone; only the closing and the notice need it.
        TextClipboard::setText(written);
        if (!self || !self->m_dialog || !self->m_dialog->isOpen()) return;
        self->m_dialog->close();
        self->showNotice(QStringLiteral("Path copied to the clipboard."));
    }, QStringLiteral("Copy path"));
    copy->setObjectName(QStringLiteral("perf-export-copy-path"));
    CustomDialogConfig cfg;
    cfg.title = QStringLiteral("Performance report exported");
    cfg.message = written;
    cfg.messageStyle = monoCell(11, 400, c(PerfColors::secondary));
    cfg.actions = {close, copy};
    auto* dialog = new CustomDialog(cfg);
    dialog->setObjectName(QStringLiteral("perf-export-dialog"));
    m_dialog = CustomDialog::show(this, dialog, true);
    connect(m_dialog, &OverlayRoute::finished, this, [self](const QVariant&) {
        if (self) self->m_dialog = nullptr;
    });
}

// Copies the held snapshot and takes no new one, so the text matches the data on screen, also
// while paused.
void PerformanceMonitorScreen::copyReport() {
    if (!m_snapshot) return;
    TextClipboard::setText(m_snapshot->toReportText());
    showNotice(QStringLiteral("Performance report copied to the clipboard."));
}

void PerformanceMonitorScreen::showNotice(const QString& text, bool error) {
    if (!mounted()) return;
    // The earlier countdown is stopped first; otherwise it would clear the new notice too soon. A
    // second notice therefore gets its full time, however late in the first one's time it appears.
    if (m_noticeTimer) m_noticeTimer->stop();
    m_notice = text;
    m_noticeError = error;
    // Passed on directly, because the next rebuild may be a whole interval away or, while paused,
    // not come at all. The fields keep the text so that rebuilds in between hand over the same
    // notice.
    m_noticeLine->setNotice(m_notice, m_noticeError);
    m_noticeTimer = Clock::instance().createTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!mounted()) return;
        m_notice.reset();
        m_noticeError = false;
        m_noticeLine->setNotice(m_notice, false);
    });
    m_noticeTimer->start(kNoticeMs);
}

// Puts the notice line and all reveals below this screen in their final state at once, for callers
// that need a settled picture without waiting.
void PerformanceMonitorScreen::finishAnimations() {
    m_noticeLine->finishNow();
    for (Reveal* r : findChildren<Reveal*>()) r->finishNow();
}

// ---- settings row ---------------------------------------------------------------------------

PerformanceMonitorWidget::PerformanceMonitorWidget(Push push, QWidget* parent) : QWidget(parent), m_push(std::move(push)) {
    setObjectName(QStringLiteral("PerformanceMonitorWidget"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    SettingsLinkRowConfig cfg;
    cfg.icon = QStringLiteral("speedometer");
    cfg.title = QStringLiteral("Performance monitor");
    cfg.subtitle = QStringLiteral("Live frame, CPU, memory and stall data, to find where the app is slow.");
    cfg.onTap = [this] { activate(); };
    auto* row = new SettingsLinkRow(cfg, this);
    row->setObjectName(QStringLiteral("performance-monitor-row"));
    l->addWidget(row);
}

void PerformanceMonitorWidget::activate() {
    // Logging does not hold up the navigation.
    AnalyticsService::instance().logEvent(QStringLiteral("performance_monitor_opened"));
    const QString route = QStringLiteral("/performance-monitor");
    // The row does not navigate by itself but hands the route to the given callback; without one,
    // a tap logs the event and the page stays.
    if (m_push) m_push(route);
}
