#pragma once
// PLACEHOLDER for the binary updater (signed manifest, staged rollout, AppImage swap). Inert until
// the updates work replaces it.
#include "core/services/app_update/manifest_signature.h"

#include <QCoroTask>
#include <QObject>

class BinaryUpdateService : public QObject {
    Q_OBJECT
public:
    static BinaryUpdateService& instance() {
        static BinaryUpdateService s;
        return s;
    }
    QCoro::Task<void> start() { co_return; }

private:
    BinaryUpdateService() = default;
};

inline QCoro::Task<void> initializeBinaryUpdates() {
    logUpdateConfiguration();
    co_await BinaryUpdateService::instance().start();
}
