/*
 * Downloads a picture's bytes under limits and decodes bytes or files near the size they will be
 * drawn. Both decode entry points go through decodeWith(), which judges the dimensions before it
 * reads pixels. fetch() hangs several handlers on one reply, and they share a State: a handler
 * that stops the transfer leaves its reason there, and the finished handler turns the State into
 * the one outcome the caller gets.
 */
#include "ui/pictures/picture_fetch.h"

#include "core/network/harness_hosts.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pictures {

// An empty source or target gives the source size back unchanged. Otherwise one factor scales both
// sides: 1440x900 covering 160x160 has k = max(0.111, 0.178), which gives 256x160.
QSize coveringSize(QSize source, QSize target) {
    if (source.isEmpty() || target.isEmpty()) return source;
    const double k = std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    // The dimension that sets k comes out at its target; the other is at least its own.
    return {std::max(1, int(std::lround(source.width() * k))), std::max(1, int(std::lround(source.height() * k)))};
}

namespace {
QMutex watchLock;
DecodeWatch decodeWatch;

void noteDecode(QSize cover) {
    DecodeWatch watch;
    {
        // The watch is copied under the lock and called after it is released. Called under it, a
        // watch that itself calls setDecodeWatch() would deadlock, and a slow one would hold up
        // decodes on other threads.
        QMutexLocker lock(&watchLock);
        if (!decodeWatch) return;
        watch = decodeWatch;
    }
    watch(cover);
}

QImage decodeWith(QImageReader& reader, QSize cover, QString* error) {
    noteDecode(cover);
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QImage();
    };
    reader.setAllocationLimit(kDecodeAllocationMiB);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return fail(kUnreadable);
    // Widened before multiplying: 50000x50000 is 2.5 billion, more than a 32-bit int holds, and a
    // wrapped product could slip under the cap.
    if (qint64(size.width()) * size.height() > kMaxDecodePixels) return fail(kTooLarge);
    const QByteArray format = reader.format();
    const bool vector = format == "svg" || format == "svgz";
    if (!cover.isEmpty()) {
        const QSize target = coveringSize(size, cover);
        // A thin source can pass the check above and still have a huge covering size: 4000x10 for
        // a 500x500 box has k = 50, so 200000x500, or 100 million pixels.
        if (qint64(target.width()) * target.height() > kMaxDecodePixels) return fail(kTooLarge);
        if (vector || target.width() < size.width() || target.height() < size.height()) reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) return fail(kUnreadable);
    return image;
}
} // namespace

QImage decodeCovering(const QByteArray& bytes, QSize cover, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodeWith(reader, cover, error);
}

QImage readCovering(const QString& path, QSize cover, QString* error) {
    QImageReader reader(path);
    return decodeWith(reader, cover, error);
}

void setDecodeWatch(DecodeWatch watch) {
    QMutexLocker lock(&watchLock);
    decodeWatch = std::move(watch);
}

QNetworkReply* fetch(QNetworkAccessManager* nam, QNetworkRequest request, const FetchLimits& limits,
                     std::function<void(FetchOutcome)> done) {
    // Pictures are public: nothing of the player's (cookies, credentials) goes with them.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Under this policy the reply waits at each redirect until redirectAllowed() is emitted, so
    // the redirected handler below decides on every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    if (limits.timeoutMs > 0) request.setTransferTimeout(limits.timeoutMs);

    struct State {
        QString reason;  // set when we stop the transfer ourselves
        QByteArray body;
        bool reported = false;
    };
    // Held by the handlers' captures, so it lives as long as the connections on the reply do.
    auto state = std::make_shared<State>();
    QNetworkReply* reply = nam->get(request);
    const qint64 maxBytes = limits.maxBytes;
    // The network thread reads ahead of this one only this far: the body is taken out as it comes
    // and counted, so one over the cap stops near it and never fills memory first.
    reply->setReadBufferSize(256 * 1024);
    const auto stop = [reply, state](const QString& why) {
        // Set before abort(), which can emit finished() before it returns: that handler needs the
        // reason to tell our own stop from a timeout. The first reason is kept when a second limit
        // is hit.
        if (state->reason.isEmpty()) state->reason = why;
        reply->abort();
    };

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, nam, allowed = limits.allowed, stop](const QUrl& target) {
        // A redirect target may be relative, so it is resolved first and the checks see a full
        // address with its host.
        const QUrl next = reply->url().resolved(target);
        if (allowed && !allowed(next)) return stop(kRefused);
        // Qt looks the new host up itself: under the harness it must be a stand-in too.
        if (harnessRefusal(next, nam)) return stop(kRefused);
        emit reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, stop] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // Stops before the body is taken in when the host declares its length. The header can be
        // missing, so the readyRead handler still counts what really comes.
        if (known && length > maxBytes) stop(kTooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [maxBytes, stop](qint64 received, qint64 total) {
        // An unknown total is reported as -1 and so does not trip the cap.
        if (received > maxBytes || total > maxBytes) stop(kTooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBytes, stop] {
        if (!state->reason.isEmpty()) return;
        state->body += reply->readAll();
        if (state->body.size() > maxBytes) stop(kTooLarge);
    });
    // The transfer timeout stops a host that goes quiet; this one a host that trickles.
    if (limits.timeoutMs > 0) {
        // A child of the reply, so it goes with it and cannot fire on a deleted one.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [stop] { stop(kTimedOut); });
        deadline->start(limits.timeoutMs);
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, maxBytes, allowed = limits.allowed, done] {
        reply->deleteLater();
        if (state->reported) return;
        state->reported = true;
        FetchOutcome out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        // Our own reason is tested first: abort() leaves OperationCanceledError on the reply, and
        // the next branch would report a refused or oversized picture as timed out.
        if (!state->reason.isEmpty()) {
            out.error = state->reason;
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            out.error = kTimedOut;  // only the transfer timeout cancels a reply we did not stop
        } else if (reply->error() != QNetworkReply::NoError) {
            out.error = reply->errorString();
        } else if (out.status != 0 && (out.status < 200 || out.status > 299)) {
            out.error = QStringLiteral("HTTP %1").arg(out.status);
        } else if (allowed && !allowed(reply->url())) {
            out.error = kRefused;
        } else {
            // Takes bytes still buffered since the last readyRead. They have not been counted yet,
            // hence the second cap check below.
            state->body += reply->readAll();
            out.body = std::move(state->body);
            if (out.body.size() > maxBytes) {
                out.body.clear();
                out.error = kTooLarge;
            }
        }
        done(std::move(out));
    });
    return reply;
}

} // namespace pictures
