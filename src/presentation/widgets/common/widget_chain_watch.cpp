/*
 * Filters the events of the owner, its ancestors up to the window and some extra widgets, and
 * turns moves, resizes, shows, hides and parent changes into a flag and an optional callback.
 * takeChanged() reads and clears the flag, which starts out set, so the first check reports a
 * change.
 */
#include "presentation/widgets/common/widget_chain_watch.h"

#include <QEvent>

WidgetChainWatch::WidgetChainWatch(QWidget* owner, std::function<void()> changed)
    : QObject(owner), m_owner(owner), m_onChange(std::move(changed)) {
    watchChain();
}

WidgetChainWatch::~WidgetChainWatch() {
    watch(m_chain, {});
    watch(m_also, {});
}

// Takes the filter off the old widgets before the list is replaced; the QPointers skip those
// already destroyed.
void WidgetChainWatch::watch(std::vector<QPointer<QWidget>>& list, const std::vector<QWidget*>& widgets) {
    for (const QPointer<QWidget>& w : list)
        if (w) w->removeEventFilter(this);
    list.clear();
    for (QWidget* w : widgets) {
        w->installEventFilter(this);
        list.emplace_back(w);
    }
}

void WidgetChainWatch::watchChain() {
    std::vector<QWidget*> chain;
    for (QWidget* w = m_owner; w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.push_back(w);
    watch(m_chain, chain);
}

void WidgetChainWatch::setAlso(const std::vector<QWidget*>& widgets) {
    watch(m_also, widgets);
    m_changed = true;
}

bool WidgetChainWatch::takeChanged() {
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

bool WidgetChainWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // A new parent brings new ancestors, so the chain is rebuilt before the change is
        // reported.
        watchChain();
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        m_changed = true;
        if (m_onChange) m_onChange();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
