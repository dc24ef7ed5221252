#include "presentation/widgets/motion/motion_curves.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace {
double bez(double a, double b, double s) {
    // One coordinate of the curve with end points 0 and 1 and inner points a, b.
    const double u = 1.0 - s;
    return 3.0 * u * u * s * a + 3.0 * u * s * s * b + s * s * s;
}
double bezSlope(double a, double b, double s) {
    const double u = 1.0 - s;
    return 3.0 * u * u * a + 6.0 * u * s * (b - a) + 3.0 * s * s * (1.0 - b);
}
std::atomic<bool> g_reduceMotion{false};
}  // namespace

double CubicCurve::valueAt(double t) const {
    if (!(t > 0.0)) return 0.0;
    if (t >= 1.0) return 1.0;
    // Solve x(s) = t: Newton steps from a good start, bisection when the slope is too flat.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(x1, x2, s) - t;
        if (std::abs(err) < 1e-9) return bez(y1, y2, s);
        const double d = bezSlope(x1, x2, s);
        if (std::abs(d) < 1e-6) break;
        s = std::clamp(s - err / d, 0.0, 1.0);
    }
    double lo = 0.0, hi = 1.0;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bez(x1, x2, s);
        if (std::abs(x - t) < 1e-10) break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2.0;
    }
    return bez(y1, y2, s);
}

double MotionCurves::exitReverse(double t) { return 1.0 - standardAccelerate.valueAt(1.0 - t); }

double MotionCurves::interval(double begin, double end, double t, const CubicCurve& curve) {
    if (t <= begin) return 0.0;
    if (t >= end || end <= begin) return 1.0;
    return curve.valueAt((t - begin) / (end - begin));
}

double MotionCurves::swapIncoming(double t) { return interval(120.0 / 340.0, 1.0, t, entrance); }

void setReduceMotion(bool reduce) { g_reduceMotion = reduce; }
bool reduceMotionOf(const QWidget*) { return g_reduceMotion; }

namespace {
bool g_answerPending = false;
std::function<void()>& answerCollector() {
    static std::function<void()> collect;
    return collect;
}
struct MotionWaiter {
    QPointer<QObject> context;
    std::function<void()> fn;
};
std::vector<MotionWaiter>& motionWaiters() {
    static std::vector<MotionWaiter> waiters;
    return waiters;
}
}  // namespace

void setMotionAnswerPending(bool pending) {
    g_answerPending = pending;
    if (pending) return;
    // A waiter may start an animation that asks again; take the list first.
    std::vector<MotionWaiter> due = std::exchange(motionWaiters(), {});
    for (MotionWaiter& w : due)
        if (w.context) w.fn();
}

bool motionAnswerPending() { return g_answerPending; }

void setMotionAnswerCollector(std::function<void()> collect) { answerCollector() = std::move(collect); }

bool motionAnswerStillPending() {
    if (g_answerPending && answerCollector()) answerCollector()();
    return g_answerPending;
}

void whenMotionAnswered(QObject* context, std::function<void()> fn) {
    if (!g_answerPending) {
        fn();
        return;
    }
    auto& waiters = motionWaiters();
    // Drop the waiters of widgets already gone so a long wait does not pile them up.
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(), [](const MotionWaiter& w) { return !w.context; }), waiters.end());
    waiters.push_back({QPointer<QObject>(context), std::move(fn)});
}
