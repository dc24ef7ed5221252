#pragma once
// A loopback HTTP server for the benchmarks that fetch a file: every GET gets the whole file with sendfile,
// so the server costs next to nothing beside the client being measured.
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {
// Serves `path` to every GET on a loopback port with sendfile, one connection at a time.
struct FileServer {
    int listenFd = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // `contentType`, when given, is sent as the answer's Content-Type.
    bool start(const QString& path, qint64 size, const std::string& contentType = {}) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 4) != 0) return false;
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        const std::string file = path.toStdString();
        const std::string typeLine = contentType.empty() ? std::string() : "Content-Type: " + contentType + "\r\n";
        thread = std::thread([this, file, size, typeLine] {
            for (;;) {
                const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0 || stopping) break;
                std::string head;
                char buf[4096];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n <= 0) break;
                    head.append(buf, size_t(n));
                }
                const std::string reply = "HTTP/1.1 200 OK\r\n" + typeLine + "Content-Length: " + std::to_string(size) +
                                          "\r\nETag: \"bench\"\r\nConnection: close\r\n\r\n";
                ::write(fd, reply.data(), reply.size());
                const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                off_t offset = 0;
                while (offset < size && ::sendfile(fd, in, &offset, size_t(size - offset)) > 0) {
                }
                ::close(in);
                ::close(fd);
            }
        });
        return true;
    }
    void stop() {
        stopping = true;
        ::shutdown(listenFd, SHUT_RDWR);
        ::close(listenFd);
        if (thread.joinable()) thread.join();
    }
};
} // namespace
