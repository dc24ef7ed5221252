#include "core/services/app_update/manifest_signature.h"

#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "manifest_signing_key.h"

#include <QMessageAuthenticationCode>
#include <QMutex>

namespace {
QMutex g_harnessKeyMutex;
QByteArray g_harnessKey;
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

bool updatesConfigured() { return !manifestSigningKey().isEmpty(); }

void logUpdateConfiguration() {
    if (!updatesConfigured()) consoleLog(QStringLiteral("[AppUpdates] ") + QLatin1String(kUpdatesNotConfigured));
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
