#include "presentation/widgets/common/rebuild_when_shown.h"

#include <QEvent>
#include <QWidget>

RebuildWhenShown::RebuildWhenShown(QWidget* page, std::function<void()> rebuild)
    : QObject(page), m_page(page), m_rebuild(std::move(rebuild)) {
    page->installEventFilter(this);
}

bool RebuildWhenShown::covered() const {
    if (!m_page) return false;
    const QWidget* window = m_page->window();
    // A minimised window (the app hides during a match) shows nothing of its pages: they catch up
    // as it comes back, when the player is there to see them, not while the game runs.
    if (window->isVisible() && window->isMinimized()) return true;
    return window != m_page && window->isVisible() && !m_page->isVisible();
}

void RebuildWhenShown::request() {
    if (!m_page) return;
    if (covered()) {
        m_behind = true;
        ++m_held;
        return;
    }
    m_behind = false;
    m_rebuild();
}

void RebuildWhenShown::requestPart(const std::function<void()>& part) {
    // A covered page, or one still behind, takes the whole rebuild (now, or when it is shown).
    if (!m_page || covered() || m_behind) return request();
    part();
}

bool RebuildWhenShown::eventFilter(QObject* watched, QEvent* event) {
    // Delivered as the page becomes visible, before it is laid out and painted.
    if (watched == m_page && event->type() == QEvent::Show && m_behind) {
        m_behind = false;
        m_rebuild();
    }
    return QObject::eventFilter(watched, event);
}
