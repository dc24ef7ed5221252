/*
 * Switches a thread from the default scheduling policy to batch inside a thread-local initializer,
 * so later calls skip both system calls.
 */
#include "core/utils/worker_thread_policy.h"

#include <sched.h>

namespace WorkerThreadPolicy {
void markCallingThread() {
    thread_local const bool marked = [] {
        if (::sched_getscheduler(0) != SCHED_OTHER) return false;
        const sched_param param{};
        return ::sched_setscheduler(0, SCHED_BATCH, &param) == 0;
    }();
    (void)marked;
}
}  // namespace WorkerThreadPolicy
