#include "ui/adapters/lifecycle_bridge.h"

#include "core/lifecycle/app_lifecycle.h"

#include <QGuiApplication>

void installLifecycleBridge() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &AppLifecycle::instance(), [](Qt::ApplicationState s) {
        switch (s) {
        case Qt::ApplicationActive: AppLifecycle::instance().post(AppLifecycleState::resumed); break;
        case Qt::ApplicationInactive: AppLifecycle::instance().post(AppLifecycleState::inactive); break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended: AppLifecycle::instance().post(AppLifecycleState::hidden); break;
        }
    });
}
