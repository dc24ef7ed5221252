#pragma once
// A task run to its end with nobody awaiting it (a report sent, a timer's tick, a clean-up). What it
// throws stays inside: such tasks handle their own errors, and nothing is left to tell of one.
#include <QCoro/QCoroTask>

#include <utility>

template <class T>
QCoro::Task<void> detached(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
