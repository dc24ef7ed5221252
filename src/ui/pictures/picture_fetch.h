#pragma once
// The fetch and decode rules every picture download follows (the picture source, the profile
// picture): a byte cap enforced while the body arrives, a time limit, redirects only where the
// caller allows, no cookies and no credentials; decoding with a pixel cap and an allocation limit,
// straight to the size that will be drawn so a large source never becomes a large bitmap.
#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pictures {

// Reasons a picture is not had; the profile picture shows them as its failure text.
inline const QString kTooLarge = QStringLiteral("image too large");
inline const QString kUnreadable = QStringLiteral("unreadable image");
inline const QString kRefused = QStringLiteral("refused address");
inline const QString kTimedOut = QStringLiteral("timed out");

constexpr int kDecodeAllocationMiB = 64;
constexpr qint64 kMaxDecodePixels = 40LL * 1000 * 1000;

// The smallest size with `source`'s aspect that covers `target` in both dimensions.
QSize coveringSize(QSize source, QSize target);

// Decodes `bytes` at the size covering `cover` (aspect kept). A raster source smaller than that
// stays at its own size; a vector one is rendered at it. Refuses images over the pixel cap before
// any pixel is allocated. Thread-safe.
QImage decodeCovering(const QByteArray& bytes, QSize cover, QString* error = nullptr);
// The same for a file or resource path (":/assets/..."), read where it lies.
QImage readCovering(const QString& path, QSize cover, QString* error = nullptr);

// Called before each decode, on the thread doing it, with the size asked for; null for none. Lets a
// test see which thread pays for a picture.
using DecodeWatch = std::function<void(QSize cover)>;
void setDecodeWatch(DecodeWatch watch);

struct FetchLimits {
    qint64 maxBytes = 2 * 1024 * 1024;
    int timeoutMs = 10000;
    int maxRedirects = 3;
    // Whether a redirect target may be followed; the final address is checked again.
    std::function<bool(const QUrl&)> allowed;
};

struct FetchOutcome {
    QByteArray body;
    QString error;          // empty when `body` is the picture's
    bool fromCache = false; // served (or revalidated) from the disk cache
    int status = 0;
    bool ok() const { return error.isEmpty(); }
};

// Starts a GET of `request` (cookies neither sent nor kept, no stored credentials) and calls `done`
// once, on the manager's thread, with the body or the reason it was not had. The reply belongs to
// the manager and deletes itself; aborting it reports the abort to `done`.
QNetworkReply* fetch(QNetworkAccessManager* nam, QNetworkRequest request, const FetchLimits& limits,
                     std::function<void(FetchOutcome)> done);

} // namespace pictures
