#pragma once
// What the monitor needs of the UI toolkit's frame timing, without depending on Qt Gui: the UI
// layer's adapter implements it and hands itself to PerfMonitor::setFrameSource.
#include <QList>
#include <QString>
#include <functional>

// One rendered frame in microseconds of the house Clock's monotonic reading.
struct PerfFrameTiming {
    qint64 vsyncStartUs = 0;
    qint64 buildStartUs = 0;
    qint64 buildFinishUs = 0;
    qint64 rasterStartUs = 0;
    qint64 rasterFinishUs = 0;
};

class PerfFrameSource {
public:
    virtual ~PerfFrameSource() = default;
    // The timings callback; an empty function removes it.
    virtual void setFrameTimingsCallback(std::function<void(const QList<PerfFrameTiming>&)> callback) = 0;
    // Runs after every rendered frame for the life of the process; cannot be removed.
    virtual void addPersistentFrameCallback(std::function<void()> callback) = 0;
    // Start of the most recently begun frame, 0 before the first one.
    virtual qint64 currentFrameStartUs() const = 0;
    // Whether a running animation has already asked for another frame.
    virtual bool animationsScheduled() const = 0;
};

// The location side of the router, as the monitor reads it.
class PerfLocationSource {
public:
    virtual ~PerfLocationSource() = default;
    virtual QString currentLocation() const = 0;
    // Calls `listener` on every location change until unsubscribe() is called with the returned id.
    virtual int subscribe(std::function<void()> listener) = 0;
    virtual void unsubscribe(int id) = 0;
};
