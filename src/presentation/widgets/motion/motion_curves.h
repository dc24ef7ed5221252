#pragma once
// Shared easing curves, timings and the reduced-motion switch of every animated kit component.
// The curves are pure functions of progress, so they are tested without a window.
#include <QString>
#include <functional>
#include <optional>

class QEasingCurve;
class QObject;
class QWidget;

// A cubic Bezier easing curve given by its two inner control points; (0,0) and (1,1) are fixed.
struct CubicCurve {
    double x1, y1, x2, y2;
    double valueAt(double t) const;
    // The same curve for Qt's animations.
    QEasingCurve easing() const;
};

namespace MotionCurves {
inline constexpr CubicCurve entrance{0.22, 1.0, 0.36, 1.0};
inline constexpr CubicCurve standardAccelerate{0.3, 0.0, 1.0, 1.0};
inline constexpr CubicCurve easeOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr CubicCurve easeOutBack{0.175, 0.885, 0.32, 1.275};
inline constexpr CubicCurve easeOut{0.0, 0.0, 0.58, 1.0};
// The accelerate curve flipped end for end: 1 - A(1 - t).
double exitReverse(double t);
// `curve` confined to [begin, end] of the progress: 0 before begin, 1 after end.
double interval(double begin, double end, double t, const CubicCurve& curve);
// The incoming half of a content swap: the entrance curve from 120/340 of the progress on.
double swapIncoming(double t);
}  // namespace MotionCurves

namespace MotionTimings {
inline constexpr int entranceMs = 320;
inline constexpr double entranceRise = 12.0;
inline constexpr int dialogMs = 220;
inline constexpr double dialogRise = 8.0;
inline constexpr int reducedFadeMs = 120;
inline constexpr int selectInMs = 180;
inline constexpr int selectOutMs = 120;
inline constexpr int travelMs = 320;
inline constexpr int swapOutMs = 120;
inline constexpr int swapInMs = 220;
inline constexpr int pressMs = 90;
inline constexpr int releaseMs = 220;
inline constexpr int hoverMs = 180;
inline constexpr int wheelMs = 140;
}  // namespace MotionTimings

// Qt exposes no reduced-motion request on Linux; start-up (or a test) records the desktop's answer
// here and every animation reads it when it starts.
void setReduceMotion(bool reduce);
bool reduceMotionOf(const QWidget* widget);

// While the desktop's answer is still on its way at start, entrances wait for it instead of playing
// on a guess; start-up ends the wait when the answer arrives or after a short bound.
void setMotionAnswerPending(bool pending);
bool motionAnswerPending();
// An answer may have arrived already and be waiting only for its turn of the event loop: whoever
// reads the desktop gives a way to take such an answer in at once, so an entrance shown meanwhile
// starts now rather than a frame later.
void setMotionAnswerCollector(std::function<void()> collect);
// Takes in an answer that has arrived and not been delivered yet, then says whether one is still
// awaited.
bool motionAnswerStillPending();
// Runs fn once the answer is in (at once when no answer is awaited), unless context is gone by then.
void whenMotionAnswered(QObject* context, std::function<void()> fn);
