/*
 * Answers kind questions about failures, supplies the shared fixed ones, and turns caught
 * exceptions into failures. Message and code pass through the conversion unchanged, so only the
 * kind is decided here.
 */
#include "core/errors/failure.h"

#include "core/errors/app_exception.h"

// The family relation runs one way: a timeout failure answers true for network, but a plain
// network failure answers false for timeout.
bool Failure::isA(FailureKind kind) const {
    if (m_kind == kind) return true;
    if (kind == FailureKind::network && m_kind == FailureKind::timeout) return true;
    if (kind == FailureKind::auth && m_kind == FailureKind::unauthorized) return true;
    return false;
}

Failure Failure::noInternet() { return NetworkFailure(QStringLiteral("No internet connection")); }
Failure Failure::pgaProcessing() {
    return PgaProcessingFailure(QStringLiteral("Match is still being analyzed"), QStringLiteral("PGA_PROCESSING"));
}
Failure Failure::unknownError() { return UnknownFailure(QStringLiteral("An unknown error occurred")); }
Failure Failure::analysisFailed() {
    return ServerFailure(QStringLiteral("Failed to analyze session"), QStringLiteral("ANALYSIS_FAILED"));
}
Failure Failure::noMatchId() {
    return ValidationFailure(QStringLiteral("This match has no match id, so it can't be analysed."),
                             QStringLiteral("no_match_id"));
}

size_t qHash(const Failure& failure, size_t seed) noexcept {
    // An absent code adds 0. The kind is left out because failures that compare equal must hash
    // equally, and equality ignores it.
    const size_t codeHash = failure.code() ? qHash(*failure.code()) : 0;
    return (qHash(failure.message()) ^ codeHash) ^ seed;
}

Failure failureFromException(const AppException& error, bool distinguishTimeout) {
    const auto& m = error.message();
    const auto& c = error.code();
    if (dynamic_cast<const NotFoundException*>(&error)) return NotFoundFailure(m, c);
    // Tested before NetworkException, its base class, because that cast would also match a timeout
    // and lose the distinction.
    if (dynamic_cast<const TimeoutException*>(&error)) return distinguishTimeout ? Failure(TimeoutFailure(m, c)) : Failure(NetworkFailure(m, c));
    if (dynamic_cast<const NetworkException*>(&error)) return NetworkFailure(m, c);
    if (dynamic_cast<const ValidationException*>(&error)) return ValidationFailure(m, c);
    if (dynamic_cast<const UnauthorizedException*>(&error)) return UnauthorizedFailure(m, c);
    // Kinds without a branch above end here, including CacheException and an AuthException that is
    // not an UnauthorizedException.
    return ServerFailure(m, c);
}
