#pragma once
// What the render pages fed by a loopback responder share: fixtures read from disk, a throwaway
// store, a network that always counts as reachable, the lookup tables, and event pumps.
#include "core/lifecycle/app_lifecycle.h"
#include "core/network/network_info.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/text_clipboard.h"

#include <QApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// The sample player the responders answer for.
inline const QString kRenderSteamId = QStringLiteral("76561198000000042");

inline QByteArray renderFixture(const QString& rel) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/") + rel);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(rel));
    return f.readAll();
}

inline void renderPumpFor(int ms) {
    QDeadlineTimer t(ms);
    while (!t.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline void renderPumpUntil(const std::function<bool()>& done, int timeoutMs = 8000) {
    QDeadlineTimer t(timeoutMs);
    while (!done() && !t.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// The app loads its lookup tables at start-up; a table that fails leaves the fallbacks.
inline void renderLoadLookupTables() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    try {
        QCoro::waitFor(HeroIconHelper::initialize());
        QCoro::waitFor(RoleIconHelper::initialize());
        QCoro::waitFor(FacetIconHelper::initialize());
    } catch (const std::exception& e) {
        qWarning("[render] lookup tables: %s", e.what());
    }
}

// A store in a temporary folder (each render runs in a process of its own, so no cache of one page
// answers the next), the network reachable, the app in the foreground, copies going nowhere.
inline StorageService& renderStorage() {
    static QTemporaryDir dir;
    static bool ready = false;
    if (!ready) {
        ready = true;
        class AlwaysReachable : public ReachabilityChecker {
        public:
            QCoro::Task<bool> isReachable() override { co_return true; }
        };
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        try {
            StorageService::instance().init();
        } catch (...) {
        }
        ReachabilityChecker::setShared(std::make_shared<AlwaysReachable>());
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        TextClipboard::setSinkForTest([](const QString&) {});
        renderLoadLookupTables();
    }
    return StorageService::instance();
}
