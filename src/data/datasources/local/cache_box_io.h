#pragma once
// The read and write halves every local data source shares: JSON text in the storage cache box.
#include "core/json/json_read.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class StorageService;

namespace cache_box_io {
// "Storage Error - <Class>.<method>", the reason of every local data source report.
QString reason(const QString& classAndMethod);
// The cached JSON object under `key` built with `build`, or nothing when absent, empty or unreadable.
// An unreadable entry (bad JSON, a build that throws) is reported with the extras plus "cache_key".
template <typename T>
std::optional<T> read(StorageService& storage, const QString& key, const QString& classAndMethod,
                      const std::function<T(const Json&)>& build, QVariantMap extras = {});
// Writes `text`; any failure is reported and becomes CacheException("Failed to cache <what>").
void write(StorageService& storage, const QString& key, const std::function<QByteArray()>& text,
           const QString& classAndMethod, const QString& what, QVariantMap extras = {});
// The same, all of it on the store's writer thread (a large entry's text, its encoding and the
// write with its disk sync take the UI thread milliseconds, more on a slow disk): the task ends
// once the entry is committed, and reports nothing once `storageAlive` (the store's lifetime()) has
// expired meanwhile. `text` must own everything it reads.
QCoro::Task<void> writeOffThread(StorageService& storage, std::weak_ptr<const void> storageAlive, QString key,
                                 std::function<QByteArray()> text, QString classAndMethod, QString what,
                                 QVariantMap extras = {});

std::optional<Json> readObject(StorageService& storage, const QString& key, const QString& classAndMethod,
                               const QVariantMap& extras);
void reportRead(const QString& key, const QString& classAndMethod, const QString& error, QVariantMap extras);

template <typename T>
std::optional<T> read(StorageService& storage, const QString& key, const QString& classAndMethod,
                      const std::function<T(const Json&)>& build, QVariantMap extras) {
    const std::optional<Json> object = readObject(storage, key, classAndMethod, extras);
    if (!object) return std::nullopt;
    try {
        return build(*object);
    } catch (const std::exception& e) {
        reportRead(key, classAndMethod, QString::fromUtf8(e.what()), extras);
    } catch (...) {
        reportRead(key, classAndMethod, QStringLiteral("unknown error"), extras);
    }
    return std::nullopt;
}
} // namespace cache_box_io
