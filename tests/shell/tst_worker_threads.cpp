#include "test_registry.h"

#include "core/utils/off_thread.h"

#include <QCoroTask>
#include <QTest>

#include <sched.h>

// A worker the UI thread wakes must not take its core mid-event: pool work runs as batch work,
// and the UI thread keeps the ordinary policy.
class WorkerThreadsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void poolWorkRunsAsBatchWork() {
        QThreadPool own;
        for (QThreadPool* pool : {QThreadPool::globalInstance(), &own}) {
            QCOMPARE(QCoro::waitFor(off_thread::run([] { return ::sched_getscheduler(0); }, pool)), SCHED_BATCH);
            // Reused workers keep it; the UI thread is never marked.
            QCOMPARE(QCoro::waitFor(off_thread::run([] { return ::sched_getscheduler(0); }, pool)), SCHED_BATCH);
        }
        QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
    }
};

VEXARIN_TEST(WorkerThreadsTest)
#include "tst_worker_threads.moc"
