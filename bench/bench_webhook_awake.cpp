// Match-start posts to the real app's webhook while its window is awake: the sandbox runs the
// whole app (goal-setting provider, shell and screens) against its loopback fakes, the player has
// turned "Hide Vexarin during matches" off, and the goals page, which follows every change of the
// coached session, is on screen. Twenty keep-alive clients post /match_started as fast as they
// are answered; each run gives requests per second and the latency spread.
//
//   bench-build/bench/bench_webhook_awake [runs=5] [requests per client=100] [clients=20]
//
// VEXARIN_SANDBOX names the sandbox binary (default: the one of the build this was configured
// beside); VEXARIN_BENCH_PORTS the sandbox's port base. The last line reads
// "bench_webhook_awake: median R req/s, p99 P ms".
#include "bench_sandbox_app.h"

#include "core/services/storage/sqlite_box_store.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Run = bench::LatencyRun;
using bench::median;

Run runClients(const BenchSandboxApp& app, int clients, int perClient) {
    const std::string request = app.postRequest("/match_started", "{\"match_id\": \"8123456789\"}", true);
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int perClient = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    const int clients = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;

    BenchSandboxApp app;
    if (!app.start()) return 1;
    // The player's choice, written to the app's own store as the settings switch writes it: the
    // window stays open during matches, so every match start finds it awake.
    try {
        SqliteBoxStore::open(app.storageDir())->put(QStringLiteral("gsi_box"), QStringLiteral("auto_hide_during_matches"), Json(false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot turn auto-hide off: %s\n", e.what());
        return 1;
    }
    if (!app.command(QStringLiteral("go /goals"), QStringLiteral("go /goals"))) {
        std::fprintf(stderr, "the sandbox did not go to /goals\n");
        return 1;
    }
    // Lets the page load its data before the posts begin.
    app.waitForLine(QStringLiteral("never printed"), 3000);
    // Warm-up: a first post and a short burst.
    std::thread warmUp([&] { runClients(app, 1, 20); });
    app.drainFor(2000);
    warmUp.join();
    app.drain();

    std::vector<double> rates, p50s, p99s, maxes;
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
        app.drain();
        failures += run.failures;
        std::printf("run %d: %d clients x %d posts: %.0f req/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms%s\n", r + 1, clients,
                    perClient, run.perSecond, run.p50, run.p99, run.max,
                    run.failures ? qPrintable(QStringLiteral(" (%1 failed)").arg(run.failures)) : "");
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
    std::printf("bench_webhook_awake: median %.0f req/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms over %d runs%s\n", median(rates),
                median(p50s), median(p99s), median(maxes), runs,
                failures ? qPrintable(QStringLiteral(" (%1 posts failed)").arg(failures)) : "");
    return failures ? 1 : 0;
}
