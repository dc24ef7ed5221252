#pragma once
// Unpacking a coach bundle zip into an empty staging directory on a worker thread of its own,
// refusing archives that could write outside staging or fill the disk: too many entries, too many
// declared bytes, entries that inflate past their declared size, absolute or escaping names and
// symbolic links. Also finds the coach executable inside the bundle.
#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

class ZipLimitException : public std::runtime_error {
public:
    explicit ZipLimitException(const QString& message)
        : std::runtime_error(("ZipLimitException: " + message).toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class ZipSlipException : public std::runtime_error {
public:
    ZipSlipException(const QString& message, const QString& entryName, bool isSymlink)
        : std::runtime_error(("ZipSlipException: " + message).toStdString()), m_message(message), m_entryName(entryName),
          m_isSymlink(isSymlink) {}
    const QString& message() const { return m_message; }
    const QString& entryName() const { return m_entryName; }
    bool isSymlink() const { return m_isSymlink; }

private:
    QString m_message;
    QString m_entryName;
    bool m_isSymlink;
};

// The archive could not be read as a zip (or holds nothing).
class ZipFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writing an extracted file failed; osError is errno (28: the disk is full).
class ZipWriteError : public std::runtime_error {
public:
    ZipWriteError(const QString& message, int osError) : std::runtime_error(message.toStdString()), m_osError(osError) {}
    int osError() const { return m_osError; }

private:
    int m_osError;
};

struct SafeZipEntry {
    std::optional<QString> path;   // inside the staging root
    std::optional<QString> reason; // why the name is refused
};

// Works on the text of the paths only; never looks at the disk.
SafeZipEntry safeZipEntryPath(const QString& stagingRoot, const QString& entryName);

inline constexpr qint64 kZipByteLimit = 4294967296LL;
inline constexpr qint64 kZipEntryLimit = 50000;

// The message to the worker: plain values only.
struct ExtractJob {
    QString zipPath;
    QString stagingRoot; // absolute and normalised
    QString executableName = QStringLiteral("Vexarin Coach");
    qint64 byteLimit = kZipByteLimit;
    qint64 entryLimit = kZipEntryLimit;
};

struct ZipExtractResult {
    std::optional<QString> executablePath;
};

// The extraction itself on the calling thread (the worker's body); throws the errors above.
ZipExtractResult runExtractJob(const ExtractJob& job);

// Clears and creates the staging directory, extracts on the "coach-zip-extract" worker, and
// deletes the zip whatever happens (and staging after a failure).
QCoro::Task<ZipExtractResult> extractCoachBundle(QString stagingDir, QString zipPath);
