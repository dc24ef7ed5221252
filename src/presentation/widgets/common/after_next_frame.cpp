#include "presentation/widgets/common/after_next_frame.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace {
class AfterPaint : public QObject {
public:
    AfterPaint(QWidget* w, std::function<void()> fn) : QObject(w), m_widget(w), m_fn(std::move(fn)) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !m_queued) {
            m_queued = true;
            // Paint is still in progress here; run once it has returned to the loop.
            QMetaObject::invokeMethod(this, [this] { fire(); }, Qt::QueuedConnection);
        }
        return false;
    }
    void fire() {
        if (m_widget) m_widget->removeEventFilter(this);
        auto fn = std::move(m_fn);
        deleteLater();
        if (fn) fn();
    }
    QPointer<QWidget> m_widget;
    std::function<void()> m_fn;
    bool m_queued = false;
};
}  // namespace

void afterNextFrame(QWidget* widget, std::function<void()> fn) {
    if (!widget) return;
    if (!widget->isVisible()) {
        QPointer<QWidget> guard(widget);
        QMetaObject::invokeMethod(widget, [guard, fn = std::move(fn)] { if (guard && fn) fn(); }, Qt::QueuedConnection);
        return;
    }
    new AfterPaint(widget, std::move(fn));
    widget->update();
}
