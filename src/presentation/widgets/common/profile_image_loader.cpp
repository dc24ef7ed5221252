#include "presentation/widgets/common/profile_image_loader.h"

#include "core/network/url_rule.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

bool ProfileImageLoader::isAllowedUrl(const QUrl& url) { return isAllowedRemoteUrl(url); }

QImage ProfileImageLoader::decode(const QByteArray& bytes, QString* error) {
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    reader.setAllocationLimit(kMaxDecodeMiB);
    const QSize s = reader.size();
    if (!s.isValid() || s.isEmpty()) {
        if (error) *error = QStringLiteral("unreadable image");
        return {};
    }
    if (qint64(s.width()) * s.height() > 40LL * 1000 * 1000) {
        if (error) *error = QStringLiteral("image too large");
        return {};
    }
    // Decode straight to the covering size so a large source never becomes a large bitmap.
    const double k = std::max(double(kDecodeSide) / s.width(), double(kDecodeSide) / s.height());
    if (k < 1.0) reader.setScaledSize(QSize(std::max(1, int(s.width() * k)), std::max(1, int(s.height() * k))));
    QImage img = reader.read();
    if (img.isNull() && error) *error = reader.errorString();
    return img;
}

ProfileImageLoader& ProfileImageLoader::instance() {
    static ProfileImageLoader l;
    return l;
}

QNetworkAccessManager* ProfileImageLoader::nam() {
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(this);
        m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return m_nam;
}

void ProfileImageLoader::load(const QUrl& url, QObject* context, std::function<void(QImage, QString)> done) {
    QPointer<QObject> ctx(context);
    auto finish = [ctx, done](QImage img, QString err) {
        if (!ctx) return;
        QMetaObject::invokeMethod(ctx, [ctx, done, img = std::move(img), err = std::move(err)] {
            if (ctx) done(img, err);
        }, Qt::QueuedConnection);
    };
    if (!isAllowedUrl(url)) {
        finish({}, QStringLiteral("refused address"));
        return;
    }
    QNetworkRequest req(url);
    req.setMaximumRedirectsAllowed(3);
    QNetworkReply* reply = nam()->get(req);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes) {
            reply->setProperty("oversize", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        reply->deleteLater();
        if (reply->property("oversize").toBool()) return finish({}, QStringLiteral("image too large"));
        if (reply->error() != QNetworkReply::NoError) return finish({}, reply->errorString());
        if (!isAllowedUrl(reply->url())) return finish({}, QStringLiteral("refused address"));
        const QByteArray bytes = reply->readAll();
        QThreadPool::globalInstance()->start([bytes, finish] {
            QString err;
            QImage img = decode(bytes, &err);
            finish(std::move(img), std::move(err));
        });
    });
}
