#include "core/services/performance/perf_monitor.h"

#include "core/utils/clock.h"

#include <QMutexLocker>
#include <limits>
#include <memory>

namespace {
qint64 processStartMono() {
    static const qint64 start = Clock::instance().monotonicMs();
    return start;
}
const int kMaxMarks = 64;
} // namespace

PerfMonitor& PerfMonitor::instance() {
    static PerfMonitor monitor;
    processStartMono();
    return monitor;
}

void PerfMonitor::mark(const QString& name) {
    QMutexLocker lock(&m_mutex);
    if (m_marks.size() >= kMaxMarks) return;
    m_marks.append({name, Clock::instance().monotonicMs() - processStartMono()});
}

QList<PerfMark> PerfMonitor::marks() const {
    QMutexLocker lock(&m_mutex);
    return m_marks;
}

void PerfMonitor::recordOperation(const QString& name, double, bool) {
    QMutexLocker lock(&m_mutex);
    m_ops[name] += 1;
}

int PerfMonitor::operationCount(const QString& name) const {
    QMutexLocker lock(&m_mutex);
    return m_ops.value(name);
}

void PerfMonitor::setHibernating(bool hibernating) {
    QMutexLocker lock(&m_mutex);
    m_hibernating = hibernating;
}

void PerfMonitor::notePollerTick(const QString&) {}

void PerfMonitor::resetForTest() {
    QMutexLocker lock(&m_mutex);
    m_marks.clear();
    m_ops.clear();
}

namespace {
QCoro::Task<void> startAction(std::shared_ptr<BudgetResult> out, std::shared_ptr<bool> done, AsyncWork action) {
    *out = co_await awaitWithBudget(std::move(action), std::numeric_limits<int>::max());
    *done = true;
}
} // namespace

QCoro::Task<void> runWithPerfFlush(AsyncWork action) {
    // The action starts first so the flush overlaps it.
    auto result = std::make_shared<BudgetResult>();
    auto done = std::make_shared<bool>(false);
    QCoro::Task<void> running = startAction(result, done, std::move(action));
    co_await awaitWithBudget([]() -> QCoro::Task<void> {
        PerfMonitor::instance().flush();
        co_return;
    }, 2000);
    co_await running;
}
