#include "presentation/widgets/common/scroll_anchor.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

ScrollAnchor::ScrollAnchor(QScrollArea* area) : QObject(area), m_area(area) {
    QScrollBar* bar = area->verticalScrollBar();
    // The player's own scrolling (wheel, keys, the bar) is where they want to be from then on.
    connect(bar, &QAbstractSlider::actionTriggered, this, &ScrollAnchor::release);
    // The content grew or shrank: the view follows the anchor again.
    connect(bar, &QAbstractSlider::rangeChanged, this, [this] { apply(); });
}

int ScrollAnchor::anchorTop() const { return m_anchor->mapTo(m_area->widget(), QPoint(0, 0)).y(); }

void ScrollAnchor::hold(const QList<QWidget*>& sections) {
    release();
    QWidget* content = m_area->widget();
    const int value = m_area->verticalScrollBar()->value();
    if (!content || value <= 0) return;
    for (QWidget* s : sections) {
        if (!s || !s->isVisibleTo(content) || !content->isAncestorOf(s)) continue;
        const int top = s->mapTo(content, QPoint(0, 0)).y();
        if (top + s->height() <= value) continue;
        m_anchor = s;
        m_offset = top - value;
        break;
    }
    if (!m_anchor) return;
    // It moves with every widget between it and the content: each of their moves is watched.
    for (QWidget* w = m_anchor; w && w != content; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched << w;
    }
}

void ScrollAnchor::release() {
    for (const QPointer<QWidget>& w : std::as_const(m_watched))
        if (w) w->removeEventFilter(this);
    m_watched.clear();
    m_anchor = nullptr;
}

bool ScrollAnchor::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Move && m_anchor) apply();
    return QObject::eventFilter(watched, e);
}

void ScrollAnchor::apply() {
    if (!m_anchor) return;
    m_area->verticalScrollBar()->setValue(anchorTop() - m_offset);
}
