/*
 * Supplies time and timers through one replaceable Clock: the system clock over Qt's timers, or a
 * manual clock whose time moves only in advance(). A ManualClock installs itself when built and
 * puts the previous clock back when destroyed, so nested ones must go in reverse order. singleShot
 * and delay rest on createTimer and so work with either.
 */
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {
Clock* g_clock = nullptr;

class QtClockTimer final : public ClockTimer {
public:
    explicit QtClockTimer(QObject* parent) : ClockTimer(parent) {
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(qint64 ms) override {
        m_interval = ms;
        m_timer.setSingleShot(m_singleShot);
        // QTimer takes an int, so a negative time becomes 0 and a longer one is cut to 2147483647
        // ms, about 24.8 days.
        m_timer.start(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    }
    void setPrecise(bool precise) override { m_timer.setTimerType(precise ? Qt::PreciseTimer : Qt::CoarseTimer); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

class ManualTimer final : public ClockTimer {
public:
    ManualTimer(ManualClock* clock, QObject* parent) : ClockTimer(parent), m_clock(clock) {}
    void start(qint64 ms) override {
        m_interval = std::max<qint64>(ms, 0);
        // Due at an absolute manual time, so starting again replaces the earlier deadline; an
        // interval of 0 fires even in advance(0).
        m_due = m_clock->m_mono + m_interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    ManualClock* m_clock;
    qint64 m_due = 0;
    bool m_active = false;
};

void Clock::singleShot(qint64 ms, QObject* context, std::function<void()> fn) {
    // Nobody owns the released timer: it deletes itself after firing or when the context is
    // destroyed.
    auto timer = createTimer().release();
    timer->setSingleShot(true);
    QPointer<QObject> ctx(context);
    QObject::connect(timer, &ClockTimer::timeout, timer, [timer, ctx, fn = std::move(fn)]() {
        timer->deleteLater();
        // Runs only while the context lives, so with a null context fn is not called.
        if (ctx) fn();
    });
    if (context) QObject::connect(context, &QObject::destroyed, timer, [timer] { timer->stop(); timer->deleteLater(); });
    timer->start(ms);
}

QCoro::Task<void> Clock::delay(qint64 ms) {
    auto timer = createTimer();
    timer->setSingleShot(true);
    timer->start(ms);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

Clock& Clock::instance() {
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void Clock::setInstance(Clock* clock) { g_clock = clock; }

QDateTime SystemClock::nowUtc() const { return QDateTime::currentDateTimeUtc(); }

namespace {
const QElapsedTimer& systemMonotonic() {
    // Counts from the first reading, so values mean something only relative to each other.
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t;
}
} // namespace

qint64 SystemClock::monotonicMs() const { return systemMonotonic().elapsed(); }

qint64 SystemClock::monotonicUs() const { return systemMonotonic().nsecsElapsed() / 1000; }

std::unique_ptr<ClockTimer> SystemClock::createTimer(QObject* parent) {
    return std::make_unique<QtClockTimer>(parent);
}

ManualClock::ManualClock(QDateTime start) {
    m_wallOffset = start.toMSecsSinceEpoch();
    m_previous = g_clock;
    Clock::setInstance(this);
}

ManualClock::~ManualClock() { Clock::setInstance(m_previous); }

QDateTime ManualClock::nowUtc() const { return QDateTime::fromMSecsSinceEpoch(m_wallOffset + m_mono, Qt::UTC); }

std::unique_ptr<ClockTimer> ManualClock::createTimer(QObject* parent) {
    auto t = std::make_unique<ManualTimer>(this, parent);
    // Kept as a weak pointer, since the caller owns the timer and may destroy it at will.
    m_timers.emplace_back(t.get());
    return t;
}

int ManualClock::activeTimerCount() const {
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(),
                                          [](const QPointer<ManualTimer>& t) { return t && t->m_active; }));
}

bool ManualClock::hasTimerDueIn(qint64 ms) const {
    // Matches the exact due time, not one that falls earlier.
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [this, ms](const QPointer<ManualTimer>& t) { return t && t->m_active && t->m_due == m_mono + ms; });
}

// Steps from one due time to the next instead of jumping to the end, so each handler sees its own
// moment. With a 100 ms repeating timer, advance(250) fires at 100 and 200 and stops at 250,
// leaving 300 pending.
void ManualClock::advance(qint64 ms) {
    const qint64 target = m_mono + std::max<qint64>(ms, 0);
    for (;;) {
        // Posted events may start, stop or destroy timers, so they run before each new pick.
        QCoreApplication::processEvents();
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t.isNull(); }),
                       m_timers.end());
        ManualTimer* next = nullptr;
        for (const auto& t : m_timers) {
            // The strict comparison lets the timer created first win a tie.
            if (t && t->m_active && t->m_due <= target && (!next || t->m_due < next->m_due)) next = t.data();
        }
        if (!next) break;
        m_mono = std::max(m_mono, next->m_due);
        if (next->isSingleShot()) {
            // Updated before the signal, because the handler may restart or destroy this timer.
            next->m_active = false;
        } else {
            // At least 1 ms ahead, or a repeating timer of interval 0 would keep this loop from
            // ending.
            next->m_due = m_mono + std::max<qint64>(next->interval(), 1);
        }
        Q_EMIT next->timeout();
    }
    m_mono = target;
    QCoreApplication::processEvents();
}
