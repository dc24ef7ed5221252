#include "presentation/widgets/common/out_of_view_hold.h"

#include <QEvent>

OutOfViewHold::OutOfViewHold(QWidget* owner, std::function<void()> hold, std::function<void()> resume)
    : QObject(owner), m_owner(owner), m_hold(std::move(hold)), m_resume(std::move(resume)) {}

OutOfViewHold::~OutOfViewHold() { watchAncestors(false); }

bool OutOfViewHold::partInSight(const QWidget* w) {
    QRect r = w->rect();
    for (const QWidget* c = w; c && !c->isWindow(); c = c->parentWidget()) {
        r.translate(c->pos());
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
    if (!m_owner->isVisible() || partInSight(m_owner)) return true;
    m_holding = true;
    watchAncestors(true);
    if (m_hold) m_hold();
    return false;
}

bool OutOfViewHold::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (m_holding && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)) {
        // Looked at once the event has moved things: a hidden owner goes back to its own rules too.
        if (!m_owner->isVisible() || partInSight(m_owner)) {
            m_holding = false;
            watchAncestors(false);
            if (m_resume) m_resume();
        }
    }
    return QObject::eventFilter(watched, event);
}

void OutOfViewHold::watchAncestors(bool on) {
    for (const QPointer<QWidget>& w : m_watched)
        if (w) w->removeEventFilter(this);
    m_watched.clear();
    if (!on) return;
    for (QWidget* w = m_owner; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.emplace_back(w);
    }
}
