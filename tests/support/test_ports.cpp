#include "test_ports.h"

#include "core/services/coach/coach_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexarin::test {
namespace {

// Below 32768, where Linux hands out ephemeral ports, and well away from the product's defaults.
constexpr int kRangeFirst = 20000;
constexpr int kRangeEnd = 32700;
int g_first = 0;
int g_child = 0;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Whether a listener could bind 127.0.0.1:<port> now (with SO_REUSEADDR, as Qt's servers do).
bool tcpFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The claim: a UDP socket bound to the block's first port. UDP ports are apart from TCP ones, so the
// claim blocks no listener of the test; the kernel drops it with the process, even one that crashed.
// Close-on-exec keeps it out of the children a test spawns.
bool claim(int first) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in a = loopback(first);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    for (int port = first; port < first + kPortBlockSize; ++port) {
        if (!tcpFree(port)) {
            ::close(fd);
            return false;
        }
    }
    return true;  // the descriptor stays open for the life of the process
}

int claimAny(int startIndex) {
    const int blocks = (kRangeEnd - kRangeFirst) / kPortBlockSize;
    for (int i = 0; i < blocks; ++i) {
        const int first = kRangeFirst + ((startIndex + i) % blocks) * kPortBlockSize;
        if (claim(first)) return first;
    }
    std::fprintf(stderr, "no free block of %d loopback ports in %d..%d for this test process\n", kPortBlockSize,
                 kRangeFirst, kRangeEnd);
    std::abort();
}

}  // namespace

void claimPortBlock() {
    if (g_first != 0) return;
    // Spread by process id, so concurrent test processes seldom try the same block first.
    const int start = static_cast<int>(::getpid()) % ((kRangeEnd - kRangeFirst) / kPortBlockSize);
    g_first = claimAny(start);
    CoachPorts::useBases(g_first, g_first + kProbeSpan, g_first + 2 * kProbeSpan);
    g_child = claimAny(start + 1);
    ::setenv("VEXARIN_TEST_PORT_BASE", std::to_string(g_child).c_str(), 1);
}

int portBlockFirst() { return g_first; }
int childPortBlockFirst() { return g_child; }

int freeSparePorts(int count) {
    for (int first = g_first + kSpareOffset; first + count <= g_first + kPortBlockSize; ++first) {
        bool free = true;
        for (int p = first; p < first + count && free; ++p) free = tcpFree(p);
        if (free) return first;
    }
    return 0;
}

ScopedProbeBases::ScopedProbeBases(int coachHttp, int webhook, int gsi)
    : m_coachHttp(CoachPorts::baseCoachHttp), m_webhook(CoachPorts::baseWebhook), m_gsi(CoachPorts::baseGsi) {
    CoachPorts::useBases(coachHttp, webhook, gsi);
}

ScopedProbeBases::~ScopedProbeBases() { CoachPorts::useBases(m_coachHttp, m_webhook, m_gsi); }

}  // namespace vexarin::test
