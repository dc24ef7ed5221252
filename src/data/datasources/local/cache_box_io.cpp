/*
 * Wraps the storage cache box so that data sources share one way of failing. A read that fails is
 * reported and yields nothing, while a write that fails is reported and then thrown as a
 * CacheException. The off-thread write follows the same path but checks the store's lifetime
 * before and after its wait.
 */
#include "data/datasources/local/cache_box_io.h"

#include "core/errors/app_exception.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

namespace cache_box_io {

QString reason(const QString& classAndMethod) {
    return QString::fromLatin1(StorageService::kErrorReasonPrefix) + classAndMethod;
}

void reportRead(const QString& key, const QString& classAndMethod, const QString& error, QVariantMap extras) {
    extras.insert(QStringLiteral("cache_key"), key);
    data_reports::unexpected(reason(classAndMethod), error, extras);
}

std::optional<Json> readObject(StorageService& storage, const QString& key, const QString& classAndMethod,
                               const QVariantMap& extras) {
    try {
        const std::optional<QString> text = storage.getCachedString(key);
        // A missing or empty entry is an ordinary miss and is not reported; only an exception is.
        if (!text || text->isEmpty()) return std::nullopt;
        return jr::parseJsonObject(text->toUtf8());
    } catch (...) {
        reportRead(key, classAndMethod, exceptionText(), extras);
    }
    return std::nullopt;
}

void write(StorageService& storage, const QString& key, const std::function<QByteArray()>& text,
           const QString& classAndMethod, const QString& what, QVariantMap extras) {
    try {
        // The text is built inside the try, so a serializer that throws is reported and converted
        // just like a failed write.
        storage.cacheString(key, QString::fromUtf8(text()));
    } catch (...) {
        extras.insert(QStringLiteral("cache_key"), key);
        data_reports::unexpected(reason(classAndMethod), exceptionText(), extras);
        throw CacheException(QStringLiteral("Failed to cache ") + what, QStringLiteral("CACHE_WRITE_ERROR"));
    }
}

QCoro::Task<void> writeOffThread(StorageService& storage, std::weak_ptr<const void> storageAlive, QString key,
                                 std::function<QByteArray()> text, QString classAndMethod, QString what,
                                 QVariantMap extras) {
    // The reference may dangle once the store is gone, so the lifetime is checked before the first
    // use of it.
    if (storageAlive.expired()) co_return;
    // Holds the exception past the handler, so that the lifetime can be checked again before
    // anything is reported.
    std::exception_ptr failed;
    try {
        QCoro::Task<void> write = storage.cacheStringOffThread(key, std::move(text));
        co_await std::move(write);
    } catch (...) {
        failed = std::current_exception();
    }
    // If the store went away during the wait, even a failed write ends quietly and the caller sees
    // a normal return.
    if (!failed || storageAlive.expired()) co_return;
    // A text that could not be made, or a write that failed, fails as it would inside write().
    extras.insert(QStringLiteral("cache_key"), key);
    data_reports::unexpected(reason(classAndMethod), exceptionText(failed), extras);
    throw CacheException(QStringLiteral("Failed to cache ") + what, QStringLiteral("CACHE_WRITE_ERROR"));
}

} // namespace cache_box_io
