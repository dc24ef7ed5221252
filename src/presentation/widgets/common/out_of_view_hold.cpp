/*
 * Gates animation frames with one flag, m_holding: inSight() sets it when the owner is out of
 * sight, and only somethingMoved(), the chain watch's callback, clears it.
 */
#include "presentation/widgets/common/out_of_view_hold.h"

#include "presentation/widgets/common/widget_chain_watch.h"

OutOfViewHold::OutOfViewHold(QWidget* owner, std::function<void()> hold, std::function<void()> resume)
    : QObject(owner), m_owner(owner), m_hold(std::move(hold)), m_resume(std::move(resume)),
      m_watch(new WidgetChainWatch(owner, [this] { somethingMoved(); })) {
    // The watch's callback captures this, so the watch must not outlive it.
    m_watch->setParent(this);
}

bool OutOfViewHold::partInSight(const QWidget* w) {
    QRect r = w->rect();
    for (const QWidget* c = w; c && !c->isWindow(); c = c->parentWidget()) {
        r.translate(c->pos());
        // r is now in the parent's coordinates: a 40 high widget at y -50 spans -50 to -10, so
        // nothing is left.
        r &= c->parentWidget()->rect();
        if (r.isEmpty()) return false;
    }
    return true;
}

bool OutOfViewHold::inSight() {
    if (m_holding) {
        // Started again meanwhile (the app came back to the foreground): still nothing to show.
        if (m_hold) m_hold();
        return false;
    }
    if (m_watch->takeChanged()) m_sawPart = m_owner->isVisible() && partInSight(m_owner);
    if (m_sawPart) return true;
    m_holding = true;
    if (m_hold) m_hold();
    return false;
}

void OutOfViewHold::somethingMoved() {
    // Looked at once the event has moved things.
    if (m_holding && m_owner->isVisible() && partInSight(m_owner)) {
        // Cleared first: an inSight() call from within resume would otherwise hold again.
        m_holding = false;
        if (m_resume) m_resume();
    }
}
