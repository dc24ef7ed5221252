/*
 * Keeps the trail behind the back button by listening to the router, so moves made without go or
 * goBack are recorded too. The player's own moves pass the leave guard first, then reach the
 * router, whose signal leads to onRouteChanged, where the trail is updated.
 */
#include "ui/navigation/navigation_history.h"

#include "ui/navigation/router.h"

NavigationHistory& NavigationHistory::instance() {
    static NavigationHistory h;
    return h;
}

void NavigationHistory::attach(Router* router) {
    disconnect(m_conn);
    m_router = router;
    if (!router) return;
    m_conn = connect(router, &Router::locationChanged, this, &NavigationHistory::onRouteChanged);
    // The router may already show a page, which becomes the current entry without waiting for a
    // signal.
    onRouteChanged();
}

void NavigationHistory::onRouteChanged() {
    if (!m_router) return;
    const QString loc = m_router->currentLocation();
    if (loc.isEmpty()) return;
    static const QStringList resetting = {QStringLiteral("/login"), QStringLiteral("/manual-auth"), QStringLiteral("/gsi-setup"),
                                          QStringLiteral("/end-user-license-agreement")};
    if (resetting.contains(loc)) {
        m_backStack.clear();
        m_current.reset();
        m_navigatingBack = false;
        Q_EMIT changed();
        return;
    }
    // goBack has already taken this location off the stack, and the page left is not added: with
    // A, B behind C, going back leaves A behind B.
    if (m_navigatingBack) {
        m_navigatingBack = false;
    } else {
        if (m_current == loc) return;
        if (m_current) {
            m_backStack.append(*m_current);
            while (m_backStack.size() > kMaxEntries) m_backStack.removeFirst();
        }
    }
    m_current = loc;
    Q_EMIT changed();
}

void NavigationHistory::setLeaveGuard(QObject* owner, LeaveGuard mayLeave) {
    m_guardOwner = owner;
    m_mayLeave = std::move(mayLeave);
}

void NavigationHistory::clearLeaveGuard(QObject* owner) {
    // Only the present owner can clear the guard, so a page closing late does not remove the one
    // its successor has set.
    if (m_guardOwner != owner) return;
    m_guardOwner.clear();
    m_mayLeave = nullptr;
}

bool NavigationHistory::mayLeave(std::function<void()> proceed) { return !hasLeaveGuard() || m_mayLeave(std::move(proceed)); }

void NavigationHistory::go(const QString& location, const QVariantMap& extra) {
    if (!m_router) return;
    // The held move is this same call, so it asks again: by then the guard must be gone or answer
    // true.
    if (location != m_router->currentLocation() && !mayLeave([this, location, extra] { go(location, extra); })) return;
    m_router->go(location, extra);
}

void NavigationHistory::goBack() {
    if (!mayLeave([this] { goBack(); })) return;
    if (!m_router) return;
    if (m_backStack.isEmpty()) {
        // The guard has agreed already; goHome would ask it a second time.
        m_router->go(QStringLiteral("/performance-profile"));
        return;
    }
    const QString target = m_backStack.takeLast();
    // Set before the move, because the router signals the new location while go is still running.
    m_navigatingBack = true;
    m_router->go(target);
    Q_EMIT changed();
}

void NavigationHistory::goHome() { go(QStringLiteral("/performance-profile")); }

void NavigationHistory::resetForTest() {
    disconnect(m_conn);
    m_router.clear();
    m_backStack.clear();
    m_current.reset();
    m_navigatingBack = false;
    m_guardOwner.clear();
    m_mayLeave = nullptr;
}
