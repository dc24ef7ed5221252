#pragma once
// The command line of the app, read before any part of the GUI exists: "--help", "--version" and
// the one positional "vexarin://" link the desktop hands over (the browser sign-in's callback).
// Anything else is a mistake that ends the process with code 2 before the window, the store or a
// port is touched.
#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
    enum class Action { run, help, version, error };
    Action action = Action::run;
    std::optional<QString> link; // run: the link to hand over
    QString error;               // error: what was wrong, in one line
};

// `arguments` as the process got them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);

// "Usage: vexarin [options] [vexarin://link]"
QString commandLineUsage();
// The usage line, what the app is and the options, each line ended.
QString commandLineHelp();
// "Vexarin <version>"
QString commandLineVersion();

// Prints what the action asks for: help and version on standard output (code 0), a mistake with the
// usage line on standard error (code 2). None for `run`: the app starts.
std::optional<int> answerCommandLine(const CommandLine& commandLine);
