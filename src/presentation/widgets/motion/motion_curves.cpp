#include "presentation/widgets/motion/motion_curves.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace {
std::atomic<bool> g_reduceMotion{false};
}  // namespace

QEasingCurve CubicCurve::easing() const {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

double CubicCurve::valueAt(double t) const {
    if (!(t > 0.0)) return 0.0;
    if (t >= 1.0) return 1.0;
    // An animation asks every frame: each thread keeps the few curves it has built. Curves are
    // compared by their control points, so a curve written out at its call site finds its own.
    struct Built {
        double x1, y1, x2, y2;
        QEasingCurve curve;
    };
    thread_local std::vector<Built> built;
    for (const Built& b : built)
        if (b.x1 == x1 && b.y1 == y1 && b.x2 == x2 && b.y2 == y2) return b.curve.valueForProgress(t);
    built.push_back(Built{x1, y1, x2, y2, easing()});
    return built.back().curve.valueForProgress(t);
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
