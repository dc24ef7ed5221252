#pragma once
// Work on values of its own, run on a worker while the UI thread goes on: decoding an answer, making
// the text of a cache entry or compressing a log each take the UI thread several milliseconds,
// enough to hold up a webhook event or a frame behind them.
#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "core/utils/worker_thread_policy.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace off_thread {

namespace detail {
// A value made on one thread and first read on another crosses in the pool's queue or the event
// queue, both guarded by Qt's futex-based mutexes, which ThreadSanitizer does not see: the crossing
// is said to it here (and is nothing in any other build), so the read is known to follow the writes.
inline void handOver([[maybe_unused]] void* value) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(value);
#endif
}
inline void takeOver([[maybe_unused]] void* value) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(value);
#endif
}
#if defined(__SANITIZE_THREAD__)
inline std::mutex& queueCrossing() {
    static std::mutex crossing;
    return crossing;
}
#endif
} // namespace detail

// The app's own workers. Qt's raster engine splits a large see-through fill across
// QThreadPool::globalInstance() and waits for the pieces on the UI thread, mid-paint:
// with the app's decoding and writing queued on that pool too (two threads on a two-core machine), a
// frame's fill waited for a statistics decode to end, and Qt's pieces ran on threads marked as batch
// work. The app's jobs run here, and the global pool is left to Qt's painting.
QThreadPool* workers();

// Runs `fn` on a worker of `pool`, which owns it from here; `fn` must own everything it reads. The
// worker never takes the core from the UI thread that woke it (see WorkerThreadPolicy).
template <class Fn>
void start(QThreadPool* pool, Fn fn) {
    auto* work = new Fn(std::move(fn));
    detail::handOver(work);
    pool->start([work] {
        WorkerThreadPolicy::markCallingThread();
        detail::takeOver(work);
        const std::unique_ptr<Fn> owned(work);
        (*owned)();
    });
}

// Queues `fn` to run on `context`'s thread, for a worker handing its result back (dropped when
// `context` has gone by then). The queued call and what it holds are made on this thread and read on
// that one, crossing in Qt's event queue, which ThreadSanitizer does not see: in that build the post
// is made inside a mutex it does see, and the call passes through the same mutex before it reads
// anything, so its reads follow the writes (nothing in any other build).
template <class Fn>
void postTo(QObject* context, Fn fn) {
#if defined(__SANITIZE_THREAD__)
    const std::lock_guard crossing(detail::queueCrossing());
#endif
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)]() mutable {
#if defined(__SANITIZE_THREAD__)
            { const std::lock_guard crossing(detail::queueCrossing()); }
#endif
            fn();
        },
        Qt::QueuedConnection);
}

// Says on the awaiting thread that the worker is done. It lives on that thread; the worker only
// posts it the call that emits `arrived` there: nothing the worker makes is read there but the
// outcome itself. A call posted, not a queued signal emitted on the worker: the emission held the
// connection's lock while it posted, the UI thread woken by the post took the core from the worker
// and then waited for that lock, behind it, for a whole turn of a loaded core.
class Done : public QObject {
    Q_OBJECT
public:
    // On the worker.
    void post() {
        postTo(this, [this] { Q_EMIT arrived(); });
    }
Q_SIGNALS:
    void arrived();
};

// Runs `fn` on a worker of `pool` (the app's workers unless given); its result, or the exception it
// threw, comes back to the awaiting coroutine on the UI thread. `fn` must own everything it reads.
template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> run(Fn fn, QThreadPool* pool = nullptr) {
    using Result = std::invoke_result_t<Fn&>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    // Whoever lets go of it last (this frame, or a worker that ends after it is gone) has it
    // deleted on the thread it lives on.
    const std::shared_ptr<Done> done(new Done, [](Done* d) { d->deleteLater(); });
    start(pool ? pool : workers(), [outcome, done, fn = std::move(fn)]() mutable {
        try {
            outcome->value.emplace(fn());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        detail::handOver(outcome.get());
        done->post();
    });
    // The word is queued for this thread's loop, which runs only once this frame waits.
    co_await qCoro(done.get(), &Done::arrived);
    detail::takeOver(outcome.get());
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace off_thread
