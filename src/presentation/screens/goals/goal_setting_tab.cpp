/*
 * Runs the two goal-setting modes behind one index. Chip taps, arrow keys and tour stops go
 * through the controller's animateTo(), which flips the index at once and emits changed when the
 * move starts and again when it ends. The first signal swaps the visible mode, the chips and the
 * tickers; the second lets the settled mode be logged. The stack keeps both modes as children but
 * lays out only the current one.
 */
#include "presentation/screens/goals/goal_setting_tab.h"

#include "presentation/providers/tour_provider.h"
#include "presentation/screens/goals/custom_goal_setting.h"
#include "presentation/screens/goals/goal_focus_chain.h"
#include "presentation/screens/goals/suggested_goal_setting.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/goals/goal_mode_chips.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include "presentation/widgets/motion/motion_curves.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QVBoxLayout>

// ---- controller ----

GoalTabController::GoalTabController(QObject* parent) : QObject(parent) {
    m_move.setDuration(kMoveMs);
    // The standard ease: cubic (0.25, 0.1) (0.25, 1.0).
    m_move.setEasingCurve(CubicCurve{0.25, 0.1, 0.25, 1.0}.easing());
    m_move.setStartValue(0.0);
    m_move.setEndValue(1.0);
    connect(&m_move, &QVariantAnimation::finished, this, [this] {
        // Cleared before the signal, because onTabChanged() reports only once indexIsChanging() is
        // false.
        m_changing = false;
        Q_EMIT changed();
    });
}

void GoalTabController::animateTo(int index) {
    if (index < 0 || index > 1 || index == m_index) return;
    m_previous = m_index;
    m_index = index;
    m_changing = true;
    // Stopping short of the end does not emit finished, so a move turned round halfway stays
    // "changing" and ends once, after a full new run.
    m_move.stop();
    m_move.start();
    Q_EMIT changed();
}

void GoalTabController::finish() {
    // Jumping to the end time makes the animation stop by itself and emit finished; a plain stop()
    // would leave m_changing set.
    if (m_move.state() == QAbstractAnimation::Running) m_move.setCurrentTime(m_move.duration());
}

// ---- stack ----

GoalModeStack::GoalModeStack(QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
}

void GoalModeStack::addMode(QWidget* mode) {
    mode->setParent(this);
    mode->hide();
    m_modes << mode;
    // m_current starts at -1, so the first mode added is shown and later ones stay hidden.
    if (m_current < 0) setCurrentIndex(0);
}

void GoalModeStack::setCurrentIndex(int index) {
    if (index == m_current || index < 0 || index >= m_modes.size()) return;
    if (QWidget* old = mode(m_current)) {
        // This only takes the mode out of the layout; it remains a child of the stack and keeps
        // its state.
        layout()->removeWidget(old);
        old->hide();
    }
    m_current = index;
    layout()->addWidget(m_modes[index]);
    m_modes[index]->show();
}

// ---- host ----

GoalSettingTab::GoalSettingTab(GoalsDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("goal-setting-tab"));
    // Not a stop of its own: the keys below reach it from the chips and the modes inside it, and the
    // focus it takes on first show goes to the chip of the mode shown.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Goal setting"));
    kit_a11y::setRole(this, kit_a11y::Role::tabList);
    m_controller = new GoalTabController(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_chips = new GoalModeChips({QStringLiteral("Suggested goal setting"), QStringLiteral("Custom goal setting")}, 0,
                                [this](int i) { m_controller->animateTo(i); },
                                {{0, &GoalsTour::suggestedTab()}, {1, &GoalsTour::customTab()}});
    col->addWidget(m_chips);
    m_stack = new GoalModeStack;
    m_suggested = new SuggestedGoalSetting(m_deps);
    m_custom = new CustomGoalSetting(m_deps);
    m_suggestedTickers = new LifecycleTickerMode(m_suggested);
    m_customTickers = new LifecycleTickerMode(m_custom);
    m_stack->addMode(m_suggestedTickers);
    m_stack->addMode(m_customTickers);
    col->addWidget(m_stack);
    watchUiScale(this, [col](const UiMetrics& m) { col->setSpacing(qRound(m.logical(24))); });
    connect(m_controller, &GoalTabController::changed, this, &GoalSettingTab::onTabChanged);
    // The controller emits nothing until a move starts, so the first state is applied by hand.
    applyIndex();
    // No changed signal announces the opening mode, so it is reported here; report() drops a later
    // call that finds the same index.
    afterNextFrame(this, [self = QPointer<GoalSettingTab>(this)] {
        if (self) self->report();
    });
    resolveDependencies();
}

GoalSettingTab::~GoalSettingTab() {
    if (m_tour) disconnect(m_tourConnection);
}

void GoalSettingTab::applyIndex() {
    const int i = m_controller->index();
    m_stack->setCurrentIndex(i);
    m_suggestedTickers->setLocalEnabled(i == 0);
    m_customTickers->setLocalEnabled(i == 1);
    m_chips->setSelectedIndex(i);
}

void GoalSettingTab::onTabChanged() {
    applyIndex();
    if (!m_controller->indexIsChanging()) report();
}

void GoalSettingTab::report() {
    const int i = m_controller->index();
    // A move that turns back before it settles logs nothing: with 0 logged, going to 1 and back
    // within 300 ms ends at i == m_lastLogged.
    if (i == m_lastLogged) return;
    m_lastLogged = i;
    m_deps.logEvent(i == 0 ? QStringLiteral("tab_sgset_gsetting") : QStringLiteral("tab_cgset_gsetting"));
}

void GoalSettingTab::resolveDependencies() {
    m_custom->resolveDependencies();
    TourProvider* tour = m_deps.tourProvider();
    // The same provider keeps its connection; connecting again would run onTourChanged() twice for
    // each signal.
    if (tour == m_tour) return;
    if (m_tour) disconnect(m_tourConnection);
    m_tour = tour;
    if (!m_tour) return;
    m_tourConnection = connect(m_tour, &TourProvider::changed, this, &GoalSettingTab::onTourChanged);
    // A tour already under way may not signal again soon, so its current stop is applied now.
    onTourChanged();
}

void GoalSettingTab::onTourChanged() {
    if (!m_tour || !m_tour->isActive()) return;
    const int stop = m_tour->stopIndex();
    // Stops 8 and 9 ask for mode 0 and 10 to 13 for mode 1; at stop 7 or 14 this stays -1 and the
    // player's mode is left alone.
    int wanted = -1;
    if (stop == 8 || stop == 9) wanted = 0;
    else if (stop >= 10 && stop <= 13) wanted = 1;
    if (wanted >= 0 && wanted != m_controller->index()) m_controller->animateTo(wanted);
}

bool GoalSettingTab::handleKey(int key, bool autoRepeat) {
    // A held arrow would otherwise flip the modes back and forth, restarting the move each time.
    if (autoRepeat) return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Read before the move: animateTo() emits changed at once, and hiding the old mode can
        // make Qt pass the focus on.
        const bool onChip = m_chips->isAncestorOf(QApplication::focusWidget());
        m_controller->animateTo(m_controller->index() == 0 ? 1 : 0);
        // On the chips the focus goes along with the selection, as in any row of tabs.
        if (onChip)
            if (QWidget* chip = m_chips->chip(m_controller->index())) chip->setFocus(Qt::OtherFocusReason);
        return true;
    }
    case Qt::Key_Down:
        if (m_controller->index() != 1) return false;
        {
            // From the host or its chips the next element is the first of the custom mode (its
            // role grid), not the other chip.
            QWidget* from = focusWidget();
            if (!from || from == this || m_chips->isAncestorOf(from) || from == m_chips) from = m_chips->chip(1);
            // The result is not used: in custom mode the key counts as handled even when no
            // further stop was found.
            moveFocusInChain(from, true);
        }
        return true;
    default: return false;
    }
}

void GoalSettingTab::keyPressEvent(QKeyEvent* e) {
    if (handleKey(e->key(), e->isAutoRepeat())) {
        e->accept();
        return;
    }
    e->ignore();
}

void GoalSettingTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show takes the focus; later ones leave it where it is.
    if (m_focusTaken) return;
    m_focusTaken = true;
    if (QWidget* chip = m_chips->chip(m_controller->index())) chip->setFocus(Qt::OtherFocusReason);
}
