#pragma once
// AppManifestFetcher: one signed manifest fetch. One plain GET (no redirects followed, no headers
// of our own), at most 15 s for the whole response, then the signature over the exact body bytes,
// then the strict parse. Every outcome is a result; fetch never throws.
#include "core/services/app_update/app_release_manifest.h"
#include "core/services/app_update/manifest_signature.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

struct PlainGetResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// The whole response did not arrive within the limit.
class PlainGetTimeout : public std::runtime_error {
public:
    PlainGetTimeout() : std::runtime_error("timeout") {}
};

// GET of an outside address on a fresh network manager, redirects not followed (a 3xx is answered
// as it is). Throws PlainGetTimeout when the whole response takes longer than timeoutMs (measured
// on Clock::instance()), std::runtime_error with the transport error's text otherwise (an address
// the house URL rule refuses included).
QCoro::Task<PlainGetResponse> plainHttpGet(QUrl url, qint64 timeoutMs);
// The same with request headers of the caller's.
QCoro::Task<PlainGetResponse> plainHttpGetWithHeaders(QUrl url, qint64 timeoutMs, QList<QPair<QByteArray, QByteArray>> headers);
using PlainGet = std::function<QCoro::Task<PlainGetResponse>(QUrl url, qint64 timeoutMs)>;

class AppManifestFetcher {
public:
    static constexpr qint64 kTimeoutMs = 15000;
    static constexpr const char* kSignatureHeader = "x-app-manifest-signature";
    static constexpr const char* kEd25519SignatureHeader = "x-app-manifest-signature-ed25519";

    // No key at all fails closed: nothing is sent and every fetch answers `signature` with detail
    // "updates not configured". With a public key the Ed25519 header decides (see ManifestKeys).
    explicit AppManifestFetcher(ManifestKeys keys = manifestKeys(), qint64 timeoutMs = kTimeoutMs, PlainGet get = {});

    QCoro::Task<AppManifestFetchResult> fetch(QUrl url) const;
    // Whether a key was given (without one nothing is ever fetched).
    bool configured() const { return m_keys.configured(); }

private:
    ManifestKeys m_keys;
    qint64 m_timeoutMs;
    PlainGet m_get;
};
