#pragma once
// The UI thread sleeps most of the time and wakes for a frame, an answer or an X reply, each a
// fraction of a millisecond of work. An X reply reaches it through the toolkit's X reader thread,
// which wakes it while still holding the connection's lock: on a core a busy program also wants, the
// woken UI thread took the core, blocked on that lock, and the busy program then ran until the
// kernel's next tick (4 ms at 250 Hz) before the reader got the core back to let go. Since Linux
// 6.12 a thread may ask for a shorter slice: its share of the processor stays the same, but once
// woken it is picked sooner. The UI thread and the X reader ask for one.
#include <cstdint>
#include <sys/types.h>

namespace UiThreadPolicy {
// The slice asked for (the kernel's default is a few milliseconds).
inline constexpr std::uint64_t kSliceNs = 500'000;

// Call on the UI thread once the application object exists (its X reader runs by then). Threads
// and processes started afterwards (the app's workers, the coach, a browser) get the system's
// default; a thread someone gave another policy (batch, idle, real-time) is left alone, and a nice
// value is kept.
void markUiThreads();

// The slice the kernel gives `tid`, in nanoseconds (the one asked for, or its default); 0 on a
// kernel that tells none.
std::uint64_t sliceNs(pid_t tid);
}  // namespace UiThreadPolicy
