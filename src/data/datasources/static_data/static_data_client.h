#pragma once
// The reader of the public static shared data: the index ("/shared-data/v1/index.json") that maps
// each dataset to an address template, and the files it points at.
//
// Files are read with conditional GETs and kept by their cache lifetime, in memory (at most 256,
// least recently used dropped) and in the storage cache box under "static_data:" + cache key, so a
// fresh file costs no request and a stale one a 304. One fetch per URL runs at a time; callers that
// arrive meanwhile share its result, success or failure. Every failure is a StaticDataException.
//
//     StaticDataPointer index = co_await client.pointer();
//     std::optional<Json> body = co_await client.getJson(index.urlFor("meta", {{"variant", v}}), "meta/" + v);
#include "data/datasources/plain_http_client.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>

class StorageService;

class StaticDataException : public std::runtime_error {
public:
    explicit StaticDataException(QString message, std::optional<QString> cause = std::nullopt);
    const QString& message() const { return m_message; }
    const std::optional<QString>& cause() const { return m_cause; }
    // "StaticDataException: <message>" and " (<cause>)" when there is one.
    QString toString() const;

private:
    QString m_message;
    std::optional<QString> m_cause;
};

// The parsed index: dataset entries by key, and the index's own address for relative templates.
class StaticDataPointer {
public:
    StaticDataPointer() = default;
    StaticDataPointer(Json index, QUrl indexUrl) : m_index(std::move(index)), m_indexUrl(std::move(indexUrl)) {}
    // The file address of a dataset with its placeholders filled (each value URI-component encoded).
    QString urlFor(const QString& dataset, const QMap<QString, QString>& parameters) const;
    const Json& entry(const QString& dataset) const;
    const Json& index() const { return m_index; }

private:
    Json m_index;
    QUrl m_indexUrl;
};

// Throws SharedDataFormatError "index is not an object" / "unsupported contract_version <value>".
StaticDataPointer parseSharedDataIndex(const Json& body, const QUrl& indexUrl);

// Seconds a response stays fresh by its "cache-control" header, else `defaultSeconds`.
qint64 staticDataLifetimeSeconds(const std::optional<QByteArray>& cacheControl, qint64 defaultSeconds);

// Where entries persist between runs of the client (text under a key).
class StaticDataDiskCache {
public:
    virtual ~StaticDataDiskCache() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    // May throw; the client ignores a failed write.
    virtual void write(const QString& key, const QString& text) = 0;
};

class StorageServiceStaticDataDiskCache final : public StaticDataDiskCache {
public:
    explicit StorageServiceStaticDataDiskCache(StorageService& storage) : m_storage(storage) {}
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& text) override;

private:
    StorageService& m_storage;
};

struct StaticDataEntry {
    QString url;
    Json body;
    std::optional<QString> etag;
    QDateTime expiresAt;   // moved by a 304
    qint64 size = 0;       // characters of the body as received
};

class StaticDataClient {
public:
    static constexpr qint64 kIndexLifetimeSeconds = 300;
    static constexpr qint64 kFileLifetimeSeconds = 3600;
    static constexpr int kMemoryLimit = 256;
    static constexpr qint64 kWorkerThreshold = 102400;
    static constexpr qint64 kConnectTimeoutMs = 10000;
    static constexpr qint64 kReceiveTimeoutMs = 20000;
    static inline const QString kDiskPrefix = QStringLiteral("static_data:");

    StaticDataClient(QString indexUrl, std::shared_ptr<StaticDataDiskCache> disk);
    ~StaticDataClient();

    QCoro::Task<StaticDataPointer> pointer();
    // The decoded file, or none when the host answers 404.
    QCoro::Task<std::optional<Json>> getJson(QString url, QString cacheKey);
    // One conditional GET; none for a 404.
    QCoro::Task<std::shared_ptr<StaticDataEntry>> fetchEntry(QString url, qint64 defaultLifetimeSeconds,
                                                             std::shared_ptr<StaticDataEntry> cached);

    const QString& indexUrl() const { return m_indexUrl; }
    bool isInMemory(const QString& url) const { return m_memory.contains(url); }
    int memoryCount() const { return int(m_memory.size()); }
    // A load still running holds this client: its owner lets it end before letting the client go.
    bool hasFetchesOut() const { return m_indexFlight.has_value() || !m_flights.isEmpty(); }

private:
    QCoro::Task<StaticDataPointer> loadPointer();
    QCoro::Task<std::optional<Json>> loadFile(QString url, QString cacheKey, std::shared_ptr<StaticDataEntry> held);
    std::shared_ptr<StaticDataEntry> readDisk(const Json& decoded) const;
    QCoro::Task<void> writeDisk(QString cacheKey, std::shared_ptr<StaticDataEntry> entry);
    void remember(const std::shared_ptr<StaticDataEntry>& entry);
    bool isFresh(const StaticDataEntry& entry) const;

    QString m_indexUrl;
    std::shared_ptr<StaticDataDiskCache> m_disk;
    PlainHttpClient m_http;
    std::shared_ptr<StaticDataEntry> m_indexEntry;
    std::optional<StaticDataPointer> m_pointer;
    std::optional<QFuture<StaticDataPointer>> m_indexFlight;
    QHash<QString, std::shared_ptr<StaticDataEntry>> m_memory;
    std::list<QString> m_order;   // least recently used first
    QHash<QString, QFuture<std::optional<Json>>> m_flights;
};

// Note for coroutines here: QCoro's co_return moves from a non-const lvalue, so members are
// handed out as explicit copies.

// Decodes or encodes JSON text; text of kWorkerThreshold characters or more (`size`) is handled on a
// worker thread so the UI thread keeps running, smaller text at once.
QCoro::Task<Json> decodeJsonText(QByteArray text, qint64 size);
QCoro::Task<QByteArray> encodeJsonText(Json value, qint64 size);
