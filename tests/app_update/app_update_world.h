/*
 * Drives the full update path in tests: manifest request, download, apply and relaunch. A World's
 * constructor starts the host, opens the store and writes the AppImage. A test then sets fields,
 * calls serve() to publish a signed manifest with its artifact, and calls make() or started() to
 * build the service. That has to come before check(), because the service pointer is null until
 * then. The hooks read and write the World's own fields, so a test can change answers between
 * checks and read the counters afterwards.
 */
#pragma once
// A full-update service over a real release host on loopback, a private store and a stand-in
// AppImage in a temporary folder. The hooks record what they were asked; the helper start is the
// applier's own seam, so nothing is really launched here.
#include "core/services/self_update/binary_update_service.h"
#include "core/services/storage/sqlite_box_store.h"
#include "fake_release_host.h"
#include "updates/updates_test_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace app_update_test {
using namespace updates_test;

// The coroutine frame owns the task and a share of the flag, so a task that resumes after
// runVoid() has timed out still writes to live memory. If the task throws, the flag stays false
// and runVoid() waits out its whole limit.
inline QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}
// Runs the task to its end (at most timeoutMs of real time); false when it did not end.
inline bool runVoid(QCoro::Task<void> task, int timeoutMs = 20000) {
    auto done = std::make_shared<bool>(false);
    auto running = markDone(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

inline const QString kArtifactPath = QStringLiteral("/builds/Vexarin.AppImage");
inline const QString kManifestPath = QStringLiteral("/app/manifest.json");

// An unset minimum leaves its field out of the manifest, and linux = false leaves the platforms
// object empty.
struct ManifestSpec {
    QString version = QStringLiteral("1.5.0");
    std::optional<QString> minimum;
    int rollout = 100;
    bool linux = true;
    bool notes = true;
};

// The hooks capture this, so a World must stay at one address. Members are destroyed in reverse
// order, so the service goes before the store, host and folder declared above it.
struct World {
    QTemporaryDir dir;
    FakeReleaseHost host;
    std::shared_ptr<SqliteBoxStore> store;
    // Change these before serve(), which takes the manifest's hash and size from them.
    QByteArray artifactBytes = content(4096);
    QString runningVersion = QStringLiteral("1.4.2");
    std::optional<QString> waitReason;
    int waitReasonCalls = 0;
    int stopCoachCalls = 0;
    int startCoachCalls = 0;
    int hotkeyCalls = 0;
    int endCalls = 0;
    QList<RelaunchCommand> launches;
    bool launchFails = false;
    QList<QPair<QString, QVariantMap>> events;
    QByteArray key = testKey();
    std::unique_ptr<BinaryUpdateService> service;

    World() {
        host.start();
        store = SqliteBoxStore::open(dir.filePath(QStringLiteral("support")));
        QDir().mkpath(dir.filePath(QStringLiteral("apps")));
        writeFile(appImage(), "#!/bin/sh\n");
    }
    // Runs before any member is destroyed, so stalls are released while the service and host both
    // still exist.
    ~World() { host.releaseStalls(); }

    QString appImage() const { return dir.filePath(QStringLiteral("apps/Vexarin.AppImage")); }
    QString staging() const { return dir.filePath(QStringLiteral("apps/.vexarin-update")); }
    StorageBox box() const { return StorageBox(store, QStringLiteral("update_settings")); }

    // Joins the JSON by hand without escaping, so a quote or backslash in a version would break
    // the body.
    QByteArray manifestBody(const ManifestSpec& m) const {
        QByteArray body = "{\"version\":\"" + m.version.toUtf8() + "\"";
        if (m.minimum) body += ",\"min_supported_version\":\"" + m.minimum->toUtf8() + "\"";
        if (m.notes) body += ",\"release_notes_url\":\"" + host.url(QStringLiteral("/notes")).toString().toUtf8() + "\"";
        body += ",\"rollout_percent\":" + QByteArray::number(m.rollout) + ",\"platforms\":{";
        if (m.linux)
            body += "\"linux\":{\"url\":\"" + host.url(kArtifactPath).toString().toUtf8() + "\",\"sha256\":\"" +
                    sha256Hex(artifactBytes).toUtf8() + "\",\"size\":" + QByteArray::number(artifactBytes.size()) + "}";
        // Closes platforms, then the root object; without a Linux entry the body ends in
        // "platforms":{}}.
        body += "}}";
        return body;
    }
    // The service checks with the World's key, so passing another signingKey publishes a manifest
    // signed by a different key.
    void serve(const ManifestSpec& m = {}, const QByteArray& signingKey = testKey()) {
        host.setManifest(kManifestPath, manifestBody(m), FakeReleaseHost::Signing(signingKey));
        host.setArtifact(kArtifactPath, artifactBytes, QStringLiteral("\"a1\""));
    }
    int manifestRequests() const { return int(host.requestsFor(kManifestPath).size()); }
    int artifactRequests() const { return int(host.requestsFor(kArtifactPath).size()); }
    QStringList eventNames() const {
        QStringList out;
        for (const auto& e : events) out << e.first;
        return out;
    }

    BinaryUpdateLimits limits;
    // The key and limits are handed over here, so set them first. A second call acts like a
    // restart over the same store and folder, and it destroys the earlier service, so references
    // to that one dangle.
    BinaryUpdateService& make() {
        BinaryUpdateHooks h;
        h.runningVersion = [this] { return runningVersion; };
        h.readTrack = [] { return QStringLiteral("stable"); };
        h.analyticsChannel = [] { return QStringLiteral("production"); };
        h.manifestUrl = [this](const QString&) { return host.url(kManifestPath); };
        h.waitReason = [this]() -> QCoro::Task<std::optional<QString>> {
            ++waitReasonCalls;
            // A copy: the coroutine's return moves from what it is given.
            std::optional<QString> answer = waitReason;
            co_return answer;
        };
        h.stopCoach = [this]() -> QCoro::Task<void> {
            ++stopCoachCalls;
            co_return;
        };
        h.startCoach = [this]() -> QCoro::Task<void> {
            ++startCoachCalls;
            co_return;
        };
        h.unregisterHotkeys = [this]() -> QCoro::Task<void> {
            ++hotkeyCalls;
            co_return;
        };
        h.endProcess = [this] { ++endCalls; };
        h.logEvent = [this](const QString& name, const QVariantMap& fields) { events.append({name, fields}); };
        LinuxAppImageApplier applier(
            [this](const RelaunchCommand& c) {
                // Throws before recording, so launches holds only the starts that succeeded.
                if (launchFails) throw std::runtime_error("no shell");
                launches.append(c);
            },
            appImage(), 4242);
        LocalBinaryUpdateStore localStore([this] { return box(); });
        service = std::make_unique<BinaryUpdateService>(AppManifestFetcher(key), BinaryDownloader(DownloadLimits{}), applier,
                                                        localStore, std::move(h), limits);
        return *service;
    }
    BinaryUpdateService& started() {
        BinaryUpdateService& s = make();
        runVoid(s.initialize());
        return s;
    }
    // Runs one check to its end.
    bool check() { return runVoid(service->checkNow()); }
    // Here key is the entry's name and hides the signing key member. A missing entry and one that
    // is not a string, such as the number 5, both give nullopt.
    std::optional<QString> stored(const char* key) const {
        const std::optional<Json> v = box().get(QString::fromLatin1(key));
        if (!v || !v->is_string()) return std::nullopt;
        return QString::fromStdString(v->get<std::string>());
    }
};

} // namespace app_update_test
