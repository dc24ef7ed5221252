/*
 * Follows a router's location changes and records each as a breadcrumb holding paths without their
 * query, remembering the last path as the next one's origin.
 */
#include "ui/navigation/crash_navigation_observer.h"

#include "core/services/telemetry/sentry_service.h"
#include "ui/navigation/router.h"

#include <QUrl>

namespace {
// The path only: a query may carry anything a screen put there.
QString routeName(const QString& location) { return QUrl(location).path(); }
} // namespace

CrashNavigationObserver* CrashNavigationObserver::attach(Router* router) {
    if (!router) return nullptr;
    return new CrashNavigationObserver(router);
}

CrashNavigationObserver::CrashNavigationObserver(Router* router) : QObject(router) {
    // Starting from the location already shown gives the first move an origin. If the router shows
    // nothing yet, m_previous is empty, and the first breadcrumb says didPush and has no "from".
    m_previous = routeName(router->currentLocation());
    connect(router, &Router::locationChanged, this, &CrashNavigationObserver::onLocation);
}

void CrashNavigationObserver::onLocation(const QString& location) {
    const QString to = routeName(location);
    QVariantMap data{{QStringLiteral("state"), m_previous.isEmpty() ? QStringLiteral("didPush") : QStringLiteral("didReplace")},
                     {QStringLiteral("to"), to}};
    if (!m_previous.isEmpty()) data.insert(QStringLiteral("from"), m_previous);
    m_previous = to;
    SentryService::instance().addBreadcrumb(QString(), QStringLiteral("navigation"), data);
}
