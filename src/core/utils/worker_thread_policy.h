#pragma once
// The UI thread hands work to pool threads all the time (a frame of an animation, an answer to
// decode, a cache entry to write). The kernel's fair scheduler lets a thread it has just woken
// take the core from the thread that woke it, so on a loaded machine the UI thread stood aside,
// mid-event, for each worker it started: a 0.3 ms frame took 5 ms. A worker marked as batch work
// keeps its fair share of the processor but never takes the core on waking; it runs once the UI
// thread sleeps or its turn comes.
namespace WorkerThreadPolicy {
// Marks the calling thread as batch work, once per thread; call it on the worker, never on the UI
// thread. A thread someone gave another policy (real-time, idle) keeps it.
void markCallingThread();
}  // namespace WorkerThreadPolicy
