#pragma once
// The signed release manifest of the application: what the newest build on a track is, who must
// update, how widely it is rolled out, and where each platform's file lies with its SHA-256 and
// size. Parsing is strict: the first fault ends it with one AppManifestFormatException, so a
// manifest is never half-read.
#include "core/services/app_update/app_version.h"
#include "core/json/json_read.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <stdexcept>

class AppManifestFormatException : public std::runtime_error {
public:
    explicit AppManifestFormatException(const QString& message);
    const QString& message() const { return m_message; }
    // "AppManifestFormatException: " + message
    QString toString() const;

private:
    QString m_message;
};

struct AppPlatformArtifact {
    QUrl url;       // https with a host
    QString sha256; // 64 lower-case hex digits
    qint64 size = 0; // bytes; 0 = unknown, not checked

    // `object` is the value of "platforms".<platform>.
    static AppPlatformArtifact fromJson(const Json& object, const QString& platform);
};

class AppReleaseManifest {
public:
    AppVersion version;
    std::optional<AppVersion> minimumSupportedVersion;
    std::optional<QUrl> releaseNotesUrl;
    int rolloutPercent = 100;
    std::map<QString, AppPlatformArtifact> platforms; // "windows", "macos", "linux"

    static AppReleaseManifest parseBytes(const QByteArray& body);
    static AppReleaseManifest fromJson(const Json& json);
    std::optional<AppPlatformArtifact> linux() const;
};

enum class AppManifestFetchError { network, http, signature, parse };
enum class ManifestSignatureVerdict { verified, signatureMissing, signatureMismatch, unsignedAllowed };

QString manifestSignatureVerdictName(ManifestSignatureVerdict v);      // "signatureMissing"
QString toString(AppManifestFetchError e);                             // "AppManifestFetchError.network"
QString toString(ManifestSignatureVerdict v);                          // "ManifestSignatureVerdict.verified"

struct AppManifestFetchResult {
    std::optional<AppReleaseManifest> manifest;
    std::optional<AppManifestFetchError> error;
    std::optional<QString> detail;
    std::optional<ManifestSignatureVerdict> verdict;

    bool ok() const { return manifest.has_value(); }
};
