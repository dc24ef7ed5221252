#pragma once
// Fetches and decodes a profile picture safely: https only (loopback http only under the test
// harness), the download capped in bytes and time, the decode capped in pixels and run on a worker
// thread. The fetch and decode rules are the picture source's (ui/pictures/picture_fetch.h); only
// the hosts differ: any https host here, since avatars come from wherever the account says.
#include "ui/pictures/picture_fetch.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

class ProfileImageLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kMaxDecodeMiB = pictures::kDecodeAllocationMiB;
    static constexpr int kDecodeSide = 400;
    static constexpr int kTimeoutMs = 10000;

    // Whether a URL may be fetched at all.
    static bool isAllowedUrl(const QUrl& url);
    // Decodes bytes to at most kDecodeSide square (covering), refusing huge images. Thread-safe.
    static QImage decode(const QByteArray& bytes, QString* error = nullptr);

    static ProfileImageLoader& instance();
    // Calls done on the context's thread with the image, or a null image and the reason.
    void load(const QUrl& url, QObject* context, std::function<void(QImage, QString)> done);

private:
    ProfileImageLoader() = default;
    QNetworkAccessManager* nam();
    QNetworkAccessManager* m_nam = nullptr;
};
