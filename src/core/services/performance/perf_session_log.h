#pragma once
// A durable trail of the monitor's periodic summaries across runs: "perf_session.jsonl" in the
// private application-support directory, one compact JSON line per flush with "ts" first. At
// 1 MiB the log moves to "perf_session.jsonl.prev" before the next line. Writes go through one
// queue of our own, so each starts only after the previous one and its rotation have ended; the
// file work runs on a worker and no failure ever reaches the caller.
#include "core/json/json_fwd.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>

class PerfSessionLog : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 1048576;
    static inline const QString kFileName = QStringLiteral("perf_session.jsonl");

    // The log inside `dir`.
    explicit PerfSessionLog(const QString& dir, QObject* parent = nullptr);
    ~PerfSessionLog() override;

    const QString& path() const { return m_path; }
    QString previousPath() const { return m_path + QStringLiteral(".prev"); }

    // Queues one line; the task ends when this line's write (and every write before it) has ended.
    QCoro::Task<void> append(Json summary);
    // One write now, outside the queue: directory, rotation when due, the line. Never fails.
    QCoro::Task<void> writeLine(Json summary);
    // Moves the log to previousPath (replacing it); empties the log when that fails. Never fails.
    QCoro::Task<void> rotate();

    // Writes queued or running.
    int pending() const { return int(m_queue.size()) + (m_draining ? 1 : 0); }

private:
    struct Pending;
    QCoro::Task<void> drain();

    QString m_path;
    std::deque<std::shared_ptr<Pending>> m_queue;
    bool m_draining = false;
    std::shared_ptr<bool> m_alive;
};

namespace PerfSessionLogFiles {
// The blocking steps, run on the worker.
void writeLineBlocking(const QString& path, const QByteArray& line);
void rotateBlocking(const QString& path);
} // namespace PerfSessionLogFiles
