#pragma once
// What crash reports and analytics say about the running build and machine: the build's version
// (with its build number) and the number of displays the toolkit reports, read when they are
// first needed. And where the network-failure reporter's breadcrumbs, warnings and contract errors
// go: to crash reporting, behind the telemetry consent.
class AnalyticsService;
class SentryService;

// The process-wide services when none are given.
void wireTelemetryIdentity(SentryService* sentry = nullptr, AnalyticsService* analytics = nullptr);
void wireNetworkFailureReporting(SentryService* sentry = nullptr);
