// A match start right after a session end in the real app: the sandbox runs the whole app signed
// in against its loopback fakes and plays its scripted match (--play), then this plays coached
// sessions through the app's webhook as the coach does (match started, match ended with the
// player's figures, session ended) and posts the next match's start a short delay after each
// session end, while the summary page the session end opened is still being made and its analysis
// polled. Each such start's figure is the longest UI-thread step of its handling, from the
// sandbox's step meter (its control channel's "steps": the longest back-to-back stretch of the
// UI thread within a second of the "Match started" line), what a player on the summary feels as
// a hitch. Rounds run each delay in turn; the app's wall clock is moved on between sessions, so
// no session end is taken for a repeat of the one before.
//
//   bench-build/bench/bench_match_after_session_end [rounds=5] [delays ms=2400,1000]
//
// VEXARIN_SANDBOX names the sandbox binary (default: the one of the build this was configured
// beside); VEXARIN_BENCH_PORTS the sandbox's port base (default: a free block of loopback ports, away
// from the product's own); VEXARIN_BENCH_AWAKE set turns "Hide Vexarin
// during matches" off, so the window stays shown through the match start; VEXARIN_BENCH_ECHO set
// shows the app's output on standard error. With it, VEXARIN_STEP_TRACE=MS has the sandbox list each
// counted step longer than MS event by event (wall and CPU time, a frame's slowest paints, the
// step's start on the monotonic clock to line it up with a scheduler trace), and
// VEXARIN_FAKES_CPUS=6,7 serves the loopback fakes from those cores: they stand in for remote
// servers, so a run pinned to two loaded cores (taskset beside two busy loops) measures the app's
// own thread, not the fakes building their answers; VEXARIN_BENCH_DRIVER_CPUS=6,7 moves this driver
// there too once the sandbox runs (it reads each of the app's lines as it is written). The last line reads
// "bench_match_after_session_end: 2400 ms after: median M ms, max X ms (N starts); 1000 ms after: ...".
#include "bench_sandbox_app.h"

#include "core/json/json_read.h"
#include "core/services/storage/sqlite_box_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef VEXARIN_SANDBOX_DATA_DIR
#define VEXARIN_SANDBOX_DATA_DIR ""
#endif

namespace {

// The app takes a second session end within 30 s for a repeat of the first.
constexpr int kRepeatWindowMs = 30100;
// A match start's figure covers the second after it; its late work (frames, queued rebuilds) lands
// within that.
constexpr int kAfterStartMs = 1500;
// Lets a match end's own work (its benchmark, the history and statistics refresh) settle before
// the session ends, so the session end is what the next start meets.
constexpr int kAfterMatchEndMs = 3000;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void sleepDraining(BenchSandboxApp& app, qint64 ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) app.drainFor(int(std::max<qint64>(1, ms - t.elapsed())));
    app.drain();
}

// The longest UI-thread step of each match start handled since the last call ("steps N: a b c").
std::optional<std::vector<double>> takeSteps(BenchSandboxApp& app) {
    const std::optional<QString> answer = app.command(QStringLiteral("steps"), QStringLiteral("steps "));
    if (!answer) return std::nullopt;
    std::vector<double> steps;
    for (const QString& figure : answer->mid(answer->indexOf(QLatin1Char(':')) + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        steps.push_back(figure.toDouble());
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> delays;
    for (const QString& d : QString::fromLocal8Bit(argc > 2 ? argv[2] : "2400,1000").split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int ms = d.toInt(); ms >= 0) delays.push_back(ms);
    if (delays.empty()) {
        std::fprintf(stderr, "delays: comma-separated milliseconds (2400,1000)\n");
        return 2;
    }

    std::optional<Json> sample = BenchSandboxApp::sampleMatchEnd(QStringLiteral(VEXARIN_SANDBOX_DATA_DIR));
    if (!sample) return 1;
    Json matchEnd = std::move(*sample);

    const bool awake = qEnvironmentVariableIsSet("VEXARIN_BENCH_AWAKE");

    BenchSandboxApp app;
    app.setEcho(qEnvironmentVariableIsSet("VEXARIN_BENCH_ECHO"));
    if (!app.start({QStringLiteral("--play")})) return 1;
    if (awake) {
        // The player's choice, written to the app's store as the settings switch writes it.
        try {
            SqliteBoxStore::open(app.storageDir())->put(QStringLiteral("gsi_box"), QStringLiteral("auto_hide_during_matches"), Json(false));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot turn auto-hide off: %s\n", e.what());
            return 1;
        }
    }
    // The scripted match is played and its session ends on its summary first.
    if (!app.waitForLine(QStringLiteral("scripted match finished"), 120000)) {
        std::fprintf(stderr, "the sandbox's scripted match did not finish\n");
        return 1;
    }
    sleepDraining(app, 4000);
    if (!takeSteps(app)) {
        std::fprintf(stderr, "the sandbox has no step meter (\"steps\" unanswered)\n");
        return 1;
    }
    std::printf("sandbox pid %lld, %d rounds, match start %s after each session end%s\n", app.pid(), rounds,
                qPrintable(QStringList([&] {
                               QStringList l;
                               for (int d : delays) l << QStringLiteral("%1 ms").arg(d);
                               return l;
                           }())
                               .join(QStringLiteral(" or "))),
                awake ? " (window kept shown)" : "");
    std::fflush(stdout);

    long long nextId = 8300000000LL;
    std::optional<std::string> inProgress;  // the match the last start began
    std::map<int, std::vector<double>> figures;
    for (int r = 0; r < rounds; ++r) {
        for (const int delay : delays) {
            if (!app.command(QStringLiteral("clock +%1").arg(kRepeatWindowMs), QStringLiteral("clock "))) {
                std::fprintf(stderr, "the sandbox did not move the app's clock on\n");
                return 1;
            }
            if (!inProgress) {
                inProgress = std::to_string(nextId++);
                app.post("/match_started", "{\"match_id\": \"" + *inProgress + "\"}");
                sleepDraining(app, kAfterStartMs);
            }
            matchEnd["match_id"] = *inProgress;
            std::string reply;
            const int ended = app.post("/match_end", matchEnd.dump(), &reply);
            if (ended != 200 || reply.find("recorded") == std::string::npos) {
                std::fprintf(stderr, "round %d: match end not recorded: %d %s\n", r + 1, ended, reply.c_str());
                return 1;
            }
            sleepDraining(app, kAfterMatchEndMs);
            takeSteps(app);  // what came before the session end is not counted

            QElapsedTimer sinceEnd;
            sinceEnd.start();
            const int closed = app.post("/session_end", "{\"reason\": \"dota_closed\"}", &reply);
            if (closed != 200 || reply.find("\"ok\"") == std::string::npos) {
                std::fprintf(stderr, "round %d: session end not delivered: %d %s\n", r + 1, closed, reply.c_str());
                return 1;
            }
            sleepDraining(app, std::max<qint64>(0, delay - sinceEnd.elapsed()));
            inProgress = std::to_string(nextId++);
            const int started = app.post("/match_started", "{\"match_id\": \"" + *inProgress + "\"}");
            const qint64 at = sinceEnd.elapsed();
            sleepDraining(app, kAfterStartMs);
            const std::vector<double> steps = takeSteps(app).value_or(std::vector<double>{});
            if (started != 200 || steps.empty()) {
                std::fprintf(stderr, "round %d: the match start %lld ms after the session end was not handled (%d)\n", r + 1, at, started);
                return 1;
            }
            const double longest = *std::max_element(steps.begin(), steps.end());
            figures[delay].push_back(longest);
            std::printf("round %d: match start %lld ms after the session end: longest UI step %.2f ms\n", r + 1, at, longest);
            std::fflush(stdout);
            // The summary's analysis and the refresh after it end before the next session.
            sleepDraining(app, 4000);
        }
    }
    app.stop();
    QStringList parts;
    for (const int delay : delays) {
        const std::vector<double>& f = figures[delay];
        QStringList each;
        for (double ms : f) each << QString::number(ms, 'f', 1);
        std::printf("%d ms after: %s\n", delay, qPrintable(each.join(QStringLiteral(", "))));
        parts << QStringLiteral("%1 ms after: median %2 ms, max %3 ms (%4 starts)")
                     .arg(delay)
                     .arg(median(f), 0, 'f', 2)
                     .arg(*std::max_element(f.begin(), f.end()), 0, 'f', 2)
                     .arg(f.size());
    }
    std::printf("bench_match_after_session_end: %s\n", qPrintable(parts.join(QStringLiteral("; "))));
    return 0;
}
