/*
 * Loads a picture from a URL and hands back either the decoded image or an error text. A load
 * checks the URL, fetches the bytes through one shared network manager, then decodes them on a
 * worker pool. Refusal, failed fetch and decode result all leave through the same wrapper, which
 * posts to the context object.
 */
#include "presentation/widgets/common/profile_image_loader.h"

#include "core/network/harness_hosts.h"
#include "core/network/url_rule.h"
#include "core/utils/off_thread.h"
#include "ui/pictures/picture_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>

bool ProfileImageLoader::isAllowedUrl(const QUrl& url) { return isAllowedRemoteUrl(url); }

QImage ProfileImageLoader::decode(const QByteArray& bytes, QString* error) {
    // Straight to the size covering the decode square: a large source never becomes a large bitmap.
    return pictures::decodeCovering(bytes, QSize(kDecodeSide, kDecodeSide), error);
}

ProfileImageLoader& ProfileImageLoader::instance() {
    static ProfileImageLoader l;
    return l;
}

QNetworkAccessManager* ProfileImageLoader::nam() {
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(this);
        // Without a jar, no cookies are stored from replies or sent with later requests.
        m_nam->setCookieJar(nullptr);
    }
    return m_nam;
}

void ProfileImageLoader::load(const QUrl& url, QObject* context, std::function<void(QImage, QString)> done) {
    QPointer<QObject> ctx(context);
    auto finish = [ctx, done](QImage img, QString err) {
        if (!ctx) return;
        off_thread::postTo(ctx.data(), [ctx, done, img = std::move(img), err = std::move(err)] {
            // Tested again on delivery: the context may have been destroyed after the post, and
            // then done is dropped.
            if (ctx) done(img, err);
        });
    };
    if (!isAllowedUrl(url) || harnessRefusal(url, nam())) {
        finish({}, pictures::kRefused);
        return;
    }
    pictures::FetchLimits limits;
    // 4 * 1024 * 1024, so 4194304 bytes of body.
    limits.maxBytes = kMaxBytes;
    limits.timeoutMs = kTimeoutMs;
    limits.maxRedirects = 3;
    limits.allowed = [](const QUrl& target) { return isAllowedUrl(target); };
    pictures::fetch(nam(), QNetworkRequest(url), limits, [finish](pictures::FetchOutcome out) {
        if (!out.ok()) return finish({}, out.error);
        // The body is moved into the job, so decoding needs nothing from the finished fetch.
        off_thread::start(off_thread::workers(), [bytes = std::move(out.body), finish] {
            QString err;
            QImage img = decode(bytes, &err);
            finish(std::move(img), std::move(err));
        });
    });
}
