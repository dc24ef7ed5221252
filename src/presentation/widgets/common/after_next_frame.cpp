#include "presentation/widgets/common/after_next_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace {
// Runs once the frame after the call is painted. A widget that opaque children cover whole gets
// no paint event of its own (a page under its background), so the window's repaint pass counts
// too: every dirty widget is painted inside it, and the queued call runs after it returns.
class AfterPaint : public QObject {
public:
    AfterPaint(QWidget* w, std::function<void()> fn) : QObject(w), m_widget(w), m_window(w->window()), m_fn(std::move(fn)) {
        w->installEventFilter(this);
        if (m_window != w) m_window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        const bool painted = watched == m_widget && e->type() == QEvent::Paint;
        const bool windowPass = watched == m_window && e->type() == QEvent::UpdateRequest;
        if ((painted || windowPass) && !m_queued) {
            m_queued = true;
            // The frame is still in progress here; run once it has returned to the loop.
            QMetaObject::invokeMethod(this, [this] { fire(); }, Qt::QueuedConnection);
        }
        return false;
    }
    void fire() {
        if (m_widget) m_widget->removeEventFilter(this);
        if (m_window) m_window->removeEventFilter(this);
        auto fn = std::move(m_fn);
        deleteLater();
        if (fn) fn();
    }
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_window;
    std::function<void()> m_fn;
    bool m_queued = false;
};

struct Pending {
    QPointer<QWidget> widget;
    std::function<void()> fn;
};
int g_frameDepth = 0;
std::vector<Pending> g_pending;

void queueAfterLoopTurn(QPointer<QWidget> guard, std::function<void()> fn) {
    if (!guard) return;
    QMetaObject::invokeMethod(guard, [guard, fn = std::move(fn)] { if (guard && fn) fn(); }, Qt::QueuedConnection);
}
}  // namespace

FrameScope::FrameScope() { ++g_frameDepth; }

FrameScope::~FrameScope() {
    if (--g_frameDepth > 0) return;
    // The frame is done; what it deferred runs at the next turn of the loop, in the order asked.
    std::vector<Pending> due;
    due.swap(g_pending);
    for (Pending& p : due) queueAfterLoopTurn(p.widget, std::move(p.fn));
}

bool inFrame() { return g_frameDepth > 0; }

void afterNextFrame(QWidget* widget, std::function<void()> fn) {
    if (!widget) return;
    if (inFrame()) {
        // Mid-frame: the frame in progress is the one to wait for, not the one after it.
        g_pending.push_back({widget, std::move(fn)});
        return;
    }
    if (!widget->isVisible()) {
        queueAfterLoopTurn(widget, std::move(fn));
        return;
    }
    new AfterPaint(widget, std::move(fn));
    widget->update();
}
