#include "step_meter.h"

#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace {
using SteadyClock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
// Events handled back to back, with less idle than this between them, are one stretch: the loop
// never got to wait, so a frame due in between waited for all of them.
constexpr auto kIdleGap = std::chrono::microseconds(500);
// Work a match start leaves for later (debounced rebuilds, queued notifications, the frames that
// follow) lands well within this; later stretches belong to whatever else the app does.
constexpr auto kDeliveryWindow = std::chrono::milliseconds(1000);

struct Meter {
    int depth = 0;
    SteadyClock::time_point stretchStart;
    SteadyClock::time_point lastLeave;
    bool joins = false;           // the event handled now may join the step before it
    bool lastJoins = false;       // and the one before
    bool deliveryInStep = false;  // the event handled now is a match start's
    bool inDelivery = false;      // a delivery is open: stretches count towards its figure
    SteadyClock::time_point deliveryStart;
    double longestMs = 0;         // the open delivery's longest stretch so far
    std::vector<double> done;     // closed deliveries
};

Meter& meter() {
    static Meter m;
    return m;
}

bool onUiThread() { return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(); }

void closeDelivery(Meter& m) {
    if (m.inDelivery) m.done.push_back(m.longestMs);
    m.inDelivery = false;
    m.longestMs = 0;
}

// The stretch that ended at lastLeave is over.
void closeStretch(Meter& m) {
    if (!m.inDelivery) return;
    m.longestMs = std::max(m.longestMs, Ms(m.lastLeave - m.stretchStart).count());
    if (m.lastLeave - m.deliveryStart > kDeliveryWindow) closeDelivery(m);
}
} // namespace

void StepMeter::install() {
    addConsoleSink([](const QString& line) {
        if (!line.startsWith(QLatin1String("[Vexarin] ")) || !line.contains(QLatin1String("Match started: ")) || !onUiThread()) return;
        meter().deliveryInStep = true;
    });
}

void StepMeter::enter(bool joins) {
    Meter& m = meter();
    if (m.depth++ > 0) return;
    const SteadyClock::time_point now = SteadyClock::now();
    m.joins = joins;
    if (!joins || !m.lastJoins || now - m.lastLeave > kIdleGap) {
        closeStretch(m);
        m.stretchStart = now;
    }
}

void StepMeter::leave() {
    Meter& m = meter();
    if (--m.depth > 0) return;
    m.lastLeave = SteadyClock::now();
    m.lastJoins = m.joins;
    if (m.deliveryInStep) {
        // A match start closes the delivery before it and opens its own, with the stretch it is in.
        closeDelivery(m);
        m.inDelivery = true;
        m.deliveryStart = m.stretchStart;
        m.deliveryInStep = false;
    }
}

std::vector<double> StepMeter::take() {
    Meter& m = meter();
    closeStretch(m);
    closeDelivery(m);
    std::vector<double> out;
    out.swap(m.done);
    return out;
}
