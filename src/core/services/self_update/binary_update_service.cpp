/*
 * Finds, downloads and installs a full update of the Linux AppImage through one state machine that
 * announces its changes with changed(). initialize() restores what the store kept and starts the
 * timers; checkNow() fetches the manifest, decides whether this install is offered the build and
 * goes straight on to the download. The finished file waits in the ready state until updateNow()
 * has asked for it and the waitReason hook names no obstacle; install() then verifies it again,
 * starts the helper and ends the process. The next start compares versions to learn whether the
 * swap worked.
 */
#include "core/services/self_update/binary_update_service.h"
#include "core/json/json_read.h"

#include "core/services/app_update/app_update_track.h"
#include "core/services/app_update/manifest_signature.h"
#include "core/utils/async_budget.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <nlohmann/json.hpp>

namespace {
constexpr const char* kTag = "[BinaryUpdate] ";

QString failureName(DownloadFailure f) {
    switch (f) {
    case DownloadFailure::network: return QStringLiteral("network");
    case DownloadFailure::io: return QStringLiteral("io");
    case DownloadFailure::sizeMismatch: return QStringLiteral("sizeMismatch");
    case DownloadFailure::shaMismatch: return QStringLiteral("shaMismatch");
    }
    // Reached only by a value outside the enum; with no default label above, the compiler can warn
    // when a new enumerator is left out.
    return QStringLiteral("io");
}

} // namespace

// One check in flight: every caller of checkNow waits for the same run.
class BinaryUpdateFlight : public QObject {
    Q_OBJECT
public:
    // Lets a caller that arrives after done() was emitted skip the wait, since the signal is not
    // repeated.
    bool finished = false;
    void finish() {
        finished = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

// Keeps the QObject class inside this .cpp; the service and each waiter share the flight through a
// shared_ptr, so it outlives whichever of them goes first.
struct BinaryUpdateService::Flight {
    BinaryUpdateFlight signal;
};

QString stateName(BinaryUpdateState s) {
    switch (s) {
    case BinaryUpdateState::idle: return QStringLiteral("idle");
    case BinaryUpdateState::checking: return QStringLiteral("checking");
    case BinaryUpdateState::available: return QStringLiteral("available");
    case BinaryUpdateState::downloading: return QStringLiteral("downloading");
    case BinaryUpdateState::verifying: return QStringLiteral("verifying");
    case BinaryUpdateState::ready: return QStringLiteral("ready");
    case BinaryUpdateState::applying: return QStringLiteral("applying");
    case BinaryUpdateState::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}
QString stateText(BinaryUpdateState s) { return QStringLiteral("BinaryUpdateState.") + stateName(s); }

QString stageName(BinaryUpdateStage s) {
    switch (s) {
    case BinaryUpdateStage::manifest: return QStringLiteral("manifest");
    case BinaryUpdateStage::signature: return QStringLiteral("signature");
    case BinaryUpdateStage::download: return QStringLiteral("download");
    case BinaryUpdateStage::verify: return QStringLiteral("verify");
    case BinaryUpdateStage::apply: return QStringLiteral("apply");
    }
    return QStringLiteral("manifest");
}
QString stageText(BinaryUpdateStage s) { return QStringLiteral("BinaryUpdateStage.") + stageName(s); }

// Reads the first four bytes as a big-endian unsigned number and takes it modulo 100, so the
// result is 0 to 99. Bytes 00 00 01 2D are 301 and give bucket 1. The casts through quint8 stop a
// byte above 0x7F from being sign-extended into the higher bits. A digest shorter than four bytes
// falls into bucket 0.
int rolloutBucketOfDigest(const QByteArray& digest) {
    if (digest.size() < 4) return 0;
    const quint32 v = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                      (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    return int(v % 100u);
}

// The same install id gives the same bucket each time, so raising the rollout percentage only adds
// installs and does not drop those already included.
int rolloutBucket(const QString& installId) {
    return rolloutBucketOfDigest(QCryptographicHash::hash(installId.toUtf8(), QCryptographicHash::Sha256));
}

// Cuts the build suffix before parsing: "1.4.2+57" is read as "1.4.2". Text that does not parse
// gives none, and runCheck() then has nothing to compare and offers no update.
std::optional<AppVersion> runningVersionOf(const QString& text) {
    const int plus = text.indexOf(QLatin1Char('+'));
    return AppVersion::tryParse((plus >= 0 ? text.left(plus) : text).trimmed());
}

// Writes local time without a zone, such as "2026-03-01T18:05:09.123"; initialize() reads it back
// as local time.
QString localCheckTimeText(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return text;
}

// ---- LocalBinaryUpdateStore ----

LocalBinaryUpdateStore::LocalBinaryUpdateStore(std::function<StorageBox()> box) : m_box(std::move(box)) {}

// A missing box provider, a closed box, an absent key, a value that is not a string and an
// exception all come back as none, so callers handle storage trouble like a first run.
std::optional<QString> LocalBinaryUpdateStore::readText(const QString& key) const {
    try {
        if (!m_box) return std::nullopt;
        const StorageBox box = m_box();
        if (!box.isOpen()) return std::nullopt;
        const std::optional<Json> v = box.get(key);
        if (!v || !v->is_string()) return std::nullopt;
        return QString::fromStdString(v->get<std::string>());
    } catch (...) {
        return std::nullopt;
    }
}

// Best effort: when the box is closed or throws, the value is dropped without a word, so callers
// must not count on it being there at the next start.
void LocalBinaryUpdateStore::writeText(const QString& key, const QString& value) const {
    try {
        if (!m_box) return;
        const StorageBox box = m_box();
        if (box.isOpen()) box.put(key, Json(value.toStdString()));
    } catch (...) {
    }
}

void LocalBinaryUpdateStore::remove(const QString& key) const {
    try {
        if (!m_box) return;
        const StorageBox box = m_box();
        if (box.isOpen()) box.remove(key);
    } catch (...) {
    }
}

// ---- BinaryUpdateService ----

BinaryUpdateService::BinaryUpdateService(AppManifestFetcher fetcher, BinaryDownloader downloader, LinuxAppImageApplier applier,
                                         LocalBinaryUpdateStore store, BinaryUpdateHooks hooks, BinaryUpdateLimits limits,
                                         QObject* parent)
    : QObject(parent), m_fetcher(std::move(fetcher)), m_downloader(downloader), m_applier(std::move(applier)),
      m_store(std::move(store)), m_hooks(std::move(hooks)), m_limits(limits) {}

// Set before the members are destroyed, so that a timer or notification arriving during teardown
// finds the service disposed and does nothing.
BinaryUpdateService::~BinaryUpdateService() { m_disposed = true; }

BinaryUpdateService& BinaryUpdateService::instance() {
    static std::unique_ptr<BinaryUpdateService> s = createBinaryUpdateService();
    return *s;
}

QString BinaryUpdateService::currentVersionLabel() const {
    if (m_currentVersion) return m_currentVersion->toString();
    if (!m_currentVersionText.isEmpty()) return m_currentVersionText;
    return QStringLiteral("—");
}

// An unknown total counts as no progress, which also avoids dividing by zero. The clamp covers a
// download that delivers more bytes than the total announced.
double BinaryUpdateService::progress() const {
    if (m_totalBytes < 1) return 0.0;
    return std::clamp(double(m_downloadedBytes) / double(m_totalBytes), 0.0, 1.0);
}

bool BinaryUpdateService::readyToRestart() const {
    return m_state == BinaryUpdateState::ready && m_manifest && m_artifact && !waitingForSafeMoment();
}

// Looks at the offer, not at the state: the version stays available while the build downloads and
// after a failure, until the offer is withdrawn or the cache is cleared.
std::optional<AppVersion> BinaryUpdateService::releaseVersion() const {
    if (m_manifest && m_artifact) return m_manifest->version;
    return std::nullopt;
}

void BinaryUpdateService::notify() {
    if (!m_disposed) Q_EMIT changed();
}

// Setting the current state again does nothing and emits nothing, which is why several callers
// call notify() themselves when only other fields changed. Entering any state but failed clears
// the failure stage and message, so the two never describe an earlier failure.
void BinaryUpdateService::setState(BinaryUpdateState s) {
    if (s == m_state) return;
    m_state = s;
    if (s != BinaryUpdateState::failed) {
        m_failureStage.reset();
        m_lastError.reset();
    }
    notify();
}

// The stage and message are stored before the state changes, so listeners to changed() already see
// them. A second failure in a row would pass through setState() unnoticed, hence the direct
// notify().
void BinaryUpdateService::fail(BinaryUpdateStage stage, const QString& message) {
    m_failureStage = stage;
    m_lastError = message;
    if (m_state == BinaryUpdateState::failed) notify();
    else setState(BinaryUpdateState::failed);
    consoleLog(QString::fromLatin1(kTag) + QStringLiteral("failed (") + stageName(stage) + QStringLiteral("): ") + message);
    sendEvent(QStringLiteral("app_binary_update_failed"), {{QStringLiteral("stage"), stageName(stage)}});
}

// An exception from the analytics hook is swallowed here, so that reporting cannot break a check
// or an install.
void BinaryUpdateService::sendRaw(const QString& name, const QVariantMap& fields) {
    try {
        if (m_hooks.logEvent) m_hooks.logEvent(name, fields);
    } catch (...) {
    }
}

// Adds the common fields and then the caller's own, which win where a key is the same. "to" is
// present only while a manifest is held, so an event about a release must be sent before the
// manifest is reset.
void BinaryUpdateService::sendEvent(const QString& name, const QVariantMap& own) {
    QVariantMap fields;
    fields.insert(QStringLiteral("from"), currentVersionLabel());
    if (m_manifest) fields.insert(QStringLiteral("to"), m_manifest->version.toString());
    QString channel = QStringLiteral("production");
    // The channel stays "production" when the hook is absent or throws.
    try {
        if (m_hooks.analyticsChannel) channel = m_hooks.analyticsChannel();
    } catch (...) {
    }
    fields.insert(QStringLiteral("channel"), channel);
    fields.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    for (auto it = own.begin(); it != own.end(); ++it) fields.insert(it.key(), it.value());
    sendRaw(name, fields);
}

// The returned pointer owns the timer: the caller has to store it, since dropping it ends the
// timer, and assigning a new one to the same member replaces the old. A disposed service ignores a
// timeout that still arrives.
std::unique_ptr<ClockTimer> BinaryUpdateService::makeTimer(qint64 ms, bool singleShot, std::function<void()> fire) {
    std::unique_ptr<ClockTimer> t = Clock::instance().createTimer(this);
    t->setSingleShot(singleShot);
    connect(t.get(), &ClockTimer::timeout, this, [this, fire = std::move(fire)] {
        if (!m_disposed) fire();
    });
    t->start(ms);
    return t;
}

// Runs once; later calls return at once. The running version has to be known before
// consumePendingApply(), which compares against it.
QCoro::Task<void> BinaryUpdateService::initialize() {
    if (m_initialized || m_disposed) co_return;
    m_initialized = true;
    try {
        m_currentVersionText = m_hooks.runningVersion ? m_hooks.runningVersion() : QString();
    } catch (...) {
        m_currentVersionText.clear();
    }
    m_currentVersion = runningVersionOf(m_currentVersionText);

    const std::optional<QString> storedId = m_store.readText(QString::fromLatin1(LocalBinaryUpdateStore::kInstallId));
    if (storedId && !storedId->isEmpty()) {
        m_installId = *storedId;
    } else {
        // Sixteen random bytes become 32 hex digits. The id is stored because the rollout bucket
        // is derived from it: a new id at each start would move this install in and out of a
        // partial rollout.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words, 4);
        QByteArray bytes(reinterpret_cast<const char*>(words), 16);
        m_installId = QString::fromLatin1(bytes.toHex());
        m_store.writeText(QString::fromLatin1(LocalBinaryUpdateStore::kInstallId), m_installId);
    }

    const std::optional<QString> lastCheck = m_store.readText(QString::fromLatin1(LocalBinaryUpdateStore::kLastCheckAt));
    if (lastCheck) {
        QDateTime t = QDateTime::fromString(*lastCheck, Qt::ISODateWithMs);
        // Text that neither format can read leaves the last check time unset.
        if (!t.isValid()) t = QDateTime::fromString(*lastCheck, Qt::ISODate);
        if (t.isValid()) m_lastCheckedAt = t;
    }

    consumePendingApply();

    // Both timers exist before a remembered request is honoured below, so runFirstCheck() can stop
    // the first one and the check does not run twice.
    m_firstCheckTimer = makeTimer(m_limits.firstCheckMs, true, [this] { runFirstCheck(); });
    m_periodicTimer = makeTimer(m_limits.periodicMs, false, [this] { checkNow(); });
    notify();
    if (m_firstCheckRequested) runFirstCheck();
    co_return;
}

void BinaryUpdateService::consumePendingApply() {
    const QString key = QString::fromLatin1(LocalBinaryUpdateStore::kPendingApply);
    const std::optional<QString> text = m_store.readText(key);
    if (!text) return;
    // Removed before it is parsed, so a malformed record is not met again at each start and an
    // outcome is reported at most once.
    m_store.remove(key);
    Json doc;
    try {
        doc = jr::parseJsonText(text->toUtf8());
    } catch (const JsonTypeError&) {
        return;
    }
    if (!doc.is_object()) return;
    // An absent key gives none and leaves ok alone; a value of another type clears ok, and the
    // whole record is then ignored. A missing "from" is thus tolerated and sent as empty text,
    // while a missing "to" leaves no target to compare.
    auto textOf = [&doc](const char* k, bool& ok) -> std::optional<QString> {
        if (!doc.contains(k)) return std::nullopt;
        const Json& v = doc.at(k);
        if (v.is_string()) return QString::fromStdString(v.get<std::string>());
        ok = false;
        return std::nullopt;
    };
    bool ok = true;
    const std::optional<QString> to = textOf("to", ok);
    const std::optional<QString> from = textOf("from", ok);
    if (!ok) return;
    const std::optional<AppVersion> target = AppVersion::tryParse(to);
    if (!target || !m_currentVersion) return;
    QVariantMap fields{{QStringLiteral("from"), from.value_or(QString())}, {QStringLiteral("to"), target->toString()}};
    if (*m_currentVersion >= *target) {
        m_launchOutcome = std::make_pair(QStringLiteral("app_binary_update_applied"), fields);
    } else {
        fields.insert(QStringLiteral("stage"), QStringLiteral("install"));
        m_launchOutcome = std::make_pair(QStringLiteral("app_binary_update_failed"), fields);
    }
}

// A request made before initialize() is remembered and carried out at its end, because a check
// needs the running version and the install id.
void BinaryUpdateService::requestFirstCheck() {
    if (m_disposed) return;
    if (!m_initialized) {
        m_firstCheckRequested = true;
        return;
    }
    runFirstCheck();
}

// Reached from the timer or from requestFirstCheck(), whichever comes first; the flag makes the
// other one a no-op.
void BinaryUpdateService::runFirstCheck() {
    if (m_firstCheckDone || !m_initialized || m_disposed) return;
    m_firstCheckDone = true;
    if (m_firstCheckTimer) m_firstCheckTimer->stop();
    checkNow();
}

// The flight covers the whole run, including the download that may follow the check, so an
// awaiting caller resumes only when that has ended too. A periodic tick during a long download
// joins it instead of starting a second one. Errors are logged here and do not reach the callers.
QCoro::Task<void> BinaryUpdateService::checkNow() {
    if (m_disposed) co_return;
    std::shared_ptr<Flight> flight = m_flight;
    if (!flight) {
        flight = std::make_shared<Flight>();
        m_flight = flight;
        // Runs eagerly; the flight is forgotten when it ends, whatever the outcome.
        [](BinaryUpdateService* self, std::shared_ptr<Flight> f) -> QCoro::Task<void> {
            // The service and the flight come in as parameters because the coroutine frame keeps
            // its own copies of those; captures would die with this temporary lambda at the first
            // suspension. The service may be destroyed while the check is suspended, hence the
            // guard.
            QPointer<BinaryUpdateService> guard(self);
            try {
                co_await self->runCheck();
            } catch (...) {
                if (guard) consoleLog(QString::fromLatin1(kTag) + QStringLiteral("check error: ") + exceptionText());
            }
            // Forgotten before the waiters are woken, so that one of them calling checkNow() again
            // starts a new run and does not join the finished one.
            if (guard && guard->m_flight == f) guard->m_flight.reset();
            f->signal.finish();
        }(this, flight);
    }
    // The run may have ended without ever suspending, for example when no key is configured;
    // done() has then already been emitted, and waiting for it would never return.
    if (!flight->signal.finished) co_await qCoro(&flight->signal, &BinaryUpdateFlight::done);
}

QCoro::Task<void> BinaryUpdateService::runCheck() {
    // Once install() is under way, a new manifest must not replace the one being installed.
    if (m_state == BinaryUpdateState::applying) co_return;
    // Taken out before sending, so the result of the last install is reported by the first check
    // only, even when that check finds no network.
    if (m_launchOutcome) {
        const auto outcome = *m_launchOutcome;
        m_launchOutcome.reset();
        sendRaw(outcome.first, outcome.second);
    }
    // This check takes the place of the retry that a network failure scheduled.
    if (m_networkRetryTimer) m_networkRetryTimer->stop();

    const QDateTime now = Clock::instance().nowUtc().toLocalTime();
    if (!m_currentVersion) {
        m_lastCheckedAt = now;
        notify();
        co_return;
    }
    // Without a key the fetcher sends nothing: that is "not configured", not a failure.
    if (!m_fetcher.configured()) {
        if (!m_notConfiguredLogged) {
            m_notConfiguredLogged = true;
            consoleLog(QString::fromLatin1(kTag) + QString::fromLatin1(kUpdatesNotConfigured));
        }
        co_return;
    }
    const BinaryUpdateState before = m_state;
    // An update already offered or ready stays visible during a routine re-check; only the other
    // states show "checking".
    if (before != BinaryUpdateState::available && before != BinaryUpdateState::ready) setState(BinaryUpdateState::checking);

    QString track = QStringLiteral("stable");
    try {
        if (m_hooks.readTrack) track = m_hooks.readTrack();
    } catch (...) {
    }
    const QUrl url = m_hooks.manifestUrl ? m_hooks.manifestUrl(track) : appManifestUrlForTrack(track);
    QPointer<BinaryUpdateService> guard(this);
    const AppManifestFetchResult result = co_await m_fetcher.fetch(url);
    // The service may have been destroyed or disposed during the fetch, so members are touched
    // only after this test.
    if (!guard || m_disposed) co_return;
    m_lastCheckedAt = Clock::instance().nowUtc().toLocalTime();
    m_store.writeText(QString::fromLatin1(LocalBinaryUpdateStore::kLastCheckAt), localCheckTimeText(*m_lastCheckedAt));

    if (!result.ok()) {
        const AppManifestFetchError error = result.error.value_or(AppManifestFetchError::network);
        const QString detail = result.detail.value_or(QString());
        // A missing key can also come back as a signature error with this detail text; it ends in
        // idle, not in a failure, and is logged only once.
        if (error == AppManifestFetchError::signature && detail == QLatin1String(kUpdatesNotConfigured)) {
            if (!m_notConfiguredLogged) {
                m_notConfiguredLogged = true;
                consoleLog(QString::fromLatin1(kTag) + QString::fromLatin1(kUpdatesNotConfigured));
            }
            setState(BinaryUpdateState::idle);
            co_return;
        }
        switch (error) {
        case AppManifestFetchError::network:
        case AppManifestFetchError::http:
            // Being offline is not shown as a failure: an offer found earlier stays, and anything
            // else returns to idle. The notify() below still announces the new check time when the
            // state did not change.
            if (before == BinaryUpdateState::available || before == BinaryUpdateState::ready) setState(before);
            else setState(BinaryUpdateState::idle);
            notify();
            co_return;
        case AppManifestFetchError::signature:
            fail(BinaryUpdateStage::signature, QStringLiteral("update manifest signature rejected (") + detail + QLatin1Char(')'));
            co_return;
        case AppManifestFetchError::parse:
            fail(BinaryUpdateStage::manifest, QStringLiteral("update manifest is malformed (") + detail + QLatin1Char(')'));
            co_return;
        }
    }

    const AppReleaseManifest& manifest = *result.manifest;
    const std::optional<AppPlatformArtifact> linux = manifest.linux();
    // A running version below the manifest's minimum makes the update forced, which also lets it
    // past the rollout percentage.
    const bool forced = manifest.minimumSupportedVersion && *m_currentVersion < *manifest.minimumSupportedVersion;
    const int rollout = manifest.rolloutPercent;
    // With a rollout of 25, buckets 0 to 24 are offered the build and 25 to 99 are not. At 0 only
    // forced installs get it, and at 100 or more the bucket is not looked at.
    const bool eligible = forced || rollout >= 100 || (rollout > 0 && rolloutBucket(m_installId) < rollout);
    const bool offer = linux && manifest.version > *m_currentVersion && eligible;
    // No Linux artifact, a version that is not newer, or a bucket outside the rollout all end
    // here. An earlier offer is withdrawn as well, even one already downloaded.
    if (!offer) {
        m_manifest.reset();
        m_artifact.reset();
        m_downloadedFile.reset();
        m_forced = false;
        m_failureStage.reset();
        m_lastError.reset();
        // setState() stays silent when the state is already idle, so that case announces itself;
        // in the other states the call below does it.
        if (m_state == BinaryUpdateState::idle) notify();
        setState(BinaryUpdateState::idle);
        co_return;
    }

    // The hash is compared along with the version, so a build republished under the same version
    // number counts as a new one and is downloaded again.
    const bool sameBuild = m_manifest && m_artifact && m_manifest->version == manifest.version &&
                           m_artifact->sha256 == linux->sha256;
    m_manifest = manifest;
    m_artifact = *linux;
    m_forced = forced;
    // The file already downloaded is kept only for the same build, and only if the check began in
    // the ready state; otherwise it is forgotten and fetched again.
    if (sameBuild && before == BinaryUpdateState::ready && m_downloadedFile) {
        setState(BinaryUpdateState::ready);
        notify();
        co_return;
    }
    m_downloadedFile.reset();
    if (m_state == BinaryUpdateState::available) notify();
    setState(BinaryUpdateState::available);
    const QString versionText = manifest.version.toString();
    // Periodic checks find the same version again and again; the event is sent once per version
    // for as long as the process runs.
    if (!m_announced.contains(versionText)) {
        m_announced.insert(versionText);
        sendEvent(QStringLiteral("app_binary_update_available"), {{QStringLiteral("forced"), forced}});
    }
    // Where the applier cannot work, the update stays "available" and nothing is downloaded, since
    // the file could not be installed.
    if (m_applier.unavailableReason()) co_return;
    co_await runDownload();
}

QCoro::Task<void> BinaryUpdateService::runDownload() {
    // Copied so that both attempts and the final event describe the same artifact.
    const AppPlatformArtifact artifact = *m_artifact;
    const AppVersion version = m_manifest->version;
    m_downloadedBytes = 0;
    m_totalBytes = artifact.size;
    m_lastPercent = -1;
    setState(BinaryUpdateState::downloading);
    const QString staging = m_applier.stagingDirectory().value_or(QString());
    QPointer<BinaryUpdateService> guard(this);
    DownloadResult result;
    // At most two attempts, and only a wrong size or hash earns the second one at once. A network
    // or io failure leaves the loop; the network case is retried later by a timer. A result with
    // neither file nor failure is treated as io.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) setState(BinaryUpdateState::downloading);
        auto onProgress = [guard](qint64 received, qint64 total) {
            if (guard) guard->onProgress(received, total);
        };
        // The first attempt may have moved on to verifying, which is why the loop sets the state
        // back to downloading before the second.
        auto onVerifying = [guard] {
            if (guard && !guard->m_disposed) guard->setState(BinaryUpdateState::verifying);
        };
        DownloadResult attemptResult = co_await m_downloader.download(artifact, staging, version, onProgress, onVerifying);
        if (!guard) co_return;
        result = attemptResult;
        if (result.file) break;
        const DownloadFailure f = result.failure.value_or(DownloadFailure::io);
        if (f != DownloadFailure::sizeMismatch && f != DownloadFailure::shaMismatch) break;
    }
    if (m_disposed) co_return;
    if (!result.file) {
        const DownloadFailure f = result.failure.value_or(DownloadFailure::io);
        // Wrong content is reported under the verify stage, and a transfer that did not complete
        // under download.
        const bool verify = f == DownloadFailure::sizeMismatch || f == DownloadFailure::shaMismatch;
        const QString message =
            (QStringLiteral("download ") + failureName(f) + QStringLiteral(": ") + result.message.value_or(QString())).trimmed();
        fail(verify ? BinaryUpdateStage::verify : BinaryUpdateStage::download, message);
        // The retry is a full check, so it works from a fresh manifest and not from the artifact
        // that failed.
        if (f == DownloadFailure::network) m_networkRetryTimer = makeTimer(m_limits.networkRetryMs, true, [this] { checkNow(); });
        co_return;
    }
    m_downloadedFile = *result.file;
    // When the manifest gives no size, the bytes received serve as the total. Both counters end up
    // equal, so a non-empty file shows as complete.
    m_totalBytes = artifact.size > 0 ? artifact.size : m_downloadedBytes;
    m_downloadedBytes = m_totalBytes;
    setState(BinaryUpdateState::ready);
    sendEvent(QStringLiteral("app_binary_update_downloaded"), {{QStringLiteral("bytes"), artifact.size}});
    // updateNow() called during the check or download only left a request behind; this is where it
    // is acted on.
    if (m_applyRequested) installWhenSafe();
}

// Listeners are told only when the whole percentage changes: 1,999 of 20,000 bytes is 9, and the
// next notification comes at 2,000. With an unknown total the percentage stays -1, the value
// runDownload() started with, so nothing is announced.
void BinaryUpdateService::onProgress(qint64 received, qint64 total) {
    if (m_disposed) return;
    m_downloadedBytes = received;
    if (total > 0) m_totalBytes = total;
    const int percent = m_totalBytes < 1 ? -1 : int((received * 100) / m_totalBytes);
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        notify();
    }
}

// During a check or download the request flag is enough, because runDownload() reads it when the
// file is ready. From idle, available or failed, a new check is started, which leads to the
// download and then to the install.
QCoro::Task<void> BinaryUpdateService::updateNow() {
    if (m_disposed) co_return;
    m_applyRequested = true;
    QPointer<BinaryUpdateService> guard(this);
    if (m_state == BinaryUpdateState::ready) {
        co_await installWhenSafe();
    } else if (m_state != BinaryUpdateState::downloading && m_state != BinaryUpdateState::verifying &&
               m_state != BinaryUpdateState::checking) {
        co_await checkNow();
    }
    if (guard) notify();
}

// Withdraws the request but keeps the download. An installWhenSafe() waiting for its hook sees the
// cleared flag when it resumes and stops; an install that has already begun is not interrupted.
void BinaryUpdateService::cancelPendingApply() {
    m_applyRequested = false;
    m_busyReason.reset();
    if (m_safeMomentTimer) m_safeMomentTimer->stop();
    notify();
}

// Asks the waitReason hook whether something stands in the way. No reason, or no hook, leads to
// install(); a reason is published as the busy reason and the question is repeated by a timer. The
// in-flight flag keeps a timer tick from asking again while an answer is still awaited.
QCoro::Task<void> BinaryUpdateService::installWhenSafe() {
    if (m_state != BinaryUpdateState::ready || !m_applyRequested || m_safeTestInFlight || m_disposed) co_return;
    m_safeTestInFlight = true;
    QPointer<BinaryUpdateService> guard(this);
    // The answer and the hook are held by the closure itself, not by reference into this coroutine
    // or the service, so a hook that answers after its time budget still writes to living memory.
    auto reason = std::make_shared<std::optional<QString>>();
    auto hook = m_hooks.waitReason;
    const AsyncWork ask = [hook, reason]() -> QCoro::Task<void> {
        if (!hook) co_return;
        QCoro::Task<std::optional<QString>> asked = hook();
        std::optional<QString> answer = co_await asked;
        *reason = answer;
    };
    QCoro::Task<BudgetResult> waiting = awaitWithBudget(ask, m_limits.hookMs);
    const BudgetResult r = co_await waiting;
    if (!guard) co_return;
    m_safeTestInFlight = false;
    // A hook that fails or runs out of time counts as busy: the install is put off, not forced
    // through.
    if (!r.ok()) *reason = QStringLiteral("waiting for a safe moment");
    // Checked again because the request may have been cancelled or the state changed while the
    // hook was being asked.
    if (m_disposed || m_state != BinaryUpdateState::ready || !m_applyRequested) co_return;
    if (!reason->has_value()) {
        if (m_safeMomentTimer) m_safeMomentTimer->stop();
        m_busyReason.reset();
        co_await install();
        co_return;
    }
    m_busyReason = **reason;
    // An active timer keeps repeating and is left in place; replacing it on each busy answer would
    // restart its interval.
    if (!m_safeMomentTimer || !m_safeMomentTimer->isActive())
        m_safeMomentTimer = makeTimer(m_limits.safeMomentMs, false, [this] { installWhenSafe(); });
    notify();
}

// A hook that fails or exceeds its budget is only logged, so it cannot hold up the install for
// good.
QCoro::Task<void> BinaryUpdateService::callHook(const std::function<QCoro::Task<void>()>& hook) {
    if (!hook) co_return;
    const BudgetResult r = co_await awaitWithBudget(hook, m_limits.hookMs);
    if (!r.ok()) consoleLog(QString::fromLatin1(kTag) + QStringLiteral("hook did not finish: ") + r.error);
}

// The order matters: verify, prepare, write the record, stop the coach, launch, then exit.
// Failures before the coach is stopped have nothing to restart; a failed launch removes the record
// and starts the coach again.
QCoro::Task<void> BinaryUpdateService::install() {
    if (!m_downloadedFile || !m_artifact || !m_manifest) co_return;
    // From here runCheck() and clearCachedUpdates() refuse to act, so neither the file nor the
    // manifest is taken away during the install.
    setState(BinaryUpdateState::applying);
    const QString file = *m_downloadedFile;
    const AppPlatformArtifact artifact = *m_artifact;
    QPointer<BinaryUpdateService> guard(this);
    // The file may have lain on disk for a long time while waiting for a safe moment, so the check
    // made after the download is repeated right before use.
    const bool verified = co_await BinaryDownloader::isVerified(file, artifact);
    if (!guard) co_return;
    if (!verified) {
        // A file that no longer matches is deleted, and the request is dropped with it, so a later
        // download does not install itself unasked.
        QFile::remove(file);
        m_downloadedFile.reset();
        m_applyRequested = false;
        fail(BinaryUpdateStage::verify, QStringLiteral("the downloaded update changed on disk"));
        co_return;
    }
    const ApplyOutcome prepared = m_applier.prepare();
    if (!prepared.ok) {
        m_applyRequested = false;
        fail(BinaryUpdateStage::apply, prepared.message.value_or(QStringLiteral("prepare failed")));
        co_return;
    }
    // Written before the helper starts because this process ends soon after; consumePendingApply()
    // reads it at the next start.
    const nlohmann::ordered_json record{{"from", currentVersionLabel().toStdString()},
                                        {"to", m_manifest->version.toString().toStdString()},
                                        {"at", Clock::instance().nowUtc().toUTC().toString(Qt::ISODateWithMs).toStdString()}};
    const QString pendingKey = QString::fromLatin1(LocalBinaryUpdateStore::kPendingApply);
    m_store.writeText(pendingKey, QString::fromStdString(record.dump()));
    co_await callHook(m_hooks.stopCoach);
    if (!guard) co_return;
    const ApplyOutcome launched = m_applier.launch(file);
    if (launched.ok) {
        consoleLog(QString::fromLatin1(kTag) + QStringLiteral("update helper started; exiting to let it swap the AppImage"));
        // The hotkeys are released while the process can still do so; ending the process is the
        // last step.
        co_await callHook(m_hooks.unregisterHotkeys);
        if (m_hooks.endProcess) m_hooks.endProcess();
        co_return;
    }
    // No swap will happen, and a record left behind would make the next start report a failed
    // install for a second time.
    m_store.remove(pendingKey);
    if (m_hooks.startCoach) awaitWithBudget(m_hooks.startCoach, m_limits.hookMs);
    m_applyRequested = false;
    sendEvent(QStringLiteral("app_binary_update_failed"),
              {{QStringLiteral("stage"), QStringLiteral("apply")}, {QStringLiteral("reason"), QStringLiteral("launch_failed")}});
    // Set by hand, not through fail(), which would send a second failure event after the one above
    // that carries the reason.
    m_failureStage = BinaryUpdateStage::apply;
    m_lastError = launched.message.value_or(QString());
    if (m_state == BinaryUpdateState::failed) notify();
    else {
        m_state = BinaryUpdateState::failed;
        notify();
    }
}

// Empties the staging directory and forgets the current offer, so the next check starts afresh. It
// does nothing while an update is being downloaded, verified or applied, since it would delete
// files in use.
void BinaryUpdateService::clearCachedUpdates() {
    try {
        if (m_state == BinaryUpdateState::downloading || m_state == BinaryUpdateState::verifying ||
            m_state == BinaryUpdateState::applying) {
            consoleLog(QStringLiteral("[AppUpdates] Cache clear skipped: an update is being downloaded or installed"));
            return;
        }
        const std::optional<QString> staging = m_applier.stagingDirectory();
        if (staging) {
            QDir dir(*staging);
            const QString script = QString::fromLatin1(LinuxAppImageApplier::kScriptName);
            const QString log = QString::fromLatin1(LinuxAppImageApplier::kLogName);
            // APPIMAGE holds the path of the running AppImage. Canonical paths are compared so
            // that a link on the way to it cannot hide a match; the path is empty when the program
            // was not started from an AppImage, and the comparison below is then skipped.
            const QString running = QFileInfo(qEnvironmentVariable("APPIMAGE")).canonicalFilePath();
            const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QFileInfo& entry : entries) {
                // The helper's script and log are kept, and so are symbolic links. Subdirectories
                // are not listed at all, so their contents stay too.
                if (entry.fileName() == script || entry.fileName() == log || entry.isSymLink()) continue;
                if (!running.isEmpty() && entry.canonicalFilePath() == running) continue;
                // One file that cannot be removed is logged and the rest are still tried.
                if (!QFile::remove(entry.absoluteFilePath()))
                    consoleLog(QStringLiteral("[AppUpdates] Cache clear failed (non-fatal): could not remove ") + entry.fileName());
            }
        }
        m_downloadedFile.reset();
        m_manifest.reset();
        m_artifact.reset();
        m_forced = false;
        m_applyRequested = false;
        m_busyReason.reset();
        m_downloadedBytes = 0;
        m_totalBytes = 0;
        if (m_safeMomentTimer) m_safeMomentTimer->stop();
        if (m_state == BinaryUpdateState::idle) notify();
        setState(BinaryUpdateState::idle);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[AppUpdates] Cache clear failed (non-fatal): ") + QString::fromUtf8(e.what()));
    }
}

// Assigns the fields directly because setState() would clear the given failure details for other
// states and notify halfway through; listeners get a single signal once everything is in place.
void BinaryUpdateService::setPreview(const BinaryUpdatePreview& p) {
    m_state = p.state;
    m_failureStage = p.failureStage;
    m_lastError = p.lastError;
    m_currentVersionText = p.currentVersionText;
    m_currentVersion = runningVersionOf(p.currentVersionText);
    m_manifest = p.manifest;
    m_artifact = p.manifest ? p.manifest->linux() : std::nullopt;
    m_forced = p.forced;
    m_downloadedBytes = p.downloadedBytes;
    m_totalBytes = p.totalBytes;
    m_lastCheckedAt = p.lastCheckedAt;
    m_applyRequested = p.applyRequested;
    m_busyReason = p.busyReason;
    m_downloadedFile = p.state == BinaryUpdateState::ready ? std::optional<QString>(QStringLiteral("preview")) : std::nullopt;
    notify();
}

// Final, as nothing here clears the flag again: checkNow(), updateNow() and installWhenSafe()
// return at once, and changed() is no longer emitted. A check waiting for its fetch stops when it
// resumes.
void BinaryUpdateService::dispose() {
    for (auto* t : {&m_periodicTimer, &m_firstCheckTimer, &m_safeMomentTimer, &m_networkRetryTimer})
        if (*t) (*t)->stop();
    m_disposed = true;
}

// True while a full update is on offer, also after its download or install has failed. A routine
// re-check does not interrupt this for an available or ready update, since those states are kept;
// a re-check after a failure passes through "checking" and gives false for that time.
bool binaryUpdateSupersedesPatches(const BinaryUpdateService& service) {
    return service.artifact().has_value() && service.state() != BinaryUpdateState::idle &&
           service.state() != BinaryUpdateState::checking;
}

#include "binary_update_service.moc"
