#pragma once
// The network-failure reporter's sink in the running app: breadcrumbs (category "network", level
// "warning"), the once-per-run warnings and the contract errors all go to the crash-reporting
// facade, which applies the telemetry consent to each. Start-up installs it with
// NetworkFailureReporter::setSink once crash reporting runs.
#include "core/network/network_failure_reporter.h"

class SentryService;

class SentryNetworkSink final : public NetworkFailureSink {
public:
    explicit SentryNetworkSink(SentryService& sentry) : m_sentry(sentry) {}

    void breadcrumb(const QString& message, const QVariantMap& data) override;
    void captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                        const QVariantMap& extras) override;
    void captureException(const HttpClientError& error, const QString& stackTrace, const QString& reason) override;

private:
    SentryService& m_sentry;
};
