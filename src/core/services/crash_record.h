#pragma once
// What a crash leaves behind: a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes the
// signal, the version, the time and a backtrace to "last_crash.txt" in the data folder, then the
// signal is raised again so the process still ends as the crash it is (exit status, core dump).
// The next start finds the record, appends it to "app_errors.log", hands it to crash reporting
// (which sends it only with the player's telemetry consent) and removes it, so it is told once.
//
// The handler is async-signal-safe: it writes with write(2) to a descriptor opened at install time
// into a buffer prepared then, and calls backtrace(3), whose library is loaded at install time too.
#include <QString>
#include <optional>

struct CrashRecord {
    int signal = 0;
    QString signalName; // "SIGSEGV"
    QString version;    // the build that crashed
    QString text;       // the whole record as written
    QString backtrace;  // the backtrace lines of the record
};

namespace CrashRecords {
inline constexpr const char* kFileName = "last_crash.txt";

// Opens the record file in `dataDir` (created 0600, emptied) and installs the handler for the
// fatal signals; false when the file cannot be opened (no handler then). Call once this copy holds
// the data folder, after `takePrevious`: the file a crashed run left is emptied here.
bool install(const QString& dataDir, const QString& version);

// The record a crashed run left in `dataDir`, if any: appended to "app_errors.log", then removed.
std::optional<CrashRecord> takePrevious(const QString& dataDir);

// Reads a record's text; none when it is not one.
std::optional<CrashRecord> parse(const QString& text);

// Sends it as a crash report through the app's crash reporting (consent-gated and redacted there).
void report(const CrashRecord& record);
} // namespace CrashRecords
