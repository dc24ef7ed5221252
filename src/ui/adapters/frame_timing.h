#pragma once
// Frame timing for the performance monitor. Qt Widgets has no frame-timing API, so the application
// object times the delivery of each QEvent::UpdateRequest to a top-level window:
//
//   vsync (frame start) = start of that delivery
//   build  = time spent in the nested QEvent::Paint handlers
//   raster = the rest of the delivery (the backing-store flush)
//   span   = end - start
//
// all in microseconds of Clock::monotonicUs(). The limit: queueing before the delivery is not seen,
// so spans read shorter than an engine's vsync-to-present; an event loop blocked outright is still
// caught by the monitor's tick (its stall check).
#include "core/services/performance/perf_frame_source.h"

#include <QApplication>
#include <functional>
#include <vector>

class FrameTimingApplication : public QApplication, public PerfFrameSource {
public:
    FrameTimingApplication(int& argc, char** argv);
    ~FrameTimingApplication() override;

    // The process's application object when it is one of these.
    static FrameTimingApplication* current();

    bool notify(QObject* receiver, QEvent* event) override;

    void setFrameTimingsCallback(std::function<void(const QList<PerfFrameTiming>&)> callback) override;
    void addPersistentFrameCallback(std::function<void()> callback) override;
    qint64 currentFrameStartUs() const override { return m_frameStartUs; }
    bool animationsScheduled() const override;

    // Every frame also goes here (product analytics' frame figures); set by the composition root.
    void setFrameSink(std::function<void(const PerfFrameTiming&)> sink) { m_frameSink = std::move(sink); }
    qint64 framesTimed() const { return m_framesTimed; }

private:
    void frameDone(const PerfFrameTiming& timing);

    std::function<void(const QList<PerfFrameTiming>&)> m_timingsCallback;
    std::vector<std::function<void()>> m_persistent;
    std::function<void(const PerfFrameTiming&)> m_frameSink;
    qint64 m_frameStartUs = 0;
    int m_frameDepth = 0;
    int m_paintDepth = 0;
    bool m_painted = false;
    qint64 m_paintStartUs = 0;
    qint64 m_paintUs = 0;
    qint64 m_framesTimed = 0;
};

// Replaces Qt's default animation driver with one that ticks the same way but lets the frame timing
// tell whether any Qt animation is running. Not while a test's stepped driver is installed.
void installAnimationCountingDriver();
void uninstallAnimationCountingDriver();
