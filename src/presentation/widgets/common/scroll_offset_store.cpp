#include "presentation/widgets/common/scroll_offset_store.h"

#include "core/utils/clock.h"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent by palette, not a style sheet: a sheet would route every widget inside through
    // the style-sheet engine.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(clear);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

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
