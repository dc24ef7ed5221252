#pragma once
// Visited locations for the global back button. Forgets everything on the sign-in, agreement and
// GSI setup pages.
#include <QObject>
#include <QPointer>
#include <QStringList>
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
};
