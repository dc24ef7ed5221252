/*
 * Keeps the installed Coach build current by fetching a signed manifest, staging a newer build
 * beside the live one and swapping it in. initialize() restores stored facts and starts
 * checkOnce(), which may start downloadAndStage(), and a build that reaches readyToInstall goes on
 * through installNow() and runInstall(). m_state gates each of these steps, so a step that finds a
 * state it does not expect returns without acting. The work runs as coroutines on the event loop,
 * which means members can change across any co_await, and the code looks at them again or works
 * from local copies. An install counts as done once the new build answers /ready; otherwise the
 * previous build is put back where that is possible. At the end, a small adapter offers the same
 * manifest to the Coach install tree.
 */
#include "core/services/coach_updater_service.h"
#include "core/json/json_read.h"

#include "core/network/backend_config.h"
#include "core/network/url_rule.h"
#include "core/services/app_update/app_manifest_fetcher.h"
#include "core/services/app_update/download_helpers.h"
#include "core/services/app_update/manifest_signature.h"
#include "core/services/coach/coach_bundle_installer.h"
#include "core/services/coach/coach_http_client.h"
#include "core/services/coach/coach_install.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/coach_process_sweep.h"
#include "core/services/coach/coach_swap.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/async_budget.h"
#include "core/utils/child_signals.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

#include <chrono>
#include <csignal>

namespace {
// Serves as breadcrumb category, telemetry tag key and the tag handed to the bundle installer. The
// storage box itself is opened through coachUpdaterBox(), not by this text.
const QString kBox = QStringLiteral("coach_updater");
// This and the keys below name values that outlive a run. Renaming one makes the value stored by
// earlier launches invisible.
constexpr const char* kInstalledVersion = "installed_version";
constexpr const char* kEnvelope = "cached_manifest_envelope";
constexpr const char* kLastCheckAt = "last_check_at";
constexpr const char* kInstallDeferred = "install_deferred";
// The build that failed its health probe after an install; not staged again until a newer one.
constexpr const char* kFailedVersion = "failed_version";
// Keys of an older cache layout. They are never read for their content: finding one without an
// envelope leads to a discard, and a fresh cache write removes them.
const QStringList kLegacyKeys{QStringLiteral("cached_manifest"), QStringLiteral("cached_manifest_at"), QStringLiteral("cached_manifest_sig")};
constexpr const char* kSignatureHeader = "x-coach-manifest-signature";
constexpr const char* kEd25519SignatureHeader = "x-coach-manifest-signature-ed25519";
// The timeout log line in fetchManifestOnce() writes these 15 seconds out as fixed text, so the
// two have to change together.
constexpr qint64 kFetchTimeoutMs = 15000;

void log(const QString& line) { consoleLog(QStringLiteral("[CoachUpdater] ") + line); }
StorageBox box() { return StorageService::instance().coachUpdaterBox(); }

void breadcrumb(const QString& message, const QVariantMap& data) {
    SentryService::instance().addBreadcrumb(message, kBox, data, QStringLiteral("info"));
}

QString localIsoNow() { return Clock::instance().nowUtc().toLocalTime().toString(Qt::ISODateWithMs); }

// Accepts three dotted numbers with an optional build number: "1.2.3" and "1.2.3+4" pass, while
// "1.2" and "v1.2.3" do not. checkOnce() asks this before comparing, so a malformed manifest
// version is not ranked against the installed one.
bool hasParsableVersion(const QString& v) {
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)(?:\\+(\\d+))?$"));
    return re.match(v).hasMatch();
}

// Above zero means a is the newer version, below zero means it is the older one.
int compareVersions(const QString& a, const QString& b) { return CoachVersion::compare(CoachVersion::parse(a), CoachVersion::parse(b)); }

// Gives an empty string when the file cannot be opened, which callers read as "no version known".
// The trim drops the line end that would otherwise make equal versions look different.
QString readVersionFile(const QString& bundle) {
    QFile f(bundle + QStringLiteral("/Vexarin Coach/_internal/VERSION"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// Returns the raw text of df, or nothing when df cannot be started or does not end in time;
// hasFreeSpace() takes nothing as enough room. The folder comes by value because the coroutine
// outlives the caller's expression while it is suspended.
QCoro::Task<std::optional<QString>> defaultDf(QString folder) {
    QProcess p;
    ChildSignals::restoreOnStart(p);
    // -P keeps each file system on one line and -k counts in blocks of 1024 bytes.
    // dfOutputHasSpace() depends on both.
    p.start(QStringLiteral("df"), {QStringLiteral("-Pk"), folder});
    if (!p.waitForStarted(5000)) co_return std::nullopt;
    // The wait runs on the event loop so the window keeps drawing.
    const qint64 deadline = Clock::instance().monotonicMs() + 5000;
    while (p.state() != QProcess::NotRunning && Clock::instance().monotonicMs() < deadline) {
        const qint64 pause = 20;
        co_await Clock::instance().delay(pause);
    }
    // A df that hangs, for instance on a dead network mount, is killed and given a second to end,
    // so the QProcess is not destroyed around a running child. The exit code is not looked at on
    // the normal path; the parser judges the text alone.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
        co_return std::nullopt;
    }
    co_return QString::fromLocal8Bit(p.readAllStandardOutput());
}
} // namespace

// ---------------------------------------------------------------- texts

QString stateName(CoachUpdaterState s) {
    // The switch has no default, so a compiler with the usual warnings on points out a new state
    // that lacks a name. The empty string below is reached for a value outside the enum.
    switch (s) {
    case CoachUpdaterState::idle: return QStringLiteral("idle");
    case CoachUpdaterState::checking: return QStringLiteral("checking");
    case CoachUpdaterState::upToDate: return QStringLiteral("upToDate");
    case CoachUpdaterState::updateAvailable: return QStringLiteral("updateAvailable");
    case CoachUpdaterState::downloading: return QStringLiteral("downloading");
    case CoachUpdaterState::verifying: return QStringLiteral("verifying");
    case CoachUpdaterState::extracting: return QStringLiteral("extracting");
    case CoachUpdaterState::smokeChecking: return QStringLiteral("smokeChecking");
    case CoachUpdaterState::readyToInstall: return QStringLiteral("readyToInstall");
    case CoachUpdaterState::snapshottingSettings: return QStringLiteral("snapshottingSettings");
    case CoachUpdaterState::stoppingOldCoach: return QStringLiteral("stoppingOldCoach");
    case CoachUpdaterState::swappingBinaries: return QStringLiteral("swappingBinaries");
    case CoachUpdaterState::startingNewCoach: return QStringLiteral("startingNewCoach");
    case CoachUpdaterState::applyingSettings: return QStringLiteral("applyingSettings");
    case CoachUpdaterState::installCompleted: return QStringLiteral("installCompleted");
    case CoachUpdaterState::installRolledBack: return QStringLiteral("installRolledBack");
    case CoachUpdaterState::installCorrupted: return QStringLiteral("installCorrupted");
    case CoachUpdaterState::downloadFailed: return QStringLiteral("downloadFailed");
    case CoachUpdaterState::fetchError: return QStringLiteral("fetchError");
    }
    return {};
}
QString stateText(CoachUpdaterState s) { return QStringLiteral("CoachUpdaterState.") + stateName(s); }

QString rejectionMessage(CoachManifestRejection r) {
    return r == CoachManifestRejection::signatureHeaderMissing ? QStringLiteral("Coach manifest signature header missing")
                                                               : QStringLiteral("Coach manifest signature mismatch");
}
// The short form for logs, breadcrumbs and telemetry tags. Anything other than a missing header
// counts as a mismatch, here as in the two functions around it.
QString rejectionReason(CoachManifestRejection r) {
    return r == CoachManifestRejection::signatureHeaderMissing ? QStringLiteral("signature_header_missing")
                                                               : QStringLiteral("signature_mismatch");
}
// A missing header is most often a cache or proxy stripping it; a wrong signature may be tampering.
QString rejectionLevel(CoachManifestRejection r) {
    return r == CoachManifestRejection::signatureHeaderMissing ? QStringLiteral("warning") : QStringLiteral("error");
}

// A value that is no string, is empty or does not parse gives nothing instead of an exception.
// decodeSignedRecord() then refuses the whole record, since its age could not be judged.
std::optional<QDateTime> parseOptionalDateTime(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    const std::optional<IsoDateTime> parsed = mr::parseIso8601(text);
    if (!parsed || !parsed->value.isValid()) return std::nullopt;
    return parsed->value;
}

// Builds the text kept under the envelope key. The app version goes in so that a cache written by
// another app version can be told apart later.
QString encodeSignedRecord(const QString& appVersion, const QDateTime& at, const QString& body, const std::optional<QString>& sig) {
    // Written by hand so the keys keep their order.
    Json j = Json::object();
    // decodeSignedRecord() accepts exactly this number. A change of layout needs a new number on
    // both sides, after which older records count as unreadable and are discarded.
    j["v"] = 1;
    // The body is stored as one string, not as nested JSON, because the signature covers its exact
    // bytes. Parsing it and writing it again could change spacing or key order and break the
    // check.
    j["body"] = body.toStdString();
    j["sig"] = sig ? Json(sig->toStdString()) : Json(nullptr);
    j["at"] = at.toLocalTime().toString(Qt::ISODateWithMs).toStdString();
    j["app"] = appVersion.toStdString();
    return QString::fromStdString(j.dump());
}

// Returns nothing for text that is not JSON, for another layout number and for a missing or
// mistyped field. A record without a signature still decodes, with sig left unset, which lets the
// caller log "unsigned" apart from "unreadable".
std::optional<SignedRecord> decodeSignedRecord(const QString& text) {
    Json j;
    try {
        j = jr::parseJsonText(text.toUtf8());
    } catch (...) {
        return std::nullopt;
    }
    if (!j.is_object()) return std::nullopt;
    const auto v = j.find("v");
    if (v == j.end() || !v->is_number_integer() || v->get<qint64>() != 1) return std::nullopt;
    const auto body = j.find("body");
    const auto at = j.find("at");
    const auto app = j.find("app");
    if (body == j.end() || !body->is_string() || at == j.end() || !at->is_string() || app == j.end() || !app->is_string()) return std::nullopt;
    const std::optional<QDateTime> when = parseOptionalDateTime(*at);
    if (!when) return std::nullopt;
    SignedRecord r;
    r.body = QString::fromStdString(body->get<std::string>());
    r.at = *when;
    r.app = QString::fromStdString(app->get<std::string>());
    const auto sig = j.find("sig");
    // Absent and null both mean unsigned; a sig of any other non-string type spoils the record.
    if (sig != j.end() && !sig->is_null()) {
        if (!sig->is_string()) return std::nullopt;
        r.sig = QString::fromStdString(sig->get<std::string>());
    }
    return r;
}

// Units are powers of 1024 with one decimal, or two for GB. For example, 1536 gives "1.5 KB" and
// 1677721600 gives "1.56 GB".
QString formatBytes(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes >= 1073741824LL) return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Output that has an unexpected shape counts as enough room, so an odd df does not block updates.
// In "/dev/sda1 1000000 400000 600000 40% /" the fourth field is 600000 blocks, which makes
// 614400000 bytes: enough for 500000000 and too little for 700000000.
bool dfOutputHasSpace(const QString& out, qint64 needed) {
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2) return true;
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    const QStringList fields = lines[1].trimmed().split(ws, Qt::SkipEmptyParts);
    if (fields.size() < 4) return true;
    bool ok = false;
    qint64 blocks = fields[3].toLongLong(&ok);
    // A fourth field that is present but no number is taken as zero free blocks, so here, unlike
    // for a short line, a positive need is refused.
    if (!ok) blocks = 0;
    return blocks * 1024 >= needed;
}

// ---------------------------------------------------------------- the service

struct CoachUpdaterService::ManifestReady {
    bool done = false;
    std::optional<CoachManifest> value;
};

CoachUpdaterService& CoachUpdaterService::instance() {
    static CoachUpdaterService s;
    return s;
}

// Construction and test reset share one body, so the defaults stand in a single place.
CoachUpdaterService::CoachUpdaterService() { resetForTest(); }

// Puts hooks, limits and in-memory state back to their defaults. Values in the storage box stay as
// they are, and coroutines already under way are not cancelled.
void CoachUpdaterService::resetForTest() {
    stopCoachCallback = {};
    startCoachCallback = {};
    isUserBusy = {};
    isCoachDegraded = {};
    // The install tree is asked at each call and not here, so a later change there is seen, and a
    // test can put another function in its place.
    supportDir = [] { return CoachInstallTree::instance().supportDir(); };
    appVersion = [] { return CoachInstallTree::instance().appVersion(); };
    signingKey = manifestSigningKey();
    publicKey = manifestPublicKey();
    staticHost = BackendEndpoints::current().staticContentHost;
    runDf = defaultDf;
    // Pauses after the first and second failed staging attempts. The third failure is final and
    // needs none.
    attemptPausesMs = {5000, 10000};
    // Six minutes each. The deferral message in runInstall() spells out 360s, so it has to follow
    // a change of the ready limit.
    readyTimeoutMs = startTimeoutMs = 360000;
    stopTimeoutMs = portReleaseMs = 8000;
    manifestWaitMs = 30000;
    // One try is made per second, so this is about 60 seconds, the figure that the log line in
    // loadInstalledVersion() gives.
    versionWaitTries = 60;
    m_initialized = false;
    m_state = CoachUpdaterState::idle;
    m_manifest.reset();
    m_entry.reset();
    m_lastManifestBody.reset();
    m_lastManifestSignature.reset();
    m_installedVersion.clear();
    m_lastError.reset();
    m_manifestReady.reset();
    m_progress = 0.0;
    m_bytesReceived = m_bytesTotal = 0;
    m_stagedBinaryPath.reset();
    m_badVersions.clear();
    m_readyWaitTimedOut = m_installDeferred = m_deferredForRun = m_installUnderWay = false;
    m_notConfiguredLogged = false;
    m_appVersion.reset();
    // Without this, a later initialize() would connect the listener a second time and run its
    // check twice per change.
    if (m_listenerRegistered) {
        disconnect(this, &CoachUpdaterService::changed, this, nullptr);
        m_listenerRegistered = false;
    }
}

// The provider is asked once and the answer is kept. A provider that is unset or throws gives an
// empty text, which is kept as well and not tried again until a reset.
QString CoachUpdaterService::appVersionText() {
    if (!m_appVersion) {
        try {
            m_appVersion = appVersion ? appVersion() : QString();
        } catch (...) {
            m_appVersion = QString();
        }
    }
    return *m_appVersion;
}

// Gate for both checking and downloading. The log line appears once per run because this is asked
// again at every check.
bool CoachUpdaterService::keyConfigured() {
    if (ManifestKeys(signingKey, publicKey).configured()) return true;
    if (!m_notConfiguredLogged) {
        m_notConfiguredLogged = true;
        log(QStringLiteral("updates not configured (no manifest signing key)"));
    }
    return false;
}

QString CoachUpdaterService::installRoot() const { return supportDir() + QStringLiteral("/vexarin_backend"); }
CoachSwapPaths CoachUpdaterService::swapPathsFor() const { return CoachSwapPaths::forUpdater(installRoot()); }
QString CoachUpdaterService::configJsonPath(const QString& bundleDir) { return bundleDir + QStringLiteral("/Vexarin Coach/_internal/config.json"); }
// The program sits in a folder of its own name inside the bundle, so the repeated part of the path
// is intended.
QString CoachUpdaterService::binaryPathIn(const QString& bundleDir) { return bundleDir + QStringLiteral("/Vexarin Coach/Vexarin Coach"); }
// The leading :: picks the free function. Without it the member would call itself without end; the
// same holds for restoreConfigJson() below.
std::optional<QByteArray> CoachUpdaterService::snapshotConfigJson(const QString& bundleDir) { return ::snapshotConfigJson(bundleDir); }
void CoachUpdaterService::restoreConfigJson(const QString& bundleDir, const std::optional<QByteArray>& bytes) {
    ::restoreConfigJson(bundleDir, bytes);
}

// A track setting that cannot be read falls back to production, so a storage fault does not stop
// update checks.
QUrl CoachUpdaterService::manifestLocation() const {
    QString track = QStringLiteral("production");
    try {
        track = readStoredCoachTrack();
    } catch (...) {
    }
    return QUrl(coachManifestUrlForChannel(track, staticHost));
}

// Setting the current state again does nothing, so listeners and breadcrumbs see real transitions
// only. The breadcrumb reads m_lastError and m_entry, so a caller with an error to report has to
// store it before calling this.
void CoachUpdaterService::setState(CoachUpdaterState s) {
    if (s == m_state) return;
    const CoachUpdaterState old = m_state;
    // Stored before notify(), so that whoever reacts reads the new state. A reaction may itself
    // start further work.
    m_state = s;
    notify();
    QVariantMap data{{QStringLiteral("installed"), m_installedVersion}};
    if (m_entry) data.insert(QStringLiteral("available"), m_entry->version());
    if (m_lastError) data.insert(QStringLiteral("last_error"), *m_lastError);
    breadcrumb(QStringLiteral("state: ") + stateName(old) + QStringLiteral(" → ") + stateName(s), data);
}

// ---------------------------------------------------------------- start-up

QCoro::Task<void> CoachUpdaterService::initialize() {
    // The order matters: the installed version has to be known before checkOnce() compares against
    // it, the cached manifest has to be loaded before the fetch can replace it, and an interrupted
    // swap has to be finished before the check looks for a live binary.
    if (m_initialized) co_return;
    // Set before the first co_await, so a second call made meanwhile returns at once. That second
    // caller cannot take its return as a sign that loading has finished.
    m_initialized = true;
    // Created before anything suspends, so waitForManifest() called during start-up has something
    // to wait on instead of giving up at once.
    if (!m_manifestReady) m_manifestReady = std::make_shared<ManifestReady>();
    co_await loadInstalledVersion();
    loadCachedManifest();
    loadDeferral();
    repairInterruptedSwap();
    // Not awaited: a QCoro task starts running when it is called and continues on the event loop,
    // so start-up does not wait for the network.
    checkOnce();
    if (!m_listenerRegistered) {
        m_listenerRegistered = true;
        // Runs on every change, progress included. maybeAutoInstallOnReady() filters by state, so
        // the listener needs no conditions of its own.
        connect(this, &CoachUpdaterService::changed, this, [this] { maybeAutoInstallOnReady(); });
    }
}

// Takes the version from the VERSION file in the bundle, then from the stored stamp, then falls
// back to 0.0.0. The file comes first because it travels with the build on disk, while the stamp
// can lag behind.
QCoro::Task<void> CoachUpdaterService::loadInstalledVersion() {
    try {
        std::optional<QString> stamp;
        // Caught on its own, so that an unreadable stamp does not keep the VERSION file from being
        // read.
        try {
            const std::optional<Json> v = box().get(QLatin1String(kInstalledVersion));
            if (v && v->is_string()) stamp = QString::fromStdString(v->get<std::string>());
        } catch (const std::exception& e) {
            log(QStringLiteral("could not read installed stamp: ") + QString::fromUtf8(e.what()));
        }
        const QString bundle = installRoot() + QStringLiteral("/vexarin-coach-linux");
        QString version = readVersionFile(bundle);
        // The coach install tree creates an empty bundle folder on first use; only a folder with
        // content can be a legacy extraction still writing.
        const bool bundleHasContent = QFileInfo(bundle).isDir() && !QDir(bundle).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (version.isEmpty() && bundleHasContent) {
            log(QStringLiteral("bundle dir present but no VERSION yet; waiting up to 60s for legacy extraction to finish"));
            // Ends as soon as a version can be read. initialize() awaits this, so the first check
            // is held back until the version turns up or the tries run out.
            for (int i = 1; i <= versionWaitTries && version.isEmpty(); ++i) {
                const qint64 second = 1000;
                co_await Clock::instance().delay(second);
                version = readVersionFile(bundle);
                if (!version.isEmpty())
                    log(QStringLiteral("VERSION file appeared after %1s (legacy extraction race resolved): %2").arg(i).arg(version));
            }
        }
        if (!version.isEmpty()) {
            m_installedVersion = version;
            if (stamp && !stamp->isEmpty() && *stamp != version)
                log(QStringLiteral("installed stamp %1 differs from VERSION file %2; the file wins").arg(*stamp, version));
            else
                log(QStringLiteral("installed version from VERSION file: ") + version);
            // Brings the stamp in line with the file, so a later launch that cannot read the file
            // still has the right number.
            box().put(QLatin1String(kInstalledVersion), Json(version.toStdString()));
        } else if (stamp && !stamp->isEmpty()) {
            m_installedVersion = *stamp;
            log(QStringLiteral("installed version from stamp: ") + *stamp);
        } else {
            // Ranks below any real release, so whatever the manifest offers looks newer.
            // checkOnce() still leaves the download alone while no live binary exists.
            m_installedVersion = QStringLiteral("0.0.0");
            log(QStringLiteral("no installed Coach; seeding installed version 0.0.0 (refreshed after the install)"));
            box().put(QLatin1String(kInstalledVersion), Json("0.0.0"));
        }
    } catch (...) {
        m_installedVersion.clear();
        log(QStringLiteral("could not load installed stamp: ") + exceptionText());
    }
}

// Fills m_manifest and m_entry from the last accepted fetch, so waitForManifest() can answer
// before the network does. Unusable records and wrong signatures are removed from the box, whereas
// a record that is too old, or that meets no configured key, is passed over and left in place.
void CoachUpdaterService::loadCachedManifest() {
    try {
        const StorageBox b = box();
        std::optional<QString> envelope;
        const std::optional<Json> raw = b.get(QLatin1String(kEnvelope));
        // A value stored as a JSON object instead of a string is turned back into text, so the
        // decoder sees the same form in both cases.
        if (raw) envelope = raw->is_string() ? QString::fromStdString(raw->get<std::string>()) : QString::fromStdString(raw->dump());
        bool legacy = false;
        for (const QString& k : kLegacyKeys) legacy = legacy || b.containsKey(k);
        // Old keys alone are reason enough to go on, because the discard below is what clears them
        // out.
        if (!envelope && !legacy) return;
        const auto discard = [&b] {
            b.remove(QLatin1String(kEnvelope));
            b.removeMany(kLegacyKeys);
        };
        std::optional<SignedRecord> record;
        QString problem;
        if (envelope) {
            // The checks run from shape to signature to app version, and the first one that fails
            // names the reason. A record from another app version is dropped, so an app update
            // starts with a fresh fetch.
            record = decodeSignedRecord(*envelope);
            if (!record) problem = QStringLiteral("envelope_unreadable");
            else if (!record->sig) problem = QStringLiteral("unsigned");
            else if (record->app != appVersionText()) problem = QStringLiteral("other_app");
        } else {
            problem = QStringLiteral("legacy_layout");
        }
        if (!problem.isEmpty()) {
            log(QStringLiteral("discarding cached manifest (") + problem + QLatin1Char(')'));
            breadcrumb(QStringLiteral("cached manifest discarded"), {{QStringLiteral("reason"), problem}});
            discard();
            return;
        }
        // Up to and including 86400 seconds the record is used; from 86401 on it is ignored. It is
        // not deleted, as the next successful fetch overwrites it.
        if (record->at.secsTo(Clock::instance().nowUtc()) > 24 * 3600) return;
        // Without a key nothing cached is trusted, and nothing is reported either. The kept
        // signature is of the form this build judges by, so a copy cached under the HMAC alone is
        // not trusted once a public key is set.
        const ManifestKeys keys(signingKey, publicKey);
        if (!keys.configured()) return;
        // Has to come before the body is parsed or used, because the box is ordinary local storage
        // whose content may have changed since it was written.
        if (!verifyKeptManifestSignature(record->body.toUtf8(), *record->sig, keys)) {
            log(QStringLiteral("cached manifest signature mismatch — discarding cache"));
            SentryService::instance().captureMessage(QStringLiteral("Coach cached manifest signature mismatch"), QStringLiteral("warning"),
                                                     {QStringLiteral("coach_manifest"), QStringLiteral("cache_signature_mismatch")},
                                                     {{kBox, QStringLiteral("cache_signature_mismatch")}});
            discard();
            return;
        }
        const Json body = jr::parseJsonText(record->body.toUtf8());
        if (!body.is_object()) return;
        m_manifest = CoachManifest::fromJson(body);
        m_entry = m_manifest->linux();
        log(QStringLiteral("loaded cached manifest from %1 (available=%2)")
                .arg(record->at.toLocalTime().toString(Qt::ISODateWithMs), m_entry ? m_entry->version() : QStringLiteral("none")));
    } catch (...) {
        log(QStringLiteral("cached manifest load failed (non-fatal): ") + exceptionText());
    }
}

void CoachUpdaterService::loadDeferral() {
    try {
        // A stored deferral does not hold back this launch. What blocks automatic installs is
        // m_deferredForRun, which is not stored; this flag is restored as information and merely
        // silences one log line.
        const std::optional<Json> v = box().get(QLatin1String(kInstallDeferred));
        m_installDeferred = v && v->is_boolean() && v->get<bool>();
    } catch (...) {
        m_installDeferred = false;
    }
}

void CoachUpdaterService::repairInterruptedSwap() {
    // Deals with a run that ended in the middle of a swap. A failure here is logged and start-up
    // goes on.
    try {
        if (CoachSwapPaths::finishInterruptedSwap(swapPathsFor()))
            log(QStringLiteral("startup: finished interrupted swap (current dir reconstructed from staging or previous)"));
    } catch (...) {
        log(QStringLiteral("finishInterruptedSwap error (non-fatal): ") + exceptionText());
    }
}

// ---------------------------------------------------------------- manifest

QCoro::Task<std::optional<CoachManifest>> CoachUpdaterService::waitForManifest() {
    // A manifest from the cache or from an earlier check answers at once, even while a newer fetch
    // is still running.
    if (m_manifest) co_return m_manifest;
    // The local copy keeps the object alive across the delays below, even if the member is reset
    // meanwhile. A null pointer means that no check was ever started, so waiting would be
    // pointless.
    const std::shared_ptr<ManifestReady> ready = m_manifestReady;
    if (!ready) co_return std::nullopt;
    if (!ready->done) {
        // A short poll on the house clock: the check settles within seconds, the limit is 30 s.
        const qint64 deadline = Clock::instance().monotonicMs() + manifestWaitMs;
        while (!ready->done && Clock::instance().monotonicMs() < deadline) {
            const qint64 step = 50;
            co_await Clock::instance().delay(step);
        }
        if (!ready->done) {
            log(QStringLiteral("waitForManifest timed out after 30s"));
            co_return std::nullopt;
        }
    }
    // May still be empty: a check that failed without a cached manifest also counts as settled.
    co_return ready->value;
}

// One request with three possible outcomes: fetched is set on success, rejection is set when the
// signature is missing or wrong, and neither is set for timeouts, other statuses, empty bodies and
// bad JSON. The caller retries on a rejection alone.
QCoro::Task<CoachManifestFetchOnce> CoachUpdaterService::fetchManifestOnce(QUrl location, bool cacheBusted) {
    CoachManifestFetchOnce out;
    try {
        QList<QPair<QByteArray, QByteArray>> headers;
        // Asks caches on the way to check with the origin before they answer with a stored copy.
        if (cacheBusted) headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
        const PlainGetResponse response = co_await plainHttpGetWithHeaders(location, kFetchTimeoutMs, headers);
        if (response.status != 200) {
            log(QStringLiteral("manifest fetch returned HTTP %1 from %2").arg(response.status).arg(location.toString()));
            co_return out;
        }
        if (response.body.isEmpty()) co_return out;
        // With a public key the Ed25519 header is the signature; an HMAC beside it counts for nothing.
        const ManifestKeys keys(signingKey, publicKey);
        const std::optional<QByteArray> header = response.header(keys.usesPublicKey() ? kEd25519SignatureHeader : kSignatureHeader);
        const QString headerText = header ? QString::fromLatin1(*header).trimmed() : QString();
        // The signature is checked over the text after decoding and encoding it again, which is
        // the same form loadCachedManifest() checks later. A body that is not valid UTF-8 changes
        // on this way and so does not match its signature.
        const QString body = QString::fromUtf8(response.body);
        std::optional<CoachManifestRejection> rejection;
        if (headerText.isEmpty()) rejection = CoachManifestRejection::signatureHeaderMissing;
        else if (!verifyKeptManifestSignature(body.toUtf8(), headerText, keys)) rejection = CoachManifestRejection::signatureMismatch;
        if (rejection) {
            log(QStringLiteral("manifest %1 verification FAILED (%2, key=configured) — rejecting fetch")
                    .arg(keys.usesPublicKey() ? QStringLiteral("Ed25519") : QStringLiteral("HMAC"), rejectionReason(*rejection)));
            out.rejection = rejection;
            const auto headerOr = [&response](const char* name, const QString& fallback) {
                const std::optional<QByteArray> v = response.header(name);
                return v ? QString::fromLatin1(*v) : fallback;
            };
            // These tags help to tell a stale or altered cached copy from a wrong file at the
            // origin: age and etag describe the copy, and the first 12 hex digits of the hash let
            // two reports be compared without sending the body.
            out.tags.insert(QStringLiteral("http_status"), QString::number(response.status));
            out.tags.insert(QStringLiteral("etag"), headerOr("etag", QStringLiteral("none")));
            out.tags.insert(QStringLiteral("age"), headerOr("age", QStringLiteral("none")));
            out.tags.insert(QStringLiteral("content_length"), headerOr("content-length", QString::number(response.body.size())));
            out.tags.insert(QStringLiteral("body_sha256_prefix"),
                            QString::fromLatin1(QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex().left(12)));
            out.tags.insert(QStringLiteral("header_present"), headerText.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
            co_return out;
        }
        // Parsing waits until the signature has been accepted, so unsigned content does not reach
        // the manifest reader.
        const Json parsed = jr::parseJsonText(response.body);
        if (!parsed.is_object()) co_return out;
        // Body and signature travel together with the parsed manifest, because the cache needs the
        // original text to verify it again at the next launch.
        out.fetched = FetchedCoachManifest{body, CoachManifest::fromJson(parsed), headerText.toLower()};
    } catch (const PlainGetTimeout&) {
        log(QStringLiteral("manifest fetch timed out after 0:00:15.000000"));
    } catch (...) {
        log(QStringLiteral("manifest fetch error: ") + exceptionText());
    }
    co_return out;
}

// Returns a manifest whose signature was accepted, or nothing. It leaves the service's manifest
// members alone, so it can also serve a fetch for another channel.
QCoro::Task<std::optional<FetchedCoachManifest>> CoachUpdaterService::fetchManifestWithRetry(QUrl location) {
    if (!keyConfigured()) co_return std::nullopt;
    const CoachManifestFetchOnce first = co_await fetchManifestOnce(location, false);
    if (first.fetched) co_return first.fetched;
    // A plain failure ends here. Only a rejected signature earns a second request, as a cache
    // serving an old body with a new header, or dropping the header, can cause one.
    if (!first.rejection) co_return std::nullopt;
    QVariantMap data{{QStringLiteral("reason"), rejectionReason(*first.rejection)}};
    for (auto it = first.tags.begin(); it != first.tags.end(); ++it) data.insert(it.key(), it.value());
    breadcrumb(QStringLiteral("manifest signature rejected; retrying cache-busted"), data);

    QUrl busted = location;
    QUrlQuery query(busted);
    // The current time in milliseconds makes the address new, so a cache that stores by full
    // address has no copy to answer with.
    query.addQueryItem(QStringLiteral("cb"), QString::number(Clock::instance().nowMsSinceEpoch()));
    busted.setQuery(query);
    const CoachManifestFetchOnce second = co_await fetchManifestOnce(busted, true);
    if (second.fetched) co_return second.fetched;

    // The second rejection is preferred because it describes the cache-busted answer. If the retry
    // failed in another way, the first one is reported, and that one is known to be set at this
    // point.
    const CoachManifestFetchOnce& reported = second.rejection ? second : first;
    const CoachManifestRejection r = *reported.rejection;
    log(rejectionMessage(r) + QStringLiteral(" after a cache-busted retry — rejecting fetch"));
    QVariantMap tags{{kBox, rejectionReason(r)}, {QStringLiteral("retried"), QStringLiteral("true")}};
    for (auto it = reported.tags.begin(); it != reported.tags.end(); ++it) tags.insert(it.key(), it.value());
    SentryService::instance().captureMessage(rejectionMessage(r), rejectionLevel(r), {QStringLiteral("coach_manifest"), rejectionReason(r)}, tags);
    co_return std::nullopt;
}

// Failure to write is harmless to the current run: the manifest is already in memory, and the next
// launch merely has no cached copy to start from.
void CoachUpdaterService::cacheManifest(const FetchedCoachManifest& fetched) {
    try {
        const QString record = encodeSignedRecord(appVersionText(), Clock::instance().nowUtc(), fetched.body, fetched.signature);
        const StorageBox b = box();
        b.put(QLatin1String(kEnvelope), Json(record.toStdString()));
        // Comes after the new envelope is stored, so a failing write does not also cost the old
        // entries.
        b.removeMany(kLegacyKeys);
    } catch (...) {
        log(QStringLiteral("manifest cache write failed (non-fatal): ") + exceptionText());
    }
}

bool CoachUpdaterService::liveBinaryExists() const {
    try {
        const QFileInfo info(binaryPathIn(installRoot() + QStringLiteral("/vexarin-coach-linux")));
        return info.isFile();
    } catch (...) {
        return false;
    }
}

std::optional<QString> CoachUpdaterService::storedFailedVersion() {
    try {
        const std::optional<Json> v = box().get(QLatin1String(kFailedVersion));
        if (v && v->is_string()) return QString::fromStdString(v->get<std::string>());
    } catch (...) {
    }
    return std::nullopt;
}

// Has to run on every way out of a check that was started, failed ones included. Otherwise
// waitForManifest() would sit out its whole limit.
void CoachUpdaterService::finishCheck() {
    try {
        // Records when a check ended, whatever its result.
        box().put(QLatin1String(kLastCheckAt), Json(localIsoNow().toStdString()));
    } catch (...) {
    }
    if (m_manifestReady && !m_manifestReady->done) {
        m_manifestReady->done = true;
        // After a failed fetch this can still be the cached manifest. It is set once; later checks
        // reach waiters through m_manifest, which waitForManifest() looks at first.
        m_manifestReady->value = m_manifest;
        notify();
    }
}

QCoro::Task<void> CoachUpdaterService::checkOnce() {
    // Turns away a second check while one is running, since both would write the same manifest
    // members.
    if (m_state == CoachUpdaterState::checking) co_return;
    if (!m_manifestReady) m_manifestReady = std::make_shared<ManifestReady>();
    setState(CoachUpdaterState::checking);
    if (!keyConfigured()) {
        m_lastError = QStringLiteral("Updates not configured");
        setState(CoachUpdaterState::fetchError);
        finishCheck();
        co_return;
    }
    try {
        // Cleared first, so that after a failed fetch these two do not show the text of an earlier
        // check.
        m_lastManifestBody.reset();
        m_lastManifestSignature.reset();
        const QUrl location = manifestLocation();
        const std::optional<FetchedCoachManifest> fetched = co_await fetchManifestWithRetry(location);
        if (!fetched) {
            setState(CoachUpdaterState::fetchError);
            finishCheck();
            co_return;
        }
        m_lastManifestBody = fetched->body;
        m_lastManifestSignature = fetched->signature;
        m_manifest = fetched->manifest;
        // Cached before versions are compared, so a manifest that offers nothing new is also ready
        // for the next launch.
        cacheManifest(*fetched);
        m_entry = m_manifest->linux();
        // A manifest without a usable Linux entry is no error for the user, so the state becomes
        // upToDate and the installed build stays.
        if (!m_entry || !hasParsableVersion(m_entry->version())) {
            log(QStringLiteral("manifest has no valid entry for current platform; staying on installed=") + m_installedVersion);
            setState(CoachUpdaterState::upToDate);
            finishCheck();
            co_return;
        }
        const CoachPlatformEntry entry = *m_entry;
        const QString available = entry.version();
        // With 1.5.0 installed, an offered 1.6.0 gives a positive result and goes on, 1.5.0 gives
        // zero and stops, and 1.4.0 goes on only if the entry allows a downgrade.
        const int cmp = compareVersions(available, m_installedVersion);
        const bool downgrade = cmp < 0 && entry.allowDowngrade();
        const QString verdict = cmp > 0 ? QStringLiteral("NEWER")
                                : cmp == 0 ? QStringLiteral("same")
                                : downgrade ? QStringLiteral("OLDER (downgrade accepted)")
                                            : QStringLiteral("older");
        log(QStringLiteral("manifest fetched — installed=%1 available=%2 (%3)").arg(m_installedVersion, available, verdict));
        if (!(cmp > 0 || downgrade)) {
            setState(CoachUpdaterState::upToDate);
            finishCheck();
            co_return;
        }
        const QString app = appVersionText();
        // The entry can demand certain app versions. A build that does not fit this app is passed
        // over quietly, and the next check asks again.
        if (!entry.acceptsApp(app)) {
            log(entry.describeAppGate(app) + QStringLiteral(" — skipping Coach update"));
            setState(CoachUpdaterState::upToDate);
            finishCheck();
            co_return;
        }
        if (!liveBinaryExists()) {
            log(QStringLiteral("no live Coach binary on disk — deferring Phase 2 to VexarinBackendService bootstrap (prevents duplicate "
                               "~800MB download on first install)"));
            setState(CoachUpdaterState::upToDate);
            finishCheck();
            co_return;
        }
        setState(CoachUpdaterState::updateAvailable);
        const std::optional<QString> failed = storedFailedVersion();
        // The failure mark is lifted once something newer is offered. With 1.5.0 marked and 1.5.1
        // available the key goes away; with 1.5.0 or an allowed 1.4.0 on offer it stays.
        if (failed && compareVersions(available, *failed) > 0) {
            try {
                box().remove(QLatin1String(kFailedVersion));
            } catch (...) {
            }
        }
        // Two separate memories: m_badVersions holds builds that could not be staged and lasts for
        // this run, while the stored failed version holds a build that was installed but did not
        // come up. In both cases the state stays at updateAvailable.
        if (m_badVersions.contains(available)) {
            log(QStringLiteral("skipping download — version ") + available + QStringLiteral(" previously marked bad"));
        } else if (failed && *failed == available) {
            log(QStringLiteral("skipping download — version ") + available + QStringLiteral(" failed its health probe after an earlier install"));
        } else {
            // Started without being awaited, so the check can finish while the download runs. The
            // lambda captures nothing on purpose: parameters are copied into the coroutine,
            // whereas captures would die with the temporary lambda at the first suspension.
            [](CoachUpdaterService* self, CoachPlatformEntry e) -> QCoro::Task<void> {
                co_await self->downloadAndStage(e);
                // Asked directly as well, because the listener is connected late in initialize().
                // If the listener was quicker, m_installUnderWay or the changed state makes this
                // call return.
                self->maybeAutoInstallOnReady();
            }(this, entry);
        }
    } catch (...) {
        const QString error = exceptionText();
        m_lastError = error;
        CoachLifecycleLog::instance().record(QStringLiteral("[CoachUpdater] manifest check failed: ") + error);
        reportException(error, QStringLiteral("CoachUpdaterService._checkOnce"), currentStackTrace());
        setState(CoachUpdaterState::fetchError);
    }
    finishCheck();
}

// ---------------------------------------------------------------- staging

void CoachUpdaterService::onProgress(qint64 received, qint64 total) {
    m_bytesReceived = received;
    m_bytesTotal = total;
    // With an unknown total there is no fraction to work out, and dividing would fail on zero. The
    // byte count above is still kept.
    if (total <= 0) return;
    m_progress = double(received) / double(total);
    // Limits notifications to about one per percent. For a total of 838860800 bytes the step is
    // 8388609, and a report goes out when the received count lies less than 65536 past a multiple
    // of it. The added 1 keeps the divisor above zero for totals under 100.
    if (received % (total / 100 + 1) < 65536) notify();
}

// Answers yes whenever the free space cannot be found out: no df hook, a hook that throws, or one
// that returns nothing. A disk that is really full then shows up as a failed attempt.
QCoro::Task<bool> CoachUpdaterService::hasFreeSpace(QString folder, qint64 needed) {
    std::optional<QString> out;
    try {
        if (runDf) out = co_await runDf(folder);
    } catch (...) {
        out.reset();
    }
    if (!out) co_return true;
    co_return dfOutputHasSpace(*out, needed);
}

// Carries out one full try and throws on any failure, which downloadAndStage() turns into a retry.
// The hash is checked before the archive is unpacked, and the unpacked program before its path is
// published.
QCoro::Task<void> CoachUpdaterService::stageAttempt(CoachPlatformEntry entry, QString expected, QString archive, QString staging, int attempt) {
    setState(CoachUpdaterState::downloading);
    m_progress = 0.0;
    m_bytesReceived = m_bytesTotal = 0;
    notify();
    log(QStringLiteral("downloading %1 (attempt %2/3) from %3").arg(entry.version()).arg(attempt).arg(entry.url()));
    // A size below 1 stands for "not stated" and is passed on as no value instead of as a zero
    // length.
    const std::optional<qint64> size = entry.sizeBytes() >= 1 ? std::optional<qint64>(entry.sizeBytes()) : std::nullopt;
    const CoachBundleInstaller::DownloadProgress progress = [this](qint64 r, qint64 t) { onProgress(r, t); };
    const QString url = entry.url();
    const DownloadLimits limits;
    const qint64 got = co_await CoachBundleInstaller::download(archive, size, progress, url, true, limits);
    Q_UNUSED(got);

    setState(CoachUpdaterState::verifying);
    const QString actual = co_await sha256OfFile(archive);
    // Both sides are lowered, so hex digits written in capitals still match.
    if (actual.toLower() != expected.toLower())
        throw CoachUpdaterError(QStringLiteral("SHA-256 mismatch: manifest=%1 actual=%2").arg(expected, actual));

    setState(CoachUpdaterState::extracting);
    const QString tag = kBox;
    const std::optional<QString> binary = co_await CoachBundleInstaller::reportRejection(staging, archive, tag);
    if (!binary) throw CoachUpdaterError(QStringLiteral("extract finished but Vexarin Coach not found in archive"));

    setState(CoachUpdaterState::smokeChecking);
    QString reason;
    if (!CoachBundleInstaller::smokeCheckBinary(*binary, [&reason](const QString& r) { reason = r; }))
        throw CoachUpdaterError(QStringLiteral("smoke check failed: ") + reason);
    // Set as the last step, so a path here means the build passed every check of this attempt.
    // downloadAndStage() reads it right after success, and runInstall() refuses to start without
    // it.
    m_stagedBinaryPath = *binary;
}

QCoro::Task<bool> CoachUpdaterService::downloadAndStage(CoachPlatformEntry entry) {
    // Keeps two downloads from writing the same archive and staging folder. The result tells
    // whether a staged build is ready, so it is false while another call is still working and true
    // if that work is already done.
    switch (m_state) {
    case CoachUpdaterState::downloading:
    case CoachUpdaterState::verifying:
    case CoachUpdaterState::extracting:
    case CoachUpdaterState::smokeChecking: co_return false;
    case CoachUpdaterState::readyToInstall: co_return true;
    default: break;
    }
    if (!keyConfigured()) co_return false;
    const QString root = installRoot();
    // The swap later looks for the build at swapPathsFor().staging, so this has to name the same
    // folder.
    const QString staging = root + QStringLiteral("/vexarin-coach-linux.staging");
    const QString archive = root + QStringLiteral("/coach_staging.enc");

    QString expected;
    try {
        // Fetched before any transfer, so an entry without a usable hash fails at once, without
        // retries and without marking the version as bad.
        expected = entry.verifiedSha256();
    } catch (const CoachInstallException& e) {
        m_lastError = e.message();
        setState(CoachUpdaterState::downloadFailed);
        co_return false;
    }
    // The address must pass the house rule before anything is sent: https with a host.
    if (!isAllowedRemoteUrl(QUrl(entry.url()))) {
        m_lastError = QStringLiteral("Coach download address refused: ") + entry.url();
        log(*m_lastError);
        setState(CoachUpdaterState::downloadFailed);
        co_return false;
    }
    AppPaths::makePrivatePath(root);
    if (entry.sizeBytes() >= 1) {
        // The archive and the unpacked build lie under the same root at the same time, hence twice
        // the archive size. An archive of 838860800 bytes asks for 1677721600, shown as "1.56 GB".
        // Without a stated size the check is skipped.
        const qint64 needed = entry.sizeBytes() * 2;
        const bool enough = co_await hasFreeSpace(root, needed);
        if (!enough) {
            m_lastError = QStringLiteral("insufficient disk space (need ") + formatBytes(needed) + QLatin1Char(')');
            log(*m_lastError);
            setState(CoachUpdaterState::downloadFailed);
            co_return false;
        }
    }

    QString lastErrorText;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The outcome is carried out of the try block in a flag because C++ does not allow
        // co_await inside a catch handler, and the pause before the next attempt has to be
        // awaited.
        bool ok = false;
        try {
            co_await stageAttempt(entry, expected, archive, staging, attempt);
            ok = true;
        } catch (...) {
            lastErrorText = exceptionText();
        }
        if (ok) {
            m_progress = 1.0;
            setState(CoachUpdaterState::readyToInstall);
            log(QStringLiteral("staged %1 at %2 — ready for Phase 3 install").arg(entry.version(), *m_stagedBinaryPath));
            co_return true;
        }
        log(QStringLiteral("attempt %1/3 failed: %2").arg(attempt).arg(lastErrorText));
        // Clears half-unpacked files so the next attempt starts with an empty place. The archive
        // stays until the last attempt has failed.
        CoachFs::removeQuietly(staging);
        if (attempt < 3) {
            // Attempt 1 takes index 0 and waits 5000 ms, attempt 2 takes index 1 and waits 10000
            // ms. A shorter list gives 0, which means no pause.
            const qint64 pause = attemptPausesMs.value(attempt - 1, 0);
            if (pause > 0) co_await Clock::instance().delay(pause);
        }
    }
    // Stops later checks in this run from downloading the same version again. Nothing is stored,
    // so the next launch gives it another chance.
    m_badVersions.insert(entry.version());
    m_lastError = lastErrorText;
    reportException(lastErrorText.isEmpty() ? QStringLiteral("unknown error") : lastErrorText,
                    QStringLiteral("CoachUpdaterService._downloadAndStage version=") + entry.version(), currentStackTrace());
    CoachFs::removeQuietly(archive);
    setState(CoachUpdaterState::downloadFailed);
    co_return false;
}

// ---------------------------------------------------------------- install

void CoachUpdaterService::deferInstall() {
    // Holds back automatic installs for the rest of the run through m_deferredForRun. The staged
    // build and its state stay, and a direct call to installNow() still goes through.
    m_installDeferred = true;
    m_deferredForRun = true;
    try {
        box().put(QLatin1String(kInstallDeferred), Json(true));
    } catch (...) {
    }
    notify();
}

void CoachUpdaterService::maybeAutoInstallOnReady() {
    // Called after staging and on change notifications, so it has to be cheap and harmless to
    // repeat. m_installUnderWay covers the time in which an install is waiting and the state still
    // reads readyToInstall.
    if (m_state != CoachUpdaterState::readyToInstall) return;
    if (m_deferredForRun || m_installUnderWay) return;
    if (!m_installDeferred) log(QStringLiteral("readyToInstall reached → auto-installing silently"));
    // Runs detached, with self as a parameter so that it lives in the coroutine and not in the
    // lambda. Passing false means a busy user is respected.
    [](CoachUpdaterService* self) -> QCoro::Task<void> { co_await self->installNow(false); }(this);
}

// Returns true only when the new build has come up. force skips the question whether the user is
// busy, and it is one of the conditions under which runInstall() may skip waiting for the current
// build.
QCoro::Task<bool> CoachUpdaterService::installNow(bool force) {
    if (m_state != CoachUpdaterState::readyToInstall) co_return false;
    if (m_installUnderWay) co_return false;
    // Taken before the first co_await, so no second install can slip in. Exceptions are caught
    // below, so the flag is released on every path; an early return added in between would leave
    // it set and block later installs.
    m_installUnderWay = true;
    bool result = false;
    try {
        bool busy = false;
        if (!force && isUserBusy) {
            try {
                busy = co_await isUserBusy();
            } catch (...) {
                // A hook that fails counts as "not busy", so a broken hook cannot hold updates
                // back for good.
                busy = false;
            }
        }
        if (busy) {
            m_installDeferred = true;
            try {
                box().put(QLatin1String(kInstallDeferred), Json(true));
            } catch (...) {
            }
            log(QStringLiteral("user is busy (Dota / match in progress); install deferred to next launch"));
            // m_installUnderWay is still true here, so a listener reacting to this notification
            // does not start the install over.
            notify();
        } else if (m_state == CoachUpdaterState::readyToInstall) {
            // The state was read again just before, because it may have changed while isUserBusy()
            // was awaited.
            m_installDeferred = false;
            try {
                box().put(QLatin1String(kInstallDeferred), Json(false));
            } catch (...) {
            }
            result = co_await runInstall(force);
        }
    } catch (...) {
        log(QStringLiteral("install failed: ") + exceptionText());
        result = false;
    }
    m_installUnderWay = false;
    co_return result;
}

// Polls until a 200 answer arrives or the limit is reached. With a second of pause between tries,
// the six minutes allow at most about 360 of them. It changes no state, so the caller decides what
// a failure means.
QCoro::Task<bool> CoachUpdaterService::waitForReady(QUrl location) {
    const qint64 deadline = Clock::instance().monotonicMs() + readyTimeoutMs;
    while (Clock::instance().monotonicMs() < deadline) {
        bool ok = false;
        try {
            const CoachHttpResponse r = co_await CoachHttpClient::instance().get(location, 1000);
            ok = r.status == 200;
        } catch (...) {
        }
        if (ok) co_return true;
        const qint64 pause = 1000;
        co_await Clock::instance().delay(pause);
    }
    co_return false;
}

// Ends processes that outlived the polite stop, matched by resolved path so that symbolic links do
// not hide them. It does not wait for them to go; waitForPortRelease() is called after it for
// that.
void CoachUpdaterService::killStragglers(const QString& binaryPath) {
    try {
        const QString wanted = QFileInfo(binaryPath).canonicalFilePath();
        // An empty result means the binary does not exist. Going on would be harmful, because a
        // process whose executable cannot be resolved also gives an empty path and would count as
        // a match.
        if (wanted.isEmpty()) return;
        // Only processes of our own install root whose executable is exactly this binary; under the
        // test harness only children this run spawned (the guard's rule).
        for (qint64 pid : CoachProcessSweep::matchingPids(installRoot())) {
            if (QFileInfo(CoachProcessSweep::executableOf(pid)).canonicalFilePath() != wanted) continue;
            if (!ProcessKillGuard::allowsKill(pid)) continue;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    } catch (...) {
    }
}

// Finds out whether the port is free by binding it for a moment. When the limit passes it returns
// as well, without an error, so the caller carries on and the later /ready probe shows the result.
QCoro::Task<void> CoachUpdaterService::waitForPortRelease() {
    const qint64 deadline = Clock::instance().monotonicMs() + portReleaseMs;
    while (true) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(CoachPorts::coachHttp))) {
            // Released at once, since the coach about to start needs this port.
            probe.close();
            co_return;
        }
        if (Clock::instance().monotonicMs() >= deadline) co_return;
        const qint64 pause = 250;
        co_await Clock::instance().delay(pause);
    }
}

// Starts the build that lies at paths.current and reports how that went. It moves no files, so the
// caller has to be sure that the previous build is in place first.
QCoro::Task<void> CoachUpdaterService::rollback(CoachSwapPaths paths) {
    if (startCoachCallback) {
        const QString binary = binaryPathIn(paths.current);
        // A copy, so that replacing the hook during the wait does not pull the running function
        // away.
        const auto start = startCoachCallback;
        const AsyncWork work = [start, binary]() -> QCoro::Task<void> { co_await start(binary); };
        const BudgetResult r = co_await awaitWithBudget(work, startTimeoutMs);
        // Running over the budget or throwing does not settle the matter, as the start may have
        // worked all the same. The /ready probe below decides.
        if (!r.ok())
            log(QStringLiteral("rollback startCoachCallback threw: ") + r.error + QStringLiteral(" — probing /ready anyway to determine actual state"));
    }
    const QUrl ready = coachUrl(QStringLiteral("/ready"));
    const bool up = co_await waitForReady(ready);
    if (up) {
        // m_lastError is left alone here, so it still names the failure that made the rollback
        // necessary.
        setState(CoachUpdaterState::installRolledBack);
    } else {
        m_lastError = QStringLiteral("rollback completed on disk but old Coach did not respond");
        reportException(*m_lastError, QStringLiteral("CoachUpdaterService.installNow rollback"));
        setState(CoachUpdaterState::installCorrupted);
    }
}

// Runs the install in fixed steps: wait for the current build, save its settings, stop it, swap
// folders, restore the settings, start the new build and probe it. Giving up before the stop
// leaves the running coach untouched; after it, the code tries to bring a working build back.
QCoro::Task<bool> CoachUpdaterService::runInstall(bool force) {
    if (m_state != CoachUpdaterState::readyToInstall) {
        log(QStringLiteral("installNow() called in wrong state: ") + stateText(m_state) + QStringLiteral(" (expected readyToInstall). No-op."));
        co_return false;
    }
    if (!m_stagedBinaryPath) {
        log(QStringLiteral("installNow: no staged binary path. No-op."));
        co_return false;
    }
    const CoachSwapPaths paths = swapPathsFor();
    // Read once at the start, because a check that runs during the waits below may replace m_entry
    // with another version.
    const QString target = m_entry ? m_entry->version() : m_installedVersion;
    const QString before = m_installedVersion;
    const QUrl readyUrl = coachUrl(QStringLiteral("/ready"));

    // Waiting makes sense only if there is a current build that could answer. With no folder
    // there, the install goes straight on.
    if (QFileInfo(paths.current).isDir()) {
        // A dead coach would never answer /ready, so the install meant to replace it would be put
        // off each time. The wait is skipped when the host reports the coach as degraded, or when
        // a forced install goes back, say from 1.5.0 to 1.4.0, after an earlier wait in this
        // session timed out.
        std::optional<QString> bypass;
        if (isCoachDegraded && isCoachDegraded()) bypass = QStringLiteral("known-dead signal from host");
        else if (force && m_readyWaitTimedOut && compareVersions(target, before) < 0)
            bypass = QStringLiteral("heuristic: force install + prior ready-wait timeout this session + target %1 < installed %2 (rollback)").arg(target, before);
        if (bypass) {
            const QString line = QStringLiteral("[CoachUpdater] current Coach known-dead — bypassing pre-swap /ready wait (rollback/emergency install) [")
                                 + *bypass + QLatin1Char(']');
            consoleLog(line);
            CoachLifecycleLog::instance().record(line);
        } else {
            const bool up = co_await waitForReady(readyUrl);
            // The wait can last minutes, so the state is checked again before anything is stopped.
            if (m_state != CoachUpdaterState::readyToInstall) co_return false;
            if (!up) {
                // Remembered for the session: it is one of the three conditions under which a
                // later forced install may skip this wait.
                m_readyWaitTimedOut = true;
                log(QStringLiteral("installNow: current Coach did not become ready within 360s. Deferring install to next launch to avoid "
                                   "racing the host extraction."));
                m_installDeferred = true;
                try {
                    box().put(QLatin1String(kInstallDeferred), Json(true));
                } catch (...) {
                }
                notify();
                co_return false;
            }
            m_readyWaitTimedOut = false;
        }
    }

    // The staged build must still be there before the running coach is stopped for it.
    const QString stagingGone = QStringLiteral("staging directory disappeared between Phase 2 and swap (another service may have wiped "
                                               "vexarin_backend/) — will retry on next manifest poll");
    if (!QFileInfo(paths.staging).isDir()) {
        m_lastError = stagingGone;
        reportException(stagingGone, QStringLiteral("CoachUpdaterService.installNow pre-swap-verify"));
        m_stagedBinaryPath.reset();
        setState(CoachUpdaterState::downloadFailed);
        co_return false;
    }

    setState(CoachUpdaterState::snapshottingSettings);
    // config.json lies inside the bundle folder that the swap replaces, so its bytes have to be in
    // memory before the folders move.
    const std::optional<QByteArray> config = snapshotConfigJson(paths.current);
    if (config) log(QStringLiteral("preserved config.json (%1 bytes) for restore post-swap").arg(config->size()));

    setState(CoachUpdaterState::stoppingOldCoach);
    if (stopCoachCallback) {
        const auto stop = stopCoachCallback;
        const AsyncWork work = [stop]() -> QCoro::Task<void> { co_await stop(); };
        const BudgetResult r = co_await awaitWithBudget(work, stopTimeoutMs);
        // A stop that fails or takes too long does not end the install, because the kill below
        // deals with whatever is still running.
        if (!r.ok()) log(QStringLiteral("stopCoachCallback failed: ") + r.error + QStringLiteral(" — falling back to process-level kill"));
    }
    // Runs after a successful stop too, as a process may linger. The port wait has to follow, or
    // the new build could start while its port is still taken.
    killStragglers(binaryPathIn(paths.current));
    co_await waitForPortRelease();

    // Checked a second time because stopping and waiting for the port can take many seconds,
    // during which the folder may have been removed.
    if (!QFileInfo(paths.staging).isDir()) {
        // Gone while the old coach stopped: put the current build back to work first.
        if (startCoachCallback && QFileInfo(binaryPathIn(paths.current)).isFile()) {
            const auto start = startCoachCallback;
            const QString binary = binaryPathIn(paths.current);
            const AsyncWork work = [start, binary]() -> QCoro::Task<void> { co_await start(binary); };
            const BudgetResult r = co_await awaitWithBudget(work, startTimeoutMs);
            if (!r.ok()) log(QStringLiteral("restarting the current Coach failed: ") + r.error);
        }
        m_lastError = stagingGone;
        reportException(stagingGone, QStringLiteral("CoachUpdaterService.installNow pre-swap-verify"));
        m_stagedBinaryPath.reset();
        setState(CoachUpdaterState::downloadFailed);
        co_return false;
    }

    setState(CoachUpdaterState::swappingBinaries);
    const SwapResult swap = co_await performCoachSwap(paths);
    if (!swap.ok) {
        m_lastError = swap.error.value_or(QStringLiteral("unknown swap error"));
        reportException(*m_lastError, QStringLiteral("CoachUpdaterService.installNow swap"));
        // The old build is still in its place but was stopped above, so it has to be started
        // again. If it is not intact, there is nothing to start.
        if (swap.currentIntact) co_await rollback(paths);
        else setState(CoachUpdaterState::downloadFailed);
        co_return false;
    }

    // Has to happen after the swap, which would otherwise carry the file away, and before the
    // start, so that the new build finds the user's settings.
    restoreConfigJson(paths.current, config);
    setState(CoachUpdaterState::startingNewCoach);
    if (!startCoachCallback) {
        log(QStringLiteral("no startCoachCallback wired — caller must restart Coach themselves (e.g. via VexarinBackendService.startBackend)"));
    } else {
        const auto start = startCoachCallback;
        const QString binary = binaryPathIn(paths.current);
        const AsyncWork work = [start, binary]() -> QCoro::Task<void> { co_await start(binary); };
        const BudgetResult r = co_await awaitWithBudget(work, startTimeoutMs);
        // Logged and no more, since the probe below gives the verdict.
        if (!r.ok()) log(QStringLiteral("startCoachCallback failed: ") + r.error + QStringLiteral(" (the start may still have succeeded; probing)"));
    }

    const bool ready = co_await waitForReady(readyUrl);
    if (ready) {
        setState(CoachUpdaterState::applyingSettings);
        // Moved forward only after the new build has answered, so a build that does not come up is
        // not recorded as installed.
        m_installedVersion = target;
        try {
            box().put(QLatin1String(kInstalledVersion), Json(target.toStdString()));
        } catch (...) {
        }
        m_stagedBinaryPath.reset();
        m_readyWaitTimedOut = false;
        setState(CoachUpdaterState::installCompleted);
        log(QStringLiteral("install completed — now on ") + target);
        // Uses the version noted at the start, because m_installedVersion already holds the target
        // by now.
        if (m_entry && m_entry->allowDowngrade() && compareVersions(target, before) < 0)
            SentryService::instance().captureMessage(QStringLiteral("Coach downgrade applied (%1 → %2)").arg(before, target), QStringLiteral("info"),
                                                     {}, {{kBox, QStringLiteral("downgrade_applied")}, {QStringLiteral("from_version"), before},
                                                          {QStringLiteral("to_version"), target}});
        co_return true;
    }

    m_lastError = QStringLiteral("new Coach failed health probe — rolling back");
    reportException(*m_lastError, QStringLiteral("CoachUpdaterService.installNow health"));
    // Remembered across launches so the same build is not downloaded and installed again each start.
    try {
        // checkOnce() compares this with the version on offer and skips the download while they
        // are equal. An empty target names no build, so it is not stored.
        if (!target.isEmpty()) box().put(QLatin1String(kFailedVersion), Json(target.toStdString()));
    } catch (...) {
    }
    m_stagedBinaryPath.reset();
    if (swap.canRollback) {
        // The build that failed its probe may still run and hold the coach port: stop it before
        // the previous build is started in its place.
        if (stopCoachCallback) {
            const auto stop = stopCoachCallback;
            const AsyncWork work = [stop]() -> QCoro::Task<void> { co_await stop(); };
            const BudgetResult r = co_await awaitWithBudget(work, stopTimeoutMs);
            if (!r.ok()) log(QStringLiteral("stopping the failed Coach failed: ") + r.error);
        }
        // At this point paths.current still holds the failed build, so this matches its processes.
        // It has to come before the restore below puts another build at that path.
        killStragglers(binaryPathIn(paths.current));
        co_await waitForPortRelease();
    }
    // The previous build is started only if it was really put back. If there was nothing to
    // restore or the move failed, no working build is left in place, and the state says so.
    if (swap.canRollback && CoachSwapPaths::markFailedAndRestorePrevious(paths)) co_await rollback(paths);
    else setState(CoachUpdaterState::installCorrupted);
    co_return false;
}

// ---------------------------------------------------------------- the install's manifest source

namespace {
// Lets the install tree ask for manifests without knowing the updater. It holds no data of its own
// and goes to the service at each call, so it needs no refresh after a check.
class UpdaterManifestSource final : public CoachManifestSource {
public:
    // Waits for the check already under way and sends no request itself. It gives nothing when
    // that check brings no manifest in time, or when the manifest has no Linux entry.
    QCoro::Task<std::optional<CoachPlatformEntry>> channelEntry() override {
        const std::optional<CoachManifest> m = co_await CoachUpdaterService::instance().waitForManifest();
        if (!m) co_return std::nullopt;
        co_return m->linux();
    }
    // Goes to the network each time and asks for the production channel whatever track is stored.
    // The result is handed back without replacing the manifest that the service holds for its own
    // channel.
    QCoro::Task<std::optional<CoachPlatformEntry>> fetchProductionEntry() override {
        CoachUpdaterService& u = CoachUpdaterService::instance();
        const QUrl production(coachManifestUrlForChannel(QStringLiteral("production"), u.staticHost));
        const std::optional<FetchedCoachManifest> f = co_await u.fetchManifestWithRetry(production);
        if (!f) co_return std::nullopt;
        co_return f->manifest.linux();
    }
    // Only "staging", with case and outer spaces ignored, counts as another channel. Any other
    // text, and a setting that cannot be read, is treated as production, which matches the
    // fallback in manifestLocation().
    bool channelIsProduction() const override {
        try {
            return readStoredCoachTrack().trimmed().toLower() != QLatin1String("staging");
        } catch (...) {
            return true;
        }
    }
    QString lastError() const override { return CoachUpdaterService::instance().lastError().value_or(QString()); }
    std::optional<CoachPlatformEntry> cachedEntry() const override { return CoachUpdaterService::instance().entry(); }
    // Asks the same question as keyConfigured() but writes no log line, so it can be called
    // freely.
    bool canTrustManifests() const override {
        const CoachUpdaterService& u = CoachUpdaterService::instance();
        return ManifestKeys(u.signingKey, u.publicKey).configured();
    }
};
} // namespace

// Connects the two services. initialize() or checkOnce() has to be called as well, because until a
// check has started, channelEntry() finds nothing to wait for and returns empty.
void useCoachUpdaterManifest(CoachInstallTree& tree) { tree.manifestSource = std::make_shared<UpdaterManifestSource>(); }
