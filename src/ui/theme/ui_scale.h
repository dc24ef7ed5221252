#pragma once
// UI scale: the one place where design pixels become window pixels.
//
// Every screen is designed on a 1440x900 layout. The window size and the player's size step
// (0.9 "Small" ... 1.5 "Largest", kept by UiScaleController) give one zoom factor F; the
// application is laid out as if the window were w/F by h/F ("layout pixels") and drawn enlarged by
// F. Design units then turn design pixels into layout pixels (1 for any window of at least 1440x900,
// smaller below). UiMetrics folds both into window pixels, which is what Qt widgets work in.
//
// Rules for widgets:
//   * compute sizes from UiMetrics::of(this) at layout and paint time (sizeHint, resizeEvent,
//     paintEvent); never store a scaled size in a member;
//   * when the step or the window's metrics change, AppScaleShell re-polishes every widget of the
//     window: each gets QEvent::StyleChange, updateGeometry() and update(). Widgets that push sizes
//     into Qt objects (layout margins, fonts of child labels) do it in watchUiScale().
//
// Example:
//   QSize StatCard::sizeHint() const {
//       const UiMetrics m = UiMetrics::of(this);
//       return QSize(qRound(m.px(280)), qRound(m.pxY(96)));          // 280x96 design pixels
//   }
//   void StatCard::paintEvent(QPaintEvent*) {
//       const UiMetrics m = UiMetrics::of(this);
//       QPainter p(this);
//       const TextStyle title = AppTheme::title16(m.textScale());      // scaled text style
//       p.setFont(title.font());
//       p.setPen(title.color);
//       p.drawText(rect().adjusted(qRound(m.px(24)), 0, 0, 0), Qt::AlignVCenter, tr("Matches"));
//   }
//   // in a constructor, for a layout whose spacing follows the scale:
//   watchUiScale(this, [this](const UiMetrics& m) { layout()->setContentsMargins(m.pxMargins(24, 16)); });
//
// Start-up wires storage and restores the stored step before the window is shown:
//   UiScaleController::instance().attachStorage([&] { return storage.getUiScale(); },
//                                              [&](std::optional<double> v) { storage.setUiScale(v); });
//   AppScaleShell::install(&mainWindow);   // shortcuts, resize tracking, re-polish on change
#include <QMargins>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

struct UiScaleStep {
    double value;
    QString label;
};

// The five steps, in index order.
const std::array<UiScaleStep, 5>& uiScaleSteps();
// Index of the step whose value is UiScaleController::nearestStep(x).
int nearestUiScaleStepIndex(double x);

// Scale arithmetic on window sizes in logical pixels.
inline constexpr double kDesignWidth = 1440.0;
inline constexpr double kDesignHeight = 900.0;
inline constexpr double kUiBaseFactor = 0.9;
inline const QSizeF kMinimumLayoutSize(960.0, 600.0);
// max(1, min(w/1440, h/900)): smaller windows are not shrunk, larger ones grow with the limiting side.
double baseScaleFactor(QSizeF size);
// The zoom for user factor k: B when k is 1 or not a positive finite number; B*k below 1; above 1,
// B*k capped where minimumLayout still fits, but never below B.
double effectiveScaleFactor(QSizeF size, QSizeF minimumLayout, double k);
QSizeF baseLayoutSize(QSizeF size);
// baseLayoutSize, snapped to exactly 1440 / 900 on a side that reaches it.
QSizeF designMetricsSize(QSizeF size);

// Everything a widget needs to size itself, for one window size and step.
struct UiMetrics {
    QSizeF windowSize;
    double step = 1.0;        // the controller value
    double zoom = 1.0;        // F: layout pixels -> window pixels
    QSizeF layoutSize;        // windowSize / F: what breakpoints are judged on
    QSizeF designMetrics;     // S
    double unitX = 1.0;       // design px -> layout px, horizontal (S.width / 1440)
    double unitY = 1.0;       // vertical: max(S.height, 700) / 900
    double textUnit = 1.0;    // font sizes follow the width

    static UiMetrics forWindow(QSizeF windowSize, double step);
    // For the widget's top-level window and the controller's current step.
    static UiMetrics of(const QWidget* widget);

    double px(double design) const { return design * unitX * zoom; }      // horizontal / general
    double pxY(double design) const { return design * unitY * zoom; }     // vertical
    // The `scale` to give AppTheme's scaled styles: one text unit in window pixels.
    double textScale() const { return textUnit * zoom; }
    // Fixed sizes are layout (logical) pixels; they still follow the zoom.
    double logical(double layoutPx) const { return layoutPx * zoom; }
    QMargins pxMargins(double horizontal, double vertical) const;
    bool operator==(const UiMetrics& o) const { return windowSize == o.windowSize && step == o.step; }
};

// Process-wide holder of the chosen step. Listeners hear valueChanged when the value changes.
class UiScaleController : public QObject {
    Q_OBJECT
public:
    using PersistFn = std::function<void(std::optional<double>)>;
    using LoadFn = std::function<std::optional<double>()>;
    static constexpr double defaultScale = 1.0;

    static UiScaleController& instance();
    static double nearestStep(double x);

    double value() const { return m_value; }
    std::optional<double> chosenScale() const { return m_chosen; }
    int stepIndex() const { return nearestUiScaleStepIndex(m_value); }
    QString label() const;

    // Where a choice is saved (nothing absent = delete the stored value). Unset: nothing is saved.
    void setPersist(PersistFn persist) { m_persist = std::move(persist); }
    bool hasPersist() const { return bool(m_persist); }
    // Start-up: set the save hook and restore from the load hook.
    void attachStorage(const LoadFn& load, PersistFn persist);

    void setScale(double x);
    void increase();
    void decrease();
    void reset();
    // Takes a stored value (or nothing) as the chosen step without saving. Values that are not
    // positive finite numbers count as nothing stored.
    void restore(std::optional<double> stored);
    void persistScale(std::optional<double> value);

Q_SIGNALS:
    void valueChanged(double value);
    // The player's choice was made or taken back (Ctrl + 0), also when the size stays the same.
    void choiceChanged();
    // A choice could not be saved: the size went back to the one in effect before it. The text is
    // the storage's own error ("setUiScale: database or disk is full").
    void saveFailed(const QString& error);

private:
    UiScaleController() = default;
    void setValue(double v);
    // Saves through the hook; the storage error's text when it failed.
    std::optional<QString> save(std::optional<double> value);
    // Takes v (or the default, with no choice) and goes back to what was in effect if it can't be kept.
    void choose(std::optional<double> chosen);
    double m_value = defaultScale;
    std::optional<double> m_chosen;
    PersistFn m_persist;
};

// Keyboard bindings: Ctrl (or Meta) with =, Shift+=, +, Shift++, keypad + enlarge; with - or
// keypad - reduce; with 0 or keypad 0 reset. Only exactly these modifiers match.
class UiScaleShortcuts : public QObject {
    Q_OBJECT
public:
    enum class Action { none, increase, decrease, reset };
    struct Binding {
        int key;
        Qt::KeyboardModifiers modifiers;   // includes Qt::KeypadModifier for keypad keys
        Action action;
    };
    static std::vector<Binding> bindings(bool useMeta);
    static Action actionFor(int key, Qt::KeyboardModifiers modifiers, bool useMeta = false);

    // Handles the bindings for key presses aimed at root or anything inside it.
    UiScaleShortcuts(QWidget* root, UiScaleController& controller, bool useMeta = false);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_root;
    UiScaleController& m_controller;
    bool m_useMeta;
};

// Ties a window to the scale: installs the shortcuts, re-polishes every widget of the window when the
// step changes or a resize changes its metrics, and keeps ResponsiveUtil's layout size current.
class AppScaleShell : public QObject {
    Q_OBJECT
public:
    static AppScaleShell* install(QWidget* window, UiScaleController& controller = UiScaleController::instance());
    // Re-polish root and all its descendants (QEvent::StyleChange, updateGeometry, update).
    static void repolish(QWidget* root);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppScaleShell(QWidget* window, UiScaleController& controller);
    QWidget* m_window;
    UiScaleController& m_controller;
    UiMetrics m_last;
};

// Calls apply(metrics) now, after every re-polish of w and when w moves to another window (the hook
// lives as long as w).
void watchUiScale(QWidget* w, std::function<void(const UiMetrics&)> apply);
