#pragma once
// Switches the animations below it on and off with the process-wide TickersEnabled flag and a
// local switch of its own (a page kept alive while hidden turns it off). Animated kit widgets ask
// tickersEnabledFor() before advancing a frame and listen for changes.
#include <QWidget>

class LifecycleTickerMode : public QWidget {
    Q_OBJECT
public:
    explicit LifecycleTickerMode(QWidget* child, QWidget* parent = nullptr);
    bool isEnabledTickers() const { return m_enabled; }
    // The local switch, on at first; the tickers run while both it and TickersEnabled are on.
    void setLocalEnabled(bool enabled);
    bool isLocallyEnabled() const { return m_local; }
    // False when any LifecycleTickerMode above w is off.
    static bool tickersEnabledFor(const QWidget* w);
    static LifecycleTickerMode* nearest(const QWidget* w);
Q_SIGNALS:
    void tickersChanged(bool enabled);
private:
    void recompute();
    bool m_enabled;
    bool m_local = true;
};
