/*
 * Sends the consent requests over HTTP and turns their answers into decisions. A keyed call first
 * obtains the token, then builds a single-attempt request and sends it through one client created
 * on first use; reading the legal versions skips the token step. The rules layer compares versions
 * as text against the first record listed, and writes back with a create or a partial update. The
 * snapshot and the re-consent check turn a failure into a default answer, while recording and the
 * milestone calls let it reach the caller. No record or version is kept between calls, so each
 * question asks the backend again.
 */
#include "core/services/consent/consent_service.h"
#include "core/json/json_read.h"

#include "core/errors/http_client_error.h"
#include "core/network/api_client.h"
#include "core/network/backend_config.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QStringList>
#include <QUrl>

namespace {

// The text form of a version value; absent or null gives the empty text.
QString versionText(const Json& obj, const char* key) {
    // Also reads a record's "_doc_id" below, where the empty text means there is nothing to
    // address an update to.
    const Json& v = jr::at(obj, key);
    return jr::isAbsent(v) ? QString() : jr::textForm(v);
}

void logStackTrace(const QString& tag) {
    consoleLog(tag + QStringLiteral(" Stack trace: ") + currentStackTrace());
}

} // namespace

QString toString(ConsentLookup lookup) {
    switch (lookup) {
    case ConsentLookup::hasConsent: return QStringLiteral("ConsentLookup.hasConsent");
    case ConsentLookup::noConsent: return QStringLiteral("ConsentLookup.noConsent");
    case ConsentLookup::unavailable: return QStringLiteral("ConsentLookup.unavailable");
    }
    // Reached only by a value outside the enumerators; it reads as unavailable, the answer that
    // claims nothing about the account.
    return QStringLiteral("ConsentLookup.unavailable");
}

// --- ConsentApiService -----------------------------------------------------------------------------

struct ConsentApiService::Impl {
    // Matters only until the client is built; a later change here would not reach it.
    QString baseUrl;
    std::shared_ptr<ApiClient> client;

    // Builds the client at the first request, so the deployment setting is read then and not when
    // the service is constructed. The client is kept afterwards, so a later change of the setting
    // is not picked up.
    ApiClient& http() {
        if (!client) {
            const QString base = baseUrl.isEmpty() ? BackendEndpoints::current().primaryApiHost : baseUrl;
            client = std::make_shared<ApiClient>(base);
        }
        return *client;
    }

    // The consent endpoints are asked once: no rate-limit or transient retries and no safety net, 10 s
    // per phase.
    static HttpRequest request(QString method, QString path) {
        HttpRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        // Each phase has its own limit, so a whole request may last longer than 10 s: 9 s to
        // connect and 9 s to receive is still within bounds.
        r.connectTimeoutMs = kTimeoutMs;
        r.sendTimeoutMs = kTimeoutMs;
        r.receiveTimeoutMs = kTimeoutMs;
        // The two flags cover different retries, so both are needed. The safety net is not
        // switched off here: each caller does that by sending with sendWithoutSafetyNet().
        r.extras.insert(QStringLiteral("no_transient_retry"), true);
        r.extras.insert(QStringLiteral("no_retry_on_429"), true);
        return r;
    }

    // The key must already be at hand: finding it may suspend, which this plain function cannot
    // do, so callers await requireApiKey() first.
    static HttpRequest keyed(QString method, QString path, const QString& apiKey) {
        HttpRequest r = request(std::move(method), std::move(path));
        setHeader(r.headers, "X-API-Key", apiKey.toUtf8());
        return r;
    }
};

ConsentApiService::ConsentApiService(QString baseUrl) : m_impl(std::make_unique<Impl>()) {
    m_impl->baseUrl = std::move(baseUrl);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
ConsentApiService::~ConsentApiService() = default;

ConsentApiService& ConsentApiService::instance() {
    static ConsentApiService service;
    return service;
}

void ConsentApiService::setCachedApiKey(std::optional<QString> apiKey) { m_cachedApiKey = std::move(apiKey); }

// Drops only the cached token. The reader stays set, so a later keyed request still asks it.
void ConsentApiService::clearCachedApiKey() { m_cachedApiKey.reset(); }

void ConsentApiService::setStoredApiKeyReader(StoredApiKeyReader reader) { m_storedApiKeyReader = std::move(reader); }

// A token from the reader is not put in the cache, so while the cache is empty each keyed request
// calls the reader again.
QCoro::Task<QString> ConsentApiService::requireApiKey() {
    // A copy: co_return of a member lvalue would be moved out by the task's promise.
    if (m_cachedApiKey && !m_cachedApiKey->isEmpty()) {
        const QString cached = *m_cachedApiKey;
        co_return cached;
    }
    // Calling an empty std::function would throw bad_function_call; the check lets a service
    // without a reader end in the ConsentStateError below instead.
    if (m_storedApiKeyReader) {
        const std::optional<QString> stored = co_await m_storedApiKeyReader();
        if (stored && !stored->isEmpty()) co_return *stored;
    }
    throw ConsentStateError(QStringLiteral("[ConsentApiService] No API key available"));
}

QCoro::Task<std::vector<Json>> ConsentApiService::fetchRecords() {
    const QString apiKey = co_await requireApiKey();
    HttpRequest r = Impl::keyed(QStringLiteral("GET"), QStringLiteral("/consent/records"), apiKey);
    r.query = {{QStringLiteral("limit"), QString::number(kRecordsLimit)}};
    const HttpResponse response = co_await m_impl->http().sendWithoutSafetyNet(std::move(r));
    std::vector<Json> records;
    const Json& list = jr::at(response.data, "records");
    // A missing or non-array "records" leaves the vector empty, which callers take as no record at
    // all; only an exception counts as a failure to them.
    if (list.is_array()) {
        for (const Json& record : list) {
            // Skipping other elements keeps the order, so the front is the first object: [null, A,
            // B] gives A, B, and A counts as the latest.
            if (record.is_object()) records.push_back(record);
        }
    }
    co_return records;
}

QCoro::Task<QString> ConsentApiService::createRecord(Json record) {
    const QString apiKey = co_await requireApiKey();
    HttpRequest r = Impl::keyed(QStringLiteral("POST"), QStringLiteral("/consent/records"), apiKey);
    r.body = std::move(record);
    const HttpResponse response = co_await m_impl->http().sendWithoutSafetyNet(std::move(r));
    const Json& id = jr::at(response.data, "doc_id");
    // The request has already succeeded here, so a missing id is not an error: the caller gets the
    // empty text.
    const QString docId = jr::isAbsent(id) ? QString() : jr::textForm(id);
    consoleLog(QStringLiteral("[ConsentApiService] Consent record created doc_id=") + docId);
    co_return docId;
}

// The id must not be empty, or the path would name no record; the callers in ConsentService check
// that first. An id such as a/b is sent as a%2Fb.
QCoro::Task<void> ConsentApiService::updateRecord(QString docId, Json fields) {
    const QString apiKey = co_await requireApiKey();
    // The id comes from the backend's answer: percent-encoded so it stays one path segment.
    const QString path = QStringLiteral("/consent/records/") + QString::fromUtf8(QUrl::toPercentEncoding(docId));
    HttpRequest r = Impl::keyed(QStringLiteral("PATCH"), path, apiKey);
    r.body = std::move(fields);
    co_await m_impl->http().sendWithoutSafetyNet(std::move(r));
}

QCoro::Task<Json> ConsentApiService::fetchLegalVersions() {
    const HttpResponse response =
        co_await m_impl->http().sendWithoutSafetyNet(Impl::request(QStringLiteral("GET"), QStringLiteral("/consent/legal-versions")));
    // With the empty object both versions read as empty texts: the re-consent check then answers
    // false, and recordConsent falls back to its default versions.
    if (response.rawBody.trimmed().isEmpty() || response.data.is_null()) co_return Json::object();
    co_return jr::asObject(response.data, "legal versions");
}

QCoro::Task<void> ConsentApiService::postPosthogMapping(QString distinctId) {
    const QString apiKey = co_await requireApiKey();
    HttpRequest r = Impl::keyed(QStringLiteral("POST"), QStringLiteral("/posthog-mapping"), apiKey);
    Json body = Json::object();
    body["distinct_id"] = distinctId.toStdString();
    r.body = std::move(body);
    co_await m_impl->http().sendWithoutSafetyNet(std::move(r));
}

// --- ConsentService --------------------------------------------------------------------------------

ConsentService::ConsentService(ConsentApiService& api) : m_api(api) {}

// Building this service first completes the API service it refers to. Statics are destroyed in
// reverse order, so the reference stays valid until this one is gone.
ConsentService& ConsentService::instance() {
    static ConsentService service(ConsentApiService::instance());
    return service;
}

QCoro::Task<std::optional<Json>> ConsentService::fetchLatestRecord() {
    std::vector<Json> records = co_await m_api.fetchRecords();
    if (records.empty()) co_return std::nullopt;
    // Moved rather than copied, since the vector ends with this call; it is left non-const for
    // that reason.
    co_return std::move(records.front());
}

// The Steam id only goes into the log line. The request itself carries just the token, so that
// decides whose records come back.
QCoro::Task<ConsentSnapshot> ConsentService::getConsentSnapshot(QString steamId) {
    ConsentSnapshot snapshot;
    try {
        const std::vector<Json> records = co_await m_api.fetchRecords();
        if (records.empty()) {
            snapshot.lookup = ConsentLookup::noConsent;
        } else {
            snapshot.lookup = ConsentLookup::hasConsent;
            const Json& choice = jr::at(records.front(), "telemetry_consent");
            // A missing or non-boolean value leaves the choice unset while the lookup stays
            // hasConsent, so callers must handle a record without a known choice.
            if (choice.is_boolean()) snapshot.telemetryConsent = choice.get<bool>();
        }
    } catch (...) {
        consoleLog(QStringLiteral("[ConsentService] getConsentSnapshot failed for steamId=") + steamId +
                   QStringLiteral(" (treating as unavailable, keeping local state): ") + exceptionText());
        // The failure may come after the lookup was already set; starting afresh keeps a
        // half-filled answer from getting out.
        snapshot = ConsentSnapshot{};
    }
    co_return snapshot;
}

QCoro::Task<bool> ConsentService::needsReconsentForSteamId(QString steamId) {
    try {
        consoleLog(QStringLiteral("[ConsentService] Checking re-consent for steamId=") + steamId);
        const Json versions = co_await m_api.fetchLegalVersions();
        const QString terms = versionText(versions, "terms_of_use_version");
        const QString privacy = versionText(versions, "privacy_policy_version");
        // The two-argument arg() fills both markers in one pass, so a "%2" inside the first text
        // would not be replaced.
        consoleLog(QStringLiteral("[ConsentService] Remote legal versions: terms=%1, privacy=%2").arg(terms, privacy));
        // Only when both are empty is there nothing to compare; with one present, the check goes
        // on for that text alone.
        if (terms.isEmpty() && privacy.isEmpty()) {
            consoleLog(QStringLiteral("[ConsentService] Remote legal versions empty - skipping re-consent"));
            co_return false;
        }
        const std::optional<Json> latest = co_await fetchLatestRecord();
        if (!latest) {
            consoleLog(QStringLiteral("[ConsentService] No prior consent record found - treating as first-time consent"));
            co_return false;
        }
        const QString lastTerms = versionText(*latest, "terms_of_use_version");
        const QString lastPrivacy = versionText(*latest, "privacy_policy_version");
        consoleLog(QStringLiteral("[ConsentService] Last consent versions: terms=%1, privacy=%2").arg(lastTerms, lastPrivacy));
        // Versions are compared for equality, not order: "v1.1" against a recorded "v1.0" is a
        // mismatch, and so is the reverse. A record without the version reads as empty and differs
        // from any remote one, while an empty remote version never counts.
        const bool termsMismatch = !terms.isEmpty() && terms != lastTerms;
        const bool policyMismatch = !privacy.isEmpty() && privacy != lastPrivacy;
        consoleLog(QStringLiteral("[ConsentService] Mismatch check: termsMismatch=%1, policyMismatch=%2")
                       .arg(termsMismatch ? QStringLiteral("true") : QStringLiteral("false"),
                            policyMismatch ? QStringLiteral("true") : QStringLiteral("false")));
        co_return termsMismatch || policyMismatch;
    } catch (...) {
        consoleLog(QStringLiteral("[ConsentService] needsReconsentForSteamId failed: ") + exceptionText());
        logStackTrace(QStringLiteral("[ConsentService]"));
    }
    co_return false;
}

QCoro::Task<QString> ConsentService::recordConsent(QString steamId, bool telemetryConsent) {
    QString terms;
    QString privacy;
    try {
        const Json versions = co_await m_api.fetchLegalVersions();
        // Trimmed so that a version of blanks only counts as empty and takes the default below.
        terms = versionText(versions, "terms_of_use_version").trimmed();
        privacy = versionText(versions, "privacy_policy_version").trimmed();
    } catch (...) {
        // A record must name the versions the player was shown; without them nothing is recorded and
        // the agreement screen stays up to try again.
        const QString error = exceptionText();
        consoleLog(QStringLiteral("[ConsentService] Failed to read legal versions: ") + error);
        logStackTrace(QStringLiteral("[ConsentService]"));
        throw LegalVersionsUnavailableException(QStringLiteral("Could not read the current legal versions: ") + error);
    }
    // Applies when the versions were read but one is missing, unlike a failed read, which has
    // thrown above. An answer holding only terms "v2.0" gives terms v2.0 and privacy v1.0.
    if (terms.isEmpty()) terms = QStringLiteral("v1.0");
    if (privacy.isEmpty()) privacy = QStringLiteral("v1.0");
    consoleLog(QStringLiteral("[ConsentService] Using legal versions for new consent: terms=%1, privacy=%2").arg(terms, privacy));

    Json record = Json::object();
    // Stored as a JSON boolean, the only type getConsentSnapshot accepts when it restores the
    // choice.
    record["telemetry_consent"] = telemetryConsent;
    record["terms_of_use_version"] = terms.toStdString();
    record["privacy_policy_version"] = privacy.toStdString();
    record["consent_method"] = "clickwrap_checkbox";
    // Written out as false, so the new record already has the fields
    // ensureMilestoneFieldsOnLatestConsent would otherwise add.
    record[kMilestonePerformanceProfile] = false;
    record[kMilestoneAccountCreated] = false;
    record[kMilestoneFirstCoachedMatch] = false;
    consoleLog(QStringLiteral("[ConsentService] POSTing consent record for steamId=") + steamId);

    QString docId;
    try {
        docId = co_await m_api.createRecord(std::move(record));
    } catch (...) {
        consoleLog(QStringLiteral("[ConsentService] recordConsent failed: ") + exceptionText());
        logStackTrace(QStringLiteral("[ConsentService]"));
        // Rethrown as it is, so the caller can still tell a missing token (ConsentStateError) from
        // a request error.
        throw;
    }
    consoleLog(QStringLiteral("[ConsentService] Consent record added with doc_id: ") + docId);
    co_return docId;
}

QCoro::Task<bool> ConsentService::isMilestonePending(QString field) {
    const std::optional<Json> latest = co_await fetchLatestRecord();
    if (!latest) co_return true;
    // The UTF-8 bytes are a temporary that lives until the end of this statement, so the key
    // pointer must not be used after it.
    const Json& value = jr::at(*latest, field.toUtf8().constData());
    if (!value.is_boolean()) co_return true;
    co_return !value.get<bool>();
}

// Returns quietly when there is no record or no id, so a normal return does not prove the flag was
// written.
QCoro::Task<void> ConsentService::markMilestone(QString field) {
    const std::optional<Json> latest = co_await fetchLatestRecord();
    if (!latest) co_return;
    const QString docId = versionText(*latest, "_doc_id");
    if (docId.isEmpty()) co_return;
    Json fields = Json::object();
    fields[field.toStdString()] = true;
    co_await m_api.updateRecord(docId, std::move(fields));
}

QCoro::Task<void> ConsentService::ensureMilestoneFieldsOnLatestConsent(QString steamId) {
    if (steamId.isEmpty()) co_return;
    const std::optional<Json> latest = co_await fetchLatestRecord();
    if (!latest) co_return;
    const QString docId = versionText(*latest, "_doc_id");
    if (docId.isEmpty()) co_return;
    Json fields = Json::object();
    for (const char* name : {kMilestoneAccountCreated, kMilestonePerformanceProfile, kMilestoneFirstCoachedMatch}) {
        // Present values are left alone, so a milestone already true is not reset. With the first
        // name true, the second null and the third missing, only the last two are added.
        if (jr::isAbsent(jr::at(*latest, name))) fields[name] = false;
    }
    // Nothing is sent when the record is complete, so repeating the call costs one read.
    if (fields.empty()) co_return;
    consoleLog(QStringLiteral("[ConsentService] Backfilling milestone fields on %1: %2")
                   .arg(docId, QString::fromUtf8(jr::toJsonText(fields))));
    // The move must come after the log line above, which still reads the fields.
    co_await m_api.updateRecord(docId, std::move(fields));
}
