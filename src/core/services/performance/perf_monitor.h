#pragma once
// Process-wide performance monitor.
//
// PLACEHOLDER: only the start-up marks and the operation log are real here; frame timing, stalls,
// CPU/memory sampling, alerts, ring buffers, the session log and the report arrive with the
// performance-monitor work, which replaces this class behind the same interface.
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

struct PerfMark {
    QString name;
    qint64 msSinceStart = 0;
};

class PerfMonitor {
public:
    static PerfMonitor& instance();

    // Records a start-up mark with the time since process start; at most 64 are kept.
    void mark(const QString& name);
    QList<PerfMark> marks() const;
    void recordOperation(const QString& name, double durationMs, bool failed = false);
    int operationCount(const QString& name) const;
    void setHibernating(bool hibernating);
    void notePollerTick(const QString& name);
    // Quit flush; the placeholder has nothing buffered.
    void flush() {}

    std::optional<QString> coachVersion;
    // Hooks set by the root view.
    std::function<void(const QString&)> diagnosticSink;

    void resetForTest();

private:
    PerfMonitor() = default;
    mutable QMutex m_mutex;
    QList<PerfMark> m_marks;
    QHash<QString, int> m_ops;
    bool m_hibernating = false;
};

#include "core/utils/async_budget.h"
// Starts `action`, waits at most 2 s for the monitor's quit flush (failures and timeout ignored),
// then waits for the action.
QCoro::Task<void> runWithPerfFlush(AsyncWork action);
