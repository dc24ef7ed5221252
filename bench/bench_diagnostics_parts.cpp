// Preparing the diagnostics upload's file parts from three logs of 6 MiB each: the 5 MiB tail,
// then redaction and gzip on a worker, one file after another, as the upload does. Reports the
// throughput and the longest gap between two turns of the UI thread's event loop meanwhile, which
// must stay under one 60 Hz frame (16 ms).
#include "core/services/logging/secret_redactor.h"
#include "core/utils/off_thread.h"
#include "data/datasources/remote/settings_remote_datasource.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
QByteArray logText(qint64 size) {
    QByteArray out;
    out.reserve(size + 200);
    int i = 0;
    while (out.size() < size) {
        out += "2026-12-15 18:00:00.123 [Coach] event " + QByteArray::number(i) + " key=sekrit-player-key-42 hero=npc_dota_hero_axe gold=1234\n";
        if (i % 50 == 0) out += "Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123\n";
        ++i;
    }
    return out;
}

QCoro::Task<void> prepareAll(QStringList paths, QStringList secrets, qint64* bytesOut, bool* done) {
    for (const QString& path : paths) {
        const QByteArray tail = readLogTail(path, SettingsRemoteDatasourceImpl::kTailCap);
        QCoro::Task<QByteArray> gz = off_thread::run([tail, secrets] { return redactAndGzipLogBytes(tail, secrets); });
        const QByteArray out = co_await std::move(gz);
        *bytesOut += tail.size();
        if (out.isEmpty()) std::printf("empty part\n");
    }
    *done = true;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList paths;
    const QByteArray text = logText(6 * 1024 * 1024);
    for (const char* name : {"a.log", "b.log", "c.log"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        paths << f.fileName();
    }
    SecretRedactor::registerSecret(QStringLiteral("sekrit-player-key-42"));
    const QStringList secrets = SecretRedactor::knownSecretsSnapshot();

    const int runs = 5;
    std::vector<double> mbps;
    qint64 worstGapMs = 0;
    for (int r = 0; r < runs; ++r) {
        qint64 bytes = 0;
        bool done = false;
        QElapsedTimer total;
        total.start();
        QElapsedTimer gap;
        gap.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstGapMs = std::max(worstGapMs, gap.restart());
        });
        tick.start(1);
        auto task = prepareAll(paths, secrets, &bytes, &done);
        while (!done) app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        tick.stop();
        mbps.push_back(double(bytes) / (1024.0 * 1024.0) / (double(total.nsecsElapsed()) / 1e9));
    }
    std::sort(mbps.begin(), mbps.end());
    std::printf("bench_diagnostics_parts: %.1f MB/s median over %d runs, longest UI-thread gap %lld ms (limit 16 ms)\n", mbps[runs / 2], runs,
                static_cast<long long>(worstGapMs));
    return worstGapMs < 16 ? 0 : 1;
}
