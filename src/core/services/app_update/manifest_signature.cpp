/*
 * Decides whether a manifest body carries a valid signature, by HMAC-SHA256 with a shared key or
 * by Ed25519 with a public key. ManifestKeys selects the scheme, and once it uses the public key
 * the HMAC path is not tried as a fallback. The keys are the built-in values unless a test harness
 * has set its own, and a mutex guards those overrides. A malformed signature, an unusable key or
 * an exception during a check ends as a refusal, not as an error for the caller.
 */
#include "core/services/app_update/manifest_signature.h"

#include "core/utils/console_log.h"
#include "core/utils/lazy_library.h"
#include "core/utils/test_harness.h"
#include "manifest_signing_key.h"

#include <QMessageAuthenticationCode>
#include <QMutex>

#include <openssl/evp.h>

#include <memory>

namespace {
// Guards the two override keys below; an empty array means that no override is set.
QMutex g_harnessKeyMutex;
QByteArray g_harnessKey;
QByteArray g_harnessPublicKey;

constexpr int kEd25519KeyBytes = 32;
constexpr int kEd25519SignatureBytes = 64;

// libcrypto's Ed25519, opened on the first check (an update check, minutes after start) rather than
// by the loader before the window: only the header's types are used at build time.
class OpenSslEd25519 {
public:
    // Built once, on the first call, and m_ok is set only there, so a failed load is not tried
    // again in this process.
    static OpenSslEd25519& instance() {
        static OpenSslEd25519 lib;
        return lib;
    }
    // False when libcrypto cannot be opened: then no signature verifies.
    bool verify(const QByteArray& publicKey, const QByteArray& signature, const QByteArray& body) const {
        if (!m_ok) return false;
        const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
            m_newKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size())),
            m_freeKey);
        if (!key) return false;
        const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(m_newCtx(), m_freeCtx);
        if (!ctx) return false;
        // Ed25519 hashes the message itself: no digest is named, and the body goes in one call.
        if (m_verifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
        // Only 1 means a match: EVP_DigestVerify gives 0 for a wrong signature and may give a
        // negative value for other errors, which a plain truth test would accept.
        return m_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                        reinterpret_cast<const unsigned char*>(body.constData()), size_t(body.size())) == 1;
    }

private:
    OpenSslEd25519() {
        // The chain stops at the first name that fails, so m_ok means all six pointers are set;
        // verify calls them without testing each one.
        m_ok = m_lib.resolve(m_newKey, "EVP_PKEY_new_raw_public_key") && m_lib.resolve(m_freeKey, "EVP_PKEY_free") &&
               m_lib.resolve(m_newCtx, "EVP_MD_CTX_new") && m_lib.resolve(m_freeCtx, "EVP_MD_CTX_free") &&
               m_lib.resolve(m_verifyInit, "EVP_DigestVerifyInit") && m_lib.resolve(m_verify, "EVP_DigestVerify");
        if (!m_ok) consoleLog(QStringLiteral("[AppUpdates] Ed25519 checks unavailable: ") + m_lib.errorString());
    }
    LazyLibrary m_lib{kLibcryptoSoname};
    bool m_ok = false;
    // decltype takes the function's type from the OpenSSL header without using the symbol, so
    // these members need no linking.
    decltype(&EVP_PKEY_new_raw_public_key) m_newKey = nullptr;
    decltype(&EVP_PKEY_free) m_freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) m_newCtx = nullptr;
    decltype(&EVP_MD_CTX_free) m_freeCtx = nullptr;
    decltype(&EVP_DigestVerifyInit) m_verifyInit = nullptr;
    decltype(&EVP_DigestVerify) m_verify = nullptr;
};

// Needed because QByteArray::fromHex skips characters that are not hex digits instead of failing.
// Empty text passes, so the caller checks the length as well.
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

// An empty key removes the override and is accepted in any process; a non-empty one outside the
// harness is refused and leaves the current key in place.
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

// The length is not checked here: a key that is not 32 bytes long is stored, and
// verifyEd25519ManifestSignature then refuses every manifest.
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
    // hash takes the message first and the key second, the reverse of this function's parameters.
    // The result is 32 bytes, so 64 lower-case digits.
    return QString::fromLatin1(QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toHex());
}

bool verifyManifestSignature(const QByteArray& key, const QByteArray& body, const QString& header) {
    try {
        // An HMAC can be computed with an empty key too, so without this test a missing key would
        // still let signatures match.
        if (key.isEmpty()) return false;
        const QString expected = header.trimmed().toLower();
        const QString actual = manifestSignatureHex(key, body);
        // Also keeps at(i) in range in the loop below.
        if (expected.size() != actual.size()) return false;
        // Every position is visited, so the time taken says nothing about where the texts differ.
        unsigned accumulator = 0;
        // Equal characters XOR to 0, and OR keeps a bit once it is set: 'a' against 'c' is 0x61 ^
        // 0x63 = 0x02, so the end value is not 0 whatever follows.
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
        // 64 bytes need 128 digits. Either letter case will do, as fromHex reads both.
        if (text.size() != 2 * kEd25519SignatureBytes || !isHexText(text)) return false;
        const QByteArray signature = QByteArray::fromHex(text.toLatin1());
        if (signature.size() != kEd25519SignatureBytes) return false;
        return OpenSslEd25519::instance().verify(publicKey, signature, body);
    } catch (...) {
        return false;
    }
}

ManifestSignatureVerdict manifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& hmacHeader,
                                                  const std::optional<QString>& ed25519Header, const ManifestKeys& keys) {
    if (!keys.usesPublicKey()) return appManifestSignatureVerdict(body, hmacHeader, keys.hmacKey);
    // From here on an HMAC header is ignored, even when the Ed25519 one is missing.
    if (!ed25519Header || ed25519Header->trimmed().isEmpty()) return ManifestSignatureVerdict::signatureMissing;
    // A key of the wrong size or an unavailable libcrypto also comes out as signatureMismatch.
    return verifyEd25519ManifestSignature(keys.publicKey, body, *ed25519Header) ? ManifestSignatureVerdict::verified
                                                                               : ManifestSignatureVerdict::signatureMismatch;
}

// A signature kept under one scheme does not pass under the other: HMAC needs 64 digits, Ed25519
// 128. An empty one fails both length checks.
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

// The signature is checked over UTF-8 bytes, so body must be the unaltered decoded text: é is
// hashed as C3 A9, and a byte replaced while decoding changes the result.
bool verifyCoachManifestSignature(const QString& body, const QString& header, const QByteArray& key) {
    return verifyManifestSignature(key, body.toUtf8(), header);
}

bool verifyCoachManifestSignature(const QString& body, const QString& header) {
    return verifyCoachManifestSignature(body, header, manifestSigningKey());
}
