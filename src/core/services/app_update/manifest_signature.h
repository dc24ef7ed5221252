#pragma once
// The signature of release manifests (the application's and the coach's), in one of two forms:
// - HMAC-SHA256 of the exact body bytes, keyed with the 64 ASCII characters of the signing key, sent
//   as hexadecimal in "x-app-manifest-signature" or "x-coach-manifest-signature". Whoever holds a
//   copy of the app holds that key, so it only stands for a release host that speaks nothing else.
// - Ed25519 over the same body bytes, sent as 128 hexadecimal digits in
//   "x-app-manifest-signature-ed25519" or "x-coach-manifest-signature-ed25519", checked with a public
//   key: only the publisher's private key can make it.
// When the build has a public key (VEXARIN_MANIFEST_PUBLIC_KEY), only the Ed25519 signature counts:
// an HMAC-only manifest is refused. Without one the HMAC is checked as before.
//
// Both keys are build-time settings, empty by default. Without either every check fails and nothing
// is fetched: updates fail closed. The HMAC key is never logged or shown.
#include "core/services/app_update/app_release_manifest.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// The key this build was configured with; empty when updates are not configured.
QByteArray manifestSigningKey();
// A key for one run of the sandbox, which generates its own and signs its fake release host with it.
// Taken only under the test harness (VEXARIN_TEST_HARNESS), so an app started as a player starts it
// always trusts the key it was built with; an empty key goes back to that one. False when refused.
bool useHarnessManifestSigningKey(const QByteArray& key);
// The Ed25519 public key this build was configured with, as its raw bytes (32 when well formed);
// empty when none.
QByteArray manifestPublicKey();
// A public key for one run (the sandbox's, or a test's), as raw bytes: taken only under the test
// harness, like the signing key above; empty goes back to the built-in one. False when refused.
bool useHarnessManifestPublicKey(const QByteArray& rawKey);

// The keys a manifest is checked with. With a public key set, the Ed25519 signature decides alone (a
// key of the wrong length verifies nothing rather than falling back to the HMAC).
struct ManifestKeys {
    ManifestKeys(QByteArray hmac = {}, QByteArray ed25519Public = {})
        : hmacKey(std::move(hmac)), publicKey(std::move(ed25519Public)) {}
    QByteArray hmacKey;
    QByteArray publicKey;
    bool configured() const { return !hmacKey.isEmpty() || !publicKey.isEmpty(); }
    bool usesPublicKey() const { return !publicKey.isEmpty(); }
};
// The build's keys (or the harness's).
ManifestKeys manifestKeys();

bool updatesConfigured();
inline constexpr const char* kUpdatesNotConfigured = "updates not configured";
// At start-up: "[AppUpdates] updates not configured" when this build has no key (the key itself
// is never logged).
void logUpdateConfiguration();

// True when `header` (trimmed, lower-cased) is the 64-digit hex HMAC-SHA256 of `body` under `key`.
// An empty key never verifies. Compared in constant time.
bool verifyManifestSignature(const QByteArray& key, const QByteArray& body, const QString& header);

// True when `header` (trimmed, either case) is the 128-digit hex Ed25519 signature of `body` under the
// raw 32-byte `publicKey`. A key or signature of another length never verifies.
bool verifyEd25519ManifestSignature(const QByteArray& publicKey, const QByteArray& body, const QString& header);

// The verdict on a manifest under `keys`: with a public key, the Ed25519 header alone (absent or blank
// is signatureMissing, whatever HMAC header came with it); otherwise the HMAC header. Never
// unsignedAllowed.
ManifestSignatureVerdict manifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& hmacHeader,
                                                  const std::optional<QString>& ed25519Header, const ManifestKeys& keys);
// A kept signature (trimmed, lower-case) of the form `keys` judge by, checked against the body.
bool verifyKeptManifestSignature(const QByteArray& body, const QString& signature, const ManifestKeys& keys);

// HMAC only: signatureMissing for an absent or blank header; otherwise verified or signatureMismatch.
// Never unsignedAllowed.
ManifestSignatureVerdict appManifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& header,
                                                     const QByteArray& key);
ManifestSignatureVerdict appManifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& header);

// The coach manifest's body text, as UTF-8, under the given key (the built-in one by default).
bool verifyCoachManifestSignature(const QString& body, const QString& header);
bool verifyCoachManifestSignature(const QString& body, const QString& header, const QByteArray& key);

// The lower-case hex HMAC-SHA256 of body under key (what the publisher sends).
QString manifestSignatureHex(const QByteArray& key, const QByteArray& body);
