/*
 * Helpers the providers call around a repository request: a check of the id before it, and a typed
 * crash report when it fails.
 */
#include "presentation/providers/provider_support.h"

#include "core/services/error_reporting.h"
#include "data/datasources/request_ids.h"

// The trim serves the check alone: " 42 " passes, yet the caller still holds the text with its
// spaces.
bool isValidMatchId(const QString& text) { return request_ids::isMatchId(text.trimmed()); }

QString failureTypeName(const Failure& failure) {
    switch (failure.kind()) {
    case FailureKind::server: return QStringLiteral("ServerFailure");
    case FailureKind::network: return QStringLiteral("NetworkFailure");
    case FailureKind::timeout: return QStringLiteral("TimeoutFailure");
    case FailureKind::auth: return QStringLiteral("AuthFailure");
    case FailureKind::unauthorized: return QStringLiteral("UnauthorizedFailure");
    case FailureKind::notFound: return QStringLiteral("NotFoundFailure");
    case FailureKind::validation: return QStringLiteral("ValidationFailure");
    case FailureKind::unknown: return QStringLiteral("UnknownFailure");
    case FailureKind::pgaProcessing: return QStringLiteral("PgaProcessingFailure");
    }
    // Reached only by a kind outside the cases above; with no default label, the compiler can warn
    // when a new kind lacks its case.
    return QStringLiteral("Failure");
}

void reportProviderFailure(const QString& providerMethod, const Failure& failure, QVariantMap extras) {
    // Replaces a "failure_type" the caller may have put in; `extras` is a copy, so the caller's
    // map stays unchanged.
    extras.insert(QStringLiteral("failure_type"), failureTypeName(failure));
    reportError(QStringLiteral("Provider Error - ") + providerMethod + QStringLiteral(" failed"), failure.message(), extras);
}
