#include "core/errors/player_facing_failure.h"

namespace {
bool isHttpStatus(const std::optional<QString>& code) {
    if (!code || code->size() != 3) return false;
    for (const QChar c : *code)
        if (!c.isDigit()) return false;
    return true;
}
}  // namespace

QString PlayerFacingFailure::message(const Failure& failure, const HttpErrorSource& source) {
    if (failure.kind() == FailureKind::server && isHttpStatus(failure.code())) return source.fallbackText;
    return failure.message();
}

bool PlayerFacingFailure::canRetry(const Failure& failure) { return failure != Failure::noMatchId(); }
