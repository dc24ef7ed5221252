/*
 * Computes the zoom and design units for a window, holds the chosen size step, and pushes changes
 * of either out to the widgets. A key press reaches UiScaleShortcuts, which calls the controller;
 * its valueChanged makes AppScaleShell refresh ResponsiveUtil and repolish the window, and the
 * StyleChange sent there makes each UiScaleHook apply fresh metrics. A resize enters the same path
 * at AppScaleShell. The controller is shared state, so attachStorage should run before widgets are
 * measured, or they are first sized for the default step.
 */
#include "ui/theme/ui_scale.h"

#include "ui/theme/responsive_util.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

const std::array<UiScaleStep, 5>& uiScaleSteps() {
    static const std::array<UiScaleStep, 5> steps{{
        {0.9, QStringLiteral("Small")},
        {1.0, QStringLiteral("Normal")},
        {1.15, QStringLiteral("Large")},
        {1.3, QStringLiteral("Larger")},
        {1.5, QStringLiteral("Largest")},
    }};
    return steps;
}

double UiScaleController::nearestStep(double x) {
    // Zero, negative, infinite and NaN input gives the normal size; any other value lands on a
    // step, so 1.1 gives 1.15 and 5.0 gives 1.5.
    if (!std::isfinite(x) || x <= 0.0) return 1.0;
    const auto& steps = uiScaleSteps();
    double best = steps[0].value;
    for (const auto& s : steps)
        if (std::abs(s.value - x) < std::abs(best - x)) best = s.value;  // strict: ties keep the smaller
    return best;
}

int nearestUiScaleStepIndex(double x) {
    const double v = UiScaleController::nearestStep(x);
    const auto& steps = uiScaleSteps();
    for (int i = 0; i < int(steps.size()); ++i)
        if (steps[i].value == v) return i;
    return 1;
}

double baseScaleFactor(QSizeF size) {
    // 1920x1080 gives min(1.333, 1.2) = 1.2, so the height decides.
    return std::max(1.0, std::min(size.width() / kDesignWidth, size.height() / kDesignHeight));
}

double effectiveScaleFactor(QSizeF size, QSizeF minimumLayout, double k) {
    const double b = baseScaleFactor(size);
    if (k == 1.0 || !std::isfinite(k) || k <= 0.0) return b;
    if (k < 1.0) return b * k;
    // With k = 1.35 and a 960x600 minimum, a 1440x900 window has a cap of 1.5 and gets 1.35;
    // 1200x700 is capped at 700 / 600 = 1.167; 900x500 has a cap of 0.833, so the base factor 1
    // wins.
    const double fitCap = std::min(size.width() / minimumLayout.width(), size.height() / minimumLayout.height());
    return std::max(b, std::min(b * k, fitCap));
}

QSizeF baseLayoutSize(QSizeF size) { return size / baseScaleFactor(size); }

QSizeF designMetricsSize(QSizeF size) {
    QSizeF s = baseLayoutSize(size);
    // The tolerance absorbs rounding left by the division. The longer side is cut as well:
    // 1920x1080 divides to 1600x900 and becomes 1440x900.
    if (s.width() >= kDesignWidth - 0.000001) s.setWidth(kDesignWidth);
    if (s.height() >= kDesignHeight - 0.000001) s.setHeight(kDesignHeight);
    return s;
}

UiMetrics UiMetrics::forWindow(QSizeF windowSize, double step) {
    UiMetrics m;
    m.windowSize = windowSize;
    m.step = step;
    // Written as negated comparisons so that NaN is caught too. m.windowSize keeps the size that
    // was passed in; only the calculation below uses the design size.
    if (!(windowSize.width() > 0.0) || !(windowSize.height() > 0.0)) {
        // A window without a size yet: measure as the design window.
        windowSize = QSizeF(kDesignWidth, kDesignHeight);
    }
    // The base factor applies at every step: 1440x900 at step 1.0 gets zoom 0.9 and a 1600x1000
    // layout, so px(280) is 252.
    m.zoom = effectiveScaleFactor(windowSize, kMinimumLayoutSize, step * kUiBaseFactor);
    m.layoutSize = windowSize / m.zoom;
    m.designMetrics = designMetricsSize(windowSize);
    m.unitX = m.designMetrics.width() / kDesignWidth;
    // Vertical units stop shrinking at a height of 700: a 1200x600 window has unitX 0.833 but
    // unitY 0.778 rather than 0.667.
    m.unitY = std::max(m.designMetrics.height(), 700.0) / kDesignHeight;
    m.textUnit = m.unitX;
    return m;
}

UiMetrics UiMetrics::of(const QWidget* widget) {
    const QWidget* win = widget ? widget->window() : nullptr;
    // Without a widget this passes a default QSizeF, whose sides are -1, and so measures as the
    // design window.
    return forWindow(win ? QSizeF(win->size()) : QSizeF(), UiScaleController::instance().value());
}

QMargins UiMetrics::pxMargins(double horizontal, double vertical) const {
    const int h = int(std::lround(px(horizontal)));
    const int v = int(std::lround(pxY(vertical)));
    return QMargins(h, v, h, v);
}

// UiScaleController

UiScaleController& UiScaleController::instance() {
    static UiScaleController* controller = new UiScaleController;  // lives for the whole run
    return *controller;
}

QString UiScaleController::label() const { return uiScaleSteps()[size_t(stepIndex())].label; }

void UiScaleController::setValue(double v) {
    if (v == m_value) return;
    // Stored before the signal, because slots read value() again while it is being emitted.
    m_value = v;
    Q_EMIT valueChanged(v);
}

void UiScaleController::attachStorage(const LoadFn& load, PersistFn persist) {
    setPersist(std::move(persist));
    std::optional<double> stored;
    try {
        if (load) stored = load();
    } catch (...) {
        // Unreadable storage: the default size (the storage service reports its own failures).
    }
    // Restoring does not save, so loading at start-up writes nothing back.
    restore(stored);
}

void UiScaleController::setScale(double x) { choose(nearestStep(x)); }

void UiScaleController::choose(std::optional<double> chosen) {
    const double before = m_value;
    const std::optional<double> chosenBefore = m_chosen;
    // Set before setValue so that valueChanged listeners already see the new choice. No choice and
    // a chosen 1.0 are different states with the same size: reset() from a chosen 1.0 emits
    // choiceChanged but not valueChanged.
    m_chosen = chosen;
    setValue(chosen.value_or(defaultScale));
    // A size that cannot be stored would be gone at the next start: the control shows what holds.
    if (const std::optional<QString> error = save(chosen)) {
        // Both members are put back before saveFailed, so its listeners read the size that holds.
        // valueChanged fires a second time if the size had moved, and choiceChanged below stays
        // silent.
        m_chosen = chosenBefore;
        setValue(before);
        Q_EMIT saveFailed(*error);
    }
    if (m_chosen != chosenBefore) Q_EMIT choiceChanged();
}

// The index stops at 4, the last step; pressing on there chooses 1.5 again, which saves but does
// not emit valueChanged.
void UiScaleController::increase() { setScale(uiScaleSteps()[size_t(std::min(stepIndex() + 1, 4))].value); }

void UiScaleController::decrease() { setScale(uiScaleSteps()[size_t(std::max(stepIndex() - 1, 0))].value); }

void UiScaleController::reset() { choose(std::nullopt); }

void UiScaleController::restore(std::optional<double> stored) {
    if (stored && (!std::isfinite(*stored) || *stored <= 0.0)) stored.reset();
    const std::optional<double> chosenBefore = m_chosen;
    m_chosen = stored ? std::optional<double>(nearestStep(*stored)) : std::nullopt;
    setValue(m_chosen.value_or(defaultScale));
    if (m_chosen != chosenBefore) Q_EMIT choiceChanged();
}

void UiScaleController::persistScale(std::optional<double> value) { save(value); }

std::optional<QString> UiScaleController::save(std::optional<double> value) {
    // An empty result means no error, which includes having no hook to save through.
    if (!m_persist) return std::nullopt;
    try {
        m_persist(value);
        return std::nullopt;
    } catch (const std::exception& e) {
        // The storage service has reported it already; the caller puts the size back.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("the size could not be saved");
    }
}

// UiScaleShortcuts

std::vector<UiScaleShortcuts::Binding> UiScaleShortcuts::bindings(bool useMeta) {
    const Qt::KeyboardModifiers mod = useMeta ? Qt::MetaModifier : Qt::ControlModifier;
    // Both = and + are listed with and without Shift because keyboard layouts differ in which key
    // and modifiers they report for a plus.
    const Qt::KeyboardModifiers shift = mod | Qt::ShiftModifier;
    const Qt::KeyboardModifiers pad = mod | Qt::KeypadModifier;
    return {
        {Qt::Key_Equal, mod, Action::increase},   {Qt::Key_Equal, shift, Action::increase},
        {Qt::Key_Plus, mod, Action::increase},    {Qt::Key_Plus, shift, Action::increase},
        {Qt::Key_Plus, pad, Action::increase},    {Qt::Key_Minus, mod, Action::decrease},
        {Qt::Key_Minus, pad, Action::decrease},   {Qt::Key_0, mod, Action::reset},
        {Qt::Key_0, pad, Action::reset},
    };
}

UiScaleShortcuts::Action UiScaleShortcuts::actionFor(int key, Qt::KeyboardModifiers modifiers, bool useMeta) {
    for (const Binding& b : bindings(useMeta))
        if (b.key == key && b.modifiers == modifiers) return b.action;
    return Action::none;
}

UiScaleShortcuts::UiScaleShortcuts(QWidget* root, UiScaleController& controller, bool useMeta)
    : QObject(root), m_root(root), m_controller(controller), m_useMeta(useMeta) {
    // Watching at the application level means a focused child that would swallow the key cannot hide
    // the binding; only presses aimed inside root are considered.
    qApp->installEventFilter(this);
}

bool UiScaleShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    // Qt delivers a key to the native QWindow object before the widget; the cast fails for that
    // one, so a press is not counted twice. isAncestorOf stops at window borders, so keys in a
    // separate dialog are left alone.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !m_root || (target != m_root && !m_root->isAncestorOf(target))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Action action = actionFor(key->key(), key->modifiers(), m_useMeta);
    if (action == Action::none) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so no shortcut elsewhere takes it; the press that follows does the work.
        event->accept();
        return true;
    }
    switch (action) {
    case Action::increase: m_controller.increase(); break;
    case Action::decrease: m_controller.decrease(); break;
    case Action::reset: m_controller.reset(); break;
    case Action::none: break;
    }
    // Consuming the press keeps it from travelling on to the target and its parents.
    return true;
}

// AppScaleShell

AppScaleShell::AppScaleShell(QWidget* window, UiScaleController& controller)
    : QObject(window), m_window(window), m_controller(controller) {
    // Gives the first resize something to compare with.
    m_last = UiMetrics::forWindow(QSizeF(window->size()), controller.value());
    ResponsiveUtil::instance().updateFromConstraints(m_last.layoutSize);
    window->installEventFilter(this);
    new UiScaleShortcuts(window, controller, false);
    connect(&controller, &UiScaleController::valueChanged, this, [this] {
        m_last = UiMetrics::forWindow(QSizeF(m_window->size()), m_controller.value());
        ResponsiveUtil::instance().updateFromConstraints(m_last.layoutSize);
        repolish(m_window);
    });
}

AppScaleShell* AppScaleShell::install(QWidget* window, UiScaleController& controller) {
    // One shell per window: a second call returns the first shell and ignores its controller
    // argument.
    if (auto* existing = window->findChild<AppScaleShell*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new AppScaleShell(window, controller);
}

bool AppScaleShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        const UiMetrics now = UiMetrics::forWindow(QSizeF(m_window->size()), m_controller.value());
        // Runs on every resize, since layoutSize can change while zoom and units hold: at step
        // 1.0, going from 1440x900 to 1600x900 alters only the layout width. It comes before the
        // repolish so that hooks see current breakpoints.
        ResponsiveUtil::instance().updateFromConstraints(now.layoutSize);
        const bool changed = now.zoom != m_last.zoom || now.unitX != m_last.unitX || now.unitY != m_last.unitY;
        // Updated first, so a resize set off by the repolish is compared with these metrics.
        m_last = now;
        if (changed) repolish(m_window);
    }
    return false;
}

void AppScaleShell::repolish(QWidget* root) {
    if (!root) return;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    // Guarded pointers turn null when their widget is deleted, which the handlers run from this
    // loop may cause.
    QList<QPointer<QWidget>> guarded(all.begin(), all.end());
    for (const QPointer<QWidget>& w : guarded) {
        if (!w) continue;  // a hook may have rebuilt part of the tree
        QStyle* style = w->style();
        style->unpolish(w);
        style->polish(w);
        QEvent change(QEvent::StyleChange);
        // Sent synchronously, so sizes set by watchUiScale callbacks are in place before the
        // geometry and layout are invalidated below.
        QCoreApplication::sendEvent(w, &change);
        w->updateGeometry();
        if (QLayout* l = w->layout()) l->invalidate();
        w->update();
    }
}

namespace {
class UiScaleHook : public QObject {
public:
    // Being a child of w, the hook is deleted with it, so m_widget stays valid while events
    // arrive. apply already runs inside this constructor, so whatever it touches must exist by
    // then.
    UiScaleHook(QWidget* w, std::function<void(const UiMetrics&)> apply) : QObject(w), m_widget(w), m_apply(std::move(apply)) {
        w->installEventFilter(this);
        m_apply(UiMetrics::of(w));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_widget) return false;
        // Also on reparenting, first polish and showing: the metrics belong to the window the widget
        // ends up in. A widget built inside a parent that is moved into the window later gets no
        // ParentChange of its own, and may have been polished while still outside it.
        const QEvent::Type t = event->type();
        // apply may run repeatedly with equal metrics, so it should set sizes outright instead of
        // adding to them. If it causes another StyleChange on the same widget, it re-enters here.
        if (t == QEvent::StyleChange || t == QEvent::ParentChange || t == QEvent::Polish || t == QEvent::Show)
            m_apply(UiMetrics::of(m_widget));
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void(const UiMetrics&)> m_apply;
};
}

void watchUiScale(QWidget* w, std::function<void(const UiMetrics&)> apply) {
    // A null widget or empty callback is ignored. Each further call on the same widget adds
    // another hook.
    if (w && apply) new UiScaleHook(w, std::move(apply));
}
