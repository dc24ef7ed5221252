// A 256 MiB artifact over loopback through BinaryDownloader: MB/s and peak RSS before and after
// (it must stay flat: the file is streamed, never held), then sha256OfFile beside sha256sum on
// the same file.
//
//   build/bench/bench_update_download [MiB]
#include "core/services/app_update/binary_downloader.h"
#include "core/services/app_update/download_helpers.h"
#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {
double peakRssMiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Serves `path` to every GET on a loopback port with sendfile, one connection at a time.
struct FileServer {
    int listenFd = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};

    bool start(const QString& path, qint64 size) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 4) != 0) return false;
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        const std::string file = path.toStdString();
        thread = std::thread([this, file, size] {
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
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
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

QCoro::Task<void> runBench(qint64 mib) {
    QTemporaryDir dir;
    const qint64 size = mib * 1024 * 1024;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < mib; ++i) {
            for (int j = 0; j < block.size(); ++j) block[j] = char((i * 131 + j * 7) & 0xff);
            f.write(block);
            hash.addData(block);
        }
    }
    FileServer server;
    if (!server.start(source, size)) {
        std::printf("cannot listen\n");
        co_return;
    }
    AppPlatformArtifact artifact{QUrl(QStringLiteral("http://127.0.0.1:%1/Vexarin.AppImage").arg(server.port)),
                                 QString::fromLatin1(hash.result().toHex()), size};
    const double rssBefore = peakRssMiB();
    QElapsedTimer t;
    t.start();
    const DownloadResult r = co_await BinaryDownloader().download(artifact, dir.filePath(QStringLiteral("staging")), AppVersion(9, 9, 9));
    const double seconds = t.elapsed() / 1000.0;
    server.stop();
    if (!r.file) {
        std::printf("download failed: %s\n", qPrintable(r.message.value_or(QString())));
        co_return;
    }
    std::printf("download+verify %lld MiB: %.2f s, %.1f MB/s; peak RSS %.1f MiB before, %.1f MiB after\n", mib, seconds,
                size / 1e6 / seconds, rssBefore, peakRssMiB());

    t.restart();
    const QString ours = co_await sha256OfFile(*r.file);
    const double oursSeconds = t.elapsed() / 1000.0;
    QProcess tool;
    t.restart();
    tool.start(QStringLiteral("sha256sum"), {*r.file});
    tool.waitForFinished(-1);
    const double toolSeconds = t.elapsed() / 1000.0;
    const bool same = tool.readAllStandardOutput().startsWith(ours.toLatin1());
    std::printf("sha256OfFile %.1f MB/s, sha256sum %.1f MB/s, ratio %.2f, same digest: %s\n", size / 1e6 / oursSeconds,
                size / 1e6 / toolSeconds, toolSeconds / oursSeconds, same ? "yes" : "no");
}
} // namespace

int main(int argc, char** argv) {
    // Plain http to loopback is admitted only under the harness.
    qputenv("VEXARIN_TEST_HARNESS", "1");
    QCoreApplication app(argc, argv);
    setConsoleEcho(false);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 256;
    QTimer::singleShot(0, [mib] {
        [](qint64 m) -> QCoro::Task<void> {
            co_await runBench(m);
            QCoreApplication::quit();
        }(mib);
    });
    return app.exec();
}
