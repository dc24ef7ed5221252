/*
 * Times repaints of top-level windows by wrapping event delivery, then hands the figures to the
 * registered listeners. The outermost update request opens a frame, paint events delivered inside
 * it add to a shared total, and once the delivery returns the start, end and paint total become
 * one timing record. Separately, an installable animation driver lets other code ask whether Qt
 * animations are running.
 */
#include "ui/adapters/frame_timing.h"

#include "core/lifecycle/running_animations.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/clock.h"

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QEvent>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace {
// Null before the constructor body and after the destructor, so current() can return null.
FrameTimingApplication* g_app = nullptr;

// Ticks animations like Qt's own driver (a precise 16 ms timer while any animation runs), so the
// driver's running state tells whether an animation will ask for the next frame.
class CountingAnimationDriver final : public QAnimationDriver {
public:
    // The base call sets the running state the probe reads; the timer supplies the ticks that
    // advance() needs.
    void start() override {
        QAnimationDriver::start();
        m_timer.start(16, Qt::PreciseTimer, this);
    }
    void stop() override {
        m_timer.stop();
        QAnimationDriver::stop();
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == m_timer.timerId()) advance();
    }

private:
    QBasicTimer m_timer;
};

// A null pointer means no driver is installed, which makes repeated install or uninstall calls do
// nothing.
std::unique_ptr<CountingAnimationDriver>& countingDriver() {
    static std::unique_ptr<CountingAnimationDriver> d;
    return d;
}

// Dereferences the receiver, so notify() tests for null first. A child widget is rejected.
bool isTopLevelTarget(QObject* receiver) {
    if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->isWindow();
    return receiver->isWindowType();
}
} // namespace

FrameTimingApplication::FrameTimingApplication(int& argc, char** argv) : QApplication(argc, argv) {
    g_app = this;
    PerfMonitor::instance().setFrameSource(this);
}

FrameTimingApplication::~FrameTimingApplication() {
    // Monitoring ends with the application object: its timers cannot outlive the event loop.
    PerfMonitor::instance().stopRunning();
    // Withdraws only its own registration, so a source set later by someone else stays.
    if (PerfMonitor::instance().frameSource() == this) PerfMonitor::instance().setFrameSource(nullptr);
    g_app = nullptr;
}

FrameTimingApplication* FrameTimingApplication::current() { return g_app; }

bool FrameTimingApplication::notify(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && m_frameDepth > 0) {
        // Only the outermost paint reads the clock: a 5 ms paint that contains a 2 ms one adds 5
        // ms, not 7.
        const bool outer = m_paintDepth++ == 0;
        if (outer) m_paintStartUs = Clock::instance().monotonicUs();
        // Restores the depth and adds the time on every way out, including an exception.
        struct Leave {
            FrameTimingApplication* app;
            bool outer;
            ~Leave() {
                --app->m_paintDepth;
                if (outer) app->m_paintUs += Clock::instance().monotonicUs() - app->m_paintStartUs;
            }
        } leave{this, outer};
        m_painted = true;
        return QApplication::notify(receiver, event);
    }
    // An update request that arrives inside a frame is passed on untimed and counts as part of the
    // outer frame.
    if (type != QEvent::UpdateRequest || m_frameDepth > 0 || !receiver || !isTopLevelTarget(receiver))
        return QApplication::notify(receiver, event);

    const qint64 start = Clock::instance().monotonicUs();
    m_frameStartUs = start;
    m_paintUs = 0;
    m_painted = false;
    ++m_frameDepth;
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (...) {
        // Left above zero, the depth would make every later update request look nested and go
        // untimed.
        --m_frameDepth;
        throw;
    }
    --m_frameDepth;
    // An update request that painted nothing rendered no frame.
    if (!m_painted) return handled;
    const qint64 end = Clock::instance().monotonicUs();
    PerfFrameTiming timing;
    timing.vsyncStartUs = start;
    timing.buildStartUs = start;
    // With start 1000, end 9000 and 3000 of painting, build ends at 4000 and raster runs from
    // there to 9000. The minimum keeps build from passing the end.
    timing.buildFinishUs = start + std::min(m_paintUs, end - start);
    timing.rasterStartUs = timing.buildFinishUs;
    timing.rasterFinishUs = end;
    frameDone(timing);
    return handled;
}

void FrameTimingApplication::frameDone(const PerfFrameTiming& timing) {
    ++m_framesTimed;
    // Every consumer keeps its own errors: none may cross the event loop. The per-frame callbacks
    // run first, as an engine runs them inside the frame before it reports the frame's timings.
    for (const auto& callback : m_persistent) {
        try {
            callback();
        } catch (...) {
        }
    }
    try {
        if (m_timingsCallback) m_timingsCallback({timing});
    } catch (...) {
    }
    try {
        if (m_frameSink) m_frameSink(timing);
    } catch (...) {
    }
}

void FrameTimingApplication::setFrameTimingsCallback(std::function<void(const QList<PerfFrameTiming>&)> callback) {
    m_timingsCallback = std::move(callback);
}

void FrameTimingApplication::addPersistentFrameCallback(std::function<void()> callback) {
    // An empty function is dropped here because calling it would throw on each frame.
    if (callback) m_persistent.push_back(std::move(callback));
}

bool FrameTimingApplication::animationsScheduled() const { return RunningAnimations::any(); }

void installAnimationCountingDriver() {
    auto& driver = countingDriver();
    if (driver) return;
    driver = std::make_unique<CountingAnimationDriver>();
    driver->install();
    CountingAnimationDriver* d = driver.get();
    RunningAnimations::setFrameworkProbe([d] { return d->isRunning(); });
}

void uninstallAnimationCountingDriver() {
    auto& driver = countingDriver();
    if (!driver) return;
    // The probe holds a raw pointer to the driver, so it must be cleared before the driver is
    // destroyed.
    RunningAnimations::setFrameworkProbe({});
    driver->uninstall();
    driver.reset();
}
