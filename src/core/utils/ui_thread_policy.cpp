#include "core/utils/ui_thread_policy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The kernel's struct sched_attr as of its first version; the C library has no wrapper for the calls.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;  // for the fair policies: the slice
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);
// SCHED_FLAG_RESET_ON_FORK: what the thread starts, thread or process, begins with the defaults.
constexpr std::uint64_t kResetOnFork = 0x01;

bool readAttr(pid_t tid, SchedAttr* attr) { return ::syscall(SYS_sched_getattr, tid, attr, sizeof(SchedAttr), 0) == 0; }

void askForShortSlice(pid_t tid) {
    SchedAttr attr;
    if (!readAttr(tid, &attr) || attr.policy != SCHED_OTHER) return;
    // Written back as read (the nice value above all: a lower one would be refused), with the slice.
    attr.size = sizeof(SchedAttr);
    attr.flags = kResetOnFork;
    attr.runtime = UiThreadPolicy::kSliceNs;
    attr.deadline = 0;
    attr.period = 0;
    // A kernel that refuses it leaves the thread as it was: nothing to report.
    (void)::syscall(SYS_sched_setattr, tid, &attr, 0);
}

// The xcb platform's reader, by the name Qt gives its thread; other platforms have none to mark.
constexpr QByteArrayView kXReaderName = "QXcbEventQueue";
}  // namespace

namespace UiThreadPolicy {
void markUiThreads() {
    askForShortSlice(0);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        if (comm.readAll().trimmed() == kXReaderName) askForShortSlice(pid_t(tid.toInt()));
    }
}

std::uint64_t sliceNs(pid_t tid) {
    SchedAttr attr;
    return readAttr(tid, &attr) ? attr.runtime : 0;
}
}  // namespace UiThreadPolicy
