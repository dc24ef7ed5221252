/*
 * Carries an HTTP download over Qt replies from the request, through the response head and body,
 * to the digest of the file on disk. The request function hands out a reply that the head wait,
 * the body run and the cancel each use through a plain pointer, so the reply must outlive
 * whichever of them is being awaited. The waits are coroutines woken by Qt signals, and their time
 * limits come from timers of the shared clock. Hashing runs on a worker thread, and its result or
 * error text travels back through a future.
 */
#include "core/services/app_update/download_helpers.h"

#include "core/network/harness_hosts.h"
#include "core/network/url_rule.h"
#include "core/utils/clock.h"
#include "core/utils/lazy_library.h"
#include "core/utils/later_delete.h"
#include "core/utils/off_thread.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <cerrno>
#include <exception>
#include <memory>

namespace {
using Timer = LaterOwned<ClockTimer>;

// The clock gives up ownership through release(), and the LaterOwned wrapper takes it over. Single
// shot means one timeout per start(), so the idle limit has to be started again after each chunk.
Timer singleShotTimer() {
    Timer t(Clock::instance().createTimer().release());
    t->setSingleShot(true);
    return t;
}
} // namespace

// One run of the deadline driver: reads chunks as they arrive, writes each before reading the next,
// and ends exactly once.
class DownloadDeadlineRun : public QObject {
    Q_OBJECT
public:
    // The reply is held as a pointer and the file as a reference, neither of them owned: both must
    // stay alive, and the file open for writing, until the run has ended. The timers are created
    // here but do not run before begin().
    DownloadDeadlineRun(QNetworkReply* reply, std::function<void(qint64)> onChunk, QFile& file, qint64 overallMs, qint64 idleMs)
        : m_reply(reply), m_onChunk(std::move(onChunk)), m_file(file), m_overallMs(overallMs), m_idleMs(idleMs),
          m_overall(singleShotTimer()), m_idle(singleShotTimer()) {}

    // To be called once. Signals are connected before the timers start and before the first pump,
    // so nothing that arrives in between is missed.
    void begin() {
        connect(m_overall.get(), &ClockTimer::timeout, this, [this] {
            // The message shows whole seconds by integer division, so 90500 ms reads "90 s", while
            // the exception carries the exact limit.
            fail(std::make_exception_ptr(DownloadTimeoutException(
                QStringLiteral("download did not finish within %1 s").arg(m_overallMs / 1000), m_overallMs)));
        });
        connect(m_idle.get(), &ClockTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(DownloadTimeoutException(
                QStringLiteral("download stalled: no data for %1 ms").arg(m_idleMs), m_idleMs)));
        });
        connect(m_reply, &QIODevice::readyRead, this, &DownloadDeadlineRun::pump);
        connect(m_reply, &QNetworkReply::finished, this, &DownloadDeadlineRun::onFinished);
        m_overall->start(m_overallMs);
        m_idle->start(m_idleMs);
        // Bytes that were buffered before the connection above raise no new readyRead, so they are
        // drained by hand.
        pump();
        // A reply that finished before begin() will not emit finished again; without this check
        // the run would sit until a timer failed it.
        if (!m_done && m_reply->isFinished()) onFinished();
    }

    bool done() const { return m_done; }
    qint64 written() const { return m_written; }
    std::exception_ptr error() const { return m_error; }

Q_SIGNALS:
    void ended();

private:
    // Loops until the reply's buffer is empty, because one readyRead may stand for several chunks.
    // Each pass reads at most kDownloadChunkBytes, which bounds the memory held by one chunk.
    void pump() {
        while (!m_done && m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(kDownloadChunkBytes);
            if (chunk.isEmpty()) break;
            // The idle timer rests while the chunk is handled and restarts after the write, so a
            // slow callback or disk is not counted as silence from the network.
            m_idle->stop();
            try {
                // The callback hears the size before the bytes reach the file. By throwing it can
                // refuse the chunk: the run then fails with that same exception and the chunk is
                // not written.
                m_onChunk(chunk.size());
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            // The callback may itself have ended the run, for example by aborting the reply, and
            // nothing may be written after that.
            if (m_done) return;
            if (m_file.write(chunk) != chunk.size()) {
                // Copied at once, since the calls that build the error text could overwrite errno.
                const int code = errno;
                fail(std::make_exception_ptr(DownloadFileError(m_file.errorString().toStdString(), code)));
                return;
            }
            m_written += chunk.size();
            m_idle->start(m_idleMs);
        }
    }

    void onFinished() {
        if (m_done) return;
        // The last bytes may still be buffered when finished arrives, so they are written before
        // the outcome is judged. This also holds for a failed reply: what arrived before the error
        // is kept in the file.
        pump();
        if (m_done) return;
        if (m_reply->error() != QNetworkReply::NoError) {
            fail(std::make_exception_ptr(DownloadStreamError(m_reply->errorString().toStdString())));
            return;
        }
        finish();
    }

    // Ends the run: the reply is aborted (its own finished signal is no longer heard) before the
    // awaiting sequence is resumed.
    void fail(std::exception_ptr error) {
        // The first failure wins; a later one cannot replace the error the awaiting side will see.
        if (m_done) return;
        m_error = std::move(error);
        finish(true);
    }

    void finish(bool abortReply = false) {
        if (m_done) return;
        // Set before anything else, because abort() emits finished synchronously and the handlers
        // rely on this flag to do nothing.
        m_done = true;
        m_overall->stop();
        m_idle->stop();
        disconnect(m_reply, nullptr, this, nullptr);
        if (abortReply) {
            try {
                m_reply->abort();
            } catch (...) {
            }
        }
        // Comes last, so that error() and written() are final by the time a listener reads them.
        Q_EMIT ended();
    }

    QNetworkReply* m_reply;
    std::function<void(qint64)> m_onChunk;
    QFile& m_file;
    qint64 m_overallMs;
    qint64 m_idleMs;
    Timer m_overall;
    Timer m_idle;
    bool m_done = false;
    qint64 m_written = 0;
    // Null means the run succeeded or has not ended yet.
    std::exception_ptr m_error;
};

// Returns the bytes written by this run, not the file's size: 50 bytes received into a file
// already holding 100 give 50. Failures reach the awaiting caller as exceptions, and a limit of
// zero or less throws before the reply is touched.
QCoro::Task<qint64> runWithDownloadDeadlines(QNetworkReply* body, std::function<void(qint64)> onChunk, QFile& file,
                                             qint64 overallLimitMs, qint64 idleLimitMs) {
    if (overallLimitMs <= 0) throw DownloadTimeoutException(QStringLiteral("download deadline already passed"), overallLimitMs);
    LaterOwned<DownloadDeadlineRun> run(
        new DownloadDeadlineRun(body, std::move(onChunk), file, overallLimitMs, idleLimitMs));
    run->begin();
    // The run can end inside begin(), when its signal has no listener yet; awaiting it then would
    // hang.
    if (!run->done()) co_await qCoro(run.get(), &DownloadDeadlineRun::ended);
    if (run->error()) std::rethrow_exception(run->error());
    co_return run->written();
}

// The caller must dispose of the returned reply. A refused redirect appears as an aborted reply,
// and refusedRedirect, when given, holds the target so that the caller can tell it from other
// aborts.
QNetworkReply* sendDownloadRequest(QNetworkAccessManager& manager, QNetworkRequest request, std::shared_ptr<QString> refusedRedirect) {
    // Under this policy Qt holds each redirect until redirectAllowed is emitted, which gives the
    // handler below its chance to check the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Asks for the body uncompressed, and setting the header by hand also turns off Qt's own
    // decompression, so byte counts and ranges refer to the bytes as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = manager.get(request);
    // With a bounded buffer Qt stops reading from the network while the consumer lags, so a large
    // body does not pile up in memory.
    reply->setReadBufferSize(kDownloadReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refusedRedirect, manager = &manager](const QUrl& target) {
        // Qt looks the new host up itself: under the harness it must be a stand-in too.
        if (isAllowedRemoteUrl(target) && !harnessRefusal(target, manager)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            if (refusedRedirect) *refusedRedirect = target.toDisplayString();
            reply->abort();
        }
    });
    return reply;
}

// Wakes an awaiting sequence on any sign of life of a reply, or when its timer fires. `woke` is
// emitted at most once per arm(): an awaited signal resumes through a queued call, and a second
// emission before that call would resume a sequence that has already moved on.
class ReplyWaker : public QObject {
    Q_OBJECT
public:
    ReplyWaker(QNetworkReply* reply, ClockTimer* timer) {
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWaker::poke);
        connect(reply, &QIODevice::readyRead, this, &ReplyWaker::poke);
        connect(reply, &QNetworkReply::finished, this, &ReplyWaker::poke);
        connect(timer, &ClockTimer::timeout, this, [this] {
            expired = true;
            poke();
        });
    }
    // Must be called before each await. Signals that come while unarmed are dropped, which is
    // harmless only because the waiting loops test their condition again before arming.
    void arm() { m_armed = true; }
    // Set even when the waker is not armed, so a timeout between two waits is still seen by the
    // loop.
    bool expired = false;

Q_SIGNALS:
    void woke();

private:
    void poke() {
        if (!m_armed) return;
        m_armed = false;
        Q_EMIT woke();
    }
    bool m_armed = false;
};

// True means the head is there or the reply has finished, possibly with an error the caller must
// still check. False means the limit passed; the reply is then left running.
QCoro::Task<bool> waitForResponseHead(QNetworkReply* reply, qint64 limitMs) {
    const auto headReady = [reply] {
        if (reply->isFinished()) return true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return false;
        const int code = status.toInt();
        // A redirect still being followed is not the final head: 302 with a Location keeps
        // waiting, while 200, or 304 without a Location, is ready.
        return code < 300 || code >= 400 || reply->header(QNetworkRequest::LocationHeader).isNull();
    };
    if (headReady()) co_return true;
    Timer timer = singleShotTimer();
    LaterOwned<ReplyWaker> waker(new ReplyWaker(reply, timer.get()));
    timer->start(limitMs);
    while (!headReady()) {
        if (waker->expired) co_return false;
        waker->arm();
        co_await qCoro(waker.get(), &ReplyWaker::woke);
    }
    co_return true;
}

// With a positive drainForMs the rest of the body is read and thrown away for that long, letting
// the reply finish by itself; whatever is still running afterwards is aborted. Null is accepted,
// and exceptions are swallowed because the caller is already giving up on the stream.
QCoro::Task<void> cancelDownloadStream(QNetworkReply* response, qint64 drainForMs) {
    if (!response) co_return;
    try {
        if (drainForMs > 0 && !response->isFinished()) {
            Timer timer = singleShotTimer();
            LaterOwned<ReplyWaker> waker(new ReplyWaker(response, timer.get()));
            QObject::connect(response, &QIODevice::readyRead, waker.get(), [response] { response->skip(response->bytesAvailable()); });
            timer->start(drainForMs);
            // Empties what is already buffered: a full read buffer would hold back further data,
            // and with it the next readyRead.
            response->skip(response->bytesAvailable());
            while (!response->isFinished() && !waker->expired) {
                waker->arm();
                co_await qCoro(waker.get(), &ReplyWaker::woke);
            }
            timer->stop();
            // The waker is deleted later, not at once, so its connections are cut here before
            // abort() emits more signals.
            QObject::disconnect(response, nullptr, waker.get(), nullptr);
            if (response->isFinished()) co_return;
        }
        if (!response->isFinished()) response->abort();
    } catch (...) {
    }
}

std::optional<ContentRange> ContentRange::parse(const std::optional<QString>& header) {
    if (!header) return std::nullopt;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[ \\t\\r\\n\\f\\v]*bytes[ \\t\\r\\n\\f\\v]+([0-9]+)-([0-9]+)/([0-9]+|\\*)[ \\t\\r\\n\\f\\v]*")));
    const QRegularExpressionMatch m = pattern.match(*header);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    ContentRange range;
    range.start = m.captured(1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    range.end = m.captured(2).toLongLong(&ok);
    if (!ok || range.end < range.start) return std::nullopt;
    if (m.captured(3) != QLatin1String("*")) {
        const qint64 total = m.captured(3).toLongLong(&ok);
        if (!ok || total <= range.end) return std::nullopt;
        range.total = total;
    }
    return range;
}

// Leading white space is skipped and the match is case-sensitive: W/"abc" is weak, "abc" is not.
bool isWeakEtag(const QString& etag) {
    qsizetype i = 0;
    while (i < etag.size() && etag.at(i).isSpace()) ++i;
    return etag.mid(i).startsWith(QLatin1String("W/"));
}

namespace {
// OpenSSL's SHA-256 runs on the CPU's hash instructions, about half as fast again as Qt's own on
// large files. libcrypto is opened on the first verify (Qt's TLS already brings it to the machine),
// so start-up does not load it; without it Qt's hash does the work.
class OpenSslSha256 {
public:
    static OpenSslSha256& instance() {
        static OpenSslSha256 lib;
        return lib;
    }
    // Must be true before any other method is called, since otherwise some of the function
    // pointers may be null.
    bool available() const { return m_ok; }
    void* newContext() const { return m_new(); }
    void freeContext(void* ctx) const { m_free(ctx); }
    bool init(void* ctx) const { return m_init(ctx, m_sha256(), nullptr) == 1; }
    bool update(void* ctx, const char* data, qint64 n) const { return m_update(ctx, data, size_t(n)) == 1; }
    bool final(void* ctx, unsigned char* out, unsigned int* len) const { return m_final(ctx, out, len) == 1; }

private:
    OpenSslSha256() {
        // All six symbols must resolve; a partial set counts as no library at all.
        m_ok = m_lib.resolve(m_new, "EVP_MD_CTX_new") && m_lib.resolve(m_free, "EVP_MD_CTX_free") && m_lib.resolve(m_sha256, "EVP_sha256") &&
               m_lib.resolve(m_init, "EVP_DigestInit_ex") && m_lib.resolve(m_update, "EVP_DigestUpdate") &&
               m_lib.resolve(m_final, "EVP_DigestFinal_ex");
    }
    // Kept as a member for the life of the process-wide instance, because the pointers below lead
    // into this library.
    LazyLibrary m_lib{kLibcryptoSoname};
    bool m_ok = false;
    void* (*m_new)() = nullptr;
    void (*m_free)(void*) = nullptr;
    const void* (*m_sha256)() = nullptr;
    int (*m_init)(void*, const void*, void*) = nullptr;
    int (*m_update)(void*, const void*, size_t) = nullptr;
    int (*m_final)(void*, unsigned char*, unsigned int*) = nullptr;
};

[[noreturn]] void throwReadError(const QString& path, const QFile& file) {
    throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
}
} // namespace

QString sha256OfFileBlocking(const QString& path) {
    return sha256OfFileBlocking(path, OpenSslSha256::instance().available() ? Sha256Engine::openssl : Sha256Engine::qt);
}

// Reads the file in 1 MiB pieces, so memory use does not grow with file size. Both engines return
// the same 64 lower-case hex digits; open, read and digest failures throw. It blocks, so large
// files belong on a worker thread.
QString sha256OfFileBlocking(const QString& path, Sha256Engine engine) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    const OpenSslSha256& ssl = OpenSslSha256::instance();
    if (engine == Sha256Engine::openssl) {
        if (!ssl.available()) throw std::runtime_error("SHA-256 of libcrypto is not available");
        // The deleter frees the context on every exit, including the throws in the loop.
        std::unique_ptr<void, void (*)(void*)> ctx(ssl.newContext(), [](void* c) { OpenSslSha256::instance().freeContext(c); });
        if (!ctx || !ssl.init(ctx.get())) throw std::runtime_error("cannot start a SHA-256 digest");
        for (;;) {
            const qint64 n = file.read(buffer.data(), buffer.size());
            if (n < 0) throwReadError(path, file);
            if (n == 0) break;
            if (!ssl.update(ctx.get(), buffer.constData(), n)) throw std::runtime_error("SHA-256 digest failed");
        }
        unsigned char digest[64];
        unsigned int len = 0;
        // SHA-256 yields 32 bytes; any other length is treated as a failure instead of being
        // returned as a digest.
        if (!ssl.final(ctx.get(), digest, &len) || len != 32) throw std::runtime_error("SHA-256 digest failed");
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) throwReadError(path, file);
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool sha256EngineAvailable(Sha256Engine engine) { return engine == Sha256Engine::qt || OpenSslSha256::instance().available(); }

namespace {
struct DigestOutcome {
    QString hex;
    QString error;
};
} // namespace

// Only the hashing leaves the calling thread. A failure comes back as text and is thrown again
// here as std::runtime_error, so the original exception type is lost.
QCoro::Task<QString> sha256OfFile(const QString& path) {
    auto promise = std::make_shared<QPromise<DigestOutcome>>();
    QFuture<DigestOutcome> future = promise->future();
    promise->start();
    // The path is captured by value, because the caller's string may be gone once this coroutine
    // is suspended. The promise is shared because QPromise cannot be copied.
    off_thread::start(off_thread::workers(), [promise, path] {
        DigestOutcome out;
        try {
            out.hex = sha256OfFileBlocking(path);
        } catch (const std::exception& e) {
            out.error = QString::fromUtf8(e.what());
        }
        promise->addResult(out);
        promise->finish();
    });
    const DigestOutcome out = co_await future;
    // An empty error text is the sign of success.
    if (!out.error.isEmpty()) throw std::runtime_error(out.error.toStdString());
    co_return out.hex;
}

#include "download_helpers.moc"
