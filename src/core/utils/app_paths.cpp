/*
 * Works out the per-user folders from the environment and creates folders and files that are
 * closed to other users from the moment they exist. makePrivatePath builds the missing part of a
 * path, ensurePrivateDir also tightens its last folder, and makeFoldersPrivate tightens a tree
 * that already exists.
 */
#include "core/utils/app_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AppPaths {

QString appSupportDir() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Vexarin");
}

bool makePrivatePath(const QString& path) {
    // An absolute, clean path lets the recursion climb one folder at a time and stop at the root,
    // which is its own parent.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir()) return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makePrivatePath(parent)) return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0) return true;
    // Another process may have made the folder since the check above; that is success, but a plain
    // file of that name is not.
    return errno == EEXIST && QFileInfo(clean).isDir();
}

void makeFoldersPrivate(const QString& root) {
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // A linked root is refused, because setting permissions would act on the link's target.
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink()) return;
    QFile::setPermissions(root, owner);
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) QFile::setPermissions(it.next(), owner);
}

bool ensurePrivateDir(const QString& path) {
    if (!makePrivatePath(path)) return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool ensurePrivateFile(const QString& path) {
    // O_EXCL makes the check and the creation one step, so an existing file is neither opened nor
    // changed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

QString documentsDir() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

QString cacheHome() {
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : xdg;
}

} // namespace AppPaths
