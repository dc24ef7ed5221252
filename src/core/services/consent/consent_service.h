#pragma once
// Consent records kept by the account backend.
//
// ConsentApiService is the HTTP client of the consent endpoints (and of the analytics identity
// mapping); ConsentService holds the rules built on it: recording a new consent, deciding whether the
// player must accept changed legal texts again, restoring the telemetry choice after sign-in, and the
// milestone flags. Both are process-wide (instance()) and live until exit; tests build their own.
//
//     ConsentSnapshot s = co_await ConsentService::instance().getConsentSnapshot(steamId);   // never throws
//     bool again = co_await ConsentService::instance().needsReconsentForSteamId(steamId);   // never throws
//     QString docId = co_await ConsentService::instance().recordConsent(steamId, telemetry); // throws
//
// Every request but the legal versions carries the player's API token in "X-API-Key": the cached
// token the authentication provider sets, else the one the stored-key reader gives (the secure store).
#include "core/json/json_fwd.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// No API token is at hand for a request that needs one.
class ConsentStateError : public std::runtime_error {
public:
    explicit ConsentStateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The current legal versions could not be read while recording consent: nothing was recorded, since
// the record must name the versions the player was actually shown.
class LegalVersionsUnavailableException : public std::runtime_error {
public:
    explicit LegalVersionsUnavailableException(const QString& message) : std::runtime_error(message.toStdString()) {}
};

enum class ConsentLookup { hasConsent, noConsent, unavailable };
// "ConsentLookup.hasConsent", ...
QString toString(ConsentLookup lookup);

struct ConsentSnapshot {
    ConsentLookup lookup = ConsentLookup::unavailable;
    std::optional<bool> telemetryConsent;
};

class ConsentApiService {
public:
    static constexpr qint64 kTimeoutMs = 10000;
    static constexpr int kRecordsLimit = 5;

    // Reads the stored API token (the secure store); none when absent, empty or unreadable.
    using StoredApiKeyReader = std::function<QCoro::Task<std::optional<QString>>()>;

    // baseUrl: the account backend; empty means the deployment setting, read when the client is built.
    explicit ConsentApiService(QString baseUrl = {});
    ~ConsentApiService();
    ConsentApiService(const ConsentApiService&) = delete;
    ConsentApiService& operator=(const ConsentApiService&) = delete;

    static ConsentApiService& instance();

    // Set by the authentication provider at each sign-up check, cleared when the session ends.
    void setCachedApiKey(std::optional<QString> apiKey);
    void clearCachedApiKey();
    const std::optional<QString>& cachedApiKey() const { return m_cachedApiKey; }
    // Start-up hands over AuthLocalDataSource::getApiKey here.
    void setStoredApiKeyReader(StoredApiKeyReader reader);

    // The cached token when not empty, else the stored one when not empty; else throws ConsentStateError
    // "[ConsentApiService] No API key available".
    QCoro::Task<QString> requireApiKey();
    // GET "/consent/records?limit=5": the answer's "records" objects, latest first.
    QCoro::Task<std::vector<Json>> fetchRecords();
    // POST "/consent/records": the answer's doc_id as text, empty when absent.
    QCoro::Task<QString> createRecord(Json record);
    // PATCH "/consent/records/<docId>" with the fields as the body.
    QCoro::Task<void> updateRecord(QString docId, Json fields);
    // GET "/consent/legal-versions" without the token: the answer object, empty when the body is empty.
    QCoro::Task<Json> fetchLegalVersions();
    // POST "/posthog-mapping" {"distinct_id": <id>}.
    QCoro::Task<void> postPosthogMapping(QString distinctId);

    struct Impl;

private:
    std::optional<QString> m_cachedApiKey;
    StoredApiKeyReader m_storedApiKeyReader;
    std::unique_ptr<Impl> m_impl;
};

class ConsentService {
public:
    // The milestone fields of a consent record.
    static constexpr const char* kMilestoneAccountCreated = "_is_mls_ac";
    static constexpr const char* kMilestonePerformanceProfile = "_is_mls_pp";
    static constexpr const char* kMilestoneFirstCoachedMatch = "_is_mls_firstcoachmatch";

    explicit ConsentService(ConsentApiService& api);
    static ConsentService& instance();   // over ConsentApiService::instance()

    ConsentApiService& api() const { return m_api; }

    // The latest record (the first the backend lists) or none; throws when the request fails.
    QCoro::Task<std::optional<Json>> fetchLatestRecord();
    // Never throws: a failure gives lookup unavailable.
    QCoro::Task<ConsentSnapshot> getConsentSnapshot(QString steamId);
    // Never throws: a failure gives false.
    QCoro::Task<bool> needsReconsentForSteamId(QString steamId);
    // Creates a record with the current legal versions and gives its doc_id. Throws
    // LegalVersionsUnavailableException when the versions cannot be read (nothing is recorded), and
    // the request's error when the creation fails.
    QCoro::Task<QString> recordConsent(QString steamId, bool telemetryConsent);
    // False only when the latest record holds the field with the boolean true.
    QCoro::Task<bool> isMilestonePending(QString field);
    // Sets the field to true on the latest record (when it has a "_doc_id").
    QCoro::Task<void> markMilestone(QString field);
    // Adds the milestone fields missing (or null) on the latest record as false.
    QCoro::Task<void> ensureMilestoneFieldsOnLatestConsent(QString steamId);

private:
    ConsentApiService& m_api;
};
