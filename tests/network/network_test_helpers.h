/*
 * Starts client calls without waiting for them and moves a ManualClock through their pauses, so
 * that long back-offs pass without real waiting. startCall passes the task to collectOutcome,
 * which fills a shared CallOutcome and sets its done flag last. RetryLogCapture diverts one
 * logging category into a list, and driveWaits reads the pause lengths from such lines and
 * advances the clock by them. A capture has to exist before the call starts, or its first lines
 * are missed.
 */
#pragma once
// Helpers for driving ApiClient calls from tests on virtual time.
#include "core/errors/http_client_error.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <memory>

struct CallOutcome {
    bool done = false;
    std::optional<HttpResponse> response;
    std::optional<HttpClientError> error;
};

// Both parameters are taken by value so that the coroutine frame keeps them alive while it is
// suspended. Only HttpClientError is recorded; another exception would leave done false.
inline QCoro::Task<void> collectOutcome(QCoro::Task<HttpResponse> task, std::shared_ptr<CallOutcome> out) {
    try {
        out->response = co_await task;
    } catch (const HttpClientError& e) {
        out->error = e;
    }
    out->done = true;
}

// Starts the call; the returned outcome fills in when it ends.
inline std::shared_ptr<CallOutcome> startCall(QCoro::Task<HttpResponse> task) {
    auto out = std::make_shared<CallOutcome>();
    // A QCoro task starts at once and carries on after its Task object is gone, so dropping this
    // one on return does not end the call.
    auto detached = collectOutcome(std::move(task), out);
    return out;
}

namespace retrylog {
inline QMutex& mutex() {
    static QMutex m;
    return m;
}
inline QStringList& lines() {
    static QStringList l;
    return l;
}
inline QtMessageHandler& chained() {
    static QtMessageHandler h = nullptr;
    return h;
}
// Lines of the retry category are stored and not passed on; all others go to the handler that was
// installed before.
inline void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QLatin1String(context.category) == QLatin1String("vexarin.network.retry")) {
        QMutexLocker lock(&mutex());
        lines() << message;
        return;
    }
    if (chained()) chained()(type, context, message);
}
} // namespace retrylog

// Collects the transient-retry debug lines ("... retrying in 1043ms").
class RetryLogCapture {
public:
    // The list and the previous handler are shared statics, so only one capture may be alive at a
    // time. Old lines are cleared before the handler goes in.
    RetryLogCapture() {
        {
            QMutexLocker lock(&retrylog::mutex());
            retrylog::lines().clear();
        }
        QLoggingCategory::setFilterRules(QStringLiteral("vexarin.network.retry.debug=true"));
        retrylog::chained() = qInstallMessageHandler(retrylog::handler);
    }
    ~RetryLogCapture() {
        qInstallMessageHandler(retrylog::chained());
        QLoggingCategory::setFilterRules(QStringLiteral("vexarin.network.retry.debug=false"));
    }
    QStringList lines() const {
        QMutexLocker lock(&retrylog::mutex());
        return retrylog::lines();
    }
};

// Runs a call to completion: each time `lines()` gains a line with "<n>ms" at `pattern`, advances the
// clock by n. Returns the waits seen, in order.
template <typename LinesFn>
QList<qint64> driveWaits(const std::shared_ptr<CallOutcome>& out, ManualClock& clock, LinesFn lines,
                         const QRegularExpression& pattern) {
    QList<qint64> waits;
    // Counts the matching lines already handled, which requires that the source only ever adds
    // lines.
    int seen = 0;
    while (!out->done) {
        auto matching = [&] {
            QStringList m;
            for (const auto& l : lines()) {
                if (pattern.match(l).hasMatch()) m << l;
            }
            return m;
        };
        bool progressed = QTest::qWaitFor([&] { return out->done || matching().size() > seen; }, 10000);
        // After ten real seconds without progress the loop gives up, and the caller's own check of
        // done reports the failure.
        if (!progressed) break;
        const auto m = matching();
        while (seen < m.size()) {
            // Group 1 of the pattern must hold the milliseconds: "retrying in 1043ms" moves the
            // clock by 1043.
            const qint64 wait = pattern.match(m.at(seen++)).captured(1).toLongLong();
            waits << wait;
            clock.advance(wait);
        }
    }
    return waits;
}
