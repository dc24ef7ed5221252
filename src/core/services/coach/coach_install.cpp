/*
 * Finds, checks and prepares the coach's files on disk, and decides whether a new build must be
 * installed. CoachInstallTree knows the folders, judges the installed build by its executable,
 * VERSION file and app-version stamp, and can install a cached zip through staging, a smoke check
 * and a swap. CoachBootstrap wraps an install between two checks, so that a failed install can
 * fall back to a build already there, and picks the manifest entry to download. wireCoachInstall
 * plugs these into the service's hooks. The check sets the service's coachUpgradePending flag,
 * which the cached-bundle path reads before it writes a stamp.
 */
#include "core/services/coach/coach_install.h"

#include "core/services/coach_updater_service.h"

#include "core/services/app_update/download_helpers.h"
#include "core/services/coach/coach_bundle_installer.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_swap.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/webhook/webhook_token_policy.h"
#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifndef VEXARIN_BUILD_NUMBER
// An empty build number leaves the version bare, without a plus sign.
#define VEXARIN_BUILD_NUMBER ""
#endif

namespace {
// The folder and the executable inside it share one name. The check, the cached install and the
// floor guard build the path here, so they agree on which file counts as the coach.
QString executableUnder(const QString& bundle) { return bundle + QStringLiteral("/Vexarin Coach/Vexarin Coach"); }

bool isRegularFile(const QString& path) {
    // isFile() follows links, so a link to a file needs the second test to be turned away.
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}
} // namespace

QString versionWithBuild(const QString& version, const QString& buildNumber) {
    // Version 1.2.0 with build 45 gives 1.2.0+45. The stamp is compared with this whole text, so a
    // new build number alone is enough to ask for an upgrade.
    return buildNumber.isEmpty() ? version : version + QLatin1Char('+') + buildNumber;
}

QString appVersionWithBuild() { return versionWithBuild(QStringLiteral(VEXARIN_VERSION), QStringLiteral(VEXARIN_BUILD_NUMBER)); }

QString toString(CoachInstallState s) {
    switch (s) {
    case CoachInstallState::missing: return QStringLiteral("missing");
    case CoachInstallState::needsUpgrade: return QStringLiteral("needsUpgrade");
    case CoachInstallState::ready: return QStringLiteral("ready");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state is not handled.
    return {};
}

QString toString(CoachPrepareOutcome o) {
    switch (o) {
    case CoachPrepareOutcome::alreadyReady: return QStringLiteral("alreadyReady");
    case CoachPrepareOutcome::installed: return QStringLiteral("installed");
    case CoachPrepareOutcome::keptInstalledAfterFailure: return QStringLiteral("keptInstalledAfterFailure");
    }
    return {};
}

QString toString(CoachEntrySource s) { return s == CoachEntrySource::channel ? QStringLiteral("channel") : QStringLiteral("production"); }

// The base class is initialised before the members, so the message is built from the three texts
// while they are still whole; the moves come after.
FloorConflictRollback::FloorConflictRollback(QString f, QString d, QString m)
    : std::runtime_error(QStringLiteral("FloorConflictRollback(floor=%1, on_disk=%2, manifest=%3)").arg(f, d, m).toStdString()),
      floor(std::move(f)), onDisk(std::move(d)), manifest(std::move(m)) {}

// ---------------------------------------------------------------- the install tree

CoachInstallTree& CoachInstallTree::instance() {
    static CoachInstallTree tree;
    return tree;
}

// The test reset also sets the production defaults, so both start from the same hooks.
CoachInstallTree::CoachInstallTree() { resetForTest(); }

void CoachInstallTree::resetForTest() {
    supportDir = [] { return AppPaths::appSupportDir(); };
    appVersion = [] { return appVersionWithBuild(); };
    // The coach updater owns the manifest: its cached copy, else its first fetch of the launch.
    useCoachUpdaterManifest(*this);
}

// Only computes the path. installRootDir() below is the variant that creates the folder, so a mere
// question about the path leaves the disk untouched.
QString CoachInstallTree::rootPath() const { return supportDir() + QStringLiteral("/vexarin_backend"); }

QString CoachInstallTree::installRootDir() const {
    const QString root = rootPath();
    AppPaths::makePrivatePath(root);
    return root;
}

// Holds the app version the coach was installed for, not the coach's own version.
// checkCoachInstall compares it with the running app.
QString CoachInstallTree::stampFile() const { return rootPath() + QStringLiteral("/app_version.txt"); }

QString CoachInstallTree::coachBundleDir() const {
    const QString root = rootPath();
    const QString bundle = root + QStringLiteral("/vexarin-coach-linux");
    // Once the current layout exists the legacy folder is no longer looked at. Asking for the path
    // can therefore move files, but only while the new folder is absent.
    if (QFileInfo::exists(bundle)) return bundle;
    const QString legacy = root + QStringLiteral("/Vexarin Coach");
    // The legacy folder counts only with its executable inside; an empty or partial one is not
    // moved.
    if (isRegularFile(legacy + QStringLiteral("/Vexarin Coach"))) {
        consoleLog(QStringLiteral("[Backend] legacy Coach layout found at %1 — moving it into %2").arg(redactUserPaths(legacy),
                                                                                                         redactUserPaths(bundle)));
        try {
            // The old folder becomes a child of the new one, so the parent must exist before the
            // rename.
            if (!AppPaths::makePrivatePath(bundle)) throw std::runtime_error("cannot create the bundle directory");
            CoachFs::rename(legacy, bundle + QStringLiteral("/Vexarin Coach"));
            consoleLog(QStringLiteral("[Backend] ✅ legacy bundle migrated in-place (no re-download)"));
        } catch (const std::exception& e) {
            // A failed move is only logged, and the caller still gets the path of the current
            // layout.
            consoleLog(QStringLiteral("[Backend] ⚠️ legacy migration failed: ") + QString::fromUtf8(e.what()));
        }
        return bundle;
    }
    // Made by whatever installs a coach into it: asked only, neither it nor the install root is
    // created, so a machine that cannot get a coach keeps no empty folder for one.
    return bundle;
}

// Goes through coachBundleDir(), so this call and hasInstalledCoach() can set off the legacy move
// too.
QString CoachInstallTree::coachExecutable() const { return executableUnder(coachBundleDir()); }

bool CoachInstallTree::hasInstalledCoach() const { return isRegularFile(coachExecutable()); }

CoachInstallCheck CoachInstallTree::checkCoachInstall(VexarinBackendService& service) const {
    // Without an install root there is nothing to restore or judge; the default result goes back
    // and the service's upgrade flag keeps its value.
    if (!QFileInfo::exists(rootPath())) return {};
    const QString bundle = coachBundleDir();
    // Must come before the executable is looked for: an install that broke off may have left the
    // earlier build set aside, and the check would then judge the folder without it.
    if (CoachSwapPaths::restoreInterruptedInstall(CoachSwapPaths::forBootstrap(bundle)))
        CoachLifecycleLog::instance().record(QStringLiteral("[Backend] restored the previous Coach after an interrupted install"));
    const QString app = appVersion();

    CoachInstallCheck check;
    // Only the path the spawn starts counts: a copy in staging, previous or failed folders does not.
    const QString executable = executableUnder(bundle);
    if (!isRegularFile(executable)) {
        check.state = CoachInstallState::missing;
    } else {
        // Set before the version tests, so a needsUpgrade result also carries the path.
        // CoachBootstrap::prepare relies on this to keep an old build when the install fails.
        check.executablePath = executable;
        const QString versionFile = bundle + QStringLiteral("/Vexarin Coach/_internal/VERSION");
        const QString floor = QLatin1String(kCoachVersionFloor);
        if (QFileInfo::exists(versionFile)) {
            QFile file(versionFile);
            if (!file.open(QIODevice::ReadOnly)) {
                check.state = CoachInstallState::needsUpgrade;
                check.detail = QStringLiteral("Coach VERSION file unreadable: ") + file.errorString();
            } else {
                // The read is capped at 4096 bytes, and trimming drops a line end that would
                // otherwise get into the version text.
                const QString version = QString::fromUtf8(file.read(4096)).trimmed();
                // The floor is tested before the stamp, so a coach that is too old needs an
                // upgrade even when its stamp matches. A version equal to the floor passes.
                if (CoachVersion::compare(CoachVersion::parse(version), CoachVersion::parse(floor)) < 0) {
                    check.state = CoachInstallState::needsUpgrade;
                    check.detail = QStringLiteral("Coach %1 < expected %2").arg(version, floor);
                } else if (QFileInfo::exists(stampFile())) {
                    QFile stamp(stampFile());
                    // A stamp that cannot be opened reads as empty text, which differs from a real
                    // app version and so leads to needsUpgrade.
                    const QString installedFor = stamp.open(QIODevice::ReadOnly) ? QString::fromUtf8(stamp.read(4096)).trimmed() : QString();
                    // The texts must be equal, not merely ordered: a stamp of 1.2.0+45 asks for an
                    // upgrade under 1.2.0+46, and also under 1.2.0+44 after a step back.
                    if (installedFor == app) {
                        check.state = CoachInstallState::ready;
                    } else {
                        check.state = CoachInstallState::needsUpgrade;
                        check.detail = QStringLiteral("installed for app %1; current app %2").arg(installedFor, app);
                    }
                } else {
                    check.state = CoachInstallState::needsUpgrade;
                    check.detail = QStringLiteral("no app-version stamp; current app ") + app;
                }
            }
        } else {
            check.state = CoachInstallState::needsUpgrade;
            check.detail = QStringLiteral("no Coach VERSION file; expected >= ") + floor;
        }
    }
    // Set for needsUpgrade alone, and cleared for ready and missing. prepareCachedBundle reads it,
    // so this check has to run first for the flag to describe the disk.
    service.coachUpgradePending = check.state == CoachInstallState::needsUpgrade;
    QString line = QStringLiteral("[Backend] Coach install check: ") + toString(check.state);
    if (check.detail) line += QStringLiteral(" (") + *check.detail + QLatin1Char(')');
    CoachLifecycleLog::instance().record(line);
    return check;
}

// ---------------------------------------------------------------- cached bundle

std::optional<QString> CoachInstallTree::findCachedBundleZip(const QString& support) const {
    const QString root = support + QStringLiteral("/vexarin_backend");
    const QString zip = root + QStringLiteral("/backend.zip");
    if (QFileInfo::exists(zip)) {
        consoleLog(QStringLiteral("📦 Loading cached Coach bundle (plain ZIP) from app support dir"));
        return zip;
    }
    // Looked for only when there is no plain zip. The file is removed rather than used, and the
    // result is the same whether or not the removal works.
    const QString enc = root + QStringLiteral("/backend.enc");
    if (QFileInfo::exists(enc)) {
        consoleLog(QStringLiteral("🗑️ Found an orphaned enciphered backend.enc — deleting it; a fresh download will follow"));
        try {
            CoachFs::removeAll(enc);
        } catch (const std::exception& e) {
            consoleLog(QStringLiteral("  (delete failed: %1 — non-fatal, continuing)").arg(QString::fromUtf8(e.what())));
        }
        return std::nullopt;
    }
    consoleLog(QStringLiteral("❌ No cached backend.zip found"));
    return std::nullopt;
}

QCoro::Task<void> CoachInstallTree::installCachedBundle(QString zipPath, QString coachDir) const {
    // The installed coach stays in place until the swap: unpacking and the smoke check work in
    // staging. Each failed step throws, and the caller turns that into an empty result.
    const CoachSwapPaths paths = CoachSwapPaths::forBootstrap(coachDir);
    // Arguments of awaited calls are named values: GCC 12 can destroy a temporary there twice.
    const QString staging = paths.staging;
    const QString tag = QStringLiteral("backend_extract");
    // The path returned here is the file the smoke check starts. No path ends the install, with
    // staging removed so that its contents are not left behind.
    const std::optional<QString> executable = co_await CoachBundleInstaller::reportRejection(staging, zipPath, tag);
    if (!executable) {
        CoachFs::removeQuietly(paths.staging);
        throw std::runtime_error("Vexarin Coach not found in the cached bundle");
    }
    // A cached bundle gets the same smoke check as a downloaded one before anything is swapped.
    QString reason;
    if (!CoachBundleInstaller::smokeCheckBinary(*executable, [&reason](const QString& r) { reason = r; })) {
        CoachFs::removeQuietly(paths.staging);
        throw std::runtime_error(("cached bundle failed its smoke check: " + reason).toStdString());
    }
    const SwapResult swap = co_await performCoachSwap(paths);
    if (!swap.ok) throw std::runtime_error(("cached bundle swap failed: " + swap.error.value_or(QString())).toStdString());
    // Deleted only after a successful swap; until then it is the copy to go back to.
    CoachFs::removeQuietly(paths.previous);
}

QCoro::Task<std::optional<QString>> CoachInstallTree::prepareCachedBundle(VexarinBackendService& service) const {
    try {
        const QString support = supportDir();
        // Asked before the executable is tested, so a coach in the legacy layout is moved first
        // and then found as installed.
        const QString bundle = coachBundleDir();
        const QString root = rootPath();
        const QString leftover = support + QStringLiteral("/_backend_tmp.zip");
        if (QFileInfo::exists(leftover)) {
            // A file that cannot be deleted must not stop a coach from starting, so the error ends
            // here.
            try {
                CoachFs::removeAll(leftover);
                service.log(QStringLiteral("🧹 Deleted leftover _backend_tmp.zip"));
            } catch (const std::exception& e) {
                service.log(QStringLiteral("⚠️ Could not delete leftover _backend_tmp.zip (locked, skipping): ") + QString::fromUtf8(e.what()));
            }
        }
        const QString app = appVersion();
        const QString executable = executableUnder(bundle);
        // An executable already in place is returned without a version test; whether it is too old
        // was for checkCoachInstall to decide.
        if (isRegularFile(executable)) {
            consoleLog(QStringLiteral("✅ Backend already exists at: ") + executable);
            // A check that finds no stamp marks an upgrade as pending, and then none is written
            // here. Writing one would make the next check call a coach ready although nothing
            // shows which app it was installed for.
            if (!QFileInfo::exists(stampFile()) && !service.coachUpgradePending) {
                QFile stamp(stampFile());
                if (stamp.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                    stamp.write(app.toUtf8());
                    stamp.close();
                    consoleLog(QStringLiteral("📌 Version stamp written (recovery): ") + app);
                }
            }
            co_return executable;
        }
        const std::optional<QString> zip = findCachedBundleZip(support);
        if (!zip) co_return std::nullopt;

        // Nobody but the coach updater vouches for a zip lying here: it is installed only when it is
        // the build of the updater's manifest, byte for byte.
        const std::optional<CoachPlatformEntry> entry = manifestSource ? manifestSource->cachedEntry() : std::nullopt;
        // Stays empty when there is no cached manifest entry or when its hash does not verify.
        // Both cases refuse the zip, and nothing is fetched here to settle the matter.
        QString expected;
        try {
            if (entry) expected = entry->verifiedSha256();
        } catch (const std::exception&) {
        }
        if (expected.isEmpty()) {
            consoleLog(QStringLiteral("⚠️ Cached backend.zip left alone: no verified manifest entry to check it against"));
            co_return std::nullopt;
        }
        const QString actual = co_await sha256OfFile(*zip);
        // The manifest may write the hash in capitals, so it is lowered before the comparison. A
        // mismatch leaves the zip on disk and the installed files untouched.
        if (actual != expected.toLower()) {
            consoleLog(QStringLiteral("⚠️ Cached backend.zip left alone: SHA-256 %1 does not match the manifest's %2").arg(actual, expected));
            co_return std::nullopt;
        }

        co_await installCachedBundle(*zip, bundle);
        // The swap can succeed with an unexpected folder layout, so the exact path the spawn uses
        // is tested again. The names found go into the error to show what was unpacked instead.
        if (!isRegularFile(executable)) {
            QStringList items;
            for (const QFileInfo& i : QDir(bundle).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                items << i.fileName();
            throw std::runtime_error(
                ("Extraction finished but Vexarin Coach NOT FOUND in bundle dir. Root items: [" + items.join(QStringLiteral(", ")) + "]")
                    .toStdString());
        }
        QFile exe(executable);
        // The player's alone: read, written and run by the owner only.
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        consoleLog(QStringLiteral("✅ Made binary executable"));
        const QString enc = root + QStringLiteral("/backend.enc");
        if (QFileInfo::exists(enc)) {
            CoachFs::removeQuietly(enc);
            consoleLog(QStringLiteral("🗑️ Deleted backend.enc after successful extraction"));
        }
        {
            // Written last, once the executable is in place, so a failure before this point leaves
            // no new stamp. The block closes the file, which flushes it before the read below.
            QFile stamp(stampFile());
            if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) throw std::runtime_error(stamp.errorString().toStdString());
            stamp.write(app.toUtf8());
        }
        // The text read back goes to the log only; a difference does not change the result.
        QFile readBack(stampFile());
        const QString content = readBack.open(QIODevice::ReadOnly) ? QString::fromUtf8(readBack.readAll()) : QString();
        consoleLog(QStringLiteral("📌 Version stamp written to: ") + stampFile());
        consoleLog(QStringLiteral("📌 Stamp content: ") + content);
        consoleLog(QStringLiteral("🚀 BACKEND READY AT: ") + executable);
        co_return executable;
    } catch (...) {
        // Any failure ends as an empty result, which the caller cannot tell from having no cached
        // zip; the log holds the reason.
        consoleLog(QStringLiteral("❌ Failed to prepare encrypted backend: ") + exceptionText(std::current_exception()));
        consoleLog(QStringLiteral("Stack trace: (not recorded)"));
        co_return std::nullopt;
    }
}

// ---------------------------------------------------------------- bootstrap

QCoro::Task<CoachPrepareOutcome> CoachBootstrap::prepare(Check check, Install install, KeptInstalled onKeptInstalled) {
    // A ready coach returns here, before the install callback runs, so nothing is downloaded.
    const CoachInstallCheck first = co_await check();
    if (first.state == CoachInstallState::ready) co_return CoachPrepareOutcome::alreadyReady;
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the second check has to be awaited.
    std::exception_ptr error;
    try {
        co_await install();
        co_return CoachPrepareOutcome::installed;
    } catch (...) {
        error = std::current_exception();
    }
    // The disk is judged again, since the failed install may have changed it. An outdated coach
    // still has a path and is kept; with no executable the first error goes on to the caller.
    const CoachInstallCheck again = co_await check();
    if (!again.executablePath) std::rethrow_exception(error);
    if (onKeptInstalled) onKeptInstalled(error);
    co_return CoachPrepareOutcome::keptInstalledAfterFailure;
}

QCoro::Task<BootstrapCoachSelection> CoachBootstrap::selectEntry(
    QString appVersion, std::optional<CoachPlatformEntry> channelEntry, bool channelIsProduction,
    std::function<QCoro::Task<std::optional<CoachPlatformEntry>>()> fetchProductionEntry, LogFn log) {
    // The channel entry wins whenever it accepts the app, and production is then not fetched. Its
    // URL is not tested here; resolveManifestEntry has done that before the call.
    if (channelEntry && channelEntry->acceptsApp(appVersion)) co_return BootstrapCoachSelection{*channelEntry, CoachEntrySource::channel};
    // Gathers one reason per refused source, so the final exception explains them all at once.
    QStringList refusals;
    const QString channelWhy = channelEntry ? channelEntry->describeAppGate(appVersion) : QStringLiteral("manifest unavailable");
    refusals << QStringLiteral("channel: ") + channelWhy;
    if (log) log(QStringLiteral("[Backend] manifest entry refused — ") + channelWhy);
    // When the channel is production itself, there is no second manifest to fall back to.
    if (!channelIsProduction) {
        std::optional<CoachPlatformEntry> production;
        try {
            if (fetchProductionEntry) production = co_await fetchProductionEntry();
        } catch (const std::exception& e) {
            // A failed fetch is treated like a missing entry, so the caller gets the incompatible
            // error with both reasons rather than a bare network error.
            if (log) log(QStringLiteral("[Backend] production manifest fallback failed: ") + QString::fromUtf8(e.what()));
            production.reset();
        }
        // An entry without a URL cannot be downloaded, so it is refused even if it accepts the
        // app.
        if (production && !production->url().isEmpty() && production->acceptsApp(appVersion)) {
            if (log) log(QStringLiteral("[Backend] falling back to production Coach %1 (%2)").arg(production->version(), production->url()));
            co_return BootstrapCoachSelection{*production, CoachEntrySource::production};
        }
        if (production) {
            const QString why = production->describeAppGate(appVersion);
            refusals << QStringLiteral("production: ") + why;
            if (log) log(QStringLiteral("[Backend] production entry refused too — ") + why);
        } else {
            refusals << QStringLiteral("production: manifest unavailable");
            if (log) log(QStringLiteral("[Backend] production manifest has no entry for fallback"));
        }
    }
    throw CoachInstallException(CoachInstallStage::incompatible, QStringLiteral("no Coach in the manifest accepts app %1 (%2)")
                                                                      .arg(appVersion, refusals.join(QStringLiteral("; "))));
}

QCoro::Task<CoachPlatformEntry> CoachBootstrap::resolveManifestEntry(QString appVersion) {
    // The shared pointer keeps the source alive across the awaits below, even if the tree's hook
    // is replaced meanwhile.
    std::shared_ptr<CoachManifestSource> source = CoachInstallTree::instance().manifestSource;
    // With no source set the inert one stands in, so the steps below need no null test.
    if (!source) source = std::make_shared<InertCoachManifestSource>();
    // Asked before any fetch: without a signing key no entry could be accepted, and the
    // unconfigured stage tells this from a network problem.
    if (!source->canTrustManifests()) {
        throw CoachInstallException(CoachInstallStage::unconfigured,
                                    QStringLiteral("this build has no manifest signing key, so it cannot install the Coach"));
    }
    const std::optional<CoachPlatformEntry> entry = co_await source->channelEntry();
    // An entry without a URL is as useless as none, so both end in the manifest stage. The
    // source's own last error is preferred as detail when it has one.
    if (!entry || entry->url().isEmpty()) {
        const QString detail = source->lastError().isEmpty() ? QStringLiteral("CDN fetch did not complete") : source->lastError();
        throw CoachInstallException(CoachInstallStage::manifest,
                                    QStringLiteral("Coach manifest unreachable — cannot bootstrap the Coach binary. Check your internet "
                                                   "connection and restart Vexarin. (Manifest URL: %1)")
                                        .arg(detail));
    }
    const bool isProduction = source->channelIsProduction();
    const std::function<QCoro::Task<std::optional<CoachPlatformEntry>>()> fetchProduction = [source] { return source->fetchProductionEntry(); };
    const LogFn log = [](const QString& line) { CoachLifecycleLog::instance().record(line); };
    const BootstrapCoachSelection chosen = co_await selectEntry(appVersion, entry, isProduction, fetchProduction, log);
    // The log gets at most the first 12 characters of the hash, enough to tell builds apart.
    const QString sha = chosen.entry.sha256().size() > 12 ? chosen.entry.sha256().left(12) : chosen.entry.sha256();
    CoachLifecycleLog::instance().record(QStringLiteral("[Backend] Using manifest URL: %1 (version %2, source %3, sha256 %4…)")
               .arg(chosen.entry.url(), chosen.entry.version(), toString(chosen.source), sha));
    co_return chosen.entry;
}

// Detects an install that could not help: the manifest offers the very version on disk, and that
// version is below the floor. With floor 2.0.0, disk 1.9.0 and manifest 1.9.0 it returns the
// conflict; with manifest 2.1.0 it returns nothing. The conflict is handed back, not thrown, so
// the caller decides.
std::optional<FloorConflictRollback> CoachFloorGuard(const QString& coachDir, const QString& manifestVersion) {
    const std::optional<QString> onDisk = readCoachVersionText(executableUnder(coachDir));
    // Without a readable version on disk there is nothing to compare, so no conflict is claimed.
    if (!onDisk) return std::nullopt;
    const QString floor = QLatin1String(kCoachVersionFloor);
    const CoachVersion disk = CoachVersion::parse(*onDisk);
    if (CoachVersion::compare(CoachVersion::parse(manifestVersion), disk) == 0 && CoachVersion::compare(disk, CoachVersion::parse(floor)) < 0)
        return FloorConflictRollback(floor, *onDisk, manifestVersion);
    return std::nullopt;
}

// ---------------------------------------------------------------- wiring

void wireCoachInstall(VexarinBackendService& service) {
    // The tree is a process-wide static, so the hooks may hold it by reference. They also refer to
    // the service that stores them.
    CoachInstallTree& tree = CoachInstallTree::instance();
    service.coachBundleDir = [&tree] { return tree.coachBundleDir(); };
    service.prepareCachedBundle = [&tree, &service] { return tree.prepareCachedBundle(service); };
    // This lambda is a coroutine and reaches its captures through the stored hook, so the hook
    // must not be replaced while a call is suspended.
    service.installCoachIfNeeded = [&tree, &service](VexarinBackendService::InstallCallbacks callbacks) -> QCoro::Task<void> {
        // A custom coach binary wins over every install location, so there is nothing to install.
        if (service.customBinaryPath && !service.customBinaryPath->isEmpty()) {
            consoleLog(QStringLiteral("[Backend] Coach install skipped: a custom coach binary is set"));
            co_return;
        }
        // The service goes along because the check also updates its upgrade flag, on the first
        // look and again after a failed install.
        const CoachBootstrap::Check check = [&tree, &service]() -> QCoro::Task<CoachInstallCheck> {
            co_return tree.checkCoachInstall(service);
        };
        const CoachBootstrap::Install install = [&service, callbacks]() -> QCoro::Task<void> {
            const CoachBundleInstaller::InstallProgress progress = [callbacks](double fraction, const QString& text) {
                // A caller may leave callbacks unset, and calling an empty std::function would
                // throw, so each one is tested first.
                if (callbacks.progress) callbacks.progress(fraction, text);
            };
            if (callbacks.downloadStarted) callbacks.downloadStarted();
            try {
                co_await CoachBundleInstaller::installFirstCoach(service, progress);
            } catch (...) {
                // The end is signalled on failure as well as on success, so a started download is
                // not left showing. The rethrow hands the error to prepare, which decides whether
                // an installed build can be kept.
                if (callbacks.downloadEnded) callbacks.downloadEnded();
                throw;
            }
            if (callbacks.downloadEnded) callbacks.downloadEnded();
        };
        // Runs only when the install failed and an executable is still there, so the start can go
        // on with the older build.
        const CoachBootstrap::KeptInstalled kept = [callbacks](std::exception_ptr error) {
            CoachLifecycleLog::instance().record(QStringLiteral("[Backend] Coach install failed; starting the installed build: ") + exceptionText(error));
            if (callbacks.keptInstalled) callbacks.keptInstalled(error);
        };
        // If the install fails with no coach on disk, the exception passes through here to whoever
        // awaits the hook, and no outcome is logged.
        const CoachPrepareOutcome outcome = co_await CoachBootstrap::prepare(check, install, kept);
        consoleLog(QStringLiteral("[Backend] Coach prepare: ") + toString(outcome));
    };
}
