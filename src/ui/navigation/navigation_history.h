#pragma once
// Visited locations for the global back button. Forgets everything on the sign-in, agreement and
// GSI setup pages.
#include <QObject>
#include <QPointer>
#include <QStringList>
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
    // A page that must not be left yet (unsaved edits) holds the back button: goBack asks
    // `mayLeave` first and goes nowhere on false, leaving the page to ask the player and call
    // goBack again once it may be left. One guard at a time; it goes with its owner.
    void setLeaveGuard(QObject* owner, std::function<bool()> mayLeave);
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
    std::function<bool()> m_mayLeave;
};
