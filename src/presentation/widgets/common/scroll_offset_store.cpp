#include "presentation/widgets/common/scroll_offset_store.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/transparent_scroll.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>

struct ScrollOffsetStore::Restore {
    QPointer<QAbstractScrollArea> area;
    std::function<bool()> stillWanted;
    int target = 0;
    int attempts = 0;
    int maxAttempts = 0;
    int intervalMs = 0;
    // Deleted later: the last attempt may run inside the timer's own timeout.
    QPointer<ClockTimer> timer;
    ~Restore() {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
};

QString thinScrollBarStyle() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 41); min-height: 24px; border-radius: 2px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 72); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

QScrollArea* clearVerticalScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The controls inside take Tab and scroll it into view; the area itself would be a stop that
    // shows nothing.
    scroll->setFocusPolicy(Qt::ClickFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent by palette and fills, not a style sheet: a sheet would route every widget inside
    // through the style-sheet engine.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(clear);
    clearScrollBackground(scroll);
    return scroll;
}

namespace {
// Reports the bar's width whenever it shows, hides or is resized.
class BarWidthWatch : public QObject {
public:
    BarWidthWatch(QAbstractScrollArea* area, std::function<void(int)> changed)
        : QObject(area), m_area(area), m_bar(area->verticalScrollBar()), m_changed(std::move(changed)) {
        // The area shows and hides the bar's holder, not the bar: both are watched.
        m_bar->installEventFilter(this);
        if (QWidget* holder = m_bar->parentWidget(); holder && holder != area) holder->installEventFilter(this);
        // The area lays its bars out as the range changes, before this hears of it.
        connect(m_bar, &QScrollBar::rangeChanged, this, &BarWidthWatch::report);
        report();
    }
protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::Resize) report();
        return false;
    }
private:
    void report() {
        // Hidden by the area (its range is empty) or never shown: it takes no room.
        const int w = m_bar->isVisibleTo(m_area) ? m_bar->width() : 0;
        if (w == m_last) return;
        m_last = w;
        m_changed(w);
    }
    QAbstractScrollArea* m_area;
    QScrollBar* m_bar;
    std::function<void(int)> m_changed;
    int m_last = -1;
};

// After a scroll: closes tooltips and hover cards, then lets the window see the pointer where it
// is, once per turn of the event loop however many steps the scroll took.
class HoverDrop : public QObject {
public:
    explicit HoverDrop(QAbstractScrollArea* area) : QObject(area), m_area(area) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &HoverDrop::scrolled);
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &HoverDrop::scrolled);
    }
private:
    void scrolled() {
        QToolTip::hideText();
        // Only a host the window already has: a window without one has no hover cards.
        QWidget* top = m_area->window();
        if (auto* host = top ? top->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
            for (QWidget* popup : host->popups())
                if (popup && popup->objectName() == QLatin1String("hover-tooltip")) host->closePopup(popup);
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            repoint();
        });
    }
    void repoint() {
        QWidget* top = m_area->window();
        QWindow* handle = top ? top->windowHandle() : nullptr;
        // A held button belongs to a drag (of the bar itself, say): nothing to re-point.
        if (!handle || !top->isVisible() || !m_area->isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
        const QPoint global = QCursor::pos();
        const QPoint local = handle->mapFromGlobal(global);
        if (!QRect(QPoint(0, 0), handle->size()).contains(local)) return;
        // A move where the pointer already is: the widgets that scrolled under it or away from it
        // get their enter and leave, as they would on the next real move.
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(local), QPointF(global), Qt::NoButton, Qt::NoButton,
                         QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(handle, &move);
    }
    QAbstractScrollArea* m_area;
    bool m_pending = false;
};
}  // namespace

void followScrollBarWidth(QAbstractScrollArea* area, std::function<void(int barWidth)> changed) {
    new BarWidthWatch(area, std::move(changed));
}

void dropHoverOnScroll(QAbstractScrollArea* area) { new HoverDrop(area); }

ScrollOffsetStore::ScrollOffsetStore(QObject* parent) : QObject(parent) {}

ScrollOffsetStore::~ScrollOffsetStore() {
    for (const auto& list : std::as_const(m_conns))
        for (const auto& c : list) disconnect(c);
}

void ScrollOffsetStore::track(const QString& key, QAbstractScrollArea* area) {
    for (const auto& c : m_conns.take(key)) disconnect(c);
    m_areas.insert(key, area);
    if (!area) return;
    QScrollBar* bar = area->verticalScrollBar();
    // Qt announces a new range before it pulls the value into it; a pull that follows a shrink is
    // the content's doing, not a scroll, and must not overwrite the remembered offset.
    auto clampPending = std::make_shared<bool>(false);
    QList<QMetaObject::Connection> conns;
    conns << connect(bar, &QScrollBar::rangeChanged, this, [bar, clampPending](int, int max) { *clampPending = bar->value() > max; });
    conns << connect(bar, &QScrollBar::valueChanged, this, [this, key, clampPending](int value) {
        if (std::exchange(*clampPending, false)) return;
        m_offsets.insert(key, value);
    });
    m_conns.insert(key, conns);
}

QAbstractScrollArea* ScrollOffsetStore::area(const QString& key) const { return m_areas.value(key); }

std::optional<int> ScrollOffsetStore::offset(const QString& key) const {
    const auto it = m_offsets.constFind(key);
    if (it == m_offsets.constEnd()) return std::nullopt;
    return *it;
}

void ScrollOffsetStore::setOffset(const QString& key, int offset) { m_offsets.insert(key, offset); }

void ScrollOffsetStore::restore(const QString& key, QAbstractScrollArea* area, std::function<bool()> stillWanted, int attempts,
                                int intervalMs) {
    m_restores.remove(key);
    const std::optional<int> target = offset(key);
    if (!target || *target <= 0) return;
    auto r = std::make_shared<Restore>();
    r->area = area;
    r->stillWanted = std::move(stillWanted);
    r->target = *target;
    r->maxAttempts = std::max(1, attempts);
    r->intervalMs = std::max(0, intervalMs);
    m_restores.insert(key, r);
    attempt(key);
}

bool ScrollOffsetStore::isRestoring(const QString& key) const { return m_restores.contains(key); }

int ScrollOffsetStore::restoreAttempts(const QString& key) const {
    const auto r = m_restores.value(key);
    return r ? r->attempts : 0;
}

void ScrollOffsetStore::attempt(const QString& key) {
    const std::shared_ptr<Restore> r = m_restores.value(key);
    if (!r) return;
    auto finish = [this, key, r] {
        if (m_restores.value(key) == r) m_restores.remove(key);
    };
    if (r->stillWanted && !r->stillWanted()) return finish();
    QScrollBar* bar = r->area ? r->area->verticalScrollBar() : nullptr;
    if (bar) {
        if (bar->value() > 0) return finish();
        if (bar->maximum() >= r->target) {
            bar->setValue(r->target);
            finish();
            Q_EMIT restored(key, r->target);
            return;
        }
    }
    ++r->attempts;
    if (r->attempts < r->maxAttempts) {
        if (!r->timer) {
            r->timer = Clock::instance().createTimer(this).release();
            r->timer->setSingleShot(true);
            std::weak_ptr<Restore> weak = r;
            connect(r->timer.data(), &ClockTimer::timeout, this, [this, key, weak] {
                if (weak.lock() == m_restores.value(key)) attempt(key);
            });
        }
        r->timer->start(r->intervalMs);
        return;
    }
    finish();
    if (bar) {
        const int to = std::clamp(r->target, 0, bar->maximum());
        bar->setValue(to);
        Q_EMIT restored(key, to);
    }
}
