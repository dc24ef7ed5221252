#pragma once
// Download helpers shared by the application's update download and the coach downloads: the
// deadline driver that streams a response body to a file, the response cancellation, the
// Content-Range parser, the weak-validator test and the streamed file digest.
//
// On Qt a "byte stream" is a QNetworkReply with a small read buffer, so the network side stops
// reading while a chunk is written: each chunk is on disk before the next one is read.
#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

inline constexpr qint64 kDownloadIdleLimitMs = 60000;
// The read buffer a download reply gets, and the largest chunk read from it at once.
inline constexpr qint64 kDownloadReadBufferBytes = 256 * 1024;
inline constexpr qint64 kDownloadChunkBytes = 64 * 1024;

class DownloadTimeoutException : public std::runtime_error {
public:
    DownloadTimeoutException(const QString& message, qint64 durationMs)
        : std::runtime_error(message.toStdString()), m_message(message), m_durationMs(durationMs) {}
    const QString& message() const { return m_message; }
    qint64 durationMs() const { return m_durationMs; }

private:
    QString m_message;
    qint64 m_durationMs;
};

// Writing to the local file failed (the text is the file's error; osError is errno, 28 for a full disk).
class DownloadFileError : public std::runtime_error {
public:
    explicit DownloadFileError(const std::string& what, int osError = 0) : std::runtime_error(what), m_osError(osError) {}
    int osError() const { return m_osError; }

private:
    int m_osError;
};

// The response body ended with a transport error (the text is Qt's error text).
class DownloadStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams the body of `body` into `file` and gives the number of bytes written. `onChunk` gets each
// chunk's length before it is written and may throw to stop the transfer (that error is rethrown).
// Fails with DownloadTimeoutException: "download deadline already passed" for a limit of zero or
// less (the body is not read), "download did not finish within N s" when the overall limit runs
// out, "download stalled: no data for <idle> ms" when no chunk arrives for the idle limit; with
// DownloadFileError for a failed write and DownloadStreamError for a transport error. The idle time
// counts only waiting for the network. On any failure the reply is aborted. Timers run on
// Clock::instance().
QCoro::Task<qint64> runWithDownloadDeadlines(QNetworkReply* body, std::function<void(qint64)> onChunk, QFile& file,
                                             qint64 overallLimitMs, qint64 idleLimitMs = kDownloadIdleLimitMs);

// Sends a GET for a download on `manager`: no compression (byte offsets mean bytes of the file), no
// HTTP/2, a small read buffer, and redirects followed only to addresses the house URL rule admits;
// a refused redirect aborts the reply and leaves its target in `refusedRedirect`.
QNetworkReply* sendDownloadRequest(QNetworkAccessManager& manager, QNetworkRequest request,
                                   std::shared_ptr<QString> refusedRedirect);

// Waits until the reply's status and headers are in (a redirect being followed does not count) or
// the reply has ended; false when `limitMs` ran out first (the reply is left as it is).
QCoro::Task<bool> waitForResponseHead(QNetworkReply* reply, qint64 limitMs);

// Ends a response the caller will not use. With drainForMs above zero the body is first read and
// discarded until it ends, for at most that long (a finished body leaves the connection reusable);
// otherwise, or when it does not end in time, the reply is aborted. Never fails.
QCoro::Task<void> cancelDownloadStream(QNetworkReply* response, qint64 drainForMs = 0);

struct ContentRange {
    qint64 start = 0;
    qint64 end = 0; // inclusive
    std::optional<qint64> total;

    // "bytes <start>-<end>/<total or *>"; nothing for anything else, for end < start, for a total
    // not above end, and for numbers past 64 bits.
    static std::optional<ContentRange> parse(const std::optional<QString>& header);
    friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// The tag, leading white space removed, begins with "W/" (capital W only).
bool isWeakEtag(const QString& etag);

// The SHA-256 of the file as 64 lower-case hex digits, read as a stream on a worker thread so the
// UI thread keeps running. File errors reach the caller as std::runtime_error.
QCoro::Task<QString> sha256OfFile(const QString& path);
// The same on the calling thread.
QString sha256OfFileBlocking(const QString& path);
// Which implementation hashes: libcrypto's (the default where it can be opened) or Qt's own.
enum class Sha256Engine { openssl, qt };
QString sha256OfFileBlocking(const QString& path, Sha256Engine engine);
bool sha256EngineAvailable(Sha256Engine engine);
