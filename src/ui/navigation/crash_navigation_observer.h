#pragma once
// The crash reporter's view of navigation: every location the router shows becomes a
// "navigation" breadcrumb (from, to), so a crash report tells which pages led to it.
#include <QObject>
#include <QString>

class Router;

class CrashNavigationObserver : public QObject {
    Q_OBJECT
public:
    // Watches `router` for as long as both live; the router owns the observer.
    static CrashNavigationObserver* attach(Router* router);

private:
    explicit CrashNavigationObserver(Router* router);
    void onLocation(const QString& location);

    QString m_previous;
};
