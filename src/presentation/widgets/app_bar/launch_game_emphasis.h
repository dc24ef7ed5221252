#pragma once
// Wraps the goals screen's launch button: when the player asked for a coached session elsewhere
// (CoachedSessionCue), the page returns to its top and the button gives one short pulse, a slight
// swell with a soft glow around its cut-corner outline. Nothing pulses under reduced motion.
//
// The glow and the swell are drawn whole on every side, on a layer of the window above the page.
//
// A newer pulse always wins: every pulse raises a generation, and the frames, scroll and timer of
// an older one stop when they see it changed.
#include "ui/theme/app_shape.h"

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

class ClockTimer;

class LaunchGameEmphasis : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 780;
    static constexpr int kScrollMs = 220;
    static constexpr int kDelayMs = 320;
    static constexpr int kFrameRetries = 10;
    struct Values {
        double scale = 1.0;
        double glow = 0.0;
    };
    // The pulse at `ms` into its 780 ms.
    static Values valuesAt(double ms);

    // `currentLocation` gives the router's location; empty (or unset) counts as on "/goals".
    LaunchGameEmphasis(QWidget* child, std::function<QString()> currentLocation, CutShapeBorder outline = CutShapeBorder(QSizeF(6, 11)),
                       QColor glowColor = QColor::fromRgba(0xFFC5DCFF), QWidget* parent = nullptr);
    ~LaunchGameEmphasis() override;

    QWidget* child() const { return m_child; }
    // What is drawn now: scale 1 and glow 0 unless a pulse runs.
    Values current() const;
    bool isPulsing() const { return m_controller.state() == QAbstractAnimation::Running; }
    int pulseCount() const { return m_pulses; }
    int generation() const { return m_generation; }
    // How the last pulse brought the page to its top.
    enum class ScrollKind { none, jumped, animated };
    ScrollKind lastScroll() const { return m_lastScroll; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void onRequest();
    void play(bool animateScroll);
    void afterFrame(int generation, int retries, bool animateScroll);
    void scrollThenPulse(int generation, bool animateScroll);
    void schedulePulse(int generation, bool scrolled);
    void startPulse(int generation);
    // The pulse's look now, on the window's layer above the page.
    void drawPulse();

    QWidget* m_child;
    QWidget* m_scaleLayer;
    QObject* m_glowLayer;
    QPointer<QWidget> m_layer;
    std::function<QString()> m_location;
    CutShapeBorder m_outline;
    QColor m_glowColor;
    QVariantAnimation m_controller;
    QPointer<QVariantAnimation> m_scrollAnim;
    std::unique_ptr<ClockTimer> m_pending;
    int m_generation = 0;
    int m_pulses = 0;
    ScrollKind m_lastScroll = ScrollKind::none;
    std::shared_ptr<bool> m_alive;
};
