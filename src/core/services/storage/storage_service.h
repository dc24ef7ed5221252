#pragma once
// StorageService: the process-wide local store of settings, flags, cached backend answers and
// small update state, in seven named boxes of one SQLite database in the application-support
// directory, plus the single-instance lock on "vexarin.lock".
//
// Lifecycle. StorageService::instance() exists from first use; start-up calls init() once
// (before telemetry and everything that reads settings). Until then every typed getter answers
// its default, every typed writer does nothing, and the three box accessors of the update
// subsystems throw StorageNotOpenError. init() throws StorageLockException when another running
// copy holds the lock (start-up then shows the storage-locked screen) and StorageError for any
// other failure. A damaged database file does not stop init: it is moved aside and a fresh
// store is opened (see SqliteBoxStore).
//
// Calls run on the UI thread and complete before they return: a writer that returns has had its
// value committed (cacheStringOffThread: once its task ends). Failures follow three rules, as each
// function says:
//   - "reported, rethrown": reportError with "Storage Error - StorageService.<method>", then the
//     StorageError propagates to the caller;
//   - "reported only": the failure is reported and swallowed;
//   - "unreported": the StorageError propagates without a report.
// Getters never throw. A read failure gives the default (reported where noted), and a stored
// value of the wrong type gives the default and is reported once per box and key per process.
//
// Keys that carry a Steam id, match id or role are built by the callers; they only ever reach
// SQL as bound parameters.
#include "core/services/storage/sqlite_box_store.h"
#include "core/services/storage/storage_errors.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StorageService {
public:
    // Box names.
    static constexpr const char* kGsiBox = "gsi_box";
    static constexpr const char* kCacheBox = "cache_box";
    static constexpr const char* kEulaBox = "eula_box";
    static constexpr const char* kAuthBox = "auth_box";
    static constexpr const char* kCoachUpdaterBox = "coach_updater";
    static constexpr const char* kUpdateGuardBox = "update_guard";
    static constexpr const char* kUpdateSettingsBox = "update_settings";
    // Prefix of every storage failure report: "Storage Error - StorageService.cacheString".
    static constexpr const char* kErrorReasonPrefix = "Storage Error - ";

    // The one instance of the process; created on first use, never destroyed.
    static StorageService& instance();

    // A separate instance (tests, tools). Use instance() in the application.
    StorageService();
    ~StorageService();
    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    // Expires with this instance: work that comes back to the store after a wait (a cache entry
    // whose text was made on a worker) leaves a store that is gone meanwhile alone.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

    // ---- lifecycle --------------------------------------------------------------------------
    // Opens the store once: prints the application-support directory, takes the lock, opens the
    // boxes. A second call after success does nothing. Throws StorageLockException (lock held
    // elsewhere; nothing opened) or StorageError.
    void init();
    bool initialized() const { return m_initialized; }
    // Takes the single-instance lock on <directory>/vexarin.lock, held until the process ends.
    // Throws StorageLockException when another process holds it; StorageFileError otherwise.
    void acquireInstanceLock(const QString& directory);
    // The database file and, when init found it damaged, where it was moved (empty otherwise).
    QString databasePath() const;
    QString movedAsideDatabasePath() const;

    // ---- generic cache (cache box) ----------------------------------------------------------
    void cacheString(const QString& key, const Json& value);     // reported (extra cache_key), rethrown
    void cacheString(const QString& key, const QString& value) { cacheString(key, Json(value)); }
    // cacheString(key, the UTF-8 text `text` makes), all of it on the store's writer thread (`text`
    // must own everything it reads): the UI thread waits neither for the text, its encoding nor
    // the disk. The task ends once the entry is committed; the store reads and writes as if it had
    // been at the call. What `text` throws comes back unreported; a failed write is reported (extra
    // cache_key) and rethrown. Nothing before init.
    QCoro::Task<void> cacheStringOffThread(QString key, std::function<QByteArray()> text);
    std::optional<QString> getCachedString(const QString& key);  // none when absent, not text or failed (reported)
    void removeCached(const QString& key);                       // reported only
    void clearCache();                                           // whole cache box; reported, rethrown
    // The orderly-quit clear: empties the cache box except "posthog_distinct_id" and
    // "mentor_volume" (when non-empty texts), those of the three tour flags that are true, and the
    // public-check unlock and refresh time of the Steam id in the auth box ("steam_id"), in one
    // transaction, so a failure or crash never loses the kept values. Reported, rethrown.
    void clearCacheOnQuit();
    // The end of the run: waits for the off-thread cache writes still queued and ends the store's
    // writer thread (see SqliteBoxStore::endWriter), before the application object goes.
    void endOffThreadWrites();

    // ---- account metadata and legacy secrets (auth box) -------------------------------------
    // Puts "steam_id"; puts "firebase_uid" when given non-empty, else deletes it. One transaction.
    void saveAuthMetadata(const QString& steamId, const std::optional<QString>& firebaseUid = std::nullopt); // reported, rethrown
    std::optional<QString> getFirebaseUid();
    std::optional<QString> getLegacySteamId();
    std::optional<QString> getLegacyApiKey();
    std::optional<QString> getLegacyFirebaseToken();
    // Deletes "api_key" and "firebase_token" when present, then compacts. Reported, rethrown.
    void purgeLegacyAuthSecrets();
    // Sign-out: the whole auth box, "telemetry_selected", and the cache box except
    // "posthog_distinct_id" and "mentor_volume" (when non-empty texts), in one transaction.
    // Reported only.
    void clearAuthSession();

    // ---- consent, legal acceptance, sign-up (eula box) --------------------------------------
    bool getTelemetrySelected();
    void setTelemetrySelected(bool value);                 // reported, rethrown
    void clearTelemetrySelected();                         // reported only
    // A withdrawal of telemetry consent that the account has not recorded yet: the next sign-in
    // keeps telemetry off (the account's record still says yes) and records it again. Kept across
    // sign-out, per player. Reported only.
    bool isTelemetryWithdrawalPending(const QString& steamId);
    void setTelemetryWithdrawalPending(const QString& steamId, bool pending);
    bool isEulaAccepted(const QString& steamId);           // false for an empty/null id
    void setEulaAccepted(const QString& steamId);          // nothing for an empty id; unreported
    void clearEulaAccepted(const QString& steamId);        // deletes "eula_accepted_" + id (even empty); unreported
    bool isSignupComplete(const QString& steamId);         // true only for a stored true
    void setSignupComplete(const QString& steamId);        // nothing for an empty id; unreported
    void clearSignupComplete(const QString& steamId);      // nothing for an empty id; unreported

    // ---- GSI setup (gsi box) ----------------------------------------------------------------
    std::optional<QString> getGsiAuthToken();              // none for an empty text
    bool setGsiAuthToken(const QString& token);            // false before init or on failure (reported)
    std::optional<QString> getGsiConfigPath();
    std::optional<QString> getGsiSetupDate();
    std::optional<QString> getDotaInstallPath();
    // "gsi_configured" is true, "gsi_config_path" is non-empty and a file exists there.
    bool isGsiConfigured();
    // Puts the four setup keys (setup date = local time, ISO-8601 without offset) in one
    // transaction. Reported, rethrown.
    void markGsiConfigured(const QString& configPath, const QString& dotaInstallPath);

    // ---- gameplay toggles, hotkeys, UI scale (gsi box) --------------------------------------
    bool getAutoHideDuringMatches();                       // default true
    // The three switch setters answer whether the flag was stored: false before init (nothing is
    // written). A failed write is reported once here and rethrown.
    bool setAutoHideDuringMatches(bool value);
    bool getCoachInBotLobbies();                           // default false
    bool setCoachInBotLobbies(bool value);
    bool getMatchLogAutoUpload();                          // default true
    bool setMatchLogAutoUpload(bool value);
    void clearMatchLogAutoUpload();                        // reported only
    // The hotkey bindings are kept as the JSON text of HotkeyBindingModel::toJson. The caller
    // passes that JSON object and reads the answer back with HotkeyBindingModel::fromJson.
    void saveHotkeyBindings(const Json& bindingsJson);     // reported, rethrown
    std::optional<Json> getHotkeyBindings();               // none when absent/empty; bad JSON reported, none
    void setUiScale(std::optional<double> scale);          // none deletes; reported, rethrown
    std::optional<double> getUiScale();                    // only finite numbers above 0

    // ---- guided-tour flags (cache box) ------------------------------------------------------
    bool isWelcomeTourCompleted();
    void setWelcomeTourCompleted(bool value);              // reported, rethrown
    bool isWelcomeTourPausedAtSessionEnd();
    void setWelcomeTourPausedAtSessionEnd(bool value);     // reported, rethrown
    bool isWelcomeTourSessionEndSeen();
    void setWelcomeTourSessionEndSeen(bool value);         // reported, rethrown
    std::optional<QString> getWelcomeTourMode();           // the stored wire value
    void setWelcomeTourMode(const QString& wireValue);     // reported only

    // ---- boxes of the update subsystems -----------------------------------------------------
    // The open boxes; throw StorageNotOpenError before init.
    StorageBox coachUpdaterBox() const;
    StorageBox updateGuardBox() const;
    StorageBox updateSettingsBox() const;
    // "coach_binary_track" of the update-settings box; "production" when absent, not open or
    // unreadable; a stored empty text is given back unchanged.
    QString getCoachBinaryTrack();
    // The coach hardware-check record "calibration_last_result_v1" of the coach-updater box.
    // No initialised test: before init and on failure they throw StorageError to the cache.
    std::optional<Json> readCalibrationLastResult() const;
    void writeCalibrationLastResult(const std::optional<Json>& record) const; // none deletes

private:
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
    enum class ReadFailure { Report, Silent };
    StorageBox box(const char* name) const;
    std::optional<Json> readValue(const char* boxName, const QString& key, const char* method, ReadFailure onFailure,
                                  bool withCacheKey = false);
    std::optional<bool> readBool(const char* boxName, const QString& key, const char* method, ReadFailure onFailure);
    std::optional<QString> readText(const char* boxName, const QString& key, const char* method, ReadFailure onFailure);
    // A read that drops (and reports) a value that cannot be decoded instead of failing on it.
    std::optional<Json> readOrDrop(const StorageBox& from, const QString& key, const char* method);
    void wrongType(const char* boxName, const QString& key, const char* method, const Json& value);
    // Runs a write; on a StorageError reports it (with the cache key when given) and rethrows.
    void reportedWrite(const char* method, const std::function<void()>& write, const QString& cacheKey = QString());
    // Same, but swallows the error after reporting it. Returns whether the write succeeded.
    bool reportedOnly(const char* method, const std::function<void()>& write, const QString& cacheKey = QString());
    void setCacheFlag(const char* key, bool value, const char* method);

    bool m_initialized = false;
    QString m_directory;
    std::shared_ptr<SqliteBoxStore> m_store;
    QSet<QString> m_reportedWrongTypes;
};

// The coach release channel for the coach updater and the lifecycle log: "coach_binary_track"
// of the update-settings box, "production" when absent, empty, unreadable or not open.
QString readStoredCoachTrack();

// The sign-up completion store handed to the authentication provider; stateless, works on the
// process-wide StorageService.
class LocalSignupCompletionStore {
public:
    bool isComplete(const QString& steamId) const { return StorageService::instance().isSignupComplete(steamId); }
    void markComplete(const QString& steamId) const { StorageService::instance().setSignupComplete(steamId); }
    void clear(const QString& steamId) const { StorageService::instance().clearSignupComplete(steamId); }
};
