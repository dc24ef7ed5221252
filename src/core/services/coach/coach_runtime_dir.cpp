#include "core/services/coach/coach_runtime_dir.h"
#include "core/utils/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CoachRuntimeDir::CoachRuntimeDir(QString path, QString problem)
    : m_path(std::move(path)), m_problem(std::move(problem)) {}

QString CoachRuntimeDir::file(const QString& name) const {
    return m_path + QLatin1Char('/') + name;
}

QString CoachRuntimeDir::choosePath() {
    const QString explicitDir = qEnvironmentVariable("VEXARIN_RUNTIME_DIR");
    if (!explicitDir.trimmed().isEmpty()) return explicitDir;
    // Not the session's XDG_RUNTIME_DIR: it is emptied at logout and reboot, and the next start must
    // read what the last coach left (heartbeat, exit markers, outbox, spooled crash events).
    const QString xdgCache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!xdgCache.isEmpty()) return xdgCache + QStringLiteral("/vexarin/runtime");
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) return home + QStringLiteral("/.cache/vexarin/runtime");
    // Made absolute here: the coach runs in a folder of its own and is handed this same path.
    return QDir::current().absoluteFilePath(QStringLiteral("vexarin_runtime"));
}

CoachRuntimeDir CoachRuntimeDir::resolve() {
    const QString path = choosePath();
    return CoachRuntimeDir(path, securePrivateDir(path));
}

QString securePrivateDir(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) return QStringLiteral("cannot inspect: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QFileInfo info(path);
        AppPaths::makePrivatePath(info.absolutePath());
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (::lstat(native.constData(), &st) != 0) return QStringLiteral("cannot inspect after creating");
    }
    if (S_ISLNK(st.st_mode)) return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("is not a directory");
    if (st.st_uid != ::getuid()) return QStringLiteral("is owned by another user");
    if ((st.st_mode & 077) != 0) {
        // Ours but too open (e.g. made by an older build): tighten rather than refuse.
        if (::chmod(native.constData(), 0700) != 0) return QStringLiteral("is accessible to other users");
    }
    return {};
}
