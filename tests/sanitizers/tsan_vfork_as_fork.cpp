// Linked into every program of the ThreadSanitizer build, and only there (CMakeLists.txt).
//
// Qt starts a program the way vfork does: clone(CLONE_VM | CLONE_VFORK), the child running on the
// parent's memory until it execs. ThreadSanitizer's clone interceptor then runs its after-fork
// bookkeeping in that child, on memory it shares with the parent: it unlocks the parent's thread
// registry, which the parent still holds across the clone, and forgets the parent's live threads.
// A thread that another thread of the parent starts at that moment (a player's rasteriser threads,
// a fake server's worker) is then entered into a registry two threads hold at once, and the app dies
// on "((ThreadStatusCreated)) == ((tctx->status))" or a crash, with no report of ours. The runtime
// knows vfork is beyond it and turns vfork into fork; this does the same for a clone that shares
// memory the way vfork does, so the runtime's fork handling, on memory of the child's own, is what
// runs. Every other clone goes on to the interceptor as it was.
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    va_list rest;
    va_start(rest, arg);
    int* const parentTid = va_arg(rest, int*);
    void* const tls = va_arg(rest, void*);
    int* const childTid = va_arg(rest, int*);
    va_end(rest);

    constexpr int kLikeVfork = CLONE_VM | CLONE_VFORK;
    constexpr int kNotAProcess = CLONE_THREAD | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID;
    if ((flags & kLikeVfork) == kLikeVfork && (flags & kNotAProcess) == 0) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(fn(arg));
        if (pid < 0) return -1;
        if (flags & CLONE_PIDFD) {
            // The caller waits on the child through this descriptor, as clone would have given it.
            // The child is nobody else's to reap, so its pid is still its own here, exited or not.
            const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                return -1;
            }
            *parentTid = pidfd;
        }
        return pid;
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
