#pragma once
// The coach call-out rules: the player's rules from the account backend, merged with the catalog of
// what can be called out, which comes from the running coach when it answers (kept for the data
// source's life and in "callout_catalog_cache.json"), else the kept copy, else the file, else the
// backend's own copy.
//
// Backend requests use a plain client (not ApiClient), 15 s each, redirects kept on the same origin
// because they carry "X-API-Key". A status other than 200 raises the AppException of
// throwForStatus; a time limit or a transport failure raises the client's HttpClientError.
//
// Rule keys and prompt ids come from the coach's catalog and the backend, so each is put into the
// path as one percent-encoded segment (":" kept, so "carry:" + id names the role-scoped override);
// an empty, "." or ".." one is refused before anything is sent.
//
//     CoachCalloutsRemoteDatasourceImpl source;
//     CalloutRulesState state = co_await source.fetchRules(apiKey);
//     co_await source.putBuiltinOverride(apiKey, QStringLiteral("stack_camps_pos5"), override);
#include "data/datasources/plain_http_client.h"
#include "data/models/callouts/callout_rules.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

// The fields of a prompt update; only the given ones are sent.
template <typename Trigger>
struct CalloutPromptChanges {
    std::optional<QString> text;
    std::optional<Trigger> trigger;
    std::optional<QStringList> roles;
    std::optional<bool> enabled;
    std::optional<bool> chime;
    std::optional<bool> quietGate;
};
using CustomPromptChanges = CalloutPromptChanges<CalloutTrigger>;
using ConditionalPromptChanges = CalloutPromptChanges<ConditionalTrigger>;

class CoachCalloutsRemoteDatasourceImpl {
public:
    static constexpr qint64 kBackendTimeoutMs = 15000;
    static constexpr qint64 kCatalogTimeoutMs = 3000;

    // `cacheFile` defaults to "callout_catalog_cache.json" in the application-support directory.
    explicit CoachCalloutsRemoteDatasourceImpl(QString cacheFile = {});

    // The player's rules with the catalog of the coach (else the kept copy, else the cache file,
    // else the backend's). Throws AppException kinds, HttpClientError, CalloutRulesFormatError.
    QCoro::Task<CalloutRulesState> fetchRules(QString apiKey);
    // The merged document {catalog, fact_catalog, capabilities, user_rules} fetchRules reads.
    QCoro::Task<Json> fetchMergedDocument(QString apiKey);

    // The writes of the call-out editor; each succeeds only on 200.
    QCoro::Task<void> putBuiltinOverride(QString apiKey, QString key, BuiltinOverride override);
    QCoro::Task<void> deleteBuiltinOverride(QString apiKey, QString key);
    // The new prompt's id ("" when the answer has none).
    QCoro::Task<QString> createCustomPrompt(QString apiKey, QString text, CalloutTrigger trigger, QStringList roles, bool chime,
                                            bool quietGate);
    QCoro::Task<void> updateCustomPrompt(QString apiKey, QString id, CustomPromptChanges changes);
    QCoro::Task<void> deleteCustomPrompt(QString apiKey, QString id);
    QCoro::Task<QString> createConditionalPrompt(QString apiKey, QString text, ConditionalTrigger trigger, QStringList roles,
                                                 std::optional<bool> chime = std::nullopt,
                                                 std::optional<bool> quietGate = std::nullopt);
    QCoro::Task<void> updateConditionalPrompt(QString apiKey, QString id, ConditionalPromptChanges changes);
    QCoro::Task<void> deleteConditionalPrompt(QString apiKey, QString id);

    // The request bodies, keys in the order they are sent.
    static Json customPromptBody(const QString& text, const CalloutTrigger& trigger, const QStringList& roles, bool chime,
                                 bool quietGate);
    static Json conditionalPromptBody(const QString& text, const ConditionalTrigger& trigger, const QStringList& roles,
                                      std::optional<bool> chime, std::optional<bool> quietGate);
    template <typename Trigger>
    static Json changesBody(const CalloutPromptChanges<Trigger>& changes);
    // `base` + "/" + the key as one encoded segment; throws ValidationException for an unusable key.
    QString itemUri(const QString& base, const QString& key) const;

    QString backendUri(const QString& path) const;
    HttpHeaders headersFor(const QString& apiKey) const;
    static Json decodeObject(const HttpResponse& response);
    [[noreturn]] static void throwForStatus(const HttpResponse& response);

    // The coach's catalog document, or none; never throws.
    QCoro::Task<std::optional<Json>> fetchLocalCatalog();
    std::optional<Json> readCatalogCache() const;
    void writeCatalogCache(const Json& document) const;
    // The first candidate with content, else the last one (which may be absent or empty).
    static std::optional<Json> firstUsable(const std::vector<std::optional<Json>>& candidates);

    const QString& cacheFile() const { return m_cacheFile; }

private:
    // Sends one backend request with the headers of `apiKey`; a status other than 200 raises
    // through throwForStatus.
    QCoro::Task<HttpResponse> sendToBackend(QString method, QString uri, QString apiKey, std::optional<Json> body = std::nullopt);
    // The "id" of a create's answer.
    static QString createdId(const HttpResponse& response);

    PlainHttpClient m_http;
    QString m_cacheFile;
    std::optional<Json> m_lastCatalog;
};
