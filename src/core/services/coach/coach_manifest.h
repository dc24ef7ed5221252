#pragma once
// The coach release manifest: per desktop system the current coach build, where to fetch it, its
// digest and size, which application versions it accepts and how widely it is rolled out.
// Unlike most models it reads strictly: a present value of the wrong kind throws JsonTypeError.
#include "core/json/model_support.h"

#include <stdexcept>

// `unconfigured`: this build cannot trust any coach manifest (it was built without the signing key),
// so no install can ever succeed, whatever the network does.
enum class CoachInstallStage { manifest, incompatible, unverifiable, download, diskSpace, verify, extract, swap, unconfigured };
QString toString(CoachInstallStage stage); // the stage's name, "unverifiable"

// A failed coach install; what() is "CoachInstallException(<stage>): <message>".
class CoachInstallException : public std::runtime_error {
public:
    CoachInstallException(CoachInstallStage stage, const QString& message);
    CoachInstallStage stage() const { return m_stage; }
    const QString& message() const { return m_message; }

private:
    CoachInstallStage m_stage;
    QString m_message;
};

enum class CoachAppGate { eligible, appTooOld, appTooNew };
QString toString(CoachAppGate gate); // "CoachAppGate.eligible"

// major.minor.patch[+build]; any other text reads as 0.0.0+0.
struct CoachVersion {
    qint64 major = 0, minor = 0, patch = 0, build = 0;
    static CoachVersion parse(const QString& text);
    static int compare(const CoachVersion& a, const CoachVersion& b); // <0, 0, >0
};

class CoachPlatformEntry {
public:
    static CoachPlatformEntry fromJson(const Json& j);
    Json toJson() const;

    CoachAppGate appGate(const QString& appVersion) const;
    bool acceptsApp(const QString& appVersion) const { return appGate(appVersion) == CoachAppGate::eligible; }
    QString describeAppGate(const QString& appVersion) const;
    // The digest to check a download against; throws CoachInstallException (unverifiable) when
    // there is none or it is not 64 hexadecimal digits, so nothing unverified is ever installed.
    QString verifiedSha256() const;

    VX_FIELD(QString, version)
    VX_FIELD(std::optional<QString>, minAppVersion)
    VX_FIELD(std::optional<QString>, maxAppVersion)
    VX_FIELD(QString, url)
    VX_FIELD(QString, sha256)
    VX_FIELD(qint64, sizeBytes, 0)
    VX_FIELD(std::optional<IsoDateTime>, releasedAt)
    VX_FIELD(std::optional<QString>, releaseNotesUrl)
    VX_FIELD(qint64, rolloutPct, 100)
    VX_FIELD(bool, allowDowngrade, false)
};

class CoachManifest {
public:
    static CoachManifest fromJson(const Json& j);
    Json toJson() const;
    VX_FIELD(qint64, schema, 0)
    VX_FIELD(std::optional<CoachPlatformEntry>, macos)
    VX_FIELD(std::optional<CoachPlatformEntry>, windows)
    VX_FIELD(std::optional<CoachPlatformEntry>, linux)
};

// The maker's static-content host; a deployment setting with this default.
inline constexpr const char* kDefaultCoachStaticHost = "https://static.vexarin.app";
// The staging manifest for the channel "staging" (any case), the production one for every other.
QString coachManifestUrlForChannel(const QString& channel, const QString& host = QLatin1String(kDefaultCoachStaticHost));
