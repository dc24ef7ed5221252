/*
 * Turns the process's argument list into one decision: start the app, perhaps with a link, or
 * answer on the terminal and exit. parseCommandLine only computes a CommandLine and prints
 * nothing; answerCommandLine then does the output and yields the exit code, or no value when the
 * app should start. The usage, help and version texts are built by functions of their own, and the
 * error answer reuses the usage line.
 */
#include "app/startup/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>

namespace {
// Options the toolkit itself reads from the command line (it takes them out before the app sees
// its arguments); they are read here before the toolkit starts, so they are known, not mistakes.
const char* const kToolkitValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                            "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display",
                                            "qmljsdebugger"};
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

QString commandLineUsage() { return QStringLiteral("Usage: vexarin [options] [vexarin://link]"); }

QString commandLineHelp() {
    return commandLineUsage() + QStringLiteral(
                                    "\n"
                                    "Vexarin, the desktop companion for Dota 2 players.\n"
                                    "\n"
                                    "Options:\n"
                                    "  -h, --help     Show this help and exit.\n"
                                    "  -v, --version  Show the version and exit.\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  vexarin://link A link from the browser sign-in; a copy already running takes it.\n");
}

// Has no line end of its own; answerCommandLine adds it.
QString commandLineVersion() { return QStringLiteral("Vexarin ") + QStringLiteral(VEXARIN_VERSION); }

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform xcb" as the toolkit spells its own options; "-h" and "-v" are still the short names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : kToolkitValueOptions) {
        // The value name is what makes the option consume the next argument. Without it, the "xcb"
        // of "-platform xcb" would be left as a positional and rejected below.
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char* name : kToolkitFlags) {
        QCommandLineOption o(QString::fromLatin1(name));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    CommandLine out;
    // The parser reads the program name from the list's first entry.
    const QStringList args = arguments.isEmpty() ? QStringList{QStringLiteral("vexarin")} : arguments;
    // parse() reports failure instead of printing and exiting as process() would. It runs before
    // the help check, so "--help --bogus" is an error, not help.
    if (!parser.parse(args)) {
        out.action = CommandLine::Action::error;
        out.error = parser.errorText();
        return out;
    }
    // Help wins over version, and both win over the positionals: "--help foo" shows the help.
    if (parser.isSet(help)) {
        out.action = CommandLine::Action::help;
        return out;
    }
    if (parser.isSet(version)) {
        out.action = CommandLine::Action::version;
        return out;
    }
    for (const QString& positional : parser.positionalArguments()) {
        if (!positional.startsWith(QLatin1String("vexarin:"), Qt::CaseInsensitive)) {
            out.action = CommandLine::Action::error;
            out.error = QStringLiteral("Unexpected argument '%1': only a vexarin:// link is taken.").arg(positional);
            return out;
        }
        // A second link is refused even when it equals the first, and the first is dropped so that
        // an error result carries no link.
        if (out.link) {
            out.action = CommandLine::Action::error;
            out.error = QStringLiteral("Only one vexarin:// link is taken.");
            out.link.reset();
            return out;
        }
        out.link = positional;
    }
    return out;
}

std::optional<int> answerCommandLine(const CommandLine& commandLine) {
    switch (commandLine.action) {
    // No value means go on starting; 0 would mean exit with success.
    case CommandLine::Action::run: return std::nullopt;
    case CommandLine::Action::help: print(stdout, commandLineHelp()); return 0;
    case CommandLine::Action::version: print(stdout, commandLineVersion() + QLatin1Char('\n')); return 0;
    case CommandLine::Action::error:
        print(stderr, QStringLiteral("vexarin: ") + commandLine.error + QLatin1Char('\n') + commandLineUsage() +
                          QStringLiteral("\nTry 'vexarin --help' for more information.\n"));
        return 2;
    }
    // Reached only if action holds a value outside the enum, which is then treated like run.
    return std::nullopt;
}
