#include "test_registry.h"

#include "core/utils/off_thread.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include <sched.h>

// A worker the UI thread wakes must not take its core mid-event: pool work runs as batch work,
// and the UI thread keeps the ordinary policy.
class WorkerThreadsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void poolWorkRunsAsBatchWork() {
        QThreadPool own;
        for (QThreadPool* pool : {off_thread::workers(), &own}) {
            QCOMPARE(QCoro::waitFor(off_thread::run([] { return ::sched_getscheduler(0); }, pool)), SCHED_BATCH);
            // Reused workers keep it; the UI thread is never marked.
            QCOMPARE(QCoro::waitFor(off_thread::run([] { return ::sched_getscheduler(0); }, pool)), SCHED_BATCH);
        }
        QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
    }

    // Qt splits a large fill across its global pool and waits for the pieces mid-paint: with every
    // one of the app's workers busy, a frame's fill still ends, and the app's jobs never run there.
    void paintingNeverWaitsBehindTheAppsJobs() {
        QThreadPool* const pool = off_thread::workers();
        std::mutex m;
        std::condition_variable cv;
        bool painted = false;
        int waiting = 0;
        bool paintedFirst = false;
        const int jobs = pool->maxThreadCount();
        for (int i = 0; i < jobs; ++i)
            off_thread::start(pool, [&] {
                std::unique_lock lock(m);
                ++waiting;
                cv.notify_all();
                // A ceiling only so that a fill stuck behind this job fails the test instead of hanging it.
                if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return painted; })) paintedFirst = true;
            });
        {
            std::unique_lock lock(m);
            QVERIFY(cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiting == jobs; }));
        }
        QImage frame(1200, 1200, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        {
            QPainter p(&frame);
            p.setRenderHint(QPainter::Antialiasing);
            // A see-through fill of many rows: one Qt splits.
            p.setBrush(QColor(40, 160, 220, 200));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(10.5, 10.5, 1180, 1180), 40, 40);
        }
        {
            const std::lock_guard lock(m);
            painted = true;
        }
        cv.notify_all();
        pool->waitForDone();
        QVERIFY2(paintedFirst, "the fill waited for the app's jobs to give up");
        QCOMPARE(frame.pixelColor(600, 600).alpha(), 200);
        QVERIFY(!QThreadPool::globalInstance()->contains(QThread::currentThread()));
        QCOMPARE(QCoro::waitFor(off_thread::run([] { return QThreadPool::globalInstance()->contains(QThread::currentThread()); })),
                 false);
    }
};

VEXARIN_TEST(WorkerThreadsTest)
#include "tst_worker_threads.moc"
