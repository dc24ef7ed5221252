// Holds TCP listening sockets on 127.0.0.1 at the ports given as arguments until stdin closes, so a
// test can occupy ports from another process. Prints "listening" once every port is bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return 1;
        // A port whose last server just closed still has connections in TIME_WAIT; like the
        // servers it stands in for, the holder binds anyway (a live listener still refuses it).
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[i])));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
            std::printf("busy %s\n", argv[i]);
            std::fflush(stdout);
            return 1;
        }
    }
    std::printf("listening\n");
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
