#pragma once
// Waits on the event loop for what the code under test does: handles the events there are, and
// when there are none sleeps until one arrives, at most `maxMs`.
//
// QCoreApplication::processEvents(flags, ms) is no such wait: it drops WaitForMoreEvents and comes
// back at once when nothing is queued, so a loop around it polls without sleeping, a core's worth
// of zero-timeout polls while the code under test waits on a socket, a child or a lookup.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

inline void waitForEvents(int maxMs) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
