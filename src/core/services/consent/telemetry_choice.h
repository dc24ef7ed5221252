#pragma once
// A telemetry choice saved on both sides: this computer's store ("telemetry_selected", read again at
// every start) and the account's consent records (the latest one decides the choice at the next
// sign-in, here and on any other computer). Whatever fails, the account is left holding the choice
// in effect on this computer:
// - a "no" closes the gate at once and is recorded only once this computer keeps it; until the
//   account has it, a pending withdrawal holds it against the account's "yes" at the next sign-in;
// - a "yes" is recorded before anything is sent and opens the gate only once stored; a "yes" the
//   store refuses is taken back on the account with a second record of the "no" still in effect.
//
//     const TelemetryChoiceSave saved = co_await saveTelemetryChoice(consent, steamId, true, "[Settings]");
//     if (saved.storeError) ...   // this computer's disk, not the connection
#include <QCoroTask>
#include <QString>

#include <optional>

class ConsentService;

struct TelemetryChoiceSave {
    // This computer's store refused the choice: its error text.
    std::optional<QString> storeError;
    // The account did not take a record (or no valid Steam id was given): its error text.
    std::optional<QString> recordError;
    bool saved() const { return !storeError && !recordError; }
};

// Never throws. `logTag` opens the console line printed when a taken-back "yes" could not be
// taken back ("[Settings]").
QCoro::Task<TelemetryChoiceSave> saveTelemetryChoice(ConsentService& consent, QString steamId, bool telemetry, QString logTag);
