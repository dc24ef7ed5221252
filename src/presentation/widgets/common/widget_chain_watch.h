#pragma once
// Tells whether a widget, one of its ancestors or one of a few other widgets has moved, been resized,
// shown, hidden or given another parent since it was last asked: what a widget that checks its place
// before each animation frame reads instead of walking its ancestors every frame.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class WidgetChainWatch : public QObject {
public:
    // `changed` runs after each such event (the event has moved things by then).
    explicit WidgetChainWatch(QWidget* owner, std::function<void()> changed = {});
    ~WidgetChainWatch() override;

    // Other widgets whose moves count too (they replace those given before).
    void setAlso(const std::vector<QWidget*>& widgets);
    // Whether anything changed since the last call.
    bool takeChanged();
    void markChanged() { m_changed = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(std::vector<QPointer<QWidget>>& list, const std::vector<QWidget*>& widgets);
    void watchChain();

    QWidget* m_owner;
    std::function<void()> m_onChange;
    bool m_changed = true;
    std::vector<QPointer<QWidget>> m_chain;
    std::vector<QPointer<QWidget>> m_also;
};
