#pragma once
// Visited locations for the global back button. Forgets everything on the sign-in, agreement and
// GSI setup pages.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class Router;

class NavigationHistory : public QObject {
    Q_OBJECT
public:
    static NavigationHistory& instance();
    static constexpr int kMaxEntries = 50;
    void attach(Router* router);
    bool canGoBack() const { return !m_backStack.isEmpty(); }
    void goBack();
    void goHome();
    // A move the player asked for (the app bar, a page's own link): like Router::go, but asks the
    // leave guard first. A move to the current location never asks.
    void go(const QString& location, const QVariantMap& extra = {});
    // A page that must not be left yet (unsaved edits) holds every move the player asks for:
    // goBack, goHome and go ask `mayLeave` first and go nowhere on false, leaving the page to ask
    // the player and call `proceed` (the held move) once it may be left. One guard at a time; it
    // goes with its owner.
    using LeaveGuard = std::function<bool(std::function<void()> proceed)>;
    void setLeaveGuard(QObject* owner, LeaveGuard mayLeave);
    void clearLeaveGuard(QObject* owner);
    bool hasLeaveGuard() const { return m_guardOwner && m_mayLeave; }
    QStringList backStack() const { return m_backStack; }
    std::optional<QString> current() const { return m_current; }
    void resetForTest();

Q_SIGNALS:
    void changed();

private:
    void onRouteChanged();
    QPointer<Router> m_router;
    QMetaObject::Connection m_conn;
    QStringList m_backStack;
    std::optional<QString> m_current;
    bool m_navigatingBack = false;
    QPointer<QObject> m_guardOwner;
    // Whether the player may leave now; otherwise the move is held for the guard.
    bool mayLeave(std::function<void()> proceed);
    LeaveGuard m_mayLeave;
};
