#include "app/startup/storage_failure_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDataFolder = QStringLiteral("Data folder:");
const QString kAgain = QStringLiteral(" Then start Vexarin again.");
const QString kFolderInTheWay = QStringLiteral("The folder in the way:");

// Another user's folder can't be opened up by this user (chmod is its owner's alone): it is given
// back, as after a start under sudo, or the data goes elsewhere.
QString otherUsersFolderAdvice(const QString& folder) {
    return QStringLiteral("Give the folder to your account, for example in a terminal: sudo chown -R \"$USER\" \"%1\"; or, if it is that user's own, set XDG_DATA_HOME to a folder of yours.")
               .arg(folder) +
           kAgain;
}

bool says(const QString& error, const char* text) { return error.contains(QLatin1String(text), Qt::CaseInsensitive); }

// The folder itself when something is there, else the nearest parent that is.
QString nearestExisting(const QString& folder) {
    QString at = QDir::cleanPath(folder);
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(at).constData(), &st) == 0) return at;
        const QString parent = QFileInfo(at).path();
        if (parent == at) return at;
        at = parent;
    }
}

// The outermost folder on the way to `folder` that this user may not pass through (no search
// right): what lies below it can't even be looked at, so the nearest folder that can be seen is
// not the one to act on. Empty when every folder on the way is open to this user.
QString closedFolderAbove(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    QString at = QFileInfo(clean).path();
    QStringList above;
    for (;;) {
        above.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at) break;
        at = parent;
    }
    for (const QString& dir : above) {
        struct stat st {};
        const QByteArray encoded = QFile::encodeName(dir);
        if (::stat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        if (::access(encoded.constData(), X_OK) != 0) return dir;
    }
    return {};
}

QString userName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("user %1").arg(uid);
}
} // namespace

FatalPageText describeStorageFailure(const QString& dataFolder, const QString& error) {
    FatalPageText t;
    t.details = error;
    t.pathLabel = kDataFolder;
    t.path = dataFolder;
    // SQLite says "database or disk is full"; the system's own text is "No space left on device".
    if (says(error, "disk is full") || says(error, "No space left") || says(error, "errno=28)")) {
        t.cause = QStringLiteral("The disk that holds Vexarin's data is full, so Vexarin can't save anything.");
        t.advice = QStringLiteral("Free some space on that disk: empty the trash or remove files you don't need.") + kAgain;
        return t;
    }
    // A closed folder of another user's above the data folder: only its owner, or root, can open it.
    const QString closed = closedFolderAbove(dataFolder);
    struct stat closedSt {};
    if (!closed.isEmpty() && ::stat(QFile::encodeName(closed).constData(), &closedSt) == 0 && closedSt.st_uid != ::geteuid()) {
        t.cause = QStringLiteral("A folder above Vexarin's data folder belongs to another user of this computer (%1) and is closed to you, so Vexarin can't reach its data folder.")
                      .arg(userName(closedSt.st_uid));
        t.pathLabel = kFolderInTheWay;
        t.path = closed;
        t.advice = otherUsersFolderAdvice(closed);
        return t;
    }
    const QString existing = closed.isEmpty() ? nearestExisting(dataFolder) : closed;
    const QByteArray encoded = QFile::encodeName(existing);
    struct stat st {};
    const bool known = ::stat(encoded.constData(), &st) == 0;
    if (known && !S_ISDIR(st.st_mode)) {
        t.cause = existing == QDir::cleanPath(dataFolder)
                      ? QStringLiteral("A file is where Vexarin's data folder should be, so the folder can't be made.")
                      : QStringLiteral("A file is where one of the folders above Vexarin's data folder should be, so the folder can't be made.");
        t.pathLabel = QStringLiteral("The file in the way:");
        t.path = existing;
        t.advice = QStringLiteral("Move or rename that file, or delete it if you don't need it.") + kAgain;
        return t;
    }
    // Only the folder itself: a parent of another user's (/home, a mount point) is usual.
    if (known && existing == QDir::cleanPath(dataFolder) && st.st_uid != ::geteuid()) {
        t.cause = QStringLiteral("Vexarin's data folder belongs to another user of this computer (%1), so Vexarin can't use it for you.")
                      .arg(userName(st.st_uid));
        t.path = existing;
        t.advice = QStringLiteral("Give the folder to your account, for example in a terminal: sudo chown -R \"$USER\" \"%1\"; or remove it if that user doesn't need it.")
                       .arg(existing) + kAgain;
        return t;
    }
    // The data folder isn't there yet and the folder that would hold it is another user's, which
    // only its owner may write in.
    if (known && existing != QDir::cleanPath(dataFolder) && st.st_uid != ::geteuid() &&
        ::access(encoded.constData(), W_OK | X_OK) != 0) {
        t.cause = QStringLiteral("Vexarin's data folder isn't there yet, and the folder that would hold it belongs to another user of this computer (%1), so Vexarin can't make it.")
                      .arg(userName(st.st_uid));
        t.pathLabel = kFolderInTheWay;
        t.path = existing;
        t.advice = otherUsersFolderAdvice(existing);
        return t;
    }
    if (says(error, "errno=13)") || says(error, "errno=1)") || says(error, "Permission denied") || says(error, "does not allow it") ||
        says(error, "readonly") || says(error, "read-only") || says(error, "errno=30)")) {
        if (existing == QDir::cleanPath(dataFolder)) {
            t.cause = QStringLiteral("Vexarin isn't allowed to write in its data folder.");
        } else {
            t.cause = closed.isEmpty() ? QStringLiteral("Vexarin isn't allowed to make its data folder in the folder above it.")
                                       : QStringLiteral("A folder above Vexarin's data folder is closed to your account, so Vexarin can't reach its data folder.");
            t.pathLabel = kFolderInTheWay;
        }
        t.path = existing;
        t.advice = QStringLiteral("Let your account read and write the folder, for example in a terminal: chmod u+rwx \"%1\"; on a disk mounted read-only, mount it for writing.")
                       .arg(existing) + kAgain;
        return t;
    }
    t.cause = QStringLiteral("Vexarin couldn't open the folder where it keeps its data.");
    t.advice = QStringLiteral("Check that the disk is connected and has free space.") + kAgain +
               QStringLiteral(" If this keeps happening, press Copy details and add them to your report.");
    return t;
}
