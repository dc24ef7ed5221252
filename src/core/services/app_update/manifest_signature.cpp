#include "core/services/app_update/manifest_signature.h"

#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "manifest_signing_key.h"

#include <QMessageAuthenticationCode>
#include <QMutex>

#include <openssl/evp.h>

#include <memory>

namespace {
QMutex g_harnessKeyMutex;
QByteArray g_harnessKey;
QByteArray g_harnessPublicKey;

constexpr int kEd25519KeyBytes = 32;
constexpr int kEd25519SignatureBytes = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool isHexText(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}
} // namespace

QByteArray manifestSigningKey() {
    {
        QMutexLocker lock(&g_harnessKeyMutex);
        if (!g_harnessKey.isEmpty()) return g_harnessKey;
    }
    return QByteArrayLiteral(VEXARIN_MANIFEST_SIGNING_KEY_VALUE);
}

bool useHarnessManifestSigningKey(const QByteArray& key) {
    if (!key.isEmpty() && !isTestHarness()) return false;
    QMutexLocker lock(&g_harnessKeyMutex);
    g_harnessKey = key;
    return true;
}

QByteArray manifestPublicKey() {
    {
        QMutexLocker lock(&g_harnessKeyMutex);
        if (!g_harnessPublicKey.isEmpty()) return g_harnessPublicKey;
    }
    return QByteArray::fromHex(QByteArrayLiteral(VEXARIN_MANIFEST_PUBLIC_KEY_VALUE));
}

bool useHarnessManifestPublicKey(const QByteArray& rawKey) {
    if (!rawKey.isEmpty() && !isTestHarness()) return false;
    QMutexLocker lock(&g_harnessKeyMutex);
    g_harnessPublicKey = rawKey;
    return true;
}

ManifestKeys manifestKeys() { return ManifestKeys(manifestSigningKey(), manifestPublicKey()); }

bool updatesConfigured() { return manifestKeys().configured(); }

void logUpdateConfiguration() {
    const ManifestKeys keys = manifestKeys();
    if (!keys.configured()) consoleLog(QStringLiteral("[AppUpdates] ") + QLatin1String(kUpdatesNotConfigured));
    else if (keys.usesPublicKey() && keys.publicKey.size() != kEd25519KeyBytes)
        consoleLog(QStringLiteral("[AppUpdates] the manifest public key is not %1 bytes; every manifest is refused").arg(kEd25519KeyBytes));
}

QString manifestSignatureHex(const QByteArray& key, const QByteArray& body) {
    return QString::fromLatin1(QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toHex());
}

bool verifyManifestSignature(const QByteArray& key, const QByteArray& body, const QString& header) {
    try {
        if (key.isEmpty()) return false;
        const QString expected = header.trimmed().toLower();
        const QString actual = manifestSignatureHex(key, body);
        if (expected.size() != actual.size()) return false;
        // Every position is visited, so the time taken says nothing about where the texts differ.
        unsigned accumulator = 0;
        for (qsizetype i = 0; i < actual.size(); ++i) accumulator |= unsigned(expected.at(i).unicode() ^ actual.at(i).unicode());
        return accumulator == 0;
    } catch (...) {
        return false;
    }
}

bool verifyEd25519ManifestSignature(const QByteArray& publicKey, const QByteArray& body, const QString& header) {
    try {
        if (publicKey.size() != kEd25519KeyBytes) return false;
        const QString text = header.trimmed();
        if (text.size() != 2 * kEd25519SignatureBytes || !isHexText(text)) return false;
        const QByteArray signature = QByteArray::fromHex(text.toLatin1());
        if (signature.size() != kEd25519SignatureBytes) return false;
        const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size())));
        if (!key) return false;
        const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
        if (!ctx) return false;
        // Ed25519 hashes the message itself: no digest is named, and the body goes in one call.
        if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
        return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                                reinterpret_cast<const unsigned char*>(body.constData()), size_t(body.size())) == 1;
    } catch (...) {
        return false;
    }
}

ManifestSignatureVerdict manifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& hmacHeader,
                                                  const std::optional<QString>& ed25519Header, const ManifestKeys& keys) {
    if (!keys.usesPublicKey()) return appManifestSignatureVerdict(body, hmacHeader, keys.hmacKey);
    if (!ed25519Header || ed25519Header->trimmed().isEmpty()) return ManifestSignatureVerdict::signatureMissing;
    return verifyEd25519ManifestSignature(keys.publicKey, body, *ed25519Header) ? ManifestSignatureVerdict::verified
                                                                               : ManifestSignatureVerdict::signatureMismatch;
}

bool verifyKeptManifestSignature(const QByteArray& body, const QString& signature, const ManifestKeys& keys) {
    if (keys.usesPublicKey()) return verifyEd25519ManifestSignature(keys.publicKey, body, signature);
    return verifyManifestSignature(keys.hmacKey, body, signature);
}

ManifestSignatureVerdict appManifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& header,
                                                     const QByteArray& key) {
    if (!header || header->trimmed().isEmpty()) return ManifestSignatureVerdict::signatureMissing;
    return verifyManifestSignature(key, body, *header) ? ManifestSignatureVerdict::verified
                                                       : ManifestSignatureVerdict::signatureMismatch;
}

ManifestSignatureVerdict appManifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& header) {
    return appManifestSignatureVerdict(body, header, manifestSigningKey());
}

bool verifyCoachManifestSignature(const QString& body, const QString& header, const QByteArray& key) {
    return verifyManifestSignature(key, body.toUtf8(), header);
}

bool verifyCoachManifestSignature(const QString& body, const QString& header) {
    return verifyCoachManifestSignature(body, header, manifestSigningKey());
}
