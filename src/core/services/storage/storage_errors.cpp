/*
 * Builds the message text of the storage exceptions once, at construction, so that what() only
 * returns stored text. The StorageError family passes its text to std::runtime_error as UTF-8,
 * while StorageLockException stands outside that family and keeps its own bytes.
 */
#include "core/services/storage/storage_errors.h"

#include <cstring>

StorageError::StorageError(const QString& message) : std::runtime_error(message.toStdString()) {}

StorageUndecodableError::StorageUndecodableError(const QString& box, const QString& key)
    : StorageError(QStringLiteral("the stored value of %1/%2 cannot be decoded").arg(box, key)), m_box(box), m_key(key) {}

StorageNotOpenError::StorageNotOpenError(const QString& box)
    : StorageError(QStringLiteral("box \"%1\" is not open: the store has not been initialised").arg(box)) {}

namespace {
QString fileErrorText(const QString& operation, const QString& path, std::optional<int> osError) {
    QString text = QStringLiteral("%1 failed for %2").arg(operation, path);
    if (osError) text += QStringLiteral(": %1 (errno=%2)").arg(QString::fromLocal8Bit(std::strerror(*osError))).arg(*osError);
    return text;
}
} // namespace

StorageFileError::StorageFileError(const QString& operation, const QString& path, std::optional<int> osError)
    : StorageError(fileErrorText(operation, path, osError)), m_operation(operation), m_path(path), m_osError(osError) {}

// m_what must stay the last member declared: members are initialised in declaration order, and
// toString() reads m_box, m_attempts and m_cause. The bytes are kept because what() returns a
// pointer into them.
StorageLockException::StorageLockException(QString box, int attempts, StorageFileError cause)
    : m_box(std::move(box)), m_attempts(attempts), m_cause(std::move(cause)), m_what(toString().toUtf8()) {}

QString StorageLockException::toString() const {
    const QString code = m_cause.osError() ? QString::number(*m_cause.osError()) : QStringLiteral("null");
    return QStringLiteral("StorageLockException(box=%1, attempts=%2, errno=%3)").arg(m_box).arg(m_attempts).arg(code);
}
