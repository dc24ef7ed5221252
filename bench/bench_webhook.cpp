// Good small POSTs over one keep-alive connection on loopback: requests per second and p99 latency.
//
//   build/bench/bench_webhook [requests]
#include "core/services/webhook/webhook_server.h"
#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
const char* kToken = "bench-token-0123456789abcdefghijklmnopqrstuv";

struct BenchAuth final : WebhookAuthSource {
    std::optional<QString> expectedWebhookToken() const override { return QString::fromLatin1(kToken); }
    bool requiresWebhookToken() const override { return true; }
    WebhookTokenPolicy webhookTokenPolicy() const override { return WebhookTokenPolicy::requiredFromStart; }
    void noteValidWebhookToken() override {}
};

// Reads one reply (head plus Content-Length body) from a blocking socket.
bool readReply(int fd, std::string& buffer) {
    for (;;) {
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto cl = buffer.find("Content-Length: ");
            const size_t length = cl != std::string::npos && cl < end ? std::stoul(buffer.substr(cl + 16)) : 0;
            if (buffer.size() >= end + 4 + length) {
                const bool ok = buffer.compare(0, 12, "HTTP/1.1 200") == 0;
                buffer.erase(0, end + 4 + length);
                return ok;
            }
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setConsoleEcho(false);
    const int requests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;

    BenchAuth auth;
    WebhookServer server(&auth);
    server.backendLog = [](const QString&) {};
    server.onMatchStarted = [](const QString&) {};
    server.setPortRange(18150, 50);
    const quint16 port = server.bind();

    const std::string body = "{\"match_id\": 8123456789}";
    const std::string request = "POST /match_started HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "X-Vexarin-Webhook-Token: " + std::string(kToken) + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;

    std::vector<double> latenciesUs;
    latenciesUs.reserve(size_t(requests));
    std::atomic<int> failures{0};
    double seconds = 0;
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            failures = requests;
        } else {
            std::string buffer;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < requests; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (::write(fd, request.data(), request.size()) != ssize_t(request.size()) || !readReply(fd, buffer)) {
                    ++failures;
                    break;
                }
                latenciesUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ::close(fd);
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    client.join();

    if (latenciesUs.empty()) {
        std::printf("webhook bench failed (%d failures)\n", failures.load());
        return 1;
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto pct = [&](double p) { return latenciesUs[std::min(latenciesUs.size() - 1, size_t(p * double(latenciesUs.size())))]; };
    std::printf("webhook keep-alive POST: %zu requests, %.0f req/s, p50 %.1f us, p99 %.1f us, max %.1f us, failures %d\n",
                latenciesUs.size(), double(latenciesUs.size()) / seconds, pct(0.50), pct(0.99), latenciesUs.back(),
                failures.load());
    return failures == 0 ? 0 : 1;
}
