#include "sandbox_options.h"

#include <QRegularExpression>
#include <cstring>

const char* const kSandboxUsage =
    "usage: sandbox [--signed-in] [--play] [--keep] [--route PATH] [--shot FILE.png [--size WxH] [--after MS]]\n"
    "               [--ports BASE] [--coach-fails N] [--control]\n"
    "  --signed-in   start signed in as the sample player\n"
    "  --play        the fake coach plays one scripted match through the webhook (with --signed-in)\n"
    "  --keep        keep the throwaway home when the sandbox ends\n"
    "  --route PATH  navigate there once the window shows\n"
    "  --shot FILE   save a PNG of the whole window (after --after MS, default 1500), then quit\n"
    "  --size WxH    window size (default 1440x900)\n"
    "  --ports BASE  the coach, webhook and GSI ports are looked for from BASE, BASE+20 and BASE+40\n"
    "  --coach-fails N  the fake coach exits before it is ready on its first N starts\n"
    "  --control     read commands on standard input (route, find NAME, click NAME, go PATH, minimise,\n"
    "                restore, state) and print every route the app shows\n";

std::optional<SandboxOptions> parseSandboxOptions(int argc, char** argv, std::string* error, bool* help) {
    SandboxOptions o;
    *help = false;
    auto value = [&](int& i, const char* name) -> std::optional<QString> {
        if (i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return std::nullopt;
        }
        return QString::fromLocal8Bit(argv[++i]);
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--signed-in")) o.signedIn = true;
        else if (!std::strcmp(a, "--play")) o.play = true;
        else if (!std::strcmp(a, "--keep")) o.keep = true;
        else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            *help = true;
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
            static const QRegularExpression re(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$"));
            const auto m = re.match(*v);
            if (!m.hasMatch()) {
                *error = "--size takes WxH, for example 1280x800";
                return std::nullopt;
            }
            o.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else if (!std::strcmp(a, "--after")) {
            const auto v = value(i, a);
            if (!v) return std::nullopt;
            bool ok = false;
            o.afterMs = v->toInt(&ok);
            if (!ok || o.afterMs < 0 || o.afterMs > 600000) {
                *error = "--after takes milliseconds (0 to 600000)";
                return std::nullopt;
            }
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
                o.portsBase = n;
            } else {
                if (!ok || n < 0 || n > 5) {
                    *error = "--coach-fails takes 0 to 5";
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
    if (o.play && !o.signedIn) {
        *error = "--play needs --signed-in: the coach only starts for a signed-in player";
        return std::nullopt;
    }
    return o;
}
