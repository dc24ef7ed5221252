#pragma once
// Sorts each failed backend call into one NetworkFailureKind and reports it at a fitting weight: a
// breadcrumb for every ordinary failure, one warning per endpoint and category per run for those worth
// a look, and an exception event for contract errors. Remote data sources call report() first thing
// in their error handler.
//
//     NetworkFailureReporter::report(error, stack, QStringLiteral("/player/") + steamId, QStringLiteral("Player Stats"));
//
// Reports go through a NetworkFailureSink. The running app's is crash reporting's own
// (SentryNetworkSink, installed by start-up); until then, and in programs without crash reporting,
// warnings and exceptions go to reportError and breadcrumbs are dropped.
#include "core/errors/http_client_error.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

enum class NetworkFailureKind { timeout, connection, server5xx, authRejected, clientRejected, contractError };
QString networkFailureKindText(NetworkFailureKind kind);   // "NetworkFailureKind.timeout"

class NetworkFailureSink {
public:
    virtual ~NetworkFailureSink() = default;
    virtual void breadcrumb(const QString& message, const QVariantMap& data) = 0;
    virtual void captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                                const QVariantMap& extras = {}) = 0;
    virtual void captureException(const HttpClientError& error, const QString& stackTrace, const QString& reason) = 0;
};

// Warnings and exceptions go to reportError (warnings flagged as such, with the fingerprint under
// "fingerprint"); breadcrumbs have nowhere to be kept and are dropped.
class ErrorReportingNetworkSink : public NetworkFailureSink {
public:
    void breadcrumb(const QString& message, const QVariantMap& data) override;
    void captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                        const QVariantMap& extras) override;
    void captureException(const HttpClientError& error, const QString& stackTrace, const QString& reason) override;
};

class NetworkFailureReporter {
public:
    static NetworkFailureKind classify(const HttpClientError& error);
    static QString category(NetworkFailureKind kind, std::optional<int> status);
    // Never throws.
    static void report(const HttpClientError& error, const QString& stackTrace, const QString& endpoint,
                       const QString& source);
    static std::optional<QString> serverMessage(const Json& body);
    static QString normalizeMessage(const QString& text);

    // Replaces the sink (nullptr restores the default); returns the previous one.
    static std::shared_ptr<NetworkFailureSink> setSink(std::shared_ptr<NetworkFailureSink> sink);
    // Forgets which endpoints were warned about; for tests.
    static void resetForTest();
};
