// Good small POSTs over one keep-alive connection on loopback: requests per second and p99 latency,
// for the webhook server and, in the same run, for a toy QTcpServer that answers the same requests
// with a fixed reply (the floor any server on this event loop can reach).
//
//   build-bench/bench/bench_webhook [requests] [ours|toy]
//
// The last line reads "bench_webhook: ratio R", R being our throughput over the toy's. Naming one
// side runs only that side, for an instruction count of one server's event loop, e.g.
//   valgrind --tool=callgrind --separate-threads=yes bench_webhook 2000 ours
// (run it at two request counts; the difference of the main thread's totals over the difference of
// the counts is the cost of one request, start-up left out).
#include "bench_loopback.h"

#include "core/services/webhook/webhook_server.h"
#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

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

// Hands out the token it holds, as the app's source hands out the launch auth's: a shared copy, not
// a text made afresh for every request.
struct BenchAuth final : WebhookAuthSource {
    const QString token = QString::fromLatin1(kToken);
    std::optional<QString> expectedWebhookToken() const override { return token; }
    bool requiresWebhookToken() const override { return true; }
    WebhookTokenPolicy webhookTokenPolicy() const override { return WebhookTokenPolicy::requiredFromStart; }
    void noteValidWebhookToken() override {}
};

// The reference: reads until a head and its Content-Length body are in, answers with one write.
class ToyServer : public QObject {
public:
    ToyServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
                connect(s, &QTcpSocket::readyRead, s, [s, buffer] {
                    *buffer += s->readAll();
                    for (;;) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        if (end < 0) return;
                        const qsizetype cl = buffer->indexOf("Content-Length: ");
                        const qsizetype length = cl >= 0 && cl < end ? buffer->mid(cl + 16, 8).split('\r').first().toLongLong() : 0;
                        if (buffer->size() < end + 4 + length) return;
                        buffer->remove(0, end + 4 + length);
                        static const QByteArray reply =
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
                            "Connection: keep-alive\r\n\r\n{\"status\":\"ok\"}";
                        s->write(reply);
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

using Run = bench::LatencyRun;
using bench::median;

Run runClient(quint16 port, const std::string& request, int requests) {
    std::vector<double> latenciesUs;
    latenciesUs.reserve(size_t(requests));
    const int fd = bench::connectLoopback(port);
    if (fd < 0) return bench::summarise({}, 0, requests);
    std::string buffer;
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (::write(fd, request.data(), request.size()) != ssize_t(request.size()) || bench::readReply(fd, buffer) != 200) {
            ++failures;
            break;
        }
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return bench::summarise(std::move(latenciesUs), seconds, failures);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setConsoleEcho(false);
    const int requests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
    const std::string only = argc > 2 ? argv[2] : "";
    if (!only.empty() && only != "ours" && only != "toy") {
        std::printf("usage: bench_webhook [requests] [ours|toy]\n");
        return 2;
    }
    constexpr int rounds = 9;

    BenchAuth auth;
    WebhookServer server(&auth);
    server.backendLog = [](const QString&) {};
    server.onMatchStarted = [](const QString&) {};
    server.setPortRange(18150, 50);
    const quint16 port = server.bind();
    ToyServer toy;

    const std::string body = "{\"match_id\": 8123456789}";
    const std::string request = "POST /match_started HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "X-Vexarin-Webhook-Token: " + std::string(kToken) + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;

    std::vector<Run> ours, toys;
    std::thread client([&] {
        if (!only.empty()) {
            const quint16 side = only == "ours" ? port : toy.port();
            runClient(side, request, requests / 10);
            for (int r = 0; r < rounds; ++r) (only == "ours" ? ours : toys).push_back(runClient(side, request, requests));
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
            return;
        }
        runClient(port, request, requests / 10); // warm-up of both
        runClient(toy.port(), request, requests / 10);
        // Alternating rounds, so drift of the machine hits both alike.
        // Which goes first alternates too: the second of a pair finds the machine warmer.
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                ours.push_back(runClient(port, request, requests));
                toys.push_back(runClient(toy.port(), request, requests));
            } else {
                toys.push_back(runClient(toy.port(), request, requests));
                ours.push_back(runClient(port, request, requests));
            }
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    client.join();

    int failures = 0;
    std::vector<double> ourRates, toyRates, ourP99, toyP99, ourP50, toyP50;
    for (const Run& r : ours) {
        failures += r.failures;
        ourRates.push_back(r.perSecond);
        ourP99.push_back(r.p99);
        ourP50.push_back(r.p50);
    }
    for (const Run& r : toys) {
        failures += r.failures;
        toyRates.push_back(r.perSecond);
        toyP99.push_back(r.p99);
        toyP50.push_back(r.p50);
    }
    if (!only.empty()) {
        const std::vector<double>& rates = only == "ours" ? ourRates : toyRates;
        if (failures || rates.empty() || median(rates) <= 0) {
            std::printf("webhook bench failed (%d failures)\n", failures);
            return 1;
        }
        std::printf("%s only: %d rounds of %d requests, median %.0f req/s, p50 %.1f us, p99 %.1f us\n", only.c_str(), rounds,
                    requests, median(rates), median(only == "ours" ? ourP50 : toyP50),
                    median(only == "ours" ? ourP99 : toyP99));
        return 0;
    }
    if (failures || median(ourRates) <= 0 || median(toyRates) <= 0) {
        std::printf("webhook bench failed (%d failures)\n", failures);
        return 1;
    }
    std::printf("webhook keep-alive POST: %d rounds of %d requests, median %.0f req/s, p50 %.1f us, p99 %.1f us\n", rounds,
                requests, median(ourRates), median(ourP50), median(ourP99));
    std::printf("toy QTcpServer, same requests: median %.0f req/s, p50 %.1f us, p99 %.1f us\n", median(toyRates),
                median(toyP50), median(toyP99));
    std::printf("bench_webhook: ratio %.2f\n", median(ourRates) / median(toyRates));
    return 0;
}
