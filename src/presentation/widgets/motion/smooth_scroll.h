#pragma once
// Long scrolling pages: mouse-wheel notches become short glides that add up, and a small button
// floats over the bottom of the page while there is more below, bobbing to draw the eye.
#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

class QAbstractScrollArea;
class QScrollBar;
class QWheelEvent;
class ForegroundAnimationGate;
class CustomHoverContainer;
class QGraphicsOpacityEffect;

// Glides the vertical offset of one scroll area on mouse-wheel notches. Events of other pointing
// devices (touchpads, tablets) are left to the scroll area.
class SmoothWheelScroll : public QObject {
    Q_OBJECT
public:
    explicit SmoothWheelScroll(QAbstractScrollArea* area);
    // Target offset of the glide in progress, none when no glide is pending.
    std::optional<int> pendingTarget() const { return m_pending; }
    bool isGliding() const { return m_anim.state() == QAbstractAnimation::Running; }
    // Drops the glide in progress where it is (the view under it is about to show something else).
    void stop();
    // Pixels one wheel event asks to move: one notch is the scroll bar's single step times the
    // desktop's wheel lines.
    static double deltaOf(const QWheelEvent& e, const QScrollBar& bar);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void onNotch(double dy);
    QPointer<QAbstractScrollArea> m_area;
    std::optional<int> m_pending;
    QVariantAnimation m_anim;
    int m_from = 0, m_to = 0;
};

// The 32 by 32 cut-corner button with a downward arrow.
class CutScrollButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CutScrollButton(QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    bool m_hovered = false;
};

class ScrollMoreIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThreshold = 96;
    static constexpr int kBobHalfMs = 1400;
    static constexpr int kBobHalves = 6;
    static constexpr int kFadeMs = 260;
    static constexpr int kScrollMs = 420;
    // The bob's value at ms into a run: up and down in linear halves, 0 after the sixth.
    static double bobValueAt(qint64 ms);
    // Vertical displacement of the button for bob value b: from 3 up to 3 down.
    static double bobOffset(double b) { return b * 6.0 - 3.0; }
    static bool shouldShow(int maximum, int offset, double threshold) { return maximum - offset > threshold; }

    explicit ScrollMoreIndicator(QAbstractScrollArea* area, QWidget* parent = nullptr);
    ~ScrollMoreIndicator() override;
    void setScrollArea(QAbstractScrollArea* area);

    bool isShown() const { return m_visible; }
    double opacity() const { return m_opacity; }
    bool isBobbing() const { return m_bob.state() == QAbstractAnimation::Running; }
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }
    double bobValue() const { return m_bobValue; }
    CutScrollButton* button() const { return m_button; }
    // Shows the tooltip "More below" now (still snapshots).
    void showTipNow();
    // Where a click glides to: 0.85 of the viewport further, within the page.
    static int scrollTarget(int offset, int viewportHeight, int maximum);
    void scrollDown();
    void evaluate();
    // Ends the fade and the bob where they are heading (still snapshots).
    void settle();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void setShown(bool v);
    void startBob();
    void placeButton();
    bool tickersOn() const;
    QPointer<QAbstractScrollArea> m_area;
    QList<QMetaObject::Connection> m_conns;
    CustomHoverContainer* m_hover;
    CutScrollButton* m_button;
    QGraphicsOpacityEffect* m_effect;
    QVariantAnimation m_bob, m_fade, m_scroll;
    double m_bobValue = 0.0;
    double m_opacity = 0.0, m_fadeFrom = 0.0;
    bool m_visible = false;
    bool m_lastTickers = true;
    int m_scrollFrom = 0, m_scrollTo = 0;
    ForegroundAnimationGate* m_gate;
};
