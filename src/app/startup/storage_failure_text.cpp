#include "app/startup/storage_failure_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDataFolder = QStringLiteral("Data folder:");
const QString kAgain = QStringLiteral(" Then start Vexarin again.");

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
    const QString existing = nearestExisting(dataFolder);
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
    if (says(error, "errno=13)") || says(error, "errno=1)") || says(error, "Permission denied") || says(error, "does not allow it") ||
        says(error, "readonly") || says(error, "read-only") || says(error, "errno=30)")) {
        t.cause = QStringLiteral("Vexarin isn't allowed to write in its data folder.");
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
