/*
 * Passes network failures straight on to SentryService, without buffering or filtering; it holds
 * the service by reference, so the service must outlive the sink.
 */
#include "core/services/telemetry/sentry_network_sink.h"

#include "core/services/telemetry/sentry_service.h"

void SentryNetworkSink::breadcrumb(const QString& message, const QVariantMap& data) {
    m_sentry.addBreadcrumb(message, QStringLiteral("network"), data, QStringLiteral("warning"));
}

void SentryNetworkSink::captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                                       const QVariantMap& extras) {
    m_sentry.captureWarning(message, fingerprint, tags, extras);
}

void SentryNetworkSink::captureException(const HttpClientError& error, const QString& stackTrace, const QString& reason) {
    // The reason travels separately from the error text and lands in the event's "vexarin"
    // context.
    m_sentry.captureException(QStringLiteral("HttpClientError"), error.toString(), stackTrace, reason);
}
