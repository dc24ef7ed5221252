#pragma once
// The signature of release manifests (the application's and the coach's): HMAC-SHA256 of the exact
// body bytes, keyed with the 64 ASCII characters of the signing key, sent as hexadecimal in
// "x-app-manifest-signature" or "x-coach-manifest-signature".
//
// The key is a build-time setting (VEXARIN_MANIFEST_SIGNING_KEY), empty by default. Without it
// every check fails and nothing is fetched: updates fail closed. The key is never logged or shown.
#include "core/services/app_update/app_release_manifest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The key this build was configured with; empty when updates are not configured.
QByteArray manifestSigningKey();
// A key for one run of the sandbox, which generates its own and signs its fake release host with it.
// Taken only under the test harness (VEXARIN_TEST_HARNESS), so an app started as a player starts it
// always trusts the key it was built with; an empty key goes back to that one. False when refused.
bool useHarnessManifestSigningKey(const QByteArray& key);
bool updatesConfigured();
inline constexpr const char* kUpdatesNotConfigured = "updates not configured";
// At start-up: "[AppUpdates] updates not configured" when this build has no key (the key itself
// is never logged).
void logUpdateConfiguration();

// True when `header` (trimmed, lower-cased) is the 64-digit hex HMAC-SHA256 of `body` under `key`.
// An empty key never verifies. Compared in constant time.
bool verifyManifestSignature(const QByteArray& key, const QByteArray& body, const QString& header);

// signatureMissing for an absent or blank header; otherwise verified or signatureMismatch. Never
// unsignedAllowed.
ManifestSignatureVerdict appManifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& header,
                                                     const QByteArray& key);
ManifestSignatureVerdict appManifestSignatureVerdict(const QByteArray& body, const std::optional<QString>& header);

// The coach manifest's body text, as UTF-8, under the given key (the built-in one by default).
bool verifyCoachManifestSignature(const QString& body, const QString& header);
bool verifyCoachManifestSignature(const QString& body, const QString& header, const QByteArray& key);

// The lower-case hex HMAC-SHA256 of body under key (what the publisher sends).
QString manifestSignatureHex(const QByteArray& key, const QByteArray& body);
