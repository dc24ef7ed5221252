/*
 * Finds out why a private directory could not be prepared and returns that reason as a
 * StorageFileError; it creates and changes nothing. A missing directory leads to a walk up to an
 * existing ancestor, which is then tested as a parent. An existing one goes through type, owner,
 * access and mode checks in that order, and the first check that fails names the error.
 */
#include "core/services/storage/storage_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace StorageDirectory {

StorageFileError problemWith(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    struct stat st {};
    // lstat does not follow a symbolic link, so the link itself reaches the S_ISLNK check below
    // instead of the directory it points to.
    if (::lstat(path.constData(), &st) != 0) {
        const int missing = errno;
        if (missing != ENOENT && missing != ENOTDIR) return StorageFileError(QStringLiteral("look up the directory"), directory, missing);
        // Not there: find the first part of the path that cannot be made.
        QString existing = directory;
        while (!QFileInfo::exists(existing) && existing != QDir(existing).absoluteFilePath(QStringLiteral(".."))) {
            const QString parent = QFileInfo(existing).absolutePath();
            if (parent == existing) break;
            existing = parent;
        }
        const QByteArray parent = QFile::encodeName(existing);
        struct stat ps {};
        if (::stat(parent.constData(), &ps) == 0 && !S_ISDIR(ps.st_mode))
            return StorageFileError(QStringLiteral("create the directory (%1 is a file, not a directory)").arg(existing), directory, ENOTDIR);
        if (::access(parent.constData(), W_OK | X_OK) != 0)
            return StorageFileError(QStringLiteral("create the directory (%1 does not allow it)").arg(existing), directory, errno);
        return StorageFileError(QStringLiteral("create the directory"), directory, std::nullopt);
    }
    if (S_ISLNK(st.st_mode)) return StorageFileError(QStringLiteral("use the directory (it is a symbolic link)"), directory, std::nullopt);
    if (!S_ISDIR(st.st_mode)) return StorageFileError(QStringLiteral("use the directory (a file is in its place)"), directory, ENOTDIR);
    // No system call has failed here, so EPERM is supplied by hand.
    if (st.st_uid != ::geteuid())
        return StorageFileError(QStringLiteral("make the directory private (it belongs to user %1)").arg(st.st_uid), directory, EPERM);
    if (::access(path.constData(), R_OK | W_OK | X_OK) != 0) {
        // Saved at once, because building the message could overwrite errno.
        const int denied = errno;
        return StorageFileError(QStringLiteral("write in the directory (it exists, mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')), directory,
                                denied);
    }
    // 077 selects the group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0)
        return StorageFileError(QStringLiteral("make the directory private (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')), directory, EPERM);
    return StorageFileError(QStringLiteral("prepare the directory"), directory, std::nullopt);
}

}  // namespace StorageDirectory
