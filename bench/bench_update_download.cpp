// A 256 MiB artifact over loopback through BinaryDownloader: MB/s and peak RSS before and after
// (it must stay flat: the file is streamed, never held), then sha256OfFile beside sha256sum on
// the same file.
//
//   build/bench/bench_update_download [MiB]
#include "core/services/app_update/binary_downloader.h"
#include "core/services/app_update/download_helpers.h"
#include "core/utils/console_log.h"
#include "bench_file_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {
double peakRssMiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in KiB, so 1024 turns it into MiB. It is a high-water mark that never
    // falls, so a rise between two calls means new peak use.
    return u.ru_maxrss / 1024.0;
}

QCoro::Task<void> runBench(qint64 mib) {
    QTemporaryDir dir;
    const qint64 size = mib * 1024 * 1024;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        // The inner block ends this QFile's life, which flushes and closes it before the server is
        // started on the same path.
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < mib; ++i) {
            // The pattern shifts from block to block: i = 1, j = 2 gives 131 + 14 = 145. Hashing
            // each block as it is written yields the expected digest without reading the file
            // back.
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
    // Taken after the source is written, so the 1 MiB block is already part of the baseline.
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
    // The rate is in decimal megabytes: 256 MiB is 268.4 MB, so 2 s gives 134.2 MB/s.
    std::printf("download+verify %lld MiB: %.2f s, %.1f MB/s; peak RSS %.1f MiB before, %.1f MiB after\n", mib, seconds,
                size / 1e6 / seconds, rssBefore, peakRssMiB());

    t.restart();
    const QString ours = co_await sha256OfFile(*r.file);
    const double oursSeconds = t.elapsed() / 1000.0;
    QProcess tool;
    // The tool's time includes starting its process; -1 waits without a time limit.
    t.restart();
    tool.start(QStringLiteral("sha256sum"), {*r.file});
    tool.waitForFinished(-1);
    const double toolSeconds = t.elapsed() / 1000.0;
    // sha256sum prints the hex digest before the file name, so a prefix match is enough.
    const bool same = tool.readAllStandardOutput().startsWith(ours.toLatin1());
    std::printf("sha256OfFile %.1f MB/s, sha256sum %.1f MB/s, ratio %.2f, same digest: %s\n", size / 1e6 / oursSeconds,
                size / 1e6 / toolSeconds, toolSeconds / oursSeconds, same ? "yes" : "no");
    // Our streamed digest against the system tool on the same file: 1.0 means as fast.
    std::printf("bench_update_download: ratio %.2f\n", same ? toolSeconds / oursSeconds : 0.0);
}
} // namespace

int main(int argc, char** argv) {
    // Plain http to loopback is admitted only under the harness.
    qputenv("VEXARIN_TEST_HARNESS", "1");
    QCoreApplication app(argc, argv);
    setConsoleEcho(false);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 256;
    QTimer::singleShot(0, [mib] {
        // The size is passed as a parameter because the coroutine frame copies parameters, while
        // captures would die with the lambda at the first suspension. quit() also follows an early
        // co_return of runBench.
        [](qint64 m) -> QCoro::Task<void> {
            co_await runBench(m);
            QCoreApplication::quit();
        }(mib);
    });
    return app.exec();
}
