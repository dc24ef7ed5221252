#pragma once
// Ends the connections a loopback server of this process has accepted on `port`, so its stop does
// not wait for their idle keep-alive to run out (a client's connection pool keeps them open after
// the last answer; cpp-httplib's workers then sit out the whole keep-alive timeout).
//
// Only sockets whose own address is 127.0.0.1:<port> are touched: those are the server's accepted
// connections. The client ends of the same connections have the port as their peer, not their own.
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace vexarin::test {

// cpp-httplib holds a worker for each kept-alive connection until its keep-alive runs out (5 s), and
// its pool has eight by default: a ninth connection waits those 5 s before it is read. The app's
// clients each pool connections of their own, so a fake they share serves many at once.
inline void serveManyConnections(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
}

inline void endServedConnections(int port) {
    if (port <= 0) return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        int type = 0;
        socklen_t typeLen = sizeof type;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM) continue;
        sockaddr_in own{};
        socklen_t len = sizeof own;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&own), &len) != 0 || own.sin_family != AF_INET) continue;
        if (ntohs(own.sin_port) != port || own.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;  // a listener
        ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(dir);
}

}  // namespace vexarin::test
