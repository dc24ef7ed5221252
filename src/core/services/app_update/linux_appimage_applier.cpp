/*
 * Replaces a running AppImage by handing the work to a detached shell script. prepare and launch
 * both begin with unavailableReason and then check the staging folder through
 * ensurePrivateStagingDirectory; launch goes on to build the script, place it in that folder and
 * start /bin/sh on it. Faults travel as an optional text in which no value means success, and end
 * as a failed ApplyOutcome. The script does not swap the files while the process with the given
 * pid is alive, so the caller has to exit after a successful launch.
 */
#include "core/services/app_update/linux_appimage_applier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

QString ApplyOutcome::toString() const {
    if (ok) return (QStringLiteral("ok ") + message.value_or(QString())).trimmed();
    return QStringLiteral("failed: ") + message.value_or(QString());
}

// A single quote cannot be escaped inside a single-quoted shell word, so each one closes the word,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one
// word.
QString shellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Paths go in by concatenation after shellQuote, so a % in a path is not taken for an arg
// placeholder. pauseSeconds is inserted unquoted and must be a plain number for sleep.
QString applyUpdateScript(qint64 pid, const QString& target, const QString& staged, const QString& logPath, int pollLimit,
                          const QString& pauseSeconds) {
    QStringList lines;
    // The counter rises before it is compared, so with 600 and 0.5 the script sleeps 600 times,
    // about 300 s, and the 601st test that still finds the process exits without touching either
    // file. The old build is linked before the mv, because afterwards TARGET names the new one. If
    // chmod or mv fails, TARGET is still started, which is then the old build.
    lines << QStringLiteral("#!/bin/sh")
          << QStringLiteral("# Written by Vexarin's in-app updater (BinaryUpdateService).")
          << QStringLiteral("PID=") + QString::number(pid)
          << QStringLiteral("TARGET=") + shellQuote(target)
          << QStringLiteral("STAGED=") + shellQuote(staged)
          << QStringLiteral("exec >>") + shellQuote(logPath) + QStringLiteral(" 2>&1")
          << QStringLiteral("PREVIOUS=") + shellQuote(QFileInfo(logPath).path() + QStringLiteral("/previous.AppImage"))
          << QStringLiteral("echo \"apply-update start $(date)\"")
          << QStringLiteral("n=0")
          << QStringLiteral("while kill -0 \"$PID\" 2>/dev/null; do")
          << QStringLiteral("  n=$((n + 1))")
          << QStringLiteral("  if [ \"$n\" -gt %1 ]; then").arg(pollLimit)
          << QStringLiteral("    echo \"app did not exit; aborting\"")
          << QStringLiteral("    exit 1")
          << QStringLiteral("  fi")
          << QStringLiteral("  sleep %1").arg(pauseSeconds)
          << QStringLiteral("done")
          // The build being replaced stays beside it until the new one has booted stably: the way
          // back when the new one does not (a hard link: the same file, no copy of its bytes).
          << QStringLiteral("if chmod +x \"$STAGED\"; then")
          << QStringLiteral("  rm -f \"$PREVIOUS\"")
          << QStringLiteral("  if ln \"$TARGET\" \"$PREVIOUS\" 2>/dev/null || cp -p \"$TARGET\" \"$PREVIOUS\"; then")
          << QStringLiteral("    echo \"kept the previous AppImage\"")
          << QStringLiteral("  else")
          << QStringLiteral("    echo \"could not keep the previous AppImage\"")
          << QStringLiteral("  fi")
          << QStringLiteral("  if mv -f \"$STAGED\" \"$TARGET\"; then")
          << QStringLiteral("    echo \"replaced\"")
          << QStringLiteral("  else")
          << QStringLiteral("    echo \"replace failed; keeping the old AppImage\"")
          << QStringLiteral("    rm -f \"$PREVIOUS\"")
          << QStringLiteral("  fi")
          << QStringLiteral("else")
          << QStringLiteral("  echo \"replace failed; keeping the old AppImage\"")
          << QStringLiteral("fi")
          << QStringLiteral("nohup \"$TARGET\" >/dev/null 2>&1 &")
          << QStringLiteral("echo \"apply-update done $(date)\"");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList bundleEnvironmentVariables() {
    return {QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral("LD_PRELOAD"), QStringLiteral("QT_PLUGIN_PATH"),
            QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH")};
}

// Gives no value on success and the fault's text otherwise. lstat looks at the path itself, where
// stat would follow a link and hide it from the checks below.
std::optional<QString> ensurePrivateStagingDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) return QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        const QString parent = path.section(QLatin1Char('/'), 0, -2);
        if (!parent.isEmpty() && !QDir().mkpath(parent)) return QStringLiteral("cannot create %1").arg(parent);
        // EEXIST is let through because something else may have created the path since the first
        // lstat; the second lstat fills st from whatever is there now, and the checks below judge
        // it like a folder found at the start.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (::lstat(native.constData(), &st) != 0)
            return QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode)) return QStringLiteral("the update folder %1 is a symbolic link; refusing to use it").arg(path);
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("the update folder %1 is not a directory; refusing to use it").arg(path);
    if (st.st_uid != ::geteuid()) return QStringLiteral("the update folder %1 belongs to another user; refusing to use it").arg(path);
    // 0077 covers the group and other bits: 0755 leaves 0055 and is tightened, 0700 leaves 0 and
    // needs no chmod.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QStringLiteral("cannot restrict %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

namespace {
// Writes `text` to a new 0600 file in `directory` (never following a planted link) and renames it
// over `finalPath`. Throws std::runtime_error.
void writePrivateFile(const QString& directory, const QString& finalPath, const QByteArray& text) {
    // The temporary file lies in the script's own folder, so the rename stays on one file system.
    // mkostemp overwrites the X's in this buffer, and from then on pattern holds the real name
    // that unlink and rename use.
    QByteArray pattern = QFile::encodeName(directory + QStringLiteral("/.apply-update.XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("cannot create the script: ") + std::strerror(errno));
    qsizetype done = 0;
    // write may take fewer bytes than asked: after 4096 of 10000, the next round starts at offset
    // 4096. EINTR means nothing was written, so the round is repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before close and unlink, which may change errno.
            const std::string error = std::strerror(errno);
            ::close(fd);
            ::unlink(pattern.constData());
            throw std::runtime_error("cannot write the script: " + error);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(pattern.constData());
        throw std::runtime_error("cannot write the script: " + error);
    }
    if (::rename(pattern.constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(pattern.constData());
        throw std::runtime_error("cannot place the script: " + error);
    }
}
} // namespace

LinuxAppImageApplier::LinuxAppImageApplier()
    : LinuxAppImageApplier(DetachedStart(startDetached),
                           qEnvironmentVariableIsSet("APPIMAGE") ? std::optional<QString>(qEnvironmentVariable("APPIMAGE")) : std::nullopt,
                           QCoreApplication::applicationPid()) {}

// An empty start function falls back to startDetached, since calling an empty std::function
// throws.
LinuxAppImageApplier::LinuxAppImageApplier(DetachedStart start, std::optional<QString> appImagePath, qint64 processId)
    : m_start(start ? std::move(start) : DetachedStart(startDetached)), m_appImagePath(std::move(appImagePath)), m_processId(processId) {}

// The slash is required because stagingDirectory cuts the path there: /opt/x.AppImage gives
// /opt/.vexarin-update. An unset and an empty APPIMAGE end in the same reason.
std::optional<QString> LinuxAppImageApplier::unavailableReason() const {
    if (!m_appImagePath || m_appImagePath->isEmpty() || !m_appImagePath->contains(QLatin1Char('/')))
        return QString::fromLatin1(kUnavailable);
    return std::nullopt;
}

std::optional<QString> LinuxAppImageApplier::stagingDirectory() const {
    if (unavailableReason()) return std::nullopt;
    const qsizetype slash = m_appImagePath->lastIndexOf(QLatin1Char('/'));
    return m_appImagePath->left(slash) + QLatin1Char('/') + QLatin1String(kStagingFolder);
}

ApplyOutcome LinuxAppImageApplier::prepare() const {
    if (const auto reason = unavailableReason()) return ApplyOutcome::failed(*reason);
    if (const auto fault = ensurePrivateStagingDirectory(*stagingDirectory())) return ApplyOutcome::failed(*fault);
    return ApplyOutcome::success();
}

// stagedFile is not tested here: if it is missing, the script's chmod fails and the old AppImage
// is started again.
ApplyOutcome LinuxAppImageApplier::launch(const QString& stagedFile) const {
    if (const auto reason = unavailableReason()) return ApplyOutcome::failed(*reason);
    try {
        const QString directory = *stagingDirectory();
        // The folder is checked again since it may have changed after prepare. Throwing sends the
        // fault through the catch below, which adds the launch prefix that prepare's faults lack.
        if (const auto fault = ensurePrivateStagingDirectory(directory)) throw std::runtime_error(fault->toStdString());
        const QString script = directory + QLatin1Char('/') + QLatin1String(kScriptName);
        const QString log = directory + QLatin1Char('/') + QLatin1String(kLogName);
        writePrivateFile(directory, script,
                         applyUpdateScript(m_processId, *m_appImagePath, stagedFile, log, m_pollLimit, m_pauseSeconds).toUtf8());
        // The script is an argument to /bin/sh, so its 0600 mode without an execute bit is enough.
        RelaunchCommand command{QStringLiteral("/bin/sh"), {script}, {}};
        command.removeEnvironment = bundleEnvironmentVariables();
        m_start(command);
        return ApplyOutcome::success();
    } catch (const std::exception& e) {
        return ApplyOutcome::failed(QLatin1String(kLaunchFailedPrefix) + QString::fromUtf8(e.what()));
    } catch (...) {
        return ApplyOutcome::failed(QLatin1String(kLaunchFailedPrefix) + QStringLiteral("unknown error"));
    }
}
