/*
 * Turns the sandbox's command line into one SandboxOptions value, or into an error text that says
 * which argument was wrong. parseSandboxOptions walks the arguments once, filling in the options
 * as it goes, and hands the text of --steps to parseSandboxSteps, which shares its error string.
 * Both parsers stop at the first mistake and return nothing, so a caller never gets a half-filled
 * result. Rules that involve two options are checked after the walk, so the order on the command
 * line does not matter.
 */
#include "sandbox_options.h"

#include <QRegularExpression>
#include <cstring>

// The defaults quoted in this text (1440x900, 1500, 10000) are written by hand; the values in
// force are the member initialisers of SandboxOptions, so a change there needs one here too.
const char* const kSandboxUsage =
    "usage: sandbox [--signed-in] [--play] [--keep] [--tour | --session-tour] [--route PATH] [--steps STEPS]\n"
    "               [--shot FILE.png] [--size WxH] [--after MS] [--step-wait MS] [--update available|forced|patch]\n"
    "               [--fault backend=500|garbage|hold] [--offline] [--browser-opens] [--telemetry] [--ports BASE]\n"
    "               [--coach-fails N] [--control]\n"
    "  --signed-in   start signed in as the sample player\n"
    "  --play        the fake coach plays one scripted match through the webhook (with --signed-in)\n"
    "  --keep        keep the throwaway home when the sandbox ends\n"
    "  --tour        show the welcome tour (without it the tour counts as already seen)\n"
    "  --session-tour  the welcome tour counts as seen, its session-summary stops not: the first\n"
    "                session summary (after --play) shows them\n"
    "  --route PATH  navigate there once the window shows\n"
    "  --steps STEPS after the route (and --after MS), run the steps in order, separated by \";\":\n"
    "                  click:NAME        click the visible widget with that object name (waiting up\n"
    "                                    to --step-wait MS, default 10000, for it to show and be\n"
    "                                    laid out)\n"
    "                  key:KEY           press a key in the focused window (Escape, Tab, Ctrl+K, ...)\n"
    "                  wait:MS           wait that long\n"
    "                  scroll:NAME:PX    scroll the view holding that widget by PX (negative: up)\n"
    "                  shot:FILE.png     save the window with its open dialogs and popups\n"
    "                then quit (after --shot, when given)\n"
    "  --shot FILE   save a PNG of the whole window (after --after MS, default 1500), then quit\n"
    "  --size WxH    window size (default 1440x900)\n"
    "  --update available|forced|patch\n"
    "                the sandbox's release host (signed with a key made for this run) offers a newer\n"
    "                app and coach, or an app this build must take, and the app checks at once; with\n"
    "                patch the app is current and the sandbox's patch platform has a code-push patch\n"
    "                for it, which the app fetches at once (the app bar's update icon and its card)\n"
    "  --fault backend=500|garbage|hold\n"
    "                the player's data answers 500, a body that is not JSON, or never (sign-in still works)\n"
    "  --offline     the platform reports no network and the sign-up check reaches no host: a\n"
    "                sign-in ends on the offline line\n"
    "  --telemetry   the sample player has said yes to telemetry (on this machine and in the account's\n"
    "                consent record): crash reports and analytics go to the sandbox's own hosts, and\n"
    "                each one received is printed (without it none may arrive)\n"
    "  --browser-opens  the browser takes the Steam sign-in address and sends nothing back: the\n"
    "                sign-in page waits, as it does while the player signs in in the browser\n"
    "  --ports BASE  the coach, webhook and GSI ports are looked for from BASE, BASE+20 and BASE+40\n"
    "  --coach-fails N  the fake coach exits before it is ready on its first N starts (0 to 9; from 6 on\n"
    "                the app stops restarting it and only Retry starts it again)\n"
    "  --control     read commands on standard input (route, find NAME, click NAME, go PATH, minimise,\n"
    "                restore, state, clock +MS: the app's wall clock moves on; focus: the focused\n"
    "                widget; focusrect: where it stands in the window; checked: its on/off state;\n"
    "                typed NAME: the text in that field; chain: the stops Tab visits, in order;\n"
    "                shot FILE.png: the window now; steps: the\n"
    "                longest UI-thread step of each match start handled since the last steps)\n"
    "                and print every route the app shows; a NAME may be PARENT/CHILD, a widget\n"
    "                named CHILD inside one named PARENT\n"
    "Every fake, the coach and the app's webhook take free ports of their own (from BASE with --ports),\n"
    "so several sandboxes run side by side and none touches a running Vexarin.\n";

// Splits on ";" before anything else, so no target, a file name included, can contain a semicolon.
// Each piece becomes one step, in the order written.
std::optional<std::vector<SandboxStep>> parseSandboxSteps(const QString& text, std::string* error) {
    std::vector<SandboxStep> steps;
    for (const QString& raw : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString part = raw.trimmed();
        // Blank pieces are skipped, not refused: "click:a; ;wait:5;" gives two steps.
        if (part.isEmpty()) continue;
        // Only the first colon ends the verb, so the rest may hold colons of its own: "click:a:b"
        // clicks the widget named "a:b". Without a colon the index is -1, left(-1) returns the
        // whole piece as the verb, and the rest stays empty.
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        const QString verb = part.left(colon);
        const QString rest = colon < 0 ? QString() : part.mid(colon + 1);
        SandboxStep s;
        // Every verb needs something after its colon, so "click:" and a bare "shot" are refused
        // here. The wait and scroll branches narrow this further with their number checks.
        bool ok = !rest.isEmpty();
        if (verb == QLatin1String("click")) {
            s.kind = SandboxStep::Kind::click;
            s.target = rest;
        } else if (verb == QLatin1String("key")) {
            s.kind = SandboxStep::Kind::key;
            s.target = rest;
        } else if (verb == QLatin1String("wait")) {
            s.kind = SandboxStep::Kind::wait;
            // toInt replaces the earlier value of ok, but an empty text does not convert either,
            // so "wait:" still fails. The upper bound of 600000 is ten minutes.
            s.amount = rest.toInt(&ok);
            ok = ok && s.amount >= 0 && s.amount <= 600000;
        } else if (verb == QLatin1String("scroll")) {
            s.kind = SandboxStep::Kind::scroll;
            // The amount follows the last colon, which leaves earlier ones to the name:
            // "scroll:list:row:-300" scrolls by -300 with the target "list:row".
            const qsizetype last = rest.lastIndexOf(QLatin1Char(':'));
            s.target = rest.left(last);
            s.amount = last < 0 ? 0 : rest.mid(last + 1).toInt(&ok);
            // Requires a separating colon with a name before it: "scroll:list" has none (last is
            // -1) and "scroll::50" has an empty name (last is 0). Both are refused, even though ok
            // may still be true at this point.
            ok = ok && last > 0;
        } else if (verb == QLatin1String("shot")) {
            s.kind = SandboxStep::Kind::shot;
            s.target = rest;
        } else {
            ok = false;
        }
        if (!ok) {
            *error = "--steps: cannot read \"" + part.toStdString() + "\" (click:NAME, key:KEY, wait:MS, scroll:NAME:PX, shot:FILE)";
            return std::nullopt;
        }
        steps.push_back(s);
    }
    // Reached with no steps when the text is empty or holds only semicolons and spaces, such as "
    // ; ".
    if (steps.empty()) {
        *error = "--steps needs at least one step";
        return std::nullopt;
    }
    return steps;
}

// The error and help pointers are written without a null check, so both must be valid. An empty
// result means either a mistake or a request for help; for help the error is left untouched, so a
// caller has to look at help to tell them apart. An option given twice keeps its last value.
std::optional<SandboxOptions> parseSandboxOptions(int argc, char** argv, std::string* error, bool* help) {
    SandboxOptions o;
    *help = false;
    // Takes the argument after the option and moves the loop's own index past it, which is why i
    // is a reference. The next argument is taken whatever it looks like: in "--shot --keep" the
    // file name is "--keep" and the keep option stays off.
    auto value = [&](int& i, const char* name) -> std::optional<QString> {
        if (i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return std::nullopt;
        }
        return QString::fromLocal8Bit(argv[++i]);
    };
    // A wait in milliseconds, 0 to 10 minutes.
    auto milliseconds = [&](int& i, const char* name, int& out) {
        const auto v = value(i, name);
        if (!v) return false;
        bool ok = false;
        // The option is overwritten before the range check; that does no harm because both callers
        // drop all the options when this returns false.
        out = v->toInt(&ok);
        if (ok && out >= 0 && out <= 600000) return true;
        *error = std::string(name) + " takes milliseconds (0 to 600000)";
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // strcmp returns 0 for equal texts, hence the negation in each of these tests.
        if (!std::strcmp(a, "--signed-in")) o.signedIn = true;
        else if (!std::strcmp(a, "--play")) o.play = true;
        else if (!std::strcmp(a, "--keep")) o.keep = true;
        else if (!std::strcmp(a, "--tour")) o.tour = true;
        else if (!std::strcmp(a, "--session-tour")) o.sessionTour = true;
        else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            *help = true;
            // Help ends the walk where it stands: a mistake before it is reported instead, and
            // arguments after it are not looked at.
            return std::nullopt;
        } else if (!std::strcmp(a, "--route")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            if (!v->startsWith(QLatin1Char('/'))) {
                *error = "--route takes a path starting with /";
                return std::nullopt;
            }
            o.route = *v;
        } else if (!std::strcmp(a, "--shot")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            o.shotPath = *v;
        } else if (!std::strcmp(a, "--size")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            // Three to five digits a side, so 100 to 99999: "1280x800" passes and "80x600" does
            // not. The digit limit also means the conversions to int below cannot overflow.
            static const QRegularExpression re(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$"));
            const auto m = re.match(*v);
            if (!m.hasMatch()) {
                *error = "--size takes WxH, for example 1280x800";
                return std::nullopt;
            }
            o.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            o.sizeGiven = true;
        } else if (!std::strcmp(a, "--steps")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            const auto steps = parseSandboxSteps(*v, error);
            // The step parser has already written its message into error, so nothing is added
            // here.
            if (!steps) return std::nullopt;
            o.steps = *steps;
        } else if (!std::strcmp(a, "--update")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            // The run compares this text with the same words and treats any other non-empty text
            // as a request to check for updates, so a misspelling has to stop here.
            if (*v != QLatin1String("available") && *v != QLatin1String("forced") && *v != QLatin1String("patch")) {
                *error = "--update takes available, forced or patch";
                return std::nullopt;
            }
            o.update = *v;
        } else if (!std::strcmp(a, "--fault")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            if (*v == QLatin1String("backend=500")) o.fault = SandboxFault::serverError;
            else if (*v == QLatin1String("backend=garbage")) o.fault = SandboxFault::garbage;
            else if (*v == QLatin1String("backend=hold")) o.fault = SandboxFault::hold;
            else {
                *error = "--fault takes backend=500, backend=garbage or backend=hold";
                return std::nullopt;
            }
        } else if (!std::strcmp(a, "--offline")) {
            o.offline = true;
        } else if (!std::strcmp(a, "--telemetry")) {
            o.telemetry = true;
        } else if (!std::strcmp(a, "--browser-opens")) {
            o.browserOpens = true;
        } else if (!std::strcmp(a, "--after")) {
            if (!milliseconds(i, a, o.afterMs)) return std::nullopt;
        } else if (!std::strcmp(a, "--step-wait")) {
            if (!milliseconds(i, a, o.stepWaitMs)) return std::nullopt;
        } else if (!std::strcmp(a, "--ports") || !std::strcmp(a, "--coach-fails")) {
            const bool ports = !std::strcmp(a, "--ports");
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            bool ok = false;
            const int n = v->toInt(&ok);
            if (ports) {
                // Below the ephemeral range, clear of the privileged ports, with room for all three.
                if (!ok || n < 1024 || n > 32768 - 60) {
                    *error = "--ports takes a port from 1024 to 32708";
                    return std::nullopt;
                }
                // At the top of the range, 32708, the three searches start at 32708, 32728 and
                // 32748; with twenty ports each, the last one is 32767. Zero, the default, cannot
                // be given here and makes the run pick its own ports.
                o.portsBase = n;
            } else {
                // Up to 9: past the restarts the app allows a coach that never came up (a start and
                // five restarts), so the page the app shows once it stops restarting can be reached.
                if (!ok || n < 0 || n > 9) {
                    *error = "--coach-fails takes 0 to 9";
                    return std::nullopt;
                }
                o.coachFails = n;
            }
        } else if (!std::strcmp(a, "--control")) {
            o.control = true;
        } else {
            *error = std::string("unknown option ") + a;
            return std::nullopt;
        }
    }
    // The run tests tour first and looks at sessionTour only without it, so with both set the
    // second would be silently ignored.
    if (o.tour && o.sessionTour) {
        *error = "--tour and --session-tour ask for two different tours: give one";
        return std::nullopt;
    }
    if (o.play && !o.signedIn) {
        *error = "--play needs --signed-in: the coach only starts for a signed-in player";
        return std::nullopt;
    }
    return o;
}
