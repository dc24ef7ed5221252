#pragma once
// One injectable source of time for the whole app.
//
// Every poller, back-off and budget asks `Clock::instance()` for the time and for its timers, so a
// test can install a `ManualClock` and run hours of polling in milliseconds:
//
//     ManualClock clock;                  // installs itself, restores the previous clock on destruction
//     service.start();                    // creates timers through Clock::instance().createTimer()
//     clock.advance(60 * 60 * 1000);      // fires every due timer in time order
//
// `Clock::delay(ms)` is the awaitable form for QCoro sequences.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <QCoroSignal>
#include <functional>
#include <memory>
#include <vector>

class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(qint64 ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool s) { m_singleShot = s; }
    // A deadline that must not fire early (the default timers may be up to 5 % early or late).
    virtual void setPrecise(bool precise) { Q_UNUSED(precise); }
    bool isSingleShot() const { return m_singleShot; }
    qint64 interval() const { return m_interval; }

Q_SIGNALS:
    void timeout();

protected:
    bool m_singleShot = false;
    qint64 m_interval = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime nowUtc() const = 0;
    // Milliseconds on a clock that never goes backwards.
    virtual qint64 monotonicMs() const = 0;
    // Microseconds on the same clock, for frame timings.
    virtual qint64 monotonicUs() const { return monotonicMs() * 1000; }
    virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) = 0;

    qint64 nowMsSinceEpoch() const { return nowUtc().toMSecsSinceEpoch(); }
    // Runs `fn` once after `ms` unless `context` is destroyed first.
    void singleShot(qint64 ms, QObject* context, std::function<void()> fn);
    QCoro::Task<void> delay(qint64 ms);

    static Clock& instance();
    // Installs `clock` (not owned) as the process clock; nullptr restores the system clock.
    static void setInstance(Clock* clock);
};

class SystemClock final : public Clock {
public:
    QDateTime nowUtc() const override;
    qint64 monotonicMs() const override;
    qint64 monotonicUs() const override;
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;
};

// Virtual time for tests: nothing moves until advance() is called.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;
    QDateTime nowUtc() const override;
    qint64 monotonicMs() const override { return m_mono; }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;

    // Moves time forward, firing due timers in order (and the event loop's queued work between them).
    void advance(qint64 ms);
    // Moves time forward without firing timers, as a sleeping machine or a frozen process sees it;
    // the next advance() fires each overdue timer once.
    void jump(qint64 ms) { m_mono += ms > 0 ? ms : 0; }
    void setWallTime(const QDateTime& t) { m_wallOffset = t.toMSecsSinceEpoch() - m_mono; }
    int activeTimerCount() const;
    // Whether an active timer falls due exactly `ms` from now: a test finds the one bound it waits
    // on among the other timers of the moment.
    bool hasTimerDueIn(qint64 ms) const;

private:
    friend class ManualTimer;
    qint64 m_mono = 0;
    qint64 m_wallOffset = 0;
    Clock* m_previous = nullptr;
    std::vector<QPointer<class ManualTimer>> m_timers;
};
