#pragma once
#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Runs `work` on the shared thread pool and resumes the awaiting coroutine on its own thread. The
// outcome travels in a state of its own rather than a QFuture, so no reader ever shares a result
// with the worker; the waker lives on the awaiting thread and goes once it has resumed.
template <typename T>
class OnWorker {
public:
    explicit OnWorker(std::function<T()> work) { m_state->work = std::move(work); }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto* waker = new QObject(QCoreApplication::instance());
        m_state->waker = waker;
        QThreadPool::globalInstance()->start([state = m_state, waker, awaiting] {
            try {
                state->value.emplace(state->work());
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(waker, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
    }
    T await_resume() {
        // Resumed from the waker's own event: it may only go once that event is done.
        if (m_state->waker) m_state->waker->deleteLater();
        if (m_state->error) std::rethrow_exception(m_state->error);
        return std::move(*m_state->value);
    }

private:
    struct State {
        std::function<T()> work;
        std::optional<T> value;
        std::exception_ptr error;
        QObject* waker = nullptr;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
