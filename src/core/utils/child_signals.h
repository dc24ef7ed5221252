#pragma once
// The app takes its quit signals (SIGTERM, SIGINT, SIGHUP) on one thread of its own and keeps them
// blocked in every other thread. A blocked signal stays blocked across fork and exec, so every
// program the app starts gets them back, unblocked and at their default action, before it runs:
// a browser, a helper or the coach must end when its own session or terminal ends it.
#include <csignal>

class QProcess;

namespace ChildSignals {
inline constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The quit signals at their default action and unblocked in the calling thread. Async-signal-safe:
// it runs in a child between fork and exec.
void restoreInChild() noexcept;

// QProcess::start forks without running the process's fork handlers: every process the app
// starts that way restores them through its child modifier (this sets it).
void restoreOnStart(QProcess& process);

// Restores them in the child of every fork() of this process (QProcess::startDetached, the
// desktop services' opener, system()); registered once however often it is called.
void restoreAfterEveryFork();
} // namespace ChildSignals
