#pragma once
// The desktop's opener of addresses ("xdg-open"), run as a child and waited for on the app clock.
//
// An opener hands the address on and ends: its exit status is the only word on whether anything
// opened (xdg-open ends with 3 when no browser or handler is there, 4 when the one it found could
// not be run). One that is still running at the bound may be running what it opened (a browser
// in its foreground, Steam starting up): it is left to run, owned by itself until it ends.
#include <QCoroTask>
#include <QString>
#include <QUrl>

struct OpenerRun {
    enum class Outcome { failedToStart, exited, crashed, stillRunning };
    Outcome outcome = Outcome::failedToStart;
    int exitCode = 0;
    QString detail;  // why it could not start, or the first line it wrote to standard error
    bool succeeded() const { return outcome == Outcome::exited && exitCode == 0; }
};

// Starts `program` with `argument`, its input and output on the null device and its standard
// error kept for the first line only when `keepErrorLine` (whatever it starts inherits that
// stream: a browser left running on an unread pipe would grow this process), then waits at most
// `boundMs` on the app clock for it to end. `tag` names it in the line logged when it ends late.
QCoro::Task<OpenerRun> runOpener(QString program, QString argument, qint64 boundMs, bool keepErrorLine, QString tag);

namespace DesktopUrlOpener {
// How long the opener may take to say it could not open an address.
inline constexpr qint64 kSettleMs = 5000;
// Opens `url` in the system browser through `program`: true once the opener handed it on (ended
// with 0, or still runs at the bound); throws std::runtime_error naming why otherwise. The
// desktop's "xdg-open" is never run under the test harness; a test passes its own program.
QCoro::Task<bool> open(QUrl url, QString program = QStringLiteral("xdg-open"));
} // namespace DesktopUrlOpener
