#pragma once
// Pull-to-refresh over one scroll area on a desktop: dragging the page down with the mouse, or
// turning the wheel upwards, while the area is at its top pulls a small ring in from the top edge.
// Pulled far enough, the action runs once; the ring spins briefly and leaves. The area scrolls as
// before everywhere else (content shorter than the view included).
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractScrollArea;
class ClockTimer;

class PullToRefreshIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStrokeWidth = 2.5;
    static constexpr double kDiameter = 32.0;  // logical pixels
    explicit PullToRefreshIndicator(QWidget* parent = nullptr);
    // 0..1 of the pull needed; above 1 while refreshing.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setSpinning(bool spinning);
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running || m_spinning; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    double m_progress = 0.0;
    double m_angle = 0.0;
    bool m_spinning = false;
    QVariantAnimation m_spin;
};

class PullToRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr double kTriggerDistance = 72.0;  // logical pixels of pull
    static constexpr double kWheelNotchPull = 24.0;   // one notch upwards at the top
    static constexpr int kReleaseMs = 450;            // a wheel pull lets go after this pause
    static constexpr int kSpinMs = 500;               // the ring spins this long after the action

    // Lives as long as area; `content` (the area's widget) also feeds it mouse drags.
    PullToRefresh(QAbstractScrollArea* area, std::function<void()> onRefresh);
    ~PullToRefresh() override;

    double pull() const { return m_pull; }
    int refreshCount() const { return m_refreshes; }
    PullToRefreshIndicator* indicator() const { return m_indicator; }
    // Watches another widget inside the area for mouse drags (the area's content widget).
    void watch(QWidget* w);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool atTop() const;
    void setPull(double pull);
    void trigger();
    void placeIndicator();
    // Ends a drag: acts when pulled far enough (and asked to), else lets the ring go.
    void endDrag(bool act);
    // Held as a widget and asked for its scroll area at each use: while the area is being destroyed
    // its children's removal still reaches the filter, and the object is no longer a scroll area.
    QPointer<QWidget> m_areaWidget;
    QAbstractScrollArea* area() const;
    std::function<void()> m_onRefresh;
    QPointer<PullToRefreshIndicator> m_indicator;
    std::unique_ptr<ClockTimer> m_release;
    std::unique_ptr<ClockTimer> m_spinEnd;
    // Sees the release of a drag wherever it lands: a child that takes only the release (or a
    // page switched away under the press) would keep it from the area.
    QObject* m_releaseWatch = nullptr;
    double m_pull = 0.0;
    bool m_dragging = false;
    bool m_armed = true;   // one action per pull
    double m_pressY = 0.0;
    int m_refreshes = 0;
};
