/*
 * Appends each performance summary as a JSON line to a log file, one write at a time. A summary
 * waits in a queue that a single drain coroutine empties; the file work runs on a pool thread
 * while the coroutine awaits it. The owner may be destroyed during such a wait, so drain checks a
 * shared alive flag before it touches members again. Failures are swallowed on the way, so a
 * caller awaiting its line learns that the attempt ended, not that it succeeded.
 */
#include "core/services/performance/perf_session_log.h"

#include "core/services/performance/perf_report.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/json/json_read.h"
#include "core/utils/off_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoroFuture>
#include <unistd.h>

struct PerfSessionLog::Pending {
    Json summary;
    QPromise<void> done;
};

namespace {
// Runs `work` on a pool thread; the task ends when it has. `work` must not throw.
QCoro::Task<void> onWorker(std::function<void()> work) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    off_thread::start(off_thread::workers(), [promise, work = std::move(work)] {
        try {
            // An exception stops here, because finish() below must run or the awaiting coroutine
            // would never resume.
            work();
        } catch (...) {
        }
        promise->finish();
    });
    co_await future;
}
} // namespace

namespace PerfSessionLogFiles {
void rotateBlocking(const QString& path) {
    const QString previous = path + QStringLiteral(".prev");
    bool moved = true;
    const QFileInfo prevInfo(previous);
    // exists() follows links and is false for a dangling one, hence the extra symlink test. The
    // old file has to go first because QFile::rename does not overwrite.
    if (prevInfo.exists() || prevInfo.isSymLink()) moved = QFile::remove(previous);
    if (moved) moved = QFile::rename(path, previous);
    if (moved) return;
    // The previous generation cannot be replaced: empty the log, so it never grows without bound.
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) log.close();
}

void writeLineBlocking(const QString& path, const QByteArray& line) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir() && !AppPaths::ensurePrivateDir(dir)) return;
    const QFileInfo info(path);
    // Size is checked before the write, so the log may pass the limit by one line: at 1048570
    // bytes it still takes 300 more, and the next call rotates it.
    if (info.exists() && info.size() >= PerfSessionLog::kMaxBytes) rotateBlocking(path);
    QFile log(path);
    // The session log records what the player did and when: private from its first byte.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
    if (log.write(line) != line.size()) return;
    if (!log.flush()) return;
    ::fsync(log.handle());
}
} // namespace PerfSessionLogFiles

PerfSessionLog::PerfSessionLog(const QString& dir, QObject* parent)
    : QObject(parent), m_path(QDir(dir).filePath(kFileName)), m_alive(std::make_shared<bool>(true)) {}

PerfSessionLog::~PerfSessionLog() {
    *m_alive = false;
    // Whoever still waits for a queued line is let go; the line is not written.
    for (const auto& p : m_queue) p->done.finish();
    m_queue.clear();
}

QCoro::Task<void> PerfSessionLog::append(Json summary) {
    auto pending = std::make_shared<Pending>();
    pending->summary = std::move(summary);
    pending->done.start();
    QFuture<void> done = pending->done.future();
    m_queue.push_back(pending);
    // The task starts at once, so the first line is already off the queue when this returns; later
    // calls only enqueue while drain runs.
    if (!m_draining) drain();
    co_await done;
}

QCoro::Task<void> PerfSessionLog::drain() {
    m_draining = true;
    // This copy outlives the object, and the loop tests it before any member after each await.
    const std::shared_ptr<bool> alive = m_alive;
    while (*alive && !m_queue.empty()) {
        std::shared_ptr<Pending> next = m_queue.front();
        // Popped before the write, so pending() counts the running line through m_draining and the
        // destructor does not finish its promise a second time.
        m_queue.pop_front();
        QCoro::Task<void> write = writeLine(std::move(next->summary));
        co_await write;
        next->done.finish();
    }
    if (*alive) m_draining = false;
}

QCoro::Task<void> PerfSessionLog::writeLine(Json summary) {
    QByteArray line;
    try {
        Json out = Json::object();
        out["ts"] = perfIsoUtc(Clock::instance().nowUtc()).toStdString();
        // Summary keys are copied after "ts", so a summary with its own "ts" replaces the time set
        // here.
        if (summary.is_object())
            for (auto it = summary.begin(); it != summary.end(); ++it) out[it.key()] = it.value();
        // Indent -1 keeps the object on one line, and invalid UTF-8 is replaced instead of
        // throwing.
        line = QByteArray::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace));
        line.append('\n');
    } catch (...) {
        co_return;
    }
    const QString path = m_path;
    QCoro::Task<void> work = onWorker([path, line] { PerfSessionLogFiles::writeLineBlocking(path, line); });
    co_await work;
}

QCoro::Task<void> PerfSessionLog::rotate() {
    const QString path = m_path;
    QCoro::Task<void> work = onWorker([path] { PerfSessionLogFiles::rotateBlocking(path); });
    co_await work;
}
