#pragma once
// What the benchmarks that post to a webhook over loopback share: a blocking client socket, one
// HTTP reply read off it, and the spread of the latencies a run measured.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// A blocking, no-delay socket connected to 127.0.0.1:port; with a receive limit when one is given.
// -1 on failure.
inline int connectLoopback(std::uint16_t port, int receiveLimitSeconds = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (receiveLimitSeconds > 0) {
        timeval limit{receiveLimitSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one reply (head plus its Content-Length body); its status code, or 0 on failure.
inline int readReply(int fd, std::string& buffer, std::string* body = nullptr) {
    for (;;) {
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto cl = buffer.find("Content-Length: ");
            const size_t length = cl != std::string::npos && cl < end ? std::stoul(buffer.substr(cl + 16)) : 0;
            if (buffer.size() >= end + 4 + length) {
                const int status = buffer.size() > 12 ? std::atoi(buffer.c_str() + 9) : 0;
                if (body) *body = buffer.substr(end + 4, length);
                buffer.erase(0, end + 4 + length);
                return status;
            }
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return 0;
        buffer.append(chunk, size_t(n));
    }
}

// One run's rate and latency spread, in the unit the latencies were measured in.
struct LatencyRun {
    double perSecond = 0;
    double p50 = 0, p99 = 0, max = 0;
    int failures = 0;
};

inline LatencyRun summarise(std::vector<double> latencies, double seconds, int failures) {
    LatencyRun run;
    run.failures = failures;
    if (latencies.empty()) return run;
    std::sort(latencies.begin(), latencies.end());
    const auto pct = [&](double p) { return latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))]; };
    run.perSecond = double(latencies.size()) / seconds;
    run.p50 = pct(0.50);
    run.p99 = pct(0.99);
    run.max = latencies.back();
    return run;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
