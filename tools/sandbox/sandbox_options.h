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
};

// None with `error` set on a bad command line; `help` set for --help.
std::optional<SandboxOptions> parseSandboxOptions(int argc, char** argv, std::string* error, bool* help);
extern const char* const kSandboxUsage;
