// Memory over played sessions in the real app: the sandbox runs the whole app against its
// loopback fakes, and this plays coached sessions through its webhook as the coach does (match
// started, match ended with the player's figures, session ended), lets the summary page open and
// the session's analysis finish, then walks ten screens as a player between games does (the
// profile, the match history, goals, the account, settings and their callouts page, diagnostics,
// the performance monitor, the played match's analysis and the session summary again) and comes
// back to the profile. The app's anonymous memory (the heap and what else only this process holds;
// its file pages the page cache keeps anyway) is read before every session; the figure is the
// least-squares slope of it over the sessions after the warm-up, in MiB per session, with the
// slope over the first 25 sessions after it beside it (where memory that only levels off later
// shows). The gap is counted from the walk's return to the profile; more than 4 s lets the profile
// settle before each reading, so the heap has been trimmed as it is between a player's games.
//
//   bench-build/bench/bench_session_memory [sessions=100] [warm-up sessions=10] [gap ms=30500] [ms per screen=400]
//
// The app counts a second session end within 30 s as a repeat. With a gap of 30.1 s or more the
// sessions are at least that far apart (100 take about an hour); with a shorter gap (at least
// 1 s) the bench moves the app's wall clock on by 30.1 s through the sandbox's control channel
// before each session, so 100 sessions fit in a few minutes while the app still sees them 30 s
// apart. VEXARIN_SANDBOX names the sandbox binary and VEXARIN_BENCH_PORTS its port base.
// VEXARIN_BENCH_PAUSE_AT=N stops before session N (and again after the last) until a line comes
// on standard input, so a heap profiler's snapshot can be taken at those points. The line before
// the last gives the slope over the later half of the sessions and the resident size's slopes
// (file pages included, as a soak's monitor reads it); the last line reads
// "bench_session_memory: slope S MiB/session over N sessions after W warm-up (first 25: F; anon A -> B MiB, RSS C -> D)".
#include "bench_sandbox_app.h"

#include "core/json/json_read.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef VEXARIN_SANDBOX_DATA_DIR
#define VEXARIN_SANDBOX_DATA_DIR ""
#endif

namespace {

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int sessions = argc > 1 ? std::max(3, std::atoi(argv[1])) : 100;
    const int warmUp = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, sessions - 2) : std::min(10, sessions / 5);
    constexpr int duplicateWindowMs = 30100;
    const int gapMs = argc > 3 ? std::max(1000, std::atoi(argv[3])) : 30500;
    const bool shiftClock = gapMs < duplicateWindowMs;
    const int screenMs = argc > 4 ? std::clamp(std::atoi(argv[4]), 50, 10000) : 400;
    const int pauseAt = qEnvironmentVariableIntValue("VEXARIN_BENCH_PAUSE_AT");
    const auto pause = [](const char* where) {
        std::printf("paused %s: press Enter to go on (app pid in the line above)\n", where);
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return;
    };

    std::optional<Json> sample = BenchSandboxApp::sampleMatchEnd(QStringLiteral(VEXARIN_SANDBOX_DATA_DIR));
    if (!sample) return 1;
    Json matchEnd = std::move(*sample);

    BenchSandboxApp app;
    app.setEcho(qEnvironmentVariableIsSet("VEXARIN_BENCH_ECHO"));
    if (!app.start()) return 1;
    // The start-up's own loads settle first.
    app.waitForLine(QStringLiteral("never printed"), 5000);

    std::vector<double> x, anon, rss;
    const double first = app.statusMiB("RssAnon:");
    const double firstRss = app.rssMiB();
    std::printf("sessions %d, warm-up %d, %d ms apart%s; anon at start %.1f MiB (RSS %.1f); app pid %lld\n", sessions, warmUp, gapMs,
                shiftClock ? " (app clock moved on 30.1 s each)" : "", first, firstRss, app.pid());
    std::fflush(stdout);
    // The gap runs from the walk's return to the profile: counted from the session's end, the walk
    // (ten screens and the analysis) used up most of a short gap, and the reading came before the
    // profile had settled.
    QElapsedTimer sinceBackOnProfile;
    for (int s = 0; s < sessions; ++s) {
        if (sinceBackOnProfile.isValid())
            while (sinceBackOnProfile.elapsed() < gapMs) app.drainFor(int(std::max<qint64>(1, gapMs - sinceBackOnProfile.elapsed())));
        if (pauseAt > 0 && s + 1 == pauseAt) pause("before the session");
        if (shiftClock && sinceBackOnProfile.isValid() &&
            !app.command(QStringLiteral("clock +%1").arg(duplicateWindowMs), QStringLiteral("clock "))) {
            std::fprintf(stderr, "the sandbox did not move the app's clock on\n");
            app.stop();
            return 1;
        }
        const double now = app.statusMiB("RssAnon:");
        const double nowRss = app.rssMiB();
        if (s >= warmUp) {
            x.push_back(s);
            anon.push_back(now);
            rss.push_back(nowRss);
        }
        const std::string id = std::to_string(8200000000LL + s);
        matchEnd["match_id"] = id;
        std::string reply;
        const int started = app.post("/match_started", "{\"match_id\": \"" + id + "\"}");
        const int ended = app.post("/match_end", matchEnd.dump(), &reply);
        const bool recorded = reply.find("recorded") != std::string::npos;
        const int closed = app.post("/session_end", "{\"reason\": \"dota_closed\"}", &reply);
        const bool delivered = reply.find("\"ok\"") != std::string::npos;
        if (started != 200 || ended != 200 || !recorded || closed != 200 || !delivered) {
            std::fprintf(stderr, "session %d not played: %d %d%s %d %s\n", s + 1, started, ended, recorded ? "" : " (not recorded)", closed,
                         reply.c_str());
            app.stop();
            return 1;
        }
        // The summary page opens by itself and the session's analysis is polled to its end.
        const bool analysed = app.waitForLine(QStringLiteral("[Analytics] Session analysis complete"), 25000);
        // The player reads the summary, looks round the app and goes back to the profile.
        const QStringList walk{QStringLiteral("/performance-profile"),
                               QStringLiteral("/game-analysis"),
                               QStringLiteral("/goals"),
                               QStringLiteral("/profile"),
                               QStringLiteral("/settings"),
                               QStringLiteral("/settings/coach-callouts"),
                               QStringLiteral("/diagnostics"),
                               QStringLiteral("/performance-monitor"),
                               QStringLiteral("/postgame-game-analysis/") + QString::fromStdString(id),
                               QStringLiteral("/session")};
        for (const QString& screen : walk) {
            app.command(QStringLiteral("go ") + screen, QStringLiteral("go ") + screen);
            QElapsedTimer onScreen;
            onScreen.start();
            while (onScreen.elapsed() < screenMs) app.drainFor(int(std::max<qint64>(1, screenMs - onScreen.elapsed())));
        }
        app.command(QStringLiteral("go /performance-profile"), QStringLiteral("go /performance-profile"));
        sinceBackOnProfile.start();
        std::printf("session %d: anon %.1f MiB (RSS %.1f) before it%s\n", s + 1, now, nowRss, analysed ? "" : " (analysis not seen)");
        std::fflush(stdout);
    }
    while (sinceBackOnProfile.elapsed() < gapMs) app.drainFor(int(std::max<qint64>(1, gapMs - sinceBackOnProfile.elapsed())));
    const double last = app.statusMiB("RssAnon:");
    const double lastRss = app.rssMiB();
    if (pauseAt > 0) pause("after the last session");
    x.push_back(sessions);
    anon.push_back(last);
    rss.push_back(lastRss);
    app.stop();
    // The later half alone, and the resident size (file pages included) as a soak's monitor reads it.
    const size_t half = x.size() / 2;
    const auto tail = [&](const std::vector<double>& v) {
        return slope(std::vector<double>(x.begin() + std::ptrdiff_t(half), x.end()), std::vector<double>(v.begin() + std::ptrdiff_t(half), v.end()));
    };
    std::printf("bench_session_memory: later half (from session %d): anon %.3f MiB/session; RSS %.3f MiB/session over all, %.3f over the "
                "later half\n",
                int(x[half]) + 1, tail(anon), slope(x, rss), tail(rss));
    const size_t early = std::min<size_t>(25, x.size());
    const double earlySlope = slope(std::vector<double>(x.begin(), x.begin() + early), std::vector<double>(anon.begin(), anon.begin() + early));
    std::printf("bench_session_memory: slope %.3f MiB/session over %d sessions after %d warm-up (first 25: %.3f; anon %.1f -> %.1f MiB, "
                "RSS %.1f -> %.1f)\n",
                slope(x, anon), int(x.size()) - 1, warmUp, earlySlope, first, last, firstRss, lastRss);
    return 0;
}
