#pragma once
// Command line of the sandbox.
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <vector>

// One step of --steps, run in order once the route has settled.
struct SandboxStep {
    enum class Kind { click, key, wait, scroll, shot };
    Kind kind = Kind::wait;
    QString target;  // click, scroll: an object name; key: a key sequence ("Escape", "Ctrl+K"); shot: a file
    int amount = 0;  // wait: milliseconds; scroll: pixels (negative scrolls up)
};

// What --fault does to the fake backend's answers of the player's data.
enum class SandboxFault { none, serverError, garbage, hold };

struct SandboxOptions {
    bool signedIn = false;
    bool play = false;
    bool keep = false;
    QString route;      // navigated to once the window shows its first routed page
    QString shotPath;   // PNG of the whole window, then the sandbox quits
    QSize size{1440, 900};
    bool sizeGiven = false;  // --size was asked for: the window takes it even without a route or a shot
    int afterMs = 1500; // wait after the navigation before the grab
    int stepWaitMs = 10000; // how long a click or scroll step waits for its widget to show
    bool tour = false;  // show the welcome tour; without it the tour counts as seen
    // The welcome tour counts as seen but its session-summary stops do not: the first session
    // summary (after --play) runs them.
    bool sessionTour = false;
    std::vector<SandboxStep> steps;
    SandboxFault fault = SandboxFault::none;
    // The machine is offline as the sign-in sees it: the platform reports no network and the
    // sign-up check reaches no host, so a sign-in ends on the offline line. The other fakes
    // answer as always.
    bool offline = false;
    // The player has said yes to telemetry, here and in the account's consent record.
    bool telemetry = false;
    // The desktop's browser takes the sign-in address and never answers: the sign-in page waits.
    bool browserOpens = false;
    // The sandbox's release host offers a newer app and coach ("available") or an app the running
    // build must take ("forced"); "patch": the app is current and a code-push patch waits for it;
    // empty: everything offered is what runs.
    QString update;
    int portsBase = 0;  // first of the 60 loopback ports the coach, webhook and GSI probes use; 0: the app's own
    int coachFails = 0; // the fake coach exits before it is ready on this many first starts
    bool control = false; // take commands on standard input and report the route (for tests)
};

// "click:name;key:Escape;wait:500;scroll:name:-300;shot:a.png" into steps; none with `error` set.
std::optional<std::vector<SandboxStep>> parseSandboxSteps(const QString& text, std::string* error);

// None with `error` set on a bad command line; `help` set for --help.
std::optional<SandboxOptions> parseSandboxOptions(int argc, char** argv, std::string* error, bool* help);
extern const char* const kSandboxUsage;
