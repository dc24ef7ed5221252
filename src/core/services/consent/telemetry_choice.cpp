#include "core/services/consent/telemetry_choice.h"

#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <stdexcept>

namespace {
// The rules of a Steam id at the edge: 17 digits.
bool isSteamId(const QString& id) {
    if (id.size() != 17) return false;
    for (const QChar c : id)
        if (!c.isDigit() || c.unicode() > 0x7F) return false;
    return true;
}

bool store(bool telemetry, TelemetryChoiceSave& save) {
    try {
        StorageService::instance().setTelemetrySelected(telemetry);
        return true;
    } catch (...) {
        // Reported by the storage service.
        save.storeError = exceptionText();
        return false;
    }
}

QCoro::Task<bool> record(ConsentService& consent, QString steamId, bool telemetry, TelemetryChoiceSave& save) {
    try {
        if (!isSteamId(steamId)) throw std::runtime_error("no signed-in player with a valid Steam id");
        co_await consent.recordConsent(steamId, telemetry);
        co_return true;
    } catch (...) {
        save.recordError = exceptionText();
        co_return false;
    }
}
} // namespace

QCoro::Task<TelemetryChoiceSave> saveTelemetryChoice(ConsentService& consent, QString steamId, bool telemetry, QString logTag) {
    TelemetryChoiceSave save;
    StorageService& storage = StorageService::instance();
    if (!telemetry) {
        // Withdrawing never waits on the network: nothing more leaves from this moment, and the
        // next start reads the stored "no" before anything could be sent. The gate is closed for
        // this run even when the store fails.
        TelemetryService::instance().applyConsent(false);
        if (!store(false, save)) co_return save;
        if (isSteamId(steamId)) storage.setTelemetryWithdrawalPending(steamId, true);
        if (co_await record(consent, steamId, false, save)) storage.setTelemetryWithdrawalPending(steamId, false);
        co_return save;
    }
    // A "yes" already in effect here stays in effect when its store fails again: nothing to take back.
    const bool before = TelemetryService::instance().consentGiven();
    if (!co_await record(consent, steamId, true, save)) co_return save;
    storage.setTelemetryWithdrawalPending(steamId, false);
    if (store(true, save)) {
        // The gate opens only on what this computer will read again at the next start.
        TelemetryService::instance().applyConsent(true);
    } else if (!before && !co_await record(consent, steamId, false, save)) {
        // Held against the account's "yes" at the next sign-in, as a withdrawal is.
        consoleLog(logTag + QStringLiteral(" The account still holds a telemetry consent this computer could not store"));
        storage.setTelemetryWithdrawalPending(steamId, true);
    }
    co_return save;
}
