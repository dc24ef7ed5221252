#include "data/datasources/remote/coach_callouts_remote_datasource.h"

#include "core/errors/app_exception.h"
#include "core/network/backend_config.h"
#include "core/network/client_identity.h"
#include "core/services/coach/coach_http_client.h"
#include "core/utils/app_paths.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QFile>
#include <QSaveFile>

namespace {
std::optional<Json> member(const std::optional<Json>& document, const char* key) {
    if (!document || !document->is_object() || !document->contains(key)) return std::nullopt;
    return (*document)[key];
}

Json orNull(const std::optional<Json>& v) { return v ? *v : Json(); }
} // namespace

CoachCalloutsRemoteDatasourceImpl::CoachCalloutsRemoteDatasourceImpl(QString cacheFile)
    : m_http(PlainHttpOptions{kBackendTimeoutMs, kBackendTimeoutMs, kBackendTimeoutMs, {}, true, {}}),
      m_cacheFile(cacheFile.isEmpty() ? AppPaths::appSupportDir() + QStringLiteral("/callout_catalog_cache.json")
                                      : std::move(cacheFile)) {}

QString CoachCalloutsRemoteDatasourceImpl::backendUri(const QString& path) const {
    return BackendEndpoints::current().primaryApiHost + path;
}

HttpHeaders CoachCalloutsRemoteDatasourceImpl::headersFor(const QString& apiKey) const {
    HttpHeaders headers = ClientIdentity::headersFor(QUrl(backendUri(QStringLiteral("/"))));
    setHeader(headers, "X-API-Key", apiKey.toUtf8());
    setHeader(headers, "Content-Type", "application/json");
    setHeader(headers, "Accept", "application/json");
    return headers;
}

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

QCoro::Task<HttpResponse> CoachCalloutsRemoteDatasourceImpl::sendToBackend(HttpRequest request) {
    std::optional<HttpClientError> failure;
    try {
        co_return co_await m_http.send(std::move(request));
    } catch (const HttpClientError& e) {
        failure = e;
    }
    switch (failure->kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
        throw TimeoutException(QStringLiteral("Request timeout while fetching callout rules"));
    case HttpErrorKind::connectionError:
        throw NetworkException(QStringLiteral("No internet connection"), QStringLiteral("NO_CONNECTION"));
    default:
        throw ServerException(failure->description().value_or(QStringLiteral("Failed to fetch callout rules")));
    }
}

QCoro::Task<Json> CoachCalloutsRemoteDatasourceImpl::fetchRules(QString apiKey) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = backendUri(QStringLiteral("/callouts/rules"));
    request.headers = headersFor(apiKey);
    const HttpResponse response = co_await sendToBackend(std::move(request));
    if (response.statusCode.value_or(0) != 200) throwForStatus(response);
    const Json backend = decodeObject(response);

    std::optional<Json> source = co_await fetchLocalCatalog();
    if (!source) source = m_lastCatalog;
    if (!source) source = readCatalogCache();
    const std::optional<Json> backendDoc = backend;

    Json merged = Json::object();
    merged["catalog"] = orNull(firstUsable({member(source, "catalog"), member(backendDoc, "catalog")}));
    merged["fact_catalog"] = orNull(firstUsable({member(source, "fact_catalog"), member(backendDoc, "fact_catalog")}));
    merged["capabilities"] = orNull(member(source, "capabilities"));
    merged["user_rules"] = orNull(member(backendDoc, "user_rules"));
    co_return merged;
}

QCoro::Task<std::optional<Json>> CoachCalloutsRemoteDatasourceImpl::fetchLocalCatalog() {
    QString error;
    try {
        const CoachHttpResponse response =
            co_await CoachHttpClient::instance().get(coachUrl(QStringLiteral("/callout_catalog")), kCatalogTimeoutMs);
        if (response.status != 200) co_return std::nullopt;
        const Json document = jr::parseJsonText(response.body);
        if (!document.is_object() || jr::at(document, "status") != Json("success")) co_return std::nullopt;
        m_lastCatalog = document;
        writeCatalogCache(document);
        co_return document;
    } catch (...) {
        error = exceptionText();
    }
    consoleLog(QStringLiteral("[CoachCallouts] local /callout_catalog unavailable: ") + error);
    co_return std::nullopt;
}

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
        QSaveFile file(m_cacheFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(jr::toJsonText(document)) < 0 || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
    } catch (...) {
        consoleLog(QStringLiteral("[CoachCallouts] catalog disk-cache write failed: ") + exceptionText());
    }
}

std::optional<Json> CoachCalloutsRemoteDatasourceImpl::firstUsable(const std::vector<std::optional<Json>>& candidates) {
    for (const std::optional<Json>& c : candidates) {
        if (!c || c->is_null()) continue;
        if (c->is_object()) {
            if (c->empty()) continue;
            bool hasList = false;
            bool anyFilled = false;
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
    return candidates.empty() ? std::nullopt : candidates.back();
}
