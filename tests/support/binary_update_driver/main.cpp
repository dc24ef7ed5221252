// Runs the full-update service as a real process against a release host, for the end-to-end test.
//
// Environment:
//   DRIVER_MANIFEST_URL  the manifest's address
//   DRIVER_KEY           the manifest signing key
//   DRIVER_VERSION       the running version text
//   DRIVER_STORE         the folder of the private store
//   DRIVER_EVENTS        analytics events are appended here, one JSON object a line
//   DRIVER_MODE          "update": check, wait until ready, install (the process ends through the
//                        service); "check": one check, then exit 0; "boot": the start-up's
//                        restart-loop step with the AppImage rollback attached, then a crash
//                        before the boot is stable (exit 1; a rollback starts the AppImage put
//                        back and exits 0); "boot-stable": the same step, then the boot becomes
//                        stable (exit 0)
//   APPIMAGE             the running AppImage the helper replaces
// Exit codes: 0 done (or ended by the install), 2 not ready, 3 install did not end the process.
#include "core/services/app_relaunch.h"
#include "core/services/app_update/appimage_rollback.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/process_hard_exit.h"
#include "core/services/storage/sqlite_box_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {
QString env(const char* name) { return qEnvironmentVariable(name); }

void appendEvent(const QString& name, const QVariantMap& fields) {
    QFile f(env("DRIVER_EVENTS"));
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly)) return;
    QJsonObject o = QJsonObject::fromVariantMap(fields);
    o.insert(QStringLiteral("event"), name);
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
    f.flush();
}

QCoro::Task<int> drive(BinaryUpdateService& service, bool install) {
    co_await service.initialize();
    co_await service.checkNow();
    std::fprintf(stderr, "driver: state %s\n", qPrintable(stateName(service.state())));
    if (!install) co_return 0;
    if (service.state() != BinaryUpdateState::ready) co_return 2;
    co_await service.updateNow();
    std::fprintf(stderr, "driver: after install %s %s\n", qPrintable(stateName(service.state())),
                 qPrintable(service.lastError().value_or(QString())));
    co_return 3;
}
} // namespace

// What start-up does with the guard, on the driver's store.
QCoro::Task<int> boot(std::shared_ptr<SqliteBoxStore> store, bool becomesStable) {
    RestartLoopGuard& guard = RestartLoopGuard::instance();
    attachAppImageRollback(guard, AppImageRollback::forThisProcess(), [] { return env("DRIVER_VERSION"); }, [] {
        startDetached(directRelaunchCommand(env("APPIMAGE"), 0));
        hardExitProcess(0);
    });
    co_await guard.init(StorageBox(store, QStringLiteral("update_guard")));
    guard.recordLaunch();
    if (guard.isLoopDetected()) co_await guard.onLoopDetected();
    if (!becomesStable) co_return 1;
    guard.markBootStable();
    if (guard.onBootStable) guard.onBootStable();
    co_return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::shared_ptr<SqliteBoxStore> store = SqliteBoxStore::open(env("DRIVER_STORE"));
    if (env("DRIVER_MODE").startsWith(QLatin1String("boot"))) {
        int code = 1;
        QTimer::singleShot(0, [&] {
            [](std::shared_ptr<SqliteBoxStore> s, bool stable, int& out) -> QCoro::Task<void> {
                out = co_await boot(std::move(s), stable);
                QCoreApplication::exit(out);
            }(store, env("DRIVER_MODE") == QLatin1String("boot-stable"), code);
        });
        app.exec();
        return code;
    }
    BinaryUpdateHooks hooks;
    hooks.runningVersion = [] { return env("DRIVER_VERSION"); };
    hooks.readTrack = [] { return QStringLiteral("stable"); };
    hooks.analyticsChannel = [] { return QStringLiteral("production"); };
    const QUrl manifest(env("DRIVER_MANIFEST_URL"));
    hooks.manifestUrl = [manifest](const QString&) { return manifest; };
    hooks.waitReason = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    hooks.endProcess = [] { hardExitProcess(0); };
    hooks.logEvent = appendEvent;
    LinuxAppImageApplier applier;
    applier.setHelperWait(100, QStringLiteral("0.1"));
    BinaryUpdateService service(AppManifestFetcher(env("DRIVER_KEY").toLatin1()), BinaryDownloader(), applier,
                                LocalBinaryUpdateStore([store] { return StorageBox(store, QStringLiteral("update_settings")); }),
                                std::move(hooks));
    const bool install = env("DRIVER_MODE") == QLatin1String("update");
    int code = 1;
    QTimer::singleShot(0, [&] {
        [](BinaryUpdateService& s, bool i, int& out) -> QCoro::Task<void> {
            const int result = co_await drive(s, i);
            out = result;
            QCoreApplication::exit(result);
        }(service, install, code);
    });
    app.exec();
    return code;
}
