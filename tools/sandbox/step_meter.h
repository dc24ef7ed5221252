#pragma once
// The UI thread's steps as a benchmark sees them: the events the application delivers from its
// loop (a timer, a posted call, a layout, a frame) back to back, without the loop waiting in
// between, are one step, timed from the first one's start to the last one's end. A socket's read
// is a step of its own: under a burst of posts the webhook reads its connections back to back for
// as long as the burst lasts, which is the server's throughput, not a page's work. Each match start
// the app handles (its "Match started" line) opens a delivery: the longest step from the one that
// handled it up to the next delivery (or for a second at most) is that delivery's figure, so work
// the handler leaves for later turns (layouts, frames, queued notifications) is counted with it.
//
// The sandbox's application object calls enter() and leave() around each delivery of an event;
// the control channel's "steps" command reads the figures (take()).
#include <QString>
class QEvent;
class QObject;
#include <vector>

namespace StepMeter {
// Watches the app's console for match starts; once, before the app runs.
void install();
// Around one event's delivery; nested deliveries (an event sent while another is handled) are part
// of the outer step. `joins`: the event may be part of a step with the events run just before
// (false for a socket's read).
void enter(bool joins, QObject* receiver, QEvent* event);
void leave();
// The longest step of each delivery since the last take(), in ms, in the order they came.
std::vector<double> take();
} // namespace StepMeter
