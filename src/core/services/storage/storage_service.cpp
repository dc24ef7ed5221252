/*
 * Keeps the application's settings, cache and session data as JSON values in named boxes of one
 * SQLite store. init() must run first; until then most reads give their default and most writes do
 * nothing, while the update-box accessors throw. Typed getters go through readValue and
 * readOrDrop, which turn a missing, undecodable or failed value into nullopt, and the getter then
 * picks the default. Most setters run inside reportedWrite, which reports and rethrows, or
 * reportedOnly, which reports and carries on. Changes that must hold together across keys or boxes
 * share one transaction.
 */
#include "core/services/storage/storage_service.h"

#include "core/services/error_reporting.h"
#include "core/services/storage/storage_directory.h"
#include "core/services/storage/instance_lock.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace {
// gsi box
const QString kGsiAuthToken = QStringLiteral("gsi_auth_token");
const QString kGsiConfigured = QStringLiteral("gsi_configured");
const QString kGsiConfigPath = QStringLiteral("gsi_config_path");
const QString kGsiSetupDate = QStringLiteral("gsi_setup_date");
const QString kDotaInstallPath = QStringLiteral("dota_install_path");
const QString kUiScale = QStringLiteral("ui_scale");
const QString kHotkeyBindings = QStringLiteral("hotkey_bindings");
const QString kCoachInBotLobbies = QStringLiteral("coach_in_bot_lobbies");
const QString kMatchLogAutoUpload = QStringLiteral("match_log_auto_upload");
const QString kAutoHideDuringMatches = QStringLiteral("auto_hide_during_matches");
// cache box
const QString kPosthogDistinctId = QStringLiteral("posthog_distinct_id");
const QString kMentorVolume = QStringLiteral("mentor_volume");
// The flag keys are plain C strings because setCacheFlag takes them in that form; readers convert
// them with fromLatin1.
const char* const kTourCompleted = "welcome_tour_completed";
const char* const kTourPausedAtSessionEnd = "welcome_tour_paused_at_session_end";
const char* const kTourSessionEndSeen = "welcome_tour_session_end_seen";
const QString kTourMode = QStringLiteral("welcome_tour_mode");
// eula box
const QString kTelemetrySelected = QStringLiteral("telemetry_selected");
// The three prefixes in this group are completed with a Steam id, so each player has separate
// rows: id 42 gives "eula_accepted_42".
const QString kTelemetryWithdrawalPendingPrefix = QStringLiteral("telemetry_withdrawal_pending_");
const QString kEulaAcceptedPrefix = QStringLiteral("eula_accepted_");
const QString kSignupCompletePrefix = QStringLiteral("signup_complete_");
// auth box
const QString kSteamId = QStringLiteral("steam_id");
const QString kFirebaseUid = QStringLiteral("firebase_uid");
const QString kLegacyApiKey = QStringLiteral("api_key");
const QString kLegacyFirebaseToken = QStringLiteral("firebase_token");
// update boxes
const QString kCoachBinaryTrack = QStringLiteral("coach_binary_track");
const QString kCalibrationLastResult = QStringLiteral("calibration_last_result_v1");
const QString kProductionTrack = QStringLiteral("production");

// Gives the report's reason as the common prefix followed by, for example,
// "StorageService.getUiScale". The method name is passed in by hand, so it has to be changed along
// with a renamed method.
QString reasonFor(const char* method) {
    return QString::fromLatin1(StorageService::kErrorReasonPrefix) + QStringLiteral("StorageService.") +
           QString::fromLatin1(method);
}

// Tests for a null string, not an empty one: a null key means the report has no cache key, while
// an empty but non-null key is still attached.
QVariantMap cacheKeyExtra(const QString& key) {
    if (key.isNull()) return {};
    return {{QStringLiteral("cache_key"), key}};
}

// Text is required, so a number or boolean under the key counts as absent for the keep lists
// below.
bool isNonEmptyText(const std::optional<Json>& v) { return v && v->is_string() && !v->get<std::string>().empty(); }
} // namespace

StorageService& StorageService::instance() {
    static StorageService* const service = new StorageService(); // never destroyed: the lock lives with the process
    return *service;
}

StorageService::StorageService() = default;
StorageService::~StorageService() = default;

// ---- lifecycle ------------------------------------------------------------------------------

void StorageService::init() {
    // A second call returns at once. The order matters: the directory must exist before the lock
    // is taken in it, and the lock must be held before the database is opened, so that a second
    // running copy stops before it reaches the data. m_initialized is set last, so a throw from
    // any step leaves the service closed and init() can be called again.
    if (m_initialized) return;
    const QString directory = AppPaths::appSupportDir();
    consoleLog(QStringLiteral("[Storage] directory: ") + directory);
    if (!AppPaths::ensurePrivateDir(directory))
        throw StorageDirectory::problemWith(directory);
    acquireInstanceLock(directory);
    m_store = SqliteBoxStore::open(directory);
    m_directory = directory;
    m_initialized = true;
}

void StorageService::acquireInstanceLock(const QString& directory) { InstanceLock::acquire(directory); }

// Both path getters test m_store and give an empty string until the database has been opened.
QString StorageService::databasePath() const { return m_store ? m_store->filePath() : QString(); }
QString StorageService::movedAsideDatabasePath() const { return m_store ? m_store->movedAsidePath() : QString(); }

// ---- helpers --------------------------------------------------------------------------------

StorageBox StorageService::box(const char* name) const {
    // Throws rather than handing out a box without a store. Methods that must tolerate an early
    // call test m_initialized before they come here.
    if (!m_initialized) throw StorageNotOpenError(QString::fromLatin1(name));
    return StorageBox(m_store, QString::fromLatin1(name));
}

// The caller cannot tell a closed store, an absent key and a failed read apart: each gives
// nullopt. ReadFailure::Silent only mutes the report of a read that throws; a dropped value is
// still reported by readOrDrop, and a wrong type by the typed getters.
std::optional<Json> StorageService::readValue(const char* boxName, const QString& key, const char* method,
                                              ReadFailure onFailure, bool withCacheKey) {
    if (!m_initialized) return std::nullopt;
    try {
        return readOrDrop(box(boxName), key, method);
    } catch (const std::exception& e) {
        if (onFailure == ReadFailure::Report)
            reportError(reasonFor(method), QString::fromUtf8(e.what()), withCacheKey ? cacheKeyExtra(key) : QVariantMap{});
        return std::nullopt;
    }
}

// Exceptions pass through to the caller. readValue turns them into nullopt, while the clearing
// methods let them break off their transaction, so a failed read is not mistaken for an absent
// key.
std::optional<Json> StorageService::readOrDrop(const StorageBox& from, const QString& key, const char* method) {
    bool dropped = false;
    std::optional<Json> v = from.getOrDrop(key, &dropped);
    if (dropped) {
        // The value is gone now, so this is said once; it would otherwise fail every read and
        // every clear that has to look at it.
        ErrorReport report;
        report.reason = reasonFor(method);
        report.error = QStringLiteral("stored value of %1/%2 could not be decoded and was dropped").arg(from.name(), key);
        report.warning = true;
        if (from.name() == QLatin1String(kCacheBox)) report.extras = cacheKeyExtra(key);
        consoleLog(QStringLiteral("[Storage] ") + report.error);
        reportError(report);
    }
    return v;
}

// The value itself stays in the store, unlike an undecodable one. Its id stays in
// m_reportedWrongTypes as well, so another wrong value written later under the same key is not
// reported by this object.
void StorageService::wrongType(const char* boxName, const QString& key, const char* method, const Json& value) {
    // Once per key: the same stale value would otherwise be reported at every read.
    const QString id = QString::fromLatin1(boxName) + QLatin1Char('/') + key;
    if (m_reportedWrongTypes.contains(id)) return;
    m_reportedWrongTypes.insert(id);
    ErrorReport report;
    report.reason = reasonFor(method);
    report.error = QStringLiteral("stored value of %1 has the wrong type (%2); the default is used")
                       .arg(id, QString::fromLatin1(jr::kindName(value)));
    report.warning = true;
    if (QLatin1String(boxName) == QLatin1String(kCacheBox)) report.extras = cacheKeyExtra(key);
    reportError(report);
}

// Nothing is converted: a stored "true" as text is a wrong type, not true. nullopt covers absent,
// failed and mistyped alike, and callers choose the outcome with value_or.
std::optional<bool> StorageService::readBool(const char* boxName, const QString& key, const char* method,
                                             ReadFailure onFailure) {
    const std::optional<Json> v = readValue(boxName, key, method, onFailure);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        wrongType(boxName, key, method, *v);
        return std::nullopt;
    }
    return v->get<bool>();
}

// Empty text is returned as a value. Getters for which empty means absent have to test for it
// themselves, as getFirebaseUid does.
std::optional<QString> StorageService::readText(const char* boxName, const QString& key, const char* method,
                                                ReadFailure onFailure) {
    const std::optional<Json> v = readValue(boxName, key, method, onFailure);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        wrongType(boxName, key, method, *v);
        return std::nullopt;
    }
    return QString::fromStdString(v->get<std::string>());
}

// For writes whose failure the caller must learn of. The bare throw passes on the original
// exception with its type intact, so a StorageError can still be caught as one.
void StorageService::reportedWrite(const char* method, const std::function<void()>& write, const QString& cacheKey) {
    try {
        write();
    } catch (const std::exception& e) {
        reportError(reasonFor(method), QString::fromUtf8(e.what()), cacheKeyExtra(cacheKey));
        throw;
    }
}

// For writes that may fail without stopping the caller: the exception ends here, and false is the
// only sign of it.
bool StorageService::reportedOnly(const char* method, const std::function<void()>& write, const QString& cacheKey) {
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        reportError(reasonFor(method), QString::fromUtf8(e.what()), cacheKeyExtra(cacheKey));
        return false;
    }
}

// ---- generic cache --------------------------------------------------------------------------

void StorageService::cacheString(const QString& key, const Json& value) {
    // A write before init() is dropped without a report or an exception, so a caller gets no sign
    // that nothing was stored.
    if (!m_initialized) return;
    reportedWrite("cacheString", [&] { box(kCacheBox).put(key, value); }, key);
}

// The parameters are taken by value because the coroutine can suspend, and references to the
// caller's objects could dangle by the time it resumes. The text is produced by the callable
// inside the write, not here, so its cost does not fall on this function.
QCoro::Task<void> StorageService::cacheStringOffThread(QString key, std::function<QByteArray()> text) {
    if (!m_initialized) co_return;
    // Taken before the await, because the service may be destroyed while the write is pending.
    // After the await only this local weak pointer is consulted, and no member is touched.
    const std::weak_ptr<const void> alive = m_lifetime;
    std::optional<QString> failed;
    try {
        QCoro::Task<void> write = m_store->putOffThread(QString::fromLatin1(kCacheBox), key,
                                                        [text = std::move(text)] { return Json(QString::fromUtf8(text())); });
        co_await std::move(write);
    } catch (const StorageError& e) {
        // Only the message is kept. The caller therefore receives a plain StorageError with the
        // same text, whatever subclass was thrown.
        failed = QString::fromUtf8(e.what());
    }
    if (!failed) co_return;
    // The report is skipped once the service is gone, but the awaiting caller still gets the
    // exception. The reason is that of cacheString, so both ways of writing a cache value are
    // reported alike.
    if (!alive.expired()) reportError(reasonFor("cacheString"), *failed, cacheKeyExtra(key));
    throw StorageError(*failed);
}

std::optional<QString> StorageService::getCachedString(const QString& key) {
    // Does the work of readText, but passes true for withCacheKey so that the report of a failed
    // read names the key.
    const std::optional<Json> v = readValue(kCacheBox, key, "getCachedString", ReadFailure::Report, true);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        wrongType(kCacheBox, key, "getCachedString", *v);
        return std::nullopt;
    }
    return QString::fromStdString(v->get<std::string>());
}

void StorageService::removeCached(const QString& key) {
    if (!m_initialized) return;
    // A failed removal is reported and swallowed, so the old value may still be there after this
    // returns.
    reportedOnly("removeCached", [&] { box(kCacheBox).remove(key); }, key);
}

void StorageService::clearCache() {
    if (!m_initialized) return;
    reportedWrite("clearCache", [&] { box(kCacheBox).clear(); });
}

// Tests m_store instead of m_initialized, so a call before the store has been opened does nothing.
void StorageService::endOffThreadWrites() {
    if (m_store) m_store->endWriter();
}

// Empties the cache except for a keep list. With a distinct id of "abc", the completed flag true,
// the session-end flag false and player 42, the list holds posthog_distinct_id,
// welcome_tour_completed, public_check_unlock_42 and public_check_refresh_42. Reading and deleting
// share one transaction, and a read that throws leaves before removeAllExcept, so nothing is
// deleted on the strength of an incomplete list.
void StorageService::clearCacheOnQuit() {
    if (!m_initialized) return;
    reportedWrite("clearCacheOnQuit", [&] {
        const StorageBox cache = box(kCacheBox);
        cache.transaction([&] {
            QStringList keep;
            for (const QString& key : {kPosthogDistinctId, kMentorVolume})
                if (isNonEmptyText(readOrDrop(cache, key, "clearCacheOnQuit"))) keep << key;
            // Only a flag that is true needs keeping: the getters answer false for a missing flag,
            // so losing a stored false changes nothing.
            for (const char* flag : {kTourCompleted, kTourSessionEndSeen, kTourPausedAtSessionEnd}) {
                const std::optional<Json> v = readOrDrop(cache, QString::fromLatin1(flag), "clearCacheOnQuit");
                if (v && v->is_boolean() && v->get<bool>()) keep << QString::fromLatin1(flag);
            }
            // The signed-in player's public-check verdict and refresh cooldown must outlive a quit, or
            // the next start would show the locked view and offer the refresh again at once.
            const std::optional<Json> player = readOrDrop(box(kAuthBox), kSteamId, "clearCacheOnQuit");
            if (player && player->is_string() && !player->get<std::string>().empty()) {
                const QString steamId = QString::fromStdString(player->get<std::string>());
                keep << QStringLiteral("public_check_unlock_") + steamId << QStringLiteral("public_check_refresh_") + steamId;
            }
            cache.removeAllExcept(keep);
        });
    });
}

// ---- auth box -------------------------------------------------------------------------------

void StorageService::saveAuthMetadata(const QString& steamId, const std::optional<QString>& firebaseUid) {
    if (!m_initialized) return;
    reportedWrite("saveAuthMetadata", [&] {
        const StorageBox auth = box(kAuthBox);
        // The Steam id and the Firebase uid change together, so a failure cannot leave the id of
        // one player beside the uid of another.
        auth.transaction([&] {
            auth.put(kSteamId, Json(steamId));
            // Without a uid the old row is removed rather than left alone, since it may belong to
            // the player who was signed in before.
            if (firebaseUid && !firebaseUid->isEmpty())
                auth.put(kFirebaseUid, Json(*firebaseUid));
            else
                auth.remove(kFirebaseUid);
        });
    });
}

std::optional<QString> StorageService::getFirebaseUid() {
    const auto v = readText(kAuthBox, kFirebaseUid, "getFirebaseUid", ReadFailure::Report);
    // Empty text counts as no uid, so callers need to test only the optional. The getters for the
    // legacy keys below and for the GSI token do the same.
    return v && !v->isEmpty() ? v : std::nullopt;
}

std::optional<QString> StorageService::getLegacySteamId() {
    const auto v = readText(kAuthBox, kSteamId, "getLegacySteamId", ReadFailure::Report);
    return v && !v->isEmpty() ? v : std::nullopt;
}

std::optional<QString> StorageService::getLegacyApiKey() {
    const auto v = readText(kAuthBox, kLegacyApiKey, "getLegacyApiKey", ReadFailure::Report);
    return v && !v->isEmpty() ? v : std::nullopt;
}

std::optional<QString> StorageService::getLegacyFirebaseToken() {
    const auto v = readText(kAuthBox, kLegacyFirebaseToken, "getLegacyFirebaseToken", ReadFailure::Report);
    return v && !v->isEmpty() ? v : std::nullopt;
}

// Removes the two keys that getLegacyApiKey and getLegacyFirebaseToken read, so anything still
// needed from them has to be read before this call. A failure is rethrown.
void StorageService::purgeLegacyAuthSecrets() {
    if (!m_initialized) return;
    reportedWrite("purgeLegacyAuthSecrets", [&] {
        const StorageBox auth = box(kAuthBox);
        QStringList present;
        for (const QString& key : {kLegacyApiKey, kLegacyFirebaseToken})
            if (auth.containsKey(key)) present << key;
        if (!present.isEmpty()) auth.removeMany(present);
        // Runs even when neither key was found: if an earlier call removed the keys and then
        // failed here, the next call still gets to compact.
        auth.compact();
    });
}

// Sign-out clears the whole auth box, the telemetry choice and nearly all of the cache.
// Acceptance, signup and pending-withdrawal rows in the eula box stay, as they are stored per
// player. The keep list is shorter than that of clearCacheOnQuit: the tour flags and the player's
// public-check entries go. Failures are reported but not passed on.
void StorageService::clearAuthSession() {
    if (!m_initialized) return;
    reportedOnly("clearAuthSession", [&] {
        const StorageBox auth = box(kAuthBox);
        const StorageBox eula = box(kEulaBox);
        const StorageBox cache = box(kCacheBox);
        // One transaction: a failure or crash part-way leaves the session as it was, never a
        // cache emptied without its analytics identity and voice volume.
        auth.transaction([&] {
            auth.clear();
            eula.remove(kTelemetrySelected);
            QStringList keep;
            for (const QString& key : {kPosthogDistinctId, kMentorVolume})
                if (isNonEmptyText(readOrDrop(cache, key, "clearAuthSession"))) keep << key;
            cache.removeAllExcept(keep);
        });
        // Comes after the transaction has returned, so a failure here is reported without undoing
        // the sign-out.
        auth.compact();
    });
}

// ---- eula box -------------------------------------------------------------------------------

bool StorageService::getTelemetrySelected() {
    // A missing, unreadable or mistyped choice counts as not selected, so telemetry is never taken
    // as chosen by default.
    return readBool(kEulaBox, kTelemetrySelected, "getTelemetrySelected", ReadFailure::Report).value_or(false);
}

void StorageService::setTelemetrySelected(bool value) {
    if (!m_initialized) return;
    reportedWrite("setTelemetrySelected", [&] { box(kEulaBox).put(kTelemetrySelected, Json(value)); });
}

void StorageService::clearTelemetrySelected() {
    if (!m_initialized) return;
    // Removing the row makes getTelemetrySelected answer false, just as a stored false would.
    // Unlike setTelemetrySelected, a failure here does not reach the caller.
    reportedOnly("clearTelemetrySelected", [&] { box(kEulaBox).remove(kTelemetrySelected); });
}

bool StorageService::isTelemetryWithdrawalPending(const QString& steamId) {
    // Without this test an empty id would look up the bare prefix, a row that belongs to no
    // player.
    if (steamId.isEmpty()) return false;
    return readBool(kEulaBox, kTelemetryWithdrawalPendingPrefix + steamId, "isTelemetryWithdrawalPending", ReadFailure::Report)
        .value_or(false);
}

// Only true is ever stored. Setting false removes the row, which the getter reads as false, so
// settled withdrawals leave no rows behind.
void StorageService::setTelemetryWithdrawalPending(const QString& steamId, bool pending) {
    if (!m_initialized || steamId.isEmpty()) return;
    reportedOnly("setTelemetryWithdrawalPending", [&] {
        if (pending) box(kEulaBox).put(kTelemetryWithdrawalPendingPrefix + steamId, Json(true));
        else box(kEulaBox).remove(kTelemetryWithdrawalPendingPrefix + steamId);
    });
}

bool StorageService::isEulaAccepted(const QString& steamId) {
    if (steamId.isEmpty()) return false;
    // Errs towards asking again: when the row is missing or cannot be read, the agreement counts
    // as not accepted.
    return readBool(kEulaBox, kEulaAcceptedPrefix + steamId, "isEulaAccepted", ReadFailure::Report).value_or(false);
}

void StorageService::setEulaAccepted(const QString& steamId) {
    if (!m_initialized || steamId.isEmpty()) return;
    // Written without a reporting wrapper, as are the clear and signup setters below: a failure
    // goes straight to the caller, who has to handle and report it.
    box(kEulaBox).put(kEulaAcceptedPrefix + steamId, Json(true));
}

void StorageService::clearEulaAccepted(const QString& steamId) {
    if (!m_initialized) return;
    box(kEulaBox).remove(kEulaAcceptedPrefix + steamId);
}

bool StorageService::isSignupComplete(const QString& steamId) {
    if (steamId.isEmpty()) return false;
    // As with the agreement, a failed read gives false, which is the same answer as for a player
    // who has never signed up.
    return readBool(kEulaBox, kSignupCompletePrefix + steamId, "isSignupComplete", ReadFailure::Report).value_or(false);
}

void StorageService::setSignupComplete(const QString& steamId) {
    if (!m_initialized || steamId.isEmpty()) return;
    box(kEulaBox).put(kSignupCompletePrefix + steamId, Json(true));
}

void StorageService::clearSignupComplete(const QString& steamId) {
    if (!m_initialized || steamId.isEmpty()) return;
    box(kEulaBox).remove(kSignupCompletePrefix + steamId);
}

// ---- gsi box --------------------------------------------------------------------------------

std::optional<QString> StorageService::getGsiAuthToken() {
    const auto v = readText(kGsiBox, kGsiAuthToken, "getGsiAuthToken", ReadFailure::Report);
    return v && !v->isEmpty() ? v : std::nullopt;
}

// False means either that the store is not open or that the write failed; a storage failure does
// not throw here, so the result has to be checked.
bool StorageService::setGsiAuthToken(const QString& token) {
    if (!m_initialized) return false;
    return reportedOnly("setGsiAuthToken", [&] { box(kGsiBox).put(kGsiAuthToken, Json(token)); });
}

// This getter and the next two pass empty text through, so a caller that needs a usable path must
// test for it, as isGsiConfigured does.
std::optional<QString> StorageService::getGsiConfigPath() {
    return readText(kGsiBox, kGsiConfigPath, "getGsiConfigPath", ReadFailure::Report);
}

std::optional<QString> StorageService::getGsiSetupDate() {
    return readText(kGsiBox, kGsiSetupDate, "getGsiSetupDate", ReadFailure::Report);
}

std::optional<QString> StorageService::getDotaInstallPath() {
    return readText(kGsiBox, kDotaInstallPath, "getDotaInstallPath", ReadFailure::Report);
}

// The stored flag alone is not enough: the recorded path must be non-empty and must exist at this
// moment. If the config file is deleted after setup, this answers false while the flag in the
// store stays true.
bool StorageService::isGsiConfigured() {
    if (!readBool(kGsiBox, kGsiConfigured, "isGsiConfigured", ReadFailure::Report).value_or(false)) return false;
    const auto path = readText(kGsiBox, kGsiConfigPath, "isGsiConfigured", ReadFailure::Report);
    return path && !path->isEmpty() && QFileInfo::exists(*path);
}

void StorageService::markGsiConfigured(const QString& configPath, const QString& dotaInstallPath) {
    if (!m_initialized) return;
    reportedWrite("markGsiConfigured", [&] {
        const StorageBox gsi = box(kGsiBox);
        // Local wall-clock time to the millisecond, with no zone offset in the text, so it cannot
        // be turned back into an exact instant once the zone is unknown.
        const QString setupDate =
            Clock::instance().nowUtc().toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
        // The flag and its paths are written together, so a failure part-way cannot leave
        // gsi_configured true without the path that isGsiConfigured looks for next.
        gsi.transaction([&] {
            gsi.put(kGsiConfigured, Json(true));
            gsi.put(kDotaInstallPath, Json(dotaInstallPath));
            gsi.put(kGsiConfigPath, Json(configPath));
            gsi.put(kGsiSetupDate, Json(setupDate));
        });
    });
}

// ---- toggles, hotkeys, UI scale --------------------------------------------------------------

bool StorageService::getAutoHideDuringMatches() {
    // On unless a stored false says otherwise. Silent keeps a read that throws out of the reports;
    // the default is used instead.
    return readBool(kGsiBox, kAutoHideDuringMatches, "getAutoHideDuringMatches", ReadFailure::Silent).value_or(true);
}

// False means only that the store is not open. A failed write throws, so true is returned only
// after the put has succeeded. The two setters below follow the same rule.
bool StorageService::setAutoHideDuringMatches(bool value) {
    if (!m_initialized) return false;
    reportedWrite("setAutoHideDuringMatches", [&] { box(kGsiBox).put(kAutoHideDuringMatches, Json(value)); });
    return true;
}

bool StorageService::getCoachInBotLobbies() {
    // The default here is false, unlike the toggles on either side of it, so bot lobbies need an
    // explicit stored true.
    return readBool(kGsiBox, kCoachInBotLobbies, "getCoachInBotLobbies", ReadFailure::Silent).value_or(false);
}

bool StorageService::setCoachInBotLobbies(bool value) {
    if (!m_initialized) return false;
    reportedWrite("setCoachInBotLobbies", [&] { box(kGsiBox).put(kCoachInBotLobbies, Json(value)); });
    return true;
}

bool StorageService::getMatchLogAutoUpload() {
    return readBool(kGsiBox, kMatchLogAutoUpload, "getMatchLogAutoUpload", ReadFailure::Silent).value_or(true);
}

bool StorageService::setMatchLogAutoUpload(bool value) {
    if (!m_initialized) return false;
    reportedWrite("setMatchLogAutoUpload", [&] { box(kGsiBox).put(kMatchLogAutoUpload, Json(value)); });
    return true;
}

// Returns the toggle to its default, so after a successful removal getMatchLogAutoUpload answers
// true even if false was stored before.
void StorageService::clearMatchLogAutoUpload() {
    if (!m_initialized) return;
    reportedOnly("clearMatchLogAutoUpload", [&] { box(kGsiBox).remove(kMatchLogAutoUpload); });
}

// The bindings are stored as text inside a JSON string, not as a nested object: {"a":1} becomes
// one string value holding those characters. getHotkeyBindings undoes both layers, so the two
// methods must change together.
void StorageService::saveHotkeyBindings(const Json& bindingsJson) {
    if (!m_initialized) return;
    reportedWrite("saveHotkeyBindings", [&] {
        QByteArray text;
        try {
            text = jr::toJsonText(bindingsJson);
        } catch (const std::exception& e) {
            // Turned into a StorageError so that callers catching that type also see an encoding
            // failure. It is thrown inside the reportedWrite lambda, which reports it once and
            // passes it on.
            throw StorageError(QStringLiteral("hotkey bindings cannot be encoded: ") + QString::fromUtf8(e.what()));
        }
        box(kGsiBox).put(kHotkeyBindings, Json(QString::fromUtf8(text)));
    });
}

std::optional<Json> StorageService::getHotkeyBindings() {
    const auto text = readText(kGsiBox, kHotkeyBindings, "getHotkeyBindings", ReadFailure::Report);
    if (!text || text->isEmpty()) return std::nullopt;
    try {
        // Second decoding step: readText has only unwrapped the outer string. Text that is not a
        // JSON object is reported and treated as no bindings, and the stored row is left as it is.
        return jr::parseJsonObject(text->toUtf8());
    } catch (const std::exception& e) {
        reportError(reasonFor("getHotkeyBindings"),
                    QStringLiteral("stored hotkey bindings are not a JSON object: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// nullopt removes the row, after which getUiScale gives nullopt as well and the caller applies its
// own default.
void StorageService::setUiScale(std::optional<double> scale) {
    if (!m_initialized) return;
    reportedWrite("setUiScale", [&] {
        if (scale)
            box(kGsiBox).put(kUiScale, Json(*scale));
        else
            box(kGsiBox).remove(kUiScale);
    });
}

std::optional<double> StorageService::getUiScale() {
    const std::optional<Json> v = readValue(kGsiBox, kUiScale, "getUiScale", ReadFailure::Silent);
    if (!v) return std::nullopt;
    // Any JSON number is accepted, so a stored integer 1 is read as 1.0.
    if (!v->is_number()) {
        wrongType(kGsiBox, kUiScale, "getUiScale", *v);
        return std::nullopt;
    }
    const double scale = v->get<double>();
    // Zero, negative and non-finite scales are treated as if none were stored, without a report.
    // There is no upper limit here.
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    return scale;
}

// ---- guided-tour flags -----------------------------------------------------------------------

void StorageService::setCacheFlag(const char* key, bool value, const char* method) {
    if (!m_initialized) return;
    reportedWrite(method, [&] { box(kCacheBox).put(QString::fromLatin1(key), Json(value)); });
}

bool StorageService::isWelcomeTourCompleted() {
    return readBool(kCacheBox, QString::fromLatin1(kTourCompleted), "isWelcomeTourCompleted", ReadFailure::Report)
        .value_or(false);
}

void StorageService::setWelcomeTourCompleted(bool value) {
    setCacheFlag(kTourCompleted, value, "setWelcomeTourCompleted");
}

bool StorageService::isWelcomeTourPausedAtSessionEnd() {
    return readBool(kCacheBox, QString::fromLatin1(kTourPausedAtSessionEnd), "isWelcomeTourPausedAtSessionEnd",
                    ReadFailure::Report)
        .value_or(false);
}

void StorageService::setWelcomeTourPausedAtSessionEnd(bool value) {
    setCacheFlag(kTourPausedAtSessionEnd, value, "setWelcomeTourPausedAtSessionEnd");
}

bool StorageService::isWelcomeTourSessionEndSeen() {
    return readBool(kCacheBox, QString::fromLatin1(kTourSessionEndSeen), "isWelcomeTourSessionEndSeen", ReadFailure::Report)
        .value_or(false);
}

void StorageService::setWelcomeTourSessionEndSeen(bool value) {
    setCacheFlag(kTourSessionEndSeen, value, "setWelcomeTourSessionEndSeen");
}

std::optional<QString> StorageService::getWelcomeTourMode() {
    return readText(kCacheBox, kTourMode, "getWelcomeTourMode", ReadFailure::Report);
}

void StorageService::setWelcomeTourMode(const QString& wireValue) {
    if (!m_initialized) return;
    // Failures are only reported here, whereas the tour flags above rethrow theirs, so a caller
    // cannot tell whether the mode was stored.
    reportedOnly("setWelcomeTourMode", [&] { box(kCacheBox).put(kTourMode, Json(wireValue)); });
}

// ---- update boxes ---------------------------------------------------------------------------

StorageBox StorageService::coachUpdaterBox() const { return box(kCoachUpdaterBox); }
// These accessors hand out the box itself, so before init() they throw StorageNotOpenError, and
// errors from later use of the box are the caller's to handle.
StorageBox StorageService::updateGuardBox() const { return box(kUpdateGuardBox); }
StorageBox StorageService::updateSettingsBox() const { return box(kUpdateSettingsBox); }

// The default replaces a missing or unreadable track but not an empty one, which is returned as
// stored; readStoredCoachTrack covers that case.
QString StorageService::getCoachBinaryTrack() {
    return readText(kUpdateSettingsBox, kCoachBinaryTrack, "getCoachBinaryTrack", ReadFailure::Report)
        .value_or(kProductionTrack);
}

// Goes to the box directly instead of through readValue: a closed store or a failed read throws to
// the caller, and nothing is reported or replaced by a default here.
std::optional<Json> StorageService::readCalibrationLastResult() const {
    return coachUpdaterBox().get(kCalibrationLastResult);
}

// nullopt deletes the stored record, so a later read finds none. Errors reach the caller
// unreported, as in the read.
void StorageService::writeCalibrationLastResult(const std::optional<Json>& record) const {
    if (record)
        coachUpdaterBox().put(kCalibrationLastResult, *record);
    else
        coachUpdaterBox().remove(kCalibrationLastResult);
}

// Gives a track name that is never empty: both a missing and an empty stored value become
// "production".
QString readStoredCoachTrack() {
    const QString track = StorageService::instance().getCoachBinaryTrack();
    return track.isEmpty() ? kProductionTrack : track;
}
