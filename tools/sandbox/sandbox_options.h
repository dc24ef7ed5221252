#pragma once
// Command line of the sandbox.
#include <QSize>
#include <QString>
#include <optional>
#include <string>

struct SandboxOptions {
    bool signedIn = false;
    bool play = false;
    bool keep = false;
    QString route;      // navigated to once the window shows its first routed page
    QString shotPath;   // PNG of the whole window, then the sandbox quits
    QSize size{1440, 900};
    int afterMs = 1500; // wait after the navigation before the grab
    int portsBase = 0;  // first of the 60 loopback ports the coach, webhook and GSI probes use; 0: the app's own
    int coachFails = 0; // the fake coach exits before it is ready on this many first starts
    bool control = false; // take commands on standard input and report the route (for tests)
};

// None with `error` set on a bad command line; `help` set for --help.
std::optional<SandboxOptions> parseSandboxOptions(int argc, char** argv, std::string* error, bool* help);
extern const char* const kSandboxUsage;
