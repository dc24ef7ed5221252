#pragma once
// Work on values of its own, run on the shared worker pool while the UI thread goes on: decoding a
// statistics or history answer and writing the text of its cache entry each take the UI thread
// several milliseconds, enough to hold up a webhook event or a frame behind them.
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace off_thread {

// Runs `fn` on a worker; its result, or the exception it threw, comes back to the awaiting
// coroutine on its own thread. `fn` must own everything it reads.
template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> run(Fn fn) {
    using Result = std::invoke_result_t<Fn&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, fn = std::move(fn)]() mutable {
        try {
            promise->addResult(fn());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    QFuture<void> done(future);
    co_await done;  // rethrows the worker's exception
    co_return future.takeResult();
}

} // namespace off_thread
