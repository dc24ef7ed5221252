#pragma once
// The coach install tree under the application-support directory, the install check, and the
// first-install decision of the coached-session flow.
//
//   <support>/vexarin_backend                                   install root
//   <support>/vexarin_backend/vexarin-coach-linux               the bundle
//   <bundle>/Vexarin Coach/Vexarin Coach                        the executable
//   <support>/vexarin_backend/app_version.txt                   "<version>+<build>" it was installed for
#include "core/services/coach/coach_manifest.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class VexarinBackendService;

// "<version>+<build>", or the version alone when the build number is empty.
QString versionWithBuild(const QString& version, const QString& buildNumber);
// The running application's text (VEXARIN_VERSION and the build setting VEXARIN_BUILD_NUMBER).
QString appVersionWithBuild();

inline constexpr const char* kCoachVersionFloor = "1.7.0";

enum class CoachInstallState { missing, needsUpgrade, ready };
QString toString(CoachInstallState s); // "needsUpgrade"

struct CoachInstallCheck {
    CoachInstallState state = CoachInstallState::missing;
    std::optional<QString> detail;
    std::optional<QString> executablePath;
};

enum class CoachPrepareOutcome { alreadyReady, installed, keptInstalledAfterFailure };
QString toString(CoachPrepareOutcome o);

enum class CoachEntrySource { channel, production };
QString toString(CoachEntrySource s); // "production"

struct BootstrapCoachSelection {
    CoachPlatformEntry entry;
    CoachEntrySource source = CoachEntrySource::channel;
};

// The manifest offers the very build below the floor that the check rejected.
class FloorConflictRollback : public std::runtime_error {
public:
    FloorConflictRollback(QString floor, QString onDisk, QString manifest);
    QString floor, onDisk, manifest;
};

// Where the coach updater's manifest comes from.
class CoachManifestSource {
public:
    virtual ~CoachManifestSource() = default;
    // The Linux entry of the cached manifest, else of the first fetch (bounded), or none.
    virtual QCoro::Task<std::optional<CoachPlatformEntry>> channelEntry() = 0;
    // The Linux entry of the production manifest.
    virtual QCoro::Task<std::optional<CoachPlatformEntry>> fetchProductionEntry() = 0;
    virtual bool channelIsProduction() const = 0;
    // The last fetch error, or empty.
    virtual QString lastError() const = 0;
    // The cached manifest's Linux entry, without any fetch.
    virtual std::optional<CoachPlatformEntry> cachedEntry() const = 0;
    // False when no manifest can ever be trusted here (a build without the signing key).
    virtual bool canTrustManifests() const { return true; }
};

// A source without a manifest: a first install fails at its manifest stage and a cached bundle is
// never trusted. The install tree uses the coach updater's manifest unless told otherwise.
class InertCoachManifestSource final : public CoachManifestSource {
public:
    QCoro::Task<std::optional<CoachPlatformEntry>> channelEntry() override { co_return std::nullopt; }
    QCoro::Task<std::optional<CoachPlatformEntry>> fetchProductionEntry() override { co_return std::nullopt; }
    bool channelIsProduction() const override { return true; }
    QString lastError() const override { return {}; }
    std::optional<CoachPlatformEntry> cachedEntry() const override { return std::nullopt; }
};

// The process-wide install tree: where it lives, which application it is for, and where the
// manifest comes from. Tests point it at a temporary directory and a fake manifest.
class CoachInstallTree {
public:
    static CoachInstallTree& instance();

    std::function<QString()> supportDir;
    std::function<QString()> appVersion;
    std::shared_ptr<CoachManifestSource> manifestSource;

    // <root>, created when missing.
    QString installRootDir() const;
    // <root>, as it is: nothing is created.
    QString rootPath() const;
    // <bundle>, after moving a legacy "<root>/Vexarin Coach" into it; not created when missing
    // (what installs a coach makes it).
    QString coachBundleDir() const;
    QString stampFile() const;
    QString coachExecutable() const; // <bundle>/Vexarin Coach/Vexarin Coach
    bool hasInstalledCoach() const;

    CoachInstallCheck checkCoachInstall(VexarinBackendService& service) const;

    // The executable to start, unpacking a verified cached bundle first; never fails.
    QCoro::Task<std::optional<QString>> prepareCachedBundle(VexarinBackendService& service) const;
    std::optional<QString> findCachedBundleZip(const QString& supportDir) const;
    QCoro::Task<void> installCachedBundle(QString zipPath, QString coachDir) const;

    void resetForTest();

private:
    CoachInstallTree();
};

class CoachBootstrap {
public:
    using Check = std::function<QCoro::Task<CoachInstallCheck>()>;
    using Install = std::function<QCoro::Task<void>()>;
    using KeptInstalled = std::function<void(std::exception_ptr error)>;
    using LogFn = std::function<void(const QString&)>;

    // Throws the install's error when it failed and no build is left to start.
    static QCoro::Task<CoachPrepareOutcome> prepare(Check check, Install install, KeptInstalled onKeptInstalled);
    static QCoro::Task<CoachPlatformEntry> resolveManifestEntry(QString appVersion);
    static QCoro::Task<BootstrapCoachSelection> selectEntry(QString appVersion, std::optional<CoachPlatformEntry> channelEntry,
                                                            bool channelIsProduction,
                                                            std::function<QCoro::Task<std::optional<CoachPlatformEntry>>()> fetchProductionEntry,
                                                            LogFn log);
};

// A conflict when the manifest's version equals the on-disk one and that is below the floor.
std::optional<FloorConflictRollback> CoachFloorGuard(const QString& coachDir, const QString& manifestVersion);

// Sets the coach service's install hooks (bundle folder, cached bundle, the install before a start).
void wireCoachInstall(VexarinBackendService& service);
