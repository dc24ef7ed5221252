#include "test_registry.h"

#include "core/utils/off_thread.h"
#include "core/utils/ui_thread_policy.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // The UI thread asks for a short slice and keeps its policy and nice value; a thread or a
    // process it starts afterwards begins with the system's default, and a thread of another
    // policy is left as it is.
    void uiThreadAsksForAShortSliceThatNothingInherits() {
        struct Seen {
            std::uint64_t before = 0, own = 0, thread = 1, process = 1, batch = 1;
            int policy = -1, nice = -100;
            bool spawned = false;
        } seen;
        std::thread([&seen] {
            const pid_t self = ::gettid();
            ::setpriority(PRIO_PROCESS, id_t(self), 3);
            seen.before = UiThreadPolicy::sliceNs(0);
            UiThreadPolicy::markUiThreads();
            seen.own = UiThreadPolicy::sliceNs(0);
            // Read beside the flag that has what it starts begin afresh.
            seen.policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            seen.nice = ::getpriority(PRIO_PROCESS, id_t(self));
            std::thread([&seen] { seen.thread = UiThreadPolicy::sliceNs(0); }).join();
            pid_t child = 0;
            char sleepName[] = "sleep", seconds[] = "60";
            char* const argv[] = {sleepName, seconds, nullptr};
            if (::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ) == 0) {
                seen.spawned = true;
                seen.process = UiThreadPolicy::sliceNs(child);
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }).join();
        if (seen.own != UiThreadPolicy::kSliceNs) QSKIP("this kernel takes no slice requests (Linux 6.12 and later do)");
        QVERIFY(seen.before != UiThreadPolicy::kSliceNs);
        QCOMPARE(seen.policy, SCHED_OTHER);
        QCOMPARE(seen.nice, 3);
        QCOMPARE(seen.thread, seen.before);
        QVERIFY(seen.spawned);
        QCOMPARE(seen.process, seen.before);

        std::thread([&seen] {
            const sched_param param{};
            ::sched_setscheduler(0, SCHED_BATCH, &param);
            UiThreadPolicy::markUiThreads();
            seen.batch = UiThreadPolicy::sliceNs(0);
            seen.policy = ::sched_getscheduler(0);
        }).join();
        QCOMPARE(seen.batch, seen.before);
        QCOMPARE(seen.policy, SCHED_BATCH);
    }
};

VEXARIN_TEST(WorkerThreadsTest)
#include "tst_worker_threads.moc"
