/*
 * Reads shared data files through an index that tells where each dataset lies. pointer() loads and
 * checks the index, urlFor on its result builds a file's address, and getJson fetches that file.
 * getJson looks in memory first, then on disk, then asks the host, sending a stale copy's ETag so
 * that an unchanged body needn't be sent again. Callers that ask for the same thing while it is
 * loading share one load. Expiry times come from the response's Cache-Control header, with a
 * default for the index and another for the files.
 */
#include "data/datasources/static_data/static_data_client.h"
#include "core/utils/test_harness.h"

#include "core/utils/off_thread.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/exception_text.h"
#include "data/models/static_data/shared_data_files.h"

#include <QCoroFuture>
#include <QCoreApplication>
#include <QObject>
#include <QPromise>

#include <coroutine>
#include <functional>

namespace {
// entry() returns a reference, so its answer for a missing dataset must be an object that outlives
// the call.
const Json kNull;

// Used by both the constructor and toString(), so what() and toString() carry the same text, for
// example "StaticDataException: body is not JSON (cause)".
QString withCause(const QString& message, const std::optional<QString>& cause) {
    QString text = QStringLiteral("StaticDataException: ") + message;
    if (cause) text += QStringLiteral(" (") + *cause + QLatin1Char(')');
    return text;
}

// Runs `load` detached and hands every caller the same outcome through one future.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> load, std::shared_ptr<QPromise<T>> promise, std::function<void()> done) {
    try {
        promise->addResult(co_await std::move(load));
    } catch (...) {
        // Stored in the future instead of escaping from the detached coroutine, so each waiting
        // caller gets the failure.
        promise->setException(std::current_exception());
    }
    // Clears the in-flight mark before finish() wakes the waiters; a waiter that asks again at
    // once then starts a new load instead of joining the ended one.
    done();
    promise->finish();
}

// QCoro tasks start running at once, so the load may be complete before this returns; the callers
// test isFinished() for that reason. The task handle is dropped here while the coroutine runs on,
// keeping the promise alive through its shared pointer.
template <typename T>
QFuture<T> share(QCoro::Task<T> load, std::function<void()> done) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    auto detached = settle(std::move(load), promise, std::move(done));
    return future;
}

// Writes no zone offset. readDisk parses such text as local time, so the two have to be changed
// together.
QString isoLocal(const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

QString textOf(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// --- exception, index, lifetimes ---------------------------------------------------------------

StaticDataException::StaticDataException(QString message, std::optional<QString> cause)
    : std::runtime_error(withCause(message, cause).toStdString()), m_message(std::move(message)), m_cause(std::move(cause)) {}

QString StaticDataException::toString() const { return withCause(m_message, m_cause); }

StaticDataPointer parseSharedDataIndex(const Json& body, const QUrl& indexUrl) {
    if (!body.is_object()) throw SharedDataFormatError(QStringLiteral("index is not an object"));
    const Json& version = jr::at(body, "contract_version");
    const bool integer = version.is_number_integer() || version.is_number_unsigned();
    // Versions up to 1 are accepted. Unsigned values are compared as unsigned because
    // 18446744073709551615 read as signed would become -1 and pass. A 2 or a non-integer such as
    // 1.0 is refused.
    if (!integer || (version.is_number_unsigned() ? version.get<std::uint64_t>() > 1 : version.get<std::int64_t>() > 1))
        throw SharedDataFormatError(QStringLiteral("unsupported contract_version ") + jr::textForm(version));
    return StaticDataPointer(body, indexUrl);
}

// Gives JSON null for an unknown dataset instead of throwing; urlFor turns that into an error. The
// reference points into this object's index, so it must not be kept longer than the object.
const Json& StaticDataPointer::entry(const QString& dataset) const {
    if (!m_index.is_object()) return kNull;
    const auto it = m_index.find(jr::ss(dataset));
    return it == m_index.end() ? kNull : *it;
}

QString StaticDataPointer::urlFor(const QString& dataset, const QMap<QString, QString>& parameters) const {
    const Json& e = entry(dataset);
    if (!e.is_object()) throw StaticDataException(QStringLiteral("index has no ") + dataset + QStringLiteral(" entry"));
    const Json& urlTemplate = jr::at(e, "url_template");
    const Json& pathTemplate = jr::at(e, "path_template");
    QString chosen;
    bool absolute = false;
    // A full address is used only when it starts with https; otherwise the path template is taken
    // and resolved against the index's own address. An entry with neither is an error.
    if (urlTemplate.is_string() && textOf(urlTemplate.get<std::string>()).startsWith(QLatin1String("https://"))) {
        chosen = textOf(urlTemplate.get<std::string>());
        absolute = true;
    } else if (pathTemplate.is_string() && !pathTemplate.get<std::string>().empty()) {
        chosen = textOf(pathTemplate.get<std::string>());
    } else {
        throw StaticDataException(QStringLiteral("index ") + dataset + QStringLiteral(" entry has no template"));
    }
    // Filled before resolving, so the braces never meet URL parsing; the values are encoded and
    // carry no "{" of their own.
    QString filled = chosen;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        // Encoding also keeps a value inside its place in the path: "a/b" becomes "a%2Fb", so
        // "heroes/{id}.json" turns into "heroes/a%2Fb.json".
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(it.value(), "!'()*"));
        filled.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), encoded);
    }
    // A brace left over means the template names a parameter the caller didn't pass. The message
    // shows the template before filling, so the missing name can be read from it.
    if (filled.contains(QLatin1Char('{')))
        throw StaticDataException(QStringLiteral("unfilled ") + dataset + QStringLiteral(" template: ") + chosen);
    if (absolute) return filled;
    return m_indexUrl.resolved(QUrl(filled, QUrl::StrictMode)).toString(QUrl::FullyEncoded);
}

// Seconds a response stays fresh. The checks run in order of strength: "no-store" or "no-cache"
// gives 0, "immutable" gives 365 days even beside a max-age, and "public, max-age=300" gives 300.
// A missing header or an unusable value such as "max-age=abc" gives the default.
qint64 staticDataLifetimeSeconds(const std::optional<QByteArray>& cacheControl, qint64 defaultSeconds) {
    if (!cacheControl || cacheControl->trimmed().isEmpty()) return defaultSeconds;
    QStringList directives;
    for (const QString& d : QString::fromLatin1(*cacheControl).toLower().split(QLatin1Char(',')))
        directives << d.trimmed();
    if (directives.contains(QLatin1String("no-store")) || directives.contains(QLatin1String("no-cache"))) return 0;
    if (directives.contains(QLatin1String("immutable"))) return 31536000;
    for (const QString& d : directives) {
        if (!d.startsWith(QLatin1String("max-age="))) continue;
        const QString value = d.mid(8);
        bool ok = false;
        const qint64 seconds = value.toLongLong(&ok);
        // toLongLong also accepts a leading sign, so the digit check is what refuses "+5".
        const bool whole = ok && !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
        if (whole && seconds >= 0) return seconds;
    }
    return defaultSeconds;
}

std::optional<QString> StorageServiceStaticDataDiskCache::read(const QString& key) { return m_storage.getCachedString(key); }

void StorageServiceStaticDataDiskCache::write(const QString& key, const QString& text) { m_storage.cacheString(key, text); }


// Small texts are parsed in place, larger ones on a worker so that the calling thread isn't held
// up. The size is passed separately because callers count it in QString characters, not in the
// bytes of the text.
QCoro::Task<Json> decodeJsonText(QByteArray text, qint64 size) {
    if (size < StaticDataClient::kWorkerThreshold) co_return jr::parseJsonText(text);
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    QCoro::Task<Json> decoding = off_thread::run([text] { return jr::parseJsonText(text); });
    Json decoded = co_await std::move(decoding);
    co_return decoded;
}

// The size is that of the text the value was once parsed from, used as an estimate of the output,
// since the real length isn't known before encoding.
QCoro::Task<QByteArray> encodeJsonText(Json value, qint64 size) {
    if (size < StaticDataClient::kWorkerThreshold) co_return jr::toJsonText(value);
    QCoro::Task<QByteArray> encoding = off_thread::run([value = std::move(value)] { return jr::toJsonText(value); });
    QByteArray encoded = co_await std::move(encoding);
    co_return encoded;
}

// --- client ------------------------------------------------------------------------------------

StaticDataClient::StaticDataClient(QString indexUrl, std::shared_ptr<StaticDataDiskCache> disk)
    : m_indexUrl(std::move(indexUrl)), m_disk(std::move(disk)),
      m_http(PlainHttpOptions{kConnectTimeoutMs, kReceiveTimeoutMs, std::nullopt, {200, 304, 404}, false,
                              HttpHeaders{{"Accept", "application/json"}}}) {}

StaticDataClient::~StaticDataClient() = default;

// The comparison is strict, so an entry with a lifetime of 0 is stale from the start and serves
// only for its ETag.
bool StaticDataClient::isFresh(const StaticDataEntry& entry) const { return Clock::instance().nowUtc() < entry.expiresAt; }

QCoro::Task<StaticDataPointer> StaticDataClient::pointer() {
    if (m_indexEntry && m_pointer && isFresh(*m_indexEntry)) co_return StaticDataPointer(*m_pointer);
    QFuture<StaticDataPointer> flight;
    // Every reader takes its own copy of the shared outcome.
    if (m_indexFlight) {
        // The local copy of the future keeps the shared outcome alive after the load clears
        // m_indexFlight.
        flight = *m_indexFlight;
    } else {
        // The callback uses this client, so the client has to outlive the load.
        flight = share(loadPointer(), [this] { m_indexFlight.reset(); });
        // A load that ended without waiting has already cleared its mark.
        if (!flight.isFinished()) m_indexFlight = flight;
    }
    const StaticDataPointer shared = co_await flight;
    co_return StaticDataPointer(shared);
}

QCoro::Task<StaticDataPointer> StaticDataClient::loadPointer() {
    std::shared_ptr<StaticDataEntry> entry = co_await fetchEntry(m_indexUrl, kIndexLifetimeSeconds, m_indexEntry);
    if (!entry) throw StaticDataException(QStringLiteral("pointer file not found (404)"));
    // After a 304 fetchEntry returns the very object it was given, so an unchanged pointer means
    // an unchanged index and the parsed one is kept.
    if (entry != m_indexEntry || !m_pointer) {
        try {
            m_pointer = parseSharedDataIndex(entry->body, QUrl(m_indexUrl));
        } catch (const std::exception& e) {
            throw StaticDataException(QStringLiteral("pointer file does not match contract"), QString::fromUtf8(e.what()));
        }
    }
    // Taken over only after parsing succeeded. When a new index is refused, the earlier entry and
    // its parsed form stay together, and the next call asks again with the earlier ETag.
    m_indexEntry = entry;
    co_return StaticDataPointer(*m_pointer);
}

// Yields nothing when the host answers 404 and throws on other failures. Loads are shared by url
// alone, so a caller who joins a running load has its file stored under the first caller's
// cacheKey.
QCoro::Task<std::optional<Json>> StaticDataClient::getJson(QString url, QString cacheKey) {
    std::shared_ptr<StaticDataEntry> held = m_memory.value(url);
    if (held) {
        // Moving the url to the back on each use keeps m_order sorted from least to most recently
        // used, which remember() relies on when it evicts.
        m_order.remove(url);
        m_order.push_back(url);
        if (isFresh(*held)) co_return std::optional<Json>(held->body);
    }
    QFuture<std::optional<Json>> flight;
    if (m_flights.contains(url)) {
        flight = m_flights.value(url);
    } else {
        // A stale memory copy goes along, so its ETag can be sent and its body kept if the host
        // answers 304.
        flight = share(loadFile(url, cacheKey, held), [this, url] { m_flights.remove(url); });
        if (!flight.isFinished()) m_flights.insert(url, flight);
    }
    const std::optional<Json> shared = co_await flight;
    co_return std::optional<Json>(shared);
}

// Turns a decoded disk record into an entry, or gives null when a field is missing or of the wrong
// type, which loadFile treats as no copy. The size isn't part of the record, so loadFile sets it
// afterwards.
std::shared_ptr<StaticDataEntry> StaticDataClient::readDisk(const Json& decoded) const {
    if (!decoded.is_object()) return nullptr;
    const Json& url = jr::at(decoded, "url");
    const Json& expires = jr::at(decoded, "expires_at");
    const Json& etag = jr::at(decoded, "etag");
    if (!url.is_string() || !expires.is_string() || !decoded.contains("body")) return nullptr;
    if (!etag.is_null() && !etag.is_string()) return nullptr;
    const QDateTime expiresAt = QDateTime::fromString(textOf(expires.get<std::string>()), Qt::ISODateWithMs);
    if (!expiresAt.isValid()) return nullptr;
    auto entry = std::make_shared<StaticDataEntry>();
    entry->url = textOf(url.get<std::string>());
    entry->body = decoded["body"];
    if (etag.is_string()) entry->etag = textOf(etag.get<std::string>());
    entry->expiresAt = expiresAt;
    return entry;
}

QCoro::Task<std::optional<Json>> StaticDataClient::loadFile(QString url, QString cacheKey,
                                                            std::shared_ptr<StaticDataEntry> held) {
    std::shared_ptr<StaticDataEntry> cached = held;
    if (!cached) {
        try {
            const std::optional<QString> text = m_disk->read(kDiskPrefix + cacheKey);
            if (text && !text->isEmpty()) {
                const QByteArray raw = text->toUtf8();
                std::shared_ptr<StaticDataEntry> disk = readDisk(co_await decodeJsonText(raw, text->size()));
                // The same cacheKey can come to stand for a new address when the index changes. A
                // record of another url is then ignored, and its ETag isn't sent for the wrong
                // file.
                if (disk && disk->url == url) {
                    disk->size = text->size();
                    if (isFresh(*disk)) {
                        remember(disk);
                        co_return std::optional<Json>(disk->body);
                    }
                    // Stale but usable: it isn't returned as it is, only offered to fetchEntry for
                    // the ETag check.
                    cached = disk;
                }
            }
        } catch (...) {
            // An unreadable disk copy is no copy: the host is asked afresh.
        }
    }
    std::shared_ptr<StaticDataEntry> entry = co_await fetchEntry(url, kFileLifetimeSeconds, cached);
    // A 404 is an answer and not an error; memory and disk are left as they are.
    if (!entry) co_return std::nullopt;
    remember(entry);
    // Done after a 304 too, because the new expiry time has to reach the disk for the next run. A
    // failed write is swallowed inside writeDisk, so it doesn't cost the caller the body.
    co_await writeDisk(cacheKey, entry);
    co_return std::optional<Json>(entry->body);
}

QCoro::Task<void> StaticDataClient::writeDisk(QString cacheKey, std::shared_ptr<StaticDataEntry> entry) {
    try {
        Json record = Json::object();
        record["url"] = jr::ss(entry->url);
        // A missing ETag is written as null, which readDisk accepts; the other three fields must
        // be present there.
        record["etag"] = entry->etag ? Json(jr::ss(*entry->etag)) : Json();
        record["expires_at"] = jr::ss(isoLocal(entry->expiresAt));
        record["body"] = entry->body;
        const QByteArray text = co_await encodeJsonText(std::move(record), entry->size);
        m_disk->write(kDiskPrefix + cacheKey, QString::fromUtf8(text));
    } catch (...) {
        // The memory copy serves this run; the next run fetches again.
    }
}

// m_order must list exactly the urls held in m_memory, each once. That is why an older mention is
// removed before the url is added again; a duplicate would make the loop below evict an entry that
// was used recently.
void StaticDataClient::remember(const std::shared_ptr<StaticDataEntry>& entry) {
    m_order.remove(entry->url);
    m_memory.insert(entry->url, entry);
    m_order.push_back(entry->url);
    while (m_memory.size() > kMemoryLimit) {
        m_memory.remove(m_order.front());
        m_order.pop_front();
    }
}

// Gives a null pointer for a 404 and throws StaticDataException for other failures. The cached
// entry is optional and is used only to ask whether the file has changed.
QCoro::Task<std::shared_ptr<StaticDataEntry>> StaticDataClient::fetchEntry(QString url, qint64 defaultLifetimeSeconds,
                                                                           std::shared_ptr<StaticDataEntry> cached) {
    // Under the test harness the public host is never asked: a test reads only its own stand-in.
    if (isTestHarness() && !isStandInHost(QUrl(url)))
        throw StaticDataException(QStringLiteral("the live CDN is not read under the test harness"));
    HttpHeaders headers;
    if (cached && cached->etag) headers.append({"If-None-Match", cached->etag->toUtf8()});
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http.get(url, headers);
    } catch (const HttpClientError& e) {
        const QString status = e.statusCode() ? QString::number(*e.statusCode()) : QString();
        // The status is empty when no answer came; trimming then removes the blank that would be
        // left at the end.
        throw StaticDataException(
            (QStringLiteral("GET failed: ") + httpErrorKindName(e.kind()) + QLatin1Char(' ') + status).trimmed(), e.toString());
    }
    const int status = response->statusCode.value_or(0);
    if (status == 404) co_return std::shared_ptr<StaticDataEntry>();
    const qint64 lifetime = staticDataLifetimeSeconds(response->header("cache-control"), defaultLifetimeSeconds);
    // Counted from the arrival of the response: with "max-age=300" at 12:00:00 the entry expires
    // at 12:05:00.
    const QDateTime expiresAt = Clock::instance().nowUtc().addSecs(lifetime);
    if (status == 304) {
        if (!cached) throw StaticDataException(QStringLiteral("304 without a cached copy"));
        // Renewed in place, with body and ETag kept. The object may be the one held in memory or
        // as the index entry, so those holders see the new expiry at once.
        cached->expiresAt = expiresAt;
        co_return cached;
    }
    auto entry = std::make_shared<StaticDataEntry>();
    entry->url = url;
    // Counted in UTF-16 units, like text->size() in loadFile, so the worker threshold means the
    // same for both sources: "é" is two bytes in the body but counts as 1.
    entry->size = QString::fromUtf8(response->rawBody).size();
    try {
        entry->body = co_await decodeJsonText(response->rawBody, entry->size);
    } catch (const std::exception& e) {
        throw StaticDataException(QStringLiteral("body is not JSON"), QString::fromUtf8(e.what()));
    }
    if (const auto etag = response->header("etag")) entry->etag = QString::fromUtf8(*etag);
    entry->expiresAt = expiresAt;
    co_return entry;
}
