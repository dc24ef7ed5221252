/*
 * Reads and edits the call-out rules kept by the backend and joins them with a catalog from the
 * local coach service. Writes build a JSON body and an address and go through sendToBackend(),
 * which turns each status but 200 into an exception, so a write that returns has been accepted.
 * fetchRules() parses the document that fetchMergedDocument() puts together from the backend's
 * answer and the best catalog at hand: live, else the last one held in memory, else the one in the
 * disk cache. Catalog trouble is logged or passed over, while backend trouble reaches the caller.
 */
#include "data/datasources/remote/coach_callouts_remote_datasource.h"

#include "core/errors/app_exception.h"
#include "core/network/backend_config.h"
#include "core/network/client_identity.h"
#include "core/services/coach/coach_http_client.h"
#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Gives nothing when the document is absent, is not an object or lacks the key. A key that is
// present with null gives a null value instead, which firstUsable() passes over just the same.
std::optional<Json> member(const std::optional<Json>& document, const char* key) {
    if (!document || !document->is_object() || !document->contains(key)) return std::nullopt;
    return (*document)[key];
}

// Lets the merged document carry its keys even when a source has no value for them.
Json orNull(const std::optional<Json>& v) { return v ? *v : Json(); }

Json rolesJson(const QStringList& roles) {
    Json out = Json::array();
    for (const QString& r : roles) out.push_back(jr::ss(r));
    return out;
}

const QString kGet = QStringLiteral("GET");
const QString kPut = QStringLiteral("PUT");
const QString kDelete = QStringLiteral("DELETE");
const QString kPost = QStringLiteral("POST");
const QString kRulesPath = QStringLiteral("/callouts/rules");
const QString kBuiltinPath = QStringLiteral("/callouts/rules/builtin");
const QString kCustomPath = QStringLiteral("/callouts/rules/custom");
const QString kConditionalPath = QStringLiteral("/callouts/rules/conditional");
} // namespace

CoachCalloutsRemoteDatasourceImpl::CoachCalloutsRemoteDatasourceImpl(QString cacheFile)
    : m_http(PlainHttpOptions{kBackendTimeoutMs, kBackendTimeoutMs, kBackendTimeoutMs, {}, true, {}}),
      m_cacheFile(cacheFile.isEmpty() ? AppPaths::appSupportDir() + QStringLiteral("/callout_catalog_cache.json")
                                      : std::move(cacheFile)) {}

QString CoachCalloutsRemoteDatasourceImpl::backendUri(const QString& path) const {
    return BackendEndpoints::current().primaryApiHost + path;
}

HttpHeaders CoachCalloutsRemoteDatasourceImpl::headersFor(const QString& apiKey) const {
    // PlainHttpClient adds no identity headers of its own, so they are put in here, chosen for the
    // backend's address.
    HttpHeaders headers = ClientIdentity::headersFor(QUrl(backendUri(QStringLiteral("/"))));
    setHeader(headers, "X-API-Key", apiKey.toUtf8());
    setHeader(headers, "Content-Type", "application/json");
    setHeader(headers, "Accept", "application/json");
    return headers;
}

// Both an unparsable body and JSON of another kind end in the same exception; the message says
// "text" for the first and names the JSON kind for the second.
Json CoachCalloutsRemoteDatasourceImpl::decodeObject(const HttpResponse& response) {
    QString type = QStringLiteral("text");
    try {
        Json body = jr::parseJsonText(response.rawBody);
        if (body.is_object()) return body;
        type = QString::fromLatin1(jr::kindName(body));
    } catch (...) {
    }
    throw ServerException(QStringLiteral("Expected JSON object, got ") + type, QStringLiteral("BAD_RESPONSE_SHAPE"));
}

// Never returns. A 401 asks for a new sign-in, a 400 with a message that is not empty shows the
// backend's own words under the code VALIDATION, and the rest get the general text with the status
// in the code, such as HTTP_503, or HTTP_0 when there was no status.
void CoachCalloutsRemoteDatasourceImpl::throwForStatus(const HttpResponse& response) {
    const int status = response.statusCode.value_or(0);
    consoleLog(QStringLiteral("[CoachCallouts] HTTP %1: %2").arg(status).arg(QString::fromUtf8(response.rawBody)));
    if (status == 401) throw UnauthorizedException(QStringLiteral("Session expired. Please sign in again."));
    if (status == 400) {
        try {
            const Json body = jr::parseJsonText(response.rawBody);
            const Json& message = jr::at(body, "message");
            if (message.is_string() && !message.get<std::string>().empty())
                throw ServerException(jr::qs(message.get<std::string>()), QStringLiteral("VALIDATION"));
        } catch (const JsonTypeError&) {
            // Not JSON: the generic message below.
        }
    }
    throw ServerException(QStringLiteral("Could not save your callout changes. Please try again."),
                          QStringLiteral("HTTP_%1").arg(status));
}

QCoro::Task<HttpResponse> CoachCalloutsRemoteDatasourceImpl::sendToBackend(QString method, QString uri, QString apiKey,
                                                                           std::optional<Json> body) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(uri);
    request.headers = headersFor(apiKey);
    request.body = std::move(body);
    HttpResponse response = co_await m_http.send(std::move(request));
    // Only 200 passes; even a 201 or 204 is raised as a failure.
    if (response.statusCode.value_or(0) != 200) throwForStatus(response);
    co_return response;
}

QString CoachCalloutsRemoteDatasourceImpl::itemUri(const QString& base, const QString& key) const {
    // A key that cannot form a path segment is refused here, before any request is made. The
    // callers build the address first for that reason.
    const std::optional<QString> segment = request_ids::keySegment(key);
    if (!segment)
        throw ValidationException(QStringLiteral("Could not save your callout changes. Please try again."),
                                  QStringLiteral("INVALID_KEY"));
    return backendUri(base + QLatin1Char('/') + *segment);
}

// An "id" that is null gives an empty string, so the prompt was created but its id is unknown. A
// number or any other kind is a format error.
QString CoachCalloutsRemoteDatasourceImpl::createdId(const HttpResponse& response) {
    const Json body = decodeObject(response);
    const Json& id = jr::at(body, "id");
    if (id.is_null()) return QString();
    if (!id.is_string()) throw CalloutRulesFormatError("the created prompt's \"id\" is not text");
    return jr::qs(id.get<std::string>());
}

QCoro::Task<CalloutRulesState> CoachCalloutsRemoteDatasourceImpl::fetchRules(QString apiKey) {
    const Json merged = co_await fetchMergedDocument(std::move(apiKey));
    co_return CalloutRulesState::fromJson(merged);
}

QCoro::Task<Json> CoachCalloutsRemoteDatasourceImpl::fetchMergedDocument(QString apiKey) {
    const QString uri = backendUri(kRulesPath);
    // The backend is asked first, since its rules are indispensable: if this throws, the local
    // service is not contacted at all.
    const HttpResponse response = co_await sendToBackend(kGet, uri, apiKey);
    const Json backend = decodeObject(response);

    std::optional<Json> source = co_await fetchLocalCatalog();
    // The fallback covers the document as a whole. Catalog, fact catalog and capabilities are
    // therefore taken from one source and not pieced together from a live and a cached copy.
    if (!source) source = m_lastCatalog;
    if (!source) source = readCatalogCache();
    const std::optional<Json> backendDoc = backend;

    Json merged = Json::object();
    // The local catalog is preferred and the backend's stands in when the local one holds nothing
    // usable. The choice is made per key, so "catalog" may come from one side and "fact_catalog"
    // from the other.
    merged["catalog"] = orNull(firstUsable({member(source, "catalog"), member(backendDoc, "catalog")}));
    merged["fact_catalog"] = orNull(firstUsable({member(source, "fact_catalog"), member(backendDoc, "fact_catalog")}));
    // These two have a single source each: capabilities come from the coach service alone, and the
    // player's own rules from the backend alone, so a cached catalog can never bring back old
    // rules.
    merged["capabilities"] = orNull(member(source, "capabilities"));
    merged["user_rules"] = orNull(member(backendDoc, "user_rules"));
    co_return merged;
}

// --- writes ------------------------------------------------------------------------------------

QCoro::Task<void> CoachCalloutsRemoteDatasourceImpl::putBuiltinOverride(QString apiKey, QString key, BuiltinOverride override) {
    const QString uri = itemUri(kBuiltinPath, key);
    const std::optional<Json> body = override.toJson();
    // The response is not needed, as a refusal has already thrown.
    const HttpResponse response = co_await sendToBackend(kPut, uri, apiKey, body);
}

QCoro::Task<void> CoachCalloutsRemoteDatasourceImpl::deleteBuiltinOverride(QString apiKey, QString key) {
    const QString uri = itemUri(kBuiltinPath, key);
    const HttpResponse response = co_await sendToBackend(kDelete, uri, apiKey);
}

Json CoachCalloutsRemoteDatasourceImpl::customPromptBody(const QString& text, const CalloutTrigger& trigger,
                                                         const QStringList& roles, bool chime, bool quietGate) {
    Json body = Json::object();
    body["text"] = jr::ss(text);
    body["trigger"] = trigger.toJson();
    body["roles"] = rolesJson(roles);
    body["chime"] = chime;
    body["quiet_gate"] = quietGate;
    return body;
}

// Unlike a custom prompt, chime and quiet_gate are left out when not given, so the backend can
// tell "not chosen" from false.
Json CoachCalloutsRemoteDatasourceImpl::conditionalPromptBody(const QString& text, const ConditionalTrigger& trigger,
                                                              const QStringList& roles, std::optional<bool> chime,
                                                              std::optional<bool> quietGate) {
    Json body = Json::object();
    body["text"] = jr::ss(text);
    body["trigger"] = trigger.toJson();
    body["roles"] = rolesJson(roles);
    if (chime) body["chime"] = *chime;
    if (quietGate) body["quiet_gate"] = *quietGate;
    return body;
}

// Holds just the fields that were set. The tests ask whether a value is present and not what it
// is: switching a prompt off gives {"enabled": false}, an emptied role list is sent as [], and no
// changes at all give {}.
template <typename Trigger>
Json CoachCalloutsRemoteDatasourceImpl::changesBody(const CalloutPromptChanges<Trigger>& changes) {
    Json body = Json::object();
    if (changes.text) body["text"] = jr::ss(*changes.text);
    if (changes.trigger) body["trigger"] = changes.trigger->toJson();
    if (changes.roles) body["roles"] = rolesJson(*changes.roles);
    if (changes.enabled) body["enabled"] = *changes.enabled;
    if (changes.chime) body["chime"] = *changes.chime;
    if (changes.quietGate) body["quiet_gate"] = *changes.quietGate;
    return body;
}
// The template body is visible in this source file only, so each trigger type used elsewhere needs
// its own instantiation here, or linking fails.
template Json CoachCalloutsRemoteDatasourceImpl::changesBody(const CustomPromptChanges&);
template Json CoachCalloutsRemoteDatasourceImpl::changesBody(const ConditionalPromptChanges&);

QCoro::Task<QString> CoachCalloutsRemoteDatasourceImpl::createCustomPrompt(QString apiKey, QString text, CalloutTrigger trigger,
                                                                           QStringList roles, bool chime, bool quietGate) {
    // Wrapped in an optional because sendToBackend() takes one; without a value the request would
    // go out with no body.
    const std::optional<Json> body = customPromptBody(text, trigger, roles, chime, quietGate);
    const QString customUri = backendUri(kCustomPath);
    const HttpResponse response = co_await sendToBackend(kPost, customUri, apiKey, body);
    co_return createdId(response);
}

QCoro::Task<void> CoachCalloutsRemoteDatasourceImpl::updateCustomPrompt(QString apiKey, QString id, CustomPromptChanges changes) {
    const QString uri = itemUri(kCustomPath, id);
    const std::optional<Json> body = changesBody(changes);
    const HttpResponse response = co_await sendToBackend(kPut, uri, apiKey, body);
}

QCoro::Task<void> CoachCalloutsRemoteDatasourceImpl::deleteCustomPrompt(QString apiKey, QString id) {
    const QString uri = itemUri(kCustomPath, id);
    const HttpResponse response = co_await sendToBackend(kDelete, uri, apiKey);
}

QCoro::Task<QString> CoachCalloutsRemoteDatasourceImpl::createConditionalPrompt(QString apiKey, QString text,
                                                                                ConditionalTrigger trigger, QStringList roles,
                                                                                std::optional<bool> chime,
                                                                                std::optional<bool> quietGate) {
    const std::optional<Json> body = conditionalPromptBody(text, trigger, roles, chime, quietGate);
    const QString conditionalUri = backendUri(kConditionalPath);
    const HttpResponse response =
        co_await sendToBackend(kPost, conditionalUri, apiKey, body);
    co_return createdId(response);
}

QCoro::Task<void> CoachCalloutsRemoteDatasourceImpl::updateConditionalPrompt(QString apiKey, QString id,
                                                                            ConditionalPromptChanges changes) {
    // A bad id throws before the body is built or anything is sent.
    const QString uri = itemUri(kConditionalPath, id);
    const std::optional<Json> body = changesBody(changes);
    const HttpResponse response = co_await sendToBackend(kPut, uri, apiKey, body);
}

QCoro::Task<void> CoachCalloutsRemoteDatasourceImpl::deleteConditionalPrompt(QString apiKey, QString id) {
    const QString uri = itemUri(kConditionalPath, id);
    const HttpResponse response = co_await sendToBackend(kDelete, uri, apiKey);
}

// --- catalog -----------------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> CoachCalloutsRemoteDatasourceImpl::fetchLocalCatalog() {
    QString error;
    try {
        const QUrl catalogUrl = coachUrl(QStringLiteral("/callout_catalog"));
        const CoachHttpResponse response =
            co_await CoachHttpClient::instance().get(catalogUrl, kCatalogTimeoutMs);
        // An answer of the wrong status or shape counts as no catalog and leaves the remembered
        // copy and the disk cache as they were.
        if (response.status != 200) co_return std::nullopt;
        const Json document = jr::parseJsonText(response.body);
        if (!document.is_object() || jr::at(document, "status") != Json("success")) co_return std::nullopt;
        // Memory comes before disk, and a failed disk write is only logged, so this catalog serves
        // later calls either way.
        m_lastCatalog = document;
        writeCatalogCache(document);
        co_return document;
    } catch (...) {
        // exceptionText() takes no argument, so it has to be called while the exception is still
        // being handled.
        error = exceptionText();
    }
    consoleLog(QStringLiteral("[CoachCallouts] local /callout_catalog unavailable: ") + error);
    co_return std::nullopt;
}

// A missing file is normal on a first run and is not logged, whereas one that cannot be opened or
// parsed is. The result is not put into m_lastCatalog, so the file is read again on each fetch
// until the coach service has answered once.
std::optional<Json> CoachCalloutsRemoteDatasourceImpl::readCatalogCache() const {
    try {
        QFile file(m_cacheFile);
        if (!file.exists()) return std::nullopt;
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const Json document = jr::parseJsonText(file.readAll());
        if (!document.is_object()) return std::nullopt;
        return document;
    } catch (...) {
        consoleLog(QStringLiteral("[CoachCallouts] catalog disk-cache read failed: ") + exceptionText());
    }
    return std::nullopt;
}

void CoachCalloutsRemoteDatasourceImpl::writeCatalogCache(const Json& document) const {
    try {
        // The directory has to exist before the file inside it can be made.
        AppPaths::makePrivatePath(QFileInfo(m_cacheFile).absolutePath());
        // The save-file keeps the mode of the file it replaces.
        AppPaths::ensurePrivateFile(m_cacheFile);
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a write that
        // breaks off leaves the previous cache whole.
        QSaveFile file(m_cacheFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(jr::toJsonText(document)) < 0 || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
    } catch (...) {
        consoleLog(QStringLiteral("[CoachCallouts] catalog disk-cache write failed: ") + exceptionText());
    }
}

// Picks the first candidate with real content, in the order given. Null, an empty array, an empty
// object and an object whose lists are all empty are passed over.
std::optional<Json> CoachCalloutsRemoteDatasourceImpl::firstUsable(const std::vector<std::optional<Json>>& candidates) {
    for (const std::optional<Json>& c : candidates) {
        if (!c || c->is_null()) continue;
        if (c->is_object()) {
            if (c->empty()) continue;
            bool hasList = false;
            bool anyFilled = false;
            // Only lists count towards emptiness. {"a": [], "b": []} is skipped, {"a": [], "b":
            // [1]} is taken, and {"n": 3} is taken because it has no list that could be empty.
            for (const Json& v : *c) {
                if (!v.is_array()) continue;
                hasList = true;
                anyFilled = anyFilled || !v.empty();
            }
            if (hasList && !anyFilled) continue;
            return c;
        }
        if (c->is_array() && c->empty()) continue;
        return c;
    }
    // With nothing usable the last candidate is returned as it is. If the local catalog is {"a":
    // []} and the backend sent {}, the result is {}; if the backend sent none, it is nothing,
    // which orNull() turns into null.
    return candidates.empty() ? std::nullopt : candidates.back();
}
