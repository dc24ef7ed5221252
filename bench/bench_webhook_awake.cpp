// Match-start posts to the real app's webhook while its window is awake: the sandbox runs the
// whole app (goal-setting provider, shell and screens) against its loopback fakes, the player has
// turned "Hide Vexarin during matches" off, and a page that follows every change of the coached
// session (the goals page unless told another) is on screen. Twenty keep-alive clients post
// /match_started as fast as they are answered, each post with a match id not seen before (a player's
// matches never repeat one, and a repeated id would let the app skip the work); each run gives
// requests per second, the latency spread and, from the sandbox's step meter, the longest UI-thread
// step of each match start the app handled (what a player on that page feels as a hitch), over
// the burst's deliveries and ten starts posted 400 ms apart, as a player's come.
//
//   bench-build/bench/bench_webhook_awake [runs=5] [requests per client=100] [clients=20] [route=/goals]
//
// VEXARIN_SANDBOX names the sandbox binary (default: the one of the build this was configured
// beside); VEXARIN_BENCH_PORTS the sandbox's port base; VEXARIN_BENCH_ECHO set shows the app's
// output on standard error. The last line reads
// "bench_webhook_awake: median R req/s, p99 P ms, ..., longest step S ms (median M) on ROUTE".
#include "bench_sandbox_app.h"

#include "core/services/storage/sqlite_box_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Run = bench::LatencyRun;
using bench::median;

constexpr int kPacedStarts = 10;
// Well past the server's folding window, so each paced start is a delivery of its own.
constexpr int kPacedGapMs = 400;

// Reads the app's output for ms, so its pipe never fills while the bench waits.
void sleepDraining(BenchSandboxApp& app, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) app.drainFor(int(std::max<qint64>(1, ms - t.elapsed())));
    app.drain();
}

// Every post of the bench's life gets its own match id.
std::atomic<long long> nextMatchId{8100000000LL};

Run runClients(const BenchSandboxApp& app, int clients, int perClient) {
    std::vector<double> all;
    std::mutex lock;
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            std::vector<double> mine;
            int failed = 0;
            const int fd = app.connectSocket();
            if (fd < 0) {
                failed = perClient;
            } else {
                std::string buffer;
                for (int i = 0; i < perClient; ++i) {
                    const std::string request = app.postRequest(
                        "/match_started", "{\"match_id\": \"" + std::to_string(nextMatchId++) + "\"}", true);
                    const auto t0 = std::chrono::steady_clock::now();
                    if (::write(fd, request.data(), request.size()) != ssize_t(request.size()) ||
                        bench::readReply(fd, buffer) != 200) {
                        failed += perClient - i;
                        break;
                    }
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                }
                ::close(fd);
            }
            std::lock_guard<std::mutex> guard(lock);
            all.insert(all.end(), mine.begin(), mine.end());
            failures += failed;
        });
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bench::summarise(std::move(all), seconds, failures);
}

// The longest UI-thread step of each match start the app handled since the last call, from the
// sandbox's "steps" command ("steps N: a b c"); none when the sandbox does not answer.
std::optional<std::vector<double>> stepsSince(BenchSandboxApp& app) {
    const std::optional<QString> answer = app.command(QStringLiteral("steps"), QStringLiteral("steps "));
    if (!answer) return std::nullopt;
    const qsizetype colon = answer->indexOf(QLatin1Char(':'));
    std::vector<double> steps;
    for (const QString& figure : answer->mid(colon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) steps.push_back(figure.toDouble());
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int perClient = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    const int clients = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const QString route = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/goals");

    BenchSandboxApp app;
    app.setEcho(qEnvironmentVariableIsSet("VEXARIN_BENCH_ECHO"));
    if (!app.start()) return 1;
    // The player's choice, written to the app's own store as the settings switch writes it: the
    // window stays open during matches, so every match start finds it awake.
    try {
        SqliteBoxStore::open(app.storageDir())->put(QStringLiteral("gsi_box"), QStringLiteral("auto_hide_during_matches"), Json(false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot turn auto-hide off: %s\n", e.what());
        return 1;
    }
    if (!app.command(QStringLiteral("go ") + route, QStringLiteral("go ") + route)) {
        std::fprintf(stderr, "the sandbox did not go to %s\n", qPrintable(route));
        return 1;
    }
    // Lets the page load its data before the posts begin.
    app.waitForLine(QStringLiteral("never printed"), 3000);
    // Warm-up: a first post and a short burst.
    std::thread warmUp([&] { runClients(app, 1, 20); });
    app.drainFor(2000);
    warmUp.join();
    app.drain();
    // The warm-up's deliveries are not counted.
    if (!stepsSince(app)) {
        std::fprintf(stderr, "the sandbox has no step meter (\"steps\" unanswered)\n");
        return 1;
    }

    std::vector<double> rates, p50s, p99s, maxes, stepMedians, stepMaxes;
    int deliveries = 0;
    int failures = 0;
    for (int r = 0; r < runs; ++r) {
        // The app's output is read while the clients post, so its pipe never fills and stalls it.
        Run run;
        std::atomic<bool> done{false};
        std::thread posting([&] {
            run = runClients(app, clients, perClient);
            done = true;
        });
        while (!done) app.drainFor(50);
        posting.join();
        // The burst folds into a few deliveries (the server folds starts that come within its
        // window); a player's starts come minutes apart, each its own delivery: ten of those too.
        sleepDraining(app, 1000);
        for (int i = 0; i < kPacedStarts; ++i) {
            app.post("/match_started", "{\"match_id\": \"" + std::to_string(nextMatchId++) + "\"}");
            sleepDraining(app, kPacedGapMs);
        }
        // Lets the last delivery's later work (its rebuilds and frames) be counted with it.
        sleepDraining(app, 1000);
        std::vector<double> steps = stepsSince(app).value_or(std::vector<double>{});
        failures += run.failures;
        deliveries += int(steps.size());
        const double stepMedian = steps.empty() ? 0 : median(steps);
        const double stepMax = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
        std::printf("run %d: %d clients x %d posts: %.0f req/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms; %zu match starts "
                    "handled, longest UI step each: median %.2f ms, max %.2f ms%s\n",
                    r + 1, clients, perClient, run.perSecond, run.p50, run.p99, run.max, steps.size(), stepMedian, stepMax,
                    run.failures ? qPrintable(QStringLiteral(" (%1 failed)").arg(run.failures)) : "");
        // Each delivery's figure in the order they came: the burst's first, then the paced ones,
        // so a long step can be told apart from the burst's.
        std::printf("  steps:");
        for (double ms : steps) std::printf(" %.2f", ms);
        std::printf("\n");
        stepMedians.push_back(stepMedian);
        stepMaxes.push_back(stepMax);
        std::fflush(stdout);
        rates.push_back(run.perSecond);
        p50s.push_back(run.p50);
        p99s.push_back(run.p99);
        maxes.push_back(run.max);
    }
    const std::optional<QString> state = app.command(QStringLiteral("state"), QStringLiteral("state "));
    std::printf("app after the runs: %s\n", state ? qPrintable(*state) : "no answer");
    const bool awake = state && state->contains(QStringLiteral("hibernation=awake")) && state->contains(QStringLiteral("window=normal"));
    app.stop();
    if (!awake) {
        std::printf("bench_webhook_awake: the window did not stay awake; the figures do not count\n");
        return 1;
    }
    if (deliveries == 0) {
        std::printf("bench_webhook_awake: no match start reached the app; the figures do not count\n");
        return 1;
    }
    std::printf("bench_webhook_awake: median %.0f req/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms, longest step %.2f ms "
                "(median %.2f) on %s over %d runs%s\n",
                median(rates), median(p50s), median(p99s), median(maxes), *std::max_element(stepMaxes.begin(), stepMaxes.end()),
                median(stepMedians), qPrintable(route), runs,
                failures ? qPrintable(QStringLiteral(" (%1 posts failed)").arg(failures)) : "");
    return failures ? 1 : 0;
}
