#pragma once
// Helpers the shell tests share.
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Whether another process holds a write lock on the file (F_GETLK never takes a lock itself).
inline bool lockedByAnotherProcess(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
