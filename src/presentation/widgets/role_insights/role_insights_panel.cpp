/*
 * Turns the panel's inputs, its role and mode, and the hovered and pinned keys into child widgets,
 * and places them by hand. The setters record state and queue one of two updates: a rebuild, which
 * creates, reconfigures or deletes children, or a focus update, which hands new keys to the shown
 * web view. A rebuild whose layout signature differs from the applied one queues a measurement of
 * the height left for the web. A measurement that shifts this height by 4 design pixels or more
 * queues one more rebuild, whose signature then matches, so the loop settles.
 */
#include "presentation/widgets/role_insights/role_insights_panel.h"

#include "core/utils/clock.h"
#include "data/models/role_insights/role_insights_rubrics.h"
#include "presentation/widgets/benchmark_explorer/explorer_modal.h"
#include "presentation/widgets/role_insights/ri_backdrop.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "presentation/widgets/role_insights/ri_mode_bar.h"
#include "presentation/widgets/role_insights/ri_panel_header.h"
#include "presentation/widgets/role_insights/ri_scroll_extent.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_all_stats_view.h"
#include "presentation/widgets/role_insights/role_insights_coaching.h"
#include "presentation/widgets/role_insights/role_insights_locked.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "presentation/widgets/role_insights/role_insights_role_card.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
// Design pixels. contentHeight and placeContent both turn them into whole window pixels through
// rounded(), so their sums agree.
constexpr double kPadX = 28.0;
constexpr double kPadTop = 28.0;
constexpr double kPadBottom = 32.0;
constexpr double kHeaderGap = 24.0;
constexpr double kModeGap = 16.0;
constexpr double kCoachingGap = 32.0;

// The panel's own box: the dark surface with its small corner radius; children are clipped to it.
class PanelBox : public QWidget {
public:
    explicit PanelBox(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("ri-panel-box")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = UiMetrics::of(this).px(2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(RoleInsightsPanel::kBackground);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
};

// Rounds to the nearest integer, halves away from zero: 42.5 becomes 43.
int rounded(double v) { return int(std::lround(v)); }

// The document has no equality of its own; its runs and rules are few, so their text stands in.
QString goalsFingerprint(const std::optional<MiniGoalsDocument>& doc) {
    // A missing document cannot be mistaken for a present one, whose text holds at least the two
    // rule numbers and a separator.
    if (!doc) return QStringLiteral("-");
    QStringList parts{QString::number(doc->rules().runLength()), QString::number(doc->rules().hitsToAchieve())};
    for (const QString& role : doc->roles().keys()) {
        parts << role;
        for (const MiniGoalRun& run : *doc->roles().value(role)) {
            parts << run.goals().join(QLatin1Char(','));
            for (const MiniGoalMatch& match : run.matches()) {
                QString hits;
                for (const QString& goal : match.hits().keys()) {
                    const std::optional<bool> h = *match.hits().value(goal);
                    // The three states stay apart: true for goal a and no value for goal b give
                    // "a=1;b=n;".
                    hits += goal + QLatin1Char('=') + (h ? (*h ? QLatin1Char('1') : QLatin1Char('0')) : QLatin1Char('n')) + QLatin1Char(';');
                }
                parts << hits;
            }
        }
    }
    // The separator is a control character, so neighbouring parts cannot run together: 1 and 23
    // stay different from 12 and 3.
    return parts.join(QChar(0x1F));
}
}  // namespace

// ChromeSignature

ChromeSignature ChromeSignature::of(const RoleInsightsData& data, RiRole role) {
    ChromeSignature s;
    const RiRoleSheet* sheet = data.sheetFor(role);
    // Without a sheet both counts stay empty, which compares as different from a sheet with 0
    // stats.
    if (sheet) {
        s.header.statCount = qsizetype(sheet->stats.size());
        s.header.perfStatCount = qsizetype(sheet->perfStats.size());
    }
    s.header.locked = data.isLocked(role);
    s.header.playerName = data.playerName;
    s.header.rankName = data.rankName;
    s.header.window = data.window;
    for (RiRole r : data.rolesByGames()) {
        const auto it = data.roleGames.find(r);
        // The list compares entry by entry, so two roles that swap places change the signature
        // too.
        s.roles.push_back(RoleEntry{it == data.roleGames.end() ? 0 : it->second, data.isLocked(r), r});
    }
    return s;
}

// RoleInsightsPanel

RoleInsightsPanel::RoleInsightsPanel(RoleInsightsPanelInputs inputs, QWidget* parent, RiBenchmarkOpener* opener)
    : QWidget(parent), m_in(std::move(inputs)), m_opener(opener ? opener : &ExplorerBenchmarkOpener::instance()) {
    setObjectName(QStringLiteral("role-insights-panel"));
    // Fixed both ways: a layout takes the width from sizeHint() and the height that
    // heightForWidth() gives for it.
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The role is chosen once, from the data the panel starts with.
    m_role = m_in.data ? initialRoleFor(*m_in.data) : RiRole::carry;

    m_box = new PanelBox(this);
    m_backdrop = new RiBackdrop(m_box);
    m_backdrop->lower();
    // Made without a parent. The performance view takes it into its own web while shown and lets
    // it go again, so one core lasts across changes of role and mode.
    m_core = new RiWebCore;
    m_core->setObjectName(QStringLiteral("web-core"));
    m_header = new RiPanelHeader(m_in.data, m_role, [this](RiRole r) { setRole(r); }, m_box);
    m_viewBox = new QWidget(m_box);
    m_viewBox->setObjectName(QStringLiteral("ri-view-box"));
    // Coaching sits in a layer of its own: the web's animations repaint only their own widgets.
    m_coachingLayer = new QWidget(m_box);
    m_coachingLayer->setObjectName(QStringLiteral("ri-coaching-layer"));
    // The layer does not fill its own area, so Qt has to paint what lies beneath it first.
    m_coachingLayer->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Runs directly, not queued, so the children are there when the constructor returns. Without
    // data, just the box, backdrop, header and two empty containers stand.
    rebuild();
}

RoleInsightsPanel::~RoleInsightsPanel() {
    if (m_filtering) qApp->removeEventFilter(this);
    m_hoverTimer.reset();
    // The view hands the shared core back when it goes; the core is the panel's to delete.
    delete m_perfView;
    m_perfView = nullptr;
    delete m_allStats;
    m_allStats = nullptr;
    // Comes after both views, because the performance view's destructor still reads its pointer to
    // the core.
    delete m_core;
}

RiRole RoleInsightsPanel::initialRoleFor(const RoleInsightsData& data) {
    const std::vector<RiRole> roles = data.rolesByGames();
    return roles.empty() ? RiRole::carry : roles.front();
}

OrderedMap<RiRubric> RoleInsightsPanel::rubricsForRole(RiRole role) { return riRubricsForRole(role); }

void RoleInsightsPanel::setInputs(RoleInsightsPanelInputs inputs) {
    // Must run before the move below empties inputs. Goals are compared by content but data by
    // pointer, so a new data object with equal content still leads to a rebuild.
    const bool goalsChanged = inputs.miniGoalsFailed != m_in.miniGoalsFailed || goalsFingerprint(inputs.miniGoals) != goalsFingerprint(m_in.miniGoals);
    const bool changed = goalsChanged || inputs.data != m_in.data || inputs.width != m_in.width;
    m_in = std::move(inputs);
    // The role card remembers the generation it was built with; a higher number makes
    // rebuildRoleCard() replace it even when data and role are the same.
    if (goalsChanged) ++m_goalsGeneration;
    if (changed) scheduleRebuild();
}

void RoleInsightsPanel::setPanelWidth(double width) {
    if (width == m_in.width) return;
    // The width is part of the layout signature, so the queued rebuild also asks for a new
    // measurement.
    m_in.width = width;
    scheduleRebuild();
}

// Hover and pin start empty, since a stat key from one role need not exist in the next. Choosing
// the role already shown has the same effect and rebuilds as well.
void RoleInsightsPanel::setRole(RiRole role) {
    if (m_hoverTimer) m_hoverTimer->stop();
    m_role = role;
    m_hovered.reset();
    m_pinned.reset();
    scheduleRebuild();
}

// Drops hover and pin like setRole(), so the other web opens without a focus.
void RoleInsightsPanel::setMode(RiViewMode mode) {
    if (m_hoverTimer) m_hoverTimer->stop();
    m_mode = mode;
    m_hovered.reset();
    m_pinned.reset();
    scheduleRebuild();
}

// A key takes effect with the next focus update, while an empty one just starts a timer of
// kHoverClearMs. The performance web reports leaving a stat before entering the next, so moving
// from a to b starts the timer, stops it again and changes the focus straight from a to b, with no
// unfocused state between.
void RoleInsightsPanel::setHover(std::optional<QString> key) {
    if (m_hoverTimer) m_hoverTimer->stop();
    if (!key) {
        if (!m_hoverTimer) {
            m_hoverTimer = Clock::instance().createTimer(this);
            m_hoverTimer->setSingleShot(true);
            connect(m_hoverTimer.get(), &ClockTimer::timeout, this, [this] {
                if (!isVisible() || !m_hovered) return;
                m_hovered.reset();
                scheduleFocus();
            });
        }
        m_hoverTimer->start(kHoverClearMs);
        return;
    }
    // Coming back to the same stat before the timer fires ends here: the clear was stopped above
    // and the focus never changed.
    if (key == m_hovered) return;
    m_hovered = std::move(key);
    scheduleFocus();
}

void RoleInsightsPanel::setPin(const QString& key) {
    // An empty optional equals no key, so a first pin falls through to the assignment. Pinning b
    // twice leaves nothing pinned; pinning c after b replaces b.
    if (m_pinned == key) m_pinned.reset();
    else m_pinned = key;
    scheduleFocus();
}

void RoleInsightsPanel::clearPin() {
    if (!m_pinned) return;
    m_pinned.reset();
    scheduleFocus();
}

bool RoleInsightsPanel::hoverClearPending() const { return m_hoverTimer && m_hoverTimer->isActive(); }

// The window height is turned into design pixels to match the two stored values. With 1.25 window
// pixels per design pixel, a window 1250 high counts as 1000; a gap of 80 and a view top of 200
// leave 720. The result is not clamped here.
std::optional<double> RoleInsightsPanel::availableHeight() const {
    if (!m_viewTop || !m_viewportGap) return std::nullopt;
    const QWidget* win = window();
    const double u = UiMetrics::of(this).px(1.0);
    return win->height() / u - *m_viewportGap - *m_viewTop;
}

// Cached by data pointer and role, because computing it walks the roles. This relies on the data
// not changing behind its pointer. Without data the last signature is returned.
const ChromeSignature& RoleInsightsPanel::chromeSignature() {
    const RoleInsightsData* data = m_in.data.get();
    if (data && (data != m_chromeData || m_chromeRole != m_role)) {
        m_chrome = ChromeSignature::of(*data, m_role);
        m_chromeData = data;
        m_chromeRole = m_role;
        ++m_chromeComputations;
    }
    return m_chrome;
}

RiPanelLayoutSignature RoleInsightsPanel::layoutSignature() {
    // The window size is in window pixels and the width in design pixels; that does no harm, as
    // signatures are just compared with each other.
    return RiPanelLayoutSignature{m_in.width, m_role, m_mode, window()->size(), chromeSignature()};
}

void RoleInsightsPanel::scheduleRebuild() {
    // Actions arrive from inside the children's own event handlers: rebuild once they have returned.
    if (m_rebuildQueued) return;
    // Further changes before the rebuild runs share it, since it reads the state as it stands
    // then.
    m_rebuildQueued = true;
    // Tied to this object, so Qt drops the call if the panel is destroyed first.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void RoleInsightsPanel::scheduleFocus() {
    // Like a rebuild, the new keys wait until the child's handler that sent them has returned; a
    // rebuild already queued takes them along.
    if (m_rebuildQueued || m_focusQueued) return;
    m_focusQueued = true;
    QMetaObject::invokeMethod(this, [this] { applyFocus(); }, Qt::QueuedConnection);
}

void RoleInsightsPanel::applyFocus() {
    m_focusQueued = false;
    // The queued rebuild reads the same hover and pin, so updating the view now would be wasted
    // work.
    if (m_rebuildQueued) return;
    // Role, mode, data and width are as the last rebuild left them: the shown view only moves its
    // focus. Nothing changes size, so the panel is neither laid out nor painted again around it.
    if (m_in.data && !m_in.data->isLocked(m_role)) {
        if (m_mode == RiViewMode::allStats && m_allStats) {
            m_allStats->setFocusKeys(m_hovered, m_pinned);
            ++m_focusUpdates;
            return;
        }
        if (m_mode == RiViewMode::performance && m_perfView) {
            // This view knows a single focused key, and hover goes before pin. With b pinned and a
            // hovered it gets a and b; once the hover clears it gets b and b.
            m_perfView->setFocusKeys(m_hovered ? m_hovered : m_pinned, m_pinned);
            ++m_focusUpdates;
            return;
        }
    }
    // Reached when no view can take the keys: no data, a locked role, or a view not built yet.
    rebuild();
}

// Which child pointers are set decides the layout in contentHeight() and placeContent(), so a
// deleted child must also be set to null here.
void RoleInsightsPanel::rebuild() {
    // Cleared before the work, so a change made during it can queue another rebuild.
    m_rebuildQueued = false;
    ++m_rebuilds;
    if (!m_in.data) return;
    const RoleInsightsData& data = *m_in.data;

    const RiPanelLayoutSignature sig = layoutSignature();
    if (!m_applied || !(sig == *m_applied)) {
        // Moves on even while a measurement is queued, so that one measurement answers for the
        // latest signature.
        m_pending = sig;
        if (!m_measureQueued) {
            m_measureQueued = true;
            // Waits for a later turn of the event loop, when this rebuild has placed the children
            // that are measured.
            QTimer::singleShot(0, this, [this] { measure(); });
        }
    }

    m_header->setInputs(m_in.data, m_role);
    const bool locked = data.isLocked(m_role);
    if (locked) {
        // Direct deletes depend on rebuild() running from a queued call: inside a child's own
        // handler they would destroy the widget still at work.
        delete m_perfView;
        m_perfView = nullptr;
        delete m_allStats;
        m_allStats = nullptr;
        // The view was given this card as its side widget. If the card went with the view, the
        // QPointer is already null and nothing is deleted twice.
        if (m_card) delete m_card.data();
        m_cardRole.reset();
        delete m_modeBar;
        m_modeBar = nullptr;
        m_viewBox->hide();
        // The notes are hidden but kept; the next open role uses them again if its data and role
        // match.
        m_coachingLayer->hide();
        const qint64 games = data.gamesFor(m_role);
        // The notice takes its numbers in the constructor, so a change means a new one. Comparing
        // the body text catches a new minimum or window that shows in the wording.
        if (!m_locked || m_locked->role() != m_role || m_locked->games() != games ||
            m_locked->body()->text() != RoleInsightsLocked::bodyText(m_role, games, data.minGames, data.window)) {
            delete m_locked;
            m_locked = new RoleInsightsLocked(m_role, games, data.minGames, data.window, m_box);
            m_locked->show();
        }
    } else {
        delete m_locked;
        m_locked = nullptr;
        // There is no null check: a role that isLocked() reports as open must have a sheet.
        const RiRoleSheet& sheet = *data.sheetFor(m_role);
        if (!m_modeBar) {
            m_modeBar = new RiModeBar(m_mode, sheet, [this](RiViewMode mode) { setMode(mode); }, m_box);
            m_modeBar->show();
        } else {
            m_modeBar->setInputs(m_mode, sheet);
        }
        m_viewBox->show();
        if (m_mode == RiViewMode::performance) {
            // Goes first, so the shared core is free before the performance view mounts it.
            delete m_allStats;
            m_allStats = nullptr;
            rebuildRoleCard();
            RoleInsightsPerfViewConfig c;
            c.core = m_core;
            c.availableHeight = availableHeight();
            c.sheet = sheet;
            c.role = m_role;
            c.focusedKey = m_hovered ? m_hovered : m_pinned;
            c.onHover = [this](std::optional<QString> key) { setHover(std::move(key)); };
            c.onPin = [this](const QString& key) { setPin(key); };
            c.pinnedKey = m_pinned;
            // Null when the role has no card inputs; the view then arranges its web without a side
            // column.
            c.side = m_card.data();
            if (!m_perfView) {
                m_perfView = new RoleInsightsPerfView(std::move(c), m_viewBox);
                m_perfView->show();
            } else {
                m_perfView->setConfig(std::move(c));
            }
        } else {
            delete m_perfView;
            m_perfView = nullptr;
            if (m_card) delete m_card.data();
            m_cardRole.reset();
            RoleInsightsAllStatsConfig c;
            c.stats = sheet.stats;
            c.roleName = riRoleLabel(m_role);
            c.rubrics = rubricsForRole(m_role);
            c.hoverKey = m_hovered;
            c.pinKey = m_pinned;
            c.onHover = [this](std::optional<QString> key) { setHover(std::move(key)); };
            c.onPin = [this](const QString& key) { setPin(key); };
            c.availableHeight = availableHeight();
            c.core = m_core;
            if (!m_allStats) {
                m_allStats = new RoleInsightsAllStatsView(std::move(c), m_viewBox);
                m_allStats->show();
            } else {
                m_allStats->setConfig(std::move(c));
            }
        }
        // Mode is not compared, so switching between the two webs keeps the notes.
        if (!m_coaching || m_coachingData != &data || m_coachingRole != m_role) {
            delete m_coaching;
            const RiRoleCoaching* coaching = data.coachingFor(m_role);
            m_coaching = new RoleInsightsCoaching(coaching ? std::optional<RiRoleCoaching>(*coaching) : std::nullopt, m_coachingLayer);
            m_coaching->show();
            m_coachingData = &data;
            m_coachingRole = m_role;
        }
        m_coachingLayer->setVisible(!m_coaching->isEmpty());
    }
    // Needed besides resizeEvent(): the content can change while the panel keeps its size, and
    // then no resize comes.
    placeContent();
    updateGeometry();
}

void RoleInsightsPanel::rebuildRoleCard() {
    const RoleInsightsData* data = m_in.data.get();
    if (m_card && m_cardData == data && m_cardRole == m_role && m_cardGoalsGeneration == m_goalsGeneration) return;
    QPointer<RoleInsightsRoleCard> old = m_card;
    m_card = nullptr;
    const std::optional<RiRoleCardInputs> in =
        riRoleCardInputs(*data, m_role, m_in.miniGoals ? &*m_in.miniGoals : nullptr, m_in.miniGoalsFailed, m_opener);
    if (in) m_card = new RoleInsightsRoleCard(*in);
    m_cardData = data;
    m_cardRole = m_role;
    m_cardGoalsGeneration = m_goalsGeneration;
    // The stage still holds the old card until the view takes the new one.
    if (old) old->deleteLater();
}

// Adds up the same pieces in the same order as placeContent(). Change the two together, or the
// panel no longer fits its content.
int RoleInsightsPanel::contentHeight(int width) const {
    const UiMetrics m = UiMetrics::of(this);
    const int padX = rounded(m.px(kPadX));
    const int inner = std::max(0, width - 2 * padX);
    int y = rounded(m.px(kPadTop));
    y += m_header->heightForWidth(inner);
    if (m_locked) {
        y += rounded(m.px(kHeaderGap)) + m_locked->heightForWidth(inner);
    } else {
        if (m_modeBar) y += rounded(m.px(kHeaderGap)) + m_modeBar->sizeHint().height();
        y += rounded(m.px(kModeGap));
        if (m_perfView) y += m_perfView->heightForWidth(inner);
        else if (m_allStats) y += m_allStats->heightForWidth(inner);
        if (m_coaching && !m_coaching->isEmpty()) y += rounded(m.px(kCoachingGap)) + m_coaching->heightForWidth(inner);
    }
    return y + rounded(m.px(kPadBottom));
}

void RoleInsightsPanel::placeContent() {
    const UiMetrics m = UiMetrics::of(this);
    const int w = width();
    const int padX = rounded(m.px(kPadX));
    const int inner = std::max(0, w - 2 * padX);
    m_box->setGeometry(0, 0, w, height());
    int y = rounded(m.px(kPadTop));
    const int hh = m_header->heightForWidth(inner);
    m_header->setGeometry(padX, y, inner, hh);
    y += hh;
    if (m_locked) {
        y += rounded(m.px(kHeaderGap));
        m_locked->setGeometry(padX, y, inner, m_locked->heightForWidth(inner));
        // The view box and coaching layer are hidden for a locked role, so their old geometry does
        // not matter.
        return;
    }
    if (m_modeBar) {
        y += rounded(m.px(kHeaderGap));
        const QSize s = m_modeBar->sizeHint();
        m_modeBar->setGeometry(padX, y, std::min(inner, s.width()), s.height());
        y += s.height();
    }
    y += rounded(m.px(kModeGap));
    int viewH = 0;
    if (m_perfView) {
        viewH = m_perfView->heightForWidth(inner);
        m_perfView->setGeometry(0, 0, inner, viewH);
    } else if (m_allStats) {
        viewH = m_allStats->heightForWidth(inner);
        m_allStats->setGeometry(0, 0, inner, viewH);
    }
    m_viewBox->setGeometry(padX, y, inner, viewH);
    y += viewH;
    if (m_coaching && !m_coaching->isEmpty()) {
        y += rounded(m.px(kCoachingGap));
        const int ch = m_coaching->heightForWidth(inner);
        m_coachingLayer->setGeometry(padX, y, inner, ch);
        m_coaching->setGeometry(0, 0, inner, ch);
    }
}

QSize RoleInsightsPanel::sizeHint() const {
    const int w = rounded(UiMetrics::of(this).px(m_in.width));
    return QSize(w, heightForWidth(w));
}

int RoleInsightsPanel::heightForWidth(int w) const {
    // A locked role has no web to make room for: the panel is as tall as its notice.
    if (m_locked) return contentHeight(w);
    // Content 700 design pixels high still gives a panel of 920; content of 1100 gives 1100.
    return std::max(rounded(UiMetrics::of(this).px(kMinHeight)), contentHeight(w));
}

void RoleInsightsPanel::resizeEvent(QResizeEvent*) { placeContent(); }

// Each early return leaves m_applied as it was, so a later rebuild with an unmeasured signature
// asks again.
void RoleInsightsPanel::measure() {
    m_measureQueued = false;
    if (!isVisible()) return;
    ++m_measures;
    if (!m_viewBox->isVisible() || m_viewBox->width() <= 0 || m_viewBox->height() <= 0 || m_box->width() <= 0 || m_box->height() <= 0) return;
    QWidget* win = window();
    const double u = UiMetrics::of(this).px(1.0);
    // The distance between two widgets that scroll together, so the scroll position does not
    // change it.
    const double dy = (m_viewBox->mapTo(win, QPoint(0, 0)).y() - m_box->mapTo(win, QPoint(0, 0)).y()) / u;
    if (!std::isfinite(dy) || dy < 0) return;
    const double windowH = win->height() / u;
    const std::optional<double> viewport = scrollViewportExtent(this);
    // The part of the window's height that the scroll viewport does not cover: 1000 less 900 gives
    // 100. Without a scroll viewport the gap is 0.
    const double gap = windowH - (viewport ? *viewport / u : windowH);
    if (!std::isfinite(gap)) return;
    m_applied = m_pending;
    // The window height cancels out here. A plain window resize has already reached the view
    // through availableHeight() in the rebuild that asked for this measurement. A room going from
    // 720 to 717 is stored without a rebuild; 720 to 716 goes on to one.
    if (m_viewTop && m_viewportGap && std::abs((windowH - *m_viewportGap - *m_viewTop) - (windowH - gap - dy)) < 4.0) {
        m_viewTop = dy;
        m_viewportGap = gap;
        return;
    }
    m_viewTop = dy;
    m_viewportGap = gap;
    scheduleRebuild();
}

void RoleInsightsPanel::mousePressEvent(QMouseEvent* e) {
    // A press inside the panel that no control took.
    clearPin();
    e->accept();
}

void RoleInsightsPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The filter sees the events of the whole application, so it is installed just while the panel
    // is shown; the flag keeps installs and removals paired.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void RoleInsightsPanel::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
}

bool RoleInsightsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // A press elsewhere in the panel's window.
        if (w != this && !isAncestorOf(w) && w->window() == window()) clearPin();
    } else if (event->type() == QEvent::Resize && watched == window()) {
        // A new window size changes the layout signature: look again.
        scheduleRebuild();
    }
    // Events are observed and not swallowed, so a press that clears the pin still reaches its own
    // widget.
    return QWidget::eventFilter(watched, event);
}

RoleInsightsRoleCard* RoleInsightsPanel::roleCard() const { return m_card.data(); }
