#pragma once
// Switches the animations below it on and off with the process-wide TickersEnabled flag. Animated
// kit widgets ask tickersEnabledFor() before advancing a frame and listen for changes.
#include <QWidget>

class LifecycleTickerMode : public QWidget {
    Q_OBJECT
public:
    explicit LifecycleTickerMode(QWidget* child, QWidget* parent = nullptr);
    bool isEnabledTickers() const { return m_enabled; }
    // False when any LifecycleTickerMode above w is off.
    static bool tickersEnabledFor(const QWidget* w);
    static LifecycleTickerMode* nearest(const QWidget* w);
Q_SIGNALS:
    void tickersChanged(bool enabled);
private:
    bool m_enabled;
};
