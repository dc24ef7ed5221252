#pragma once
// Errors of the local store and of the single-instance lock.
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

// Any failure of the local store: an SQL error, a value that cannot be stored or decoded, a box
// used before the store is open. Callers that report storage failures catch this type.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A stored value whose text no JSON reader can decode (a number beyond a double's range, a
// truncated text). It can never be read back, so readers drop it.
class StorageUndecodableError : public StorageError {
public:
    StorageUndecodableError(const QString& box, const QString& key);
    const QString& box() const { return m_box; }
    const QString& key() const { return m_key; }

private:
    QString m_box;
    QString m_key;
};

// A box accessor was used before StorageService::init opened the boxes.
class StorageNotOpenError : public StorageError {
public:
    explicit StorageNotOpenError(const QString& box);
};

// A file-system failure with the operating-system error code when there is one (errno).
class StorageFileError : public StorageError {
public:
    StorageFileError(const QString& operation, const QString& path, std::optional<int> osError);
    const QString& operation() const { return m_operation; }
    const QString& path() const { return m_path; }
    std::optional<int> osError() const { return m_osError; }

private:
    QString m_operation;
    QString m_path;
    std::optional<int> m_osError;
};

// Another running copy holds "vexarin.lock". Thrown only by StorageService::acquireInstanceLock.
class StorageLockException : public std::exception {
public:
    StorageLockException(QString box, int attempts, StorageFileError cause);
    const QString& box() const { return m_box; }
    int attempts() const { return m_attempts; }
    const StorageFileError& cause() const { return m_cause; }
    // "StorageLockException(box=vexarin.lock, attempts=1, errno=11)"; "errno=null" without a code.
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_box;
    int m_attempts;
    StorageFileError m_cause;
    QByteArray m_what;
};
