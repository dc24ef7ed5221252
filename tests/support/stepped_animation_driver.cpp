#include "stepped_animation_driver.h"

#include <QCoreApplication>
#include <algorithm>

SteppedAnimationDriver::SteppedAnimationDriver(int frameMs) : m_frameMs(std::max(1, frameMs)) { install(); }

SteppedAnimationDriver::~SteppedAnimationDriver() { uninstall(); }

void SteppedAnimationDriver::advance(qint64 ms) {
    while (ms > 0) {
        // Animations started since the last frame register at the next turn of the loop.
        QCoreApplication::processEvents();
        const qint64 step = std::min<qint64>(ms, m_frameMs);
        m_elapsed += step;
        ms -= step;
        advanceAnimation();
        // Work the frame queued (repaints, deferred callbacks) runs before the next frame.
        QCoreApplication::processEvents();
    }
}
