/*
 * Picks the text a player sees by testing a failure's kind and code, or by searching a storage
 * error for known phrases. In both cases an unrecognised input still yields a text: the failure's
 * own message or the general one about settings.
 */
#include "core/errors/player_facing_failure.h"

namespace {
// Tests the form only: "503" passes, while a missing code, "50" or "NO_CONNECTION" does not.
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

QString PlayerFacingFailure::settingNotSaved(const QString& storageError) {
    const auto says = [&storageError](const char* text) { return storageError.contains(QLatin1String(text), Qt::CaseInsensitive); };
    // SQLite's own words for a full disk (or a store at its size limit), and the system's.
    if (says("disk is full") || says("disk full") || says("No space left") || says("errno=28")) return QStringLiteral("Not enough disk space to save settings");
    // Reached only when no full-disk phrase matched, so a text holding both causes is reported as
    // a full disk.
    if (says("readonly") || says("read-only") || says("Permission denied"))
        return QStringLiteral("Vexarin can't write to its data folder, so your settings were not saved");
    return QStringLiteral("Your settings could not be saved");
}
