/*
 * Takes a whole-file write lock per directory and keeps its descriptor in a process-wide table,
 * which a mutex guards and both functions look up by absolute path.
 */
#include "core/services/storage/instance_lock.h"

#include "core/services/storage/storage_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
QMutex g_mutex;
// Lock file path -> descriptor. Never closed: closing would drop the lock.
QHash<QString, int>& heldLocks() {
    static QHash<QString, int> held;
    return held;
}

QString lockPathFor(const QString& directory) {
    return QDir(QFileInfo(directory).absoluteFilePath()).filePath(QString::fromLatin1(InstanceLock::kLockFileName));
}
} // namespace

namespace InstanceLock {

void acquire(const QString& directory) {
    const QString path = lockPathFor(directory);
    QMutexLocker guard(&g_mutex);
    // Must come before the open: closing a second descriptor of a file already locked here would
    // drop the lock.
    if (heldLocks().contains(path)) return;

    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw StorageFileError(QStringLiteral("open"), path, errno);

    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however long it grows
    int rc = -1;
    do {
        // F_SETLK does not wait: a conflicting lock fails at once, and only an interrupted call is
        // repeated.
        rc = ::fcntl(fd, F_SETLK, &lock);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Saved first because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        StorageFileError cause(QStringLiteral("fcntl(F_SETLK)"), path, code);
        if (code == EAGAIN || code == EACCES)
            throw StorageLockException(QString::fromLatin1(kLockFileName), 1, cause);
        throw cause;
    }
    // Recorded only once the lock is held, so after a failure isHeld stays false and acquire can
    // be tried again.
    heldLocks().insert(path, fd);
}

bool isHeld(const QString& directory) {
    QMutexLocker guard(&g_mutex);
    return heldLocks().contains(lockPathFor(directory));
}

} // namespace InstanceLock
