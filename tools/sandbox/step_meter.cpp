#include "step_meter.h"

#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QPaintEvent>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <ctime>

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
    // VEXARIN_STEP_TRACE=MS: a delivery's stretch longer than MS is written to standard error,
    // event by event, so a maintainer sees what made it long.
    double traceOverMs = -1;
    struct Traced {
        QString what;
        double ms;
        double cpuMs;
        QStringList paints;  // the widgets a frame painted, slowest first, with their times
    };
    std::vector<Traced> stretchEvents;
    SteadyClock::time_point eventStart;
    double eventCpuStart = 0;
    double stretchCpuStart = 0;
    double lastLeaveCpu = 0;
    QString eventWhat;
    std::vector<std::pair<double, QString>> eventPaints;
    std::vector<std::pair<SteadyClock::time_point, QString>> openPaints;
};

Meter& meter() {
    static Meter m;
    return m;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool onUiThread() { return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(); }

void closeDelivery(Meter& m) {
    if (m.inDelivery) m.done.push_back(m.longestMs);
    m.inDelivery = false;
    m.longestMs = 0;
}

// The stretch that ended at lastLeave is over.
void closeStretch(Meter& m) {
    const double stretchMs = Ms(m.lastLeave - m.stretchStart).count();
    if (m.inDelivery && m.traceOverMs >= 0 && stretchMs > m.traceOverMs) {
        // The start on the monotonic clock lines the stretch up with a scheduler trace (perf -k CLOCK_MONOTONIC).
        std::fprintf(stderr, "[steps] %.2f ms (%.2f ms on the CPU), %.0f ms into the delivery, at %.6f s:\n", stretchMs,
                     m.lastLeaveCpu - m.stretchCpuStart, Ms(m.stretchStart - m.deliveryStart).count(),
                     std::chrono::duration<double>(m.stretchStart.time_since_epoch()).count());
        for (const Meter::Traced& t : m.stretchEvents)
            if (t.ms >= 0.2) {
                std::fprintf(stderr, "[steps]   %7.2f (%5.2f) %s\n", t.ms, t.cpuMs, qPrintable(t.what));
                for (const QString& p : t.paints) std::fprintf(stderr, "[steps]             %s\n", qPrintable(p));
            }
    }
    m.stretchEvents.clear();
    if (!m.inDelivery) return;
    m.longestMs = std::max(m.longestMs, stretchMs);
    if (m.lastLeave - m.deliveryStart > kDeliveryWindow) closeDelivery(m);
}
} // namespace

void StepMeter::install() {
    bool ok = false;
    const double over = qEnvironmentVariable("VEXARIN_STEP_TRACE").toDouble(&ok);
    if (ok) meter().traceOverMs = over;
    addConsoleSink([](const QString& line) {
        if (!line.startsWith(QLatin1String("[Vexarin] ")) || !line.contains(QLatin1String("Match started: ")) || !onUiThread()) return;
        meter().deliveryInStep = true;
    });
}

void StepMeter::enter(bool joins, QObject* receiver, QEvent* event) {
    Meter& m = meter();
    if (m.depth++ > 0) {
        if (m.traceOverMs >= 0 && event->type() == QEvent::Paint) {
            QString target = QString::fromLatin1(receiver->metaObject()->className());
            if (!receiver->objectName().isEmpty()) target += QLatin1Char('#') + receiver->objectName();
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            m.openPaints.push_back({SteadyClock::now(), QStringLiteral("%1 %2x%3").arg(target).arg(r.width()).arg(r.height())});
        } else if (m.traceOverMs >= 0) {
            m.openPaints.push_back({SteadyClock::time_point(), QString()});
        }
        return;
    }
    const SteadyClock::time_point now = SteadyClock::now();
    m.joins = joins;
    if (!joins || !m.lastJoins || now - m.lastLeave > kIdleGap) {
        closeStretch(m);
        m.stretchStart = now;
        if (m.traceOverMs >= 0) m.stretchCpuStart = threadCpuMs();
    }
    if (m.traceOverMs >= 0) {
        m.eventStart = now;
        m.eventCpuStart = threadCpuMs();
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        QString target = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) target += QLatin1Char('#') + receiver->objectName();
        m.eventWhat = QStringLiteral("%1 -> %2").arg(type ? QString::fromLatin1(type) : QString::number(event->type()), target);
    }
}

void StepMeter::leave() {
    Meter& m = meter();
    if (--m.depth > 0) {
        if (m.traceOverMs >= 0 && !m.openPaints.empty()) {
            const auto [start, what] = m.openPaints.back();
            m.openPaints.pop_back();
            if (!what.isEmpty()) m.eventPaints.push_back({Ms(SteadyClock::now() - start).count(), what});
        }
        return;
    }
    m.lastLeave = SteadyClock::now();
    m.lastJoins = m.joins;
    if (m.traceOverMs >= 0) {
        std::sort(m.eventPaints.begin(), m.eventPaints.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList paints;
        double total = 0;
        for (const auto& [ms, what] : m.eventPaints) total += ms;
        if (!m.eventPaints.empty()) paints << QStringLiteral("%1 paints, %2 ms:").arg(m.eventPaints.size()).arg(total, 0, 'f', 2);
        for (size_t i = 0; i < m.eventPaints.size() && i < 8 && m.eventPaints[i].first >= 0.1; ++i)
            paints << QStringLiteral("  %1 %2").arg(m.eventPaints[i].first, 0, 'f', 2).arg(m.eventPaints[i].second);
        m.eventPaints.clear();
        m.openPaints.clear();
        m.lastLeaveCpu = threadCpuMs();
        m.stretchEvents.push_back({m.eventWhat, Ms(m.lastLeave - m.eventStart).count(), m.lastLeaveCpu - m.eventCpuStart, paints});
    }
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
