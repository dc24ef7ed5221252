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

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace off_thread {

// Says on the awaiting thread that the worker is done. The worker never touches it: the word is
// posted to the application object, which finds it (or finds it gone) on the UI thread.
class Done : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// Runs `fn` on a worker of `pool` (the shared pool unless given); its result, or the exception it
// threw, comes back to the awaiting coroutine on the UI thread. `fn` must own everything it reads.
template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> run(Fn fn, QThreadPool* pool = nullptr) {
    using Result = std::invoke_result_t<Fn&>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_unique<Done>();
    QPointer<Done> target = done.get();
    (pool ? pool : QThreadPool::globalInstance())->start([outcome, target, fn = std::move(fn)]() mutable {
        try {
            outcome->value.emplace(fn());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target] {
            if (target) Q_EMIT target->finished();
        }, Qt::QueuedConnection);
    });
    // The word is queued for this thread's loop, which runs only once this frame waits.
    co_await qCoro(done.get(), &Done::finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace off_thread
