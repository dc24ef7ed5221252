// The coach bundle path: a 256 MiB bundle downloaded over loopback with CoachBundleInstaller and
// verified with sha256OfFile, MB/s per step beside a bare QCryptographicHash over the same bytes;
// then a 100 MiB bundle unpacked with the checked extraction beside a bare libzip read-and-write
// loop over the same archive.
// The last line reads "bench_coach_bundle: ratio R": the worse of (our digest / bare digest) and
// (bare unpack time / our unpack time); the checks should cost at most a tenth (R >= 0.9).
//
//   build/bench/bench_coach_bundle [download MiB] [unpack MiB]
#include "bench_file_server.h"
#include "core/services/app_update/download_helpers.h"
#include "core/services/coach/coach_bundle_installer.h"
#include "core/services/coach/coach_zip_extract.h"
#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <list>

namespace {
QByteArray block(qint64 index, qint64 size) {
    // Half random, half repeating: deflate has something to do and something to gain.
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(index);
    for (qint64 i = 0; i < size; ++i) {
        if ((i / 4096) % 2 == 0) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = char(x & 0xff);
        } else {
            out[i] = char('a' + i % 7);
        }
    }
    return out;
}

double bareHashSeconds(const QString& path) {
    QElapsedTimer t;
    t.start();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;) hash.addData(QByteArrayView(buffer.constData(), n));
    hash.result();
    return t.elapsed() / 1000.0;
}

bool makeZip(const QString& path, qint64 mib) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    std::list<QByteArray> keep;
    for (qint64 i = 0; i < mib; ++i) {
        keep.push_back(block(i, 1024 * 1024));
        zip_source_t* src = zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const QByteArray name = (i == 0 ? QStringLiteral("Vexarin Coach/Vexarin Coach") : QStringLiteral("Vexarin Coach/_internal/lib%1.so").arg(i)).toUtf8();
        const zip_int64_t index = zip_file_add(za, name.constData(), src, 0);
        if (index < 0) return false;
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(za) == 0;
}

// What an unchecked unpacker does: every entry read through libzip and written out.
double bareUnzipSeconds(const QString& zipPath, const QString& dir) {
    QElapsedTimer t;
    t.start();
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const QString out = dir + QLatin1Char('/') + QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
        QDir().mkpath(QFileInfo(out).absolutePath());
        QFile f(out);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        for (zip_int64_t n; (n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()))) > 0;) f.write(buffer.constData(), n);
        zip_fclose(zf);
    }
    zip_discard(za);
    return t.elapsed() / 1000.0;
}

QCoro::Task<void> runBench(qint64 downloadMiB, qint64 unpackMiB) {
    QTemporaryDir dir;
    const qint64 size = downloadMiB * 1024 * 1024;
    const QString source = dir.filePath(QStringLiteral("bundle.zip"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        for (qint64 i = 0; i < downloadMiB; ++i) f.write(block(i, 1024 * 1024));
    }
    FileServer server;
    if (!server.start(source, size)) {
        std::printf("cannot listen\n");
        co_return;
    }
    const QString target = dir.filePath(QStringLiteral("root/backend_raw.zip"));
    QElapsedTimer t;
    t.start();
    const qint64 got = co_await CoachBundleInstaller::download(target, size, {}, QStringLiteral("http://127.0.0.1:%1/bundle.zip").arg(server.port), false);
    const double downloadSeconds = t.elapsed() / 1000.0;
    server.stop();
    t.restart();
    const QString digest = co_await sha256OfFile(target);
    const double verifySeconds = t.elapsed() / 1000.0;
    const double bareSeconds = bareHashSeconds(target);
    std::printf("download %lld MiB: %.1f MB/s; sha256OfFile %.1f MB/s; bare QCryptographicHash %.1f MB/s (%s)\n", got / 1048576,
                size / 1e6 / downloadSeconds, size / 1e6 / verifySeconds, size / 1e6 / bareSeconds, qPrintable(digest.left(12)));
    const double verifyRatio = bareSeconds / verifySeconds;
    QFile::remove(target);

    const QString zipPath = dir.filePath(QStringLiteral("unpack.zip"));
    if (!makeZip(zipPath, unpackMiB)) {
        std::printf("cannot make the zip\n");
        co_return;
    }
    const qint64 expanded = unpackMiB * 1024 * 1024;
    const double bare = bareUnzipSeconds(zipPath, dir.filePath(QStringLiteral("bare")));
    const QString copy = dir.filePath(QStringLiteral("checked.zip"));
    QFile::copy(zipPath, copy);
    t.restart();
    const ZipExtractResult r = co_await extractCoachBundle(dir.filePath(QStringLiteral("staging")), copy);
    const double ours = t.elapsed() / 1000.0;
    std::printf("unpack %lld MiB: checked %.1f MB/s, bare libzip %.1f MB/s, executable found: %s\n", unpackMiB, expanded / 1e6 / ours,
                expanded / 1e6 / bare, r.executablePath ? "yes" : "no");
    const double unpackRatio = bare / ours;
    std::printf("bench_coach_bundle: ratio %.2f\n", std::min(verifyRatio, unpackRatio));
}
} // namespace

int main(int argc, char** argv) {
    // Plain http to loopback is admitted only under the harness.
    qputenv("VEXARIN_TEST_HARNESS", "1");
    QCoreApplication app(argc, argv);
    setConsoleEcho(false);
    const qint64 downloadMiB = argc > 1 ? std::atoll(argv[1]) : 256;
    const qint64 unpackMiB = argc > 2 ? std::atoll(argv[2]) : 100;
    QTimer::singleShot(0, [=] {
        [](qint64 d, qint64 u) -> QCoro::Task<void> {
            try {
                co_await runBench(d, u);
            } catch (const std::exception& e) {
                std::printf("failed: %s\n", e.what());
            }
            QCoreApplication::quit();
        }(downloadMiB, unpackMiB);
    });
    return app.exec();
}
