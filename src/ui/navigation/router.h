#pragma once
// A small declarative path router on Qt Widgets.
//
// Routes are path patterns ("/lesson/:matchId") at the top level or inside the main-layout shell.
// The three tab branches of the shell are kept alive side by side (their pages keep state while
// another tab shows); other shell pages are replaced. Every navigation, the initial location and
// every refresh() run the redirect first, up to 5 times; an unknown location or a redirect loop
// shows the error page.
//
//     Router router(RouterConfig::routes(), redirectFn);
//     layout->addWidget(router.view());
//     router.go("/login");
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class QWidget;
class QStackedWidget;

struct RouteMatch {
    QString location;  // full text: path and query
    QString path;      // without query
    QHash<QString, QString> params;
    QVariantMap extra;
};

enum class RouteLevel { top, shell, branch };

struct RouteDef {
    QString pattern;
    RouteLevel level = RouteLevel::top;
    int branch = -1; // for RouteLevel::branch
    std::function<QWidget*(const RouteMatch&)> build;
    // Optional, shell pages only: shown again while its own page is up, the route may hand the new
    // parameters to that page and keep it (true) instead of building a new one.
    std::function<bool(QWidget* page, const RouteMatch&)> update = nullptr;
};

using RedirectFn = std::function<std::optional<QString>(const QString& matchedPath)>;
// Wraps the routed shell content (the main layout); receives the shell's inner stack.
using ShellBuilder = std::function<QWidget*(QWidget* shellContent, int currentBranch)>;
// Puts a freshly built shell page into a container of the shell's own (a page's scroll area) and
// gives back the widget the shell stack shows. A container may be given again for a later page;
// the router then only hides and deletes the page it replaces and keeps the container.
using ShellPagePlacer = std::function<QWidget*(QWidget* page, const RouteMatch& match)>;
// The page for a location no route matches (or a redirect loop): given the page it built before (or
// null), gives back the page to show for `path`. The page is a screen, so the app hands it in.
using ErrorPageBuilder = std::function<QWidget*(QWidget* shown, const QString& path)>;

class Router : public QObject {
    Q_OBJECT
public:
    Router(std::vector<RouteDef> routes, RedirectFn redirect, QObject* parent = nullptr);
    ~Router() override;

    static constexpr int kRedirectLimit = 5;
    // The widget that shows the current page; owned by the caller's layout once added.
    QWidget* view() const;
    void setShellBuilder(ShellBuilder builder) { m_shellBuilder = std::move(builder); }
    // Set by the shell builder, for the pages built after it.
    void setShellPagePlacer(ShellPagePlacer placer) { m_pagePlacer = std::move(placer); }
    void setErrorPageBuilder(ErrorPageBuilder builder) { m_errorPageBuilder = std::move(builder); }

    void go(const QString& location, const QVariantMap& extra = {});
    // Evaluates the redirect again for the current location.
    void refresh();
    QString currentLocation() const { return m_location; }
    QString currentPath() const;
    QWidget* currentPage() const;
    bool isShowingError() const { return m_error; }
    int currentBranch() const { return m_branch; }

    static std::optional<QHash<QString, QString>> matchPattern(const QString& pattern, const QString& path);

Q_SIGNALS:
    void locationChanged(const QString& location);

private:
    void show(const RouteDef& def, const RouteMatch& match);
    void showError(const QString& location, const QString& why);
    const RouteDef* find(const QString& path, QHash<QString, QString>* params) const;
    void ensureShell();
    void giveShellFocusBack();
    void giveShellFocusToTwin();

    std::vector<RouteDef> m_routes;
    RedirectFn m_redirect;
    ShellBuilder m_shellBuilder;
    ShellPagePlacer m_pagePlacer;
    ErrorPageBuilder m_errorPageBuilder;
    QPointer<QStackedWidget> m_top;
    QPointer<QWidget> m_topPage;
    QPointer<QWidget> m_shell;
    QStackedWidget* m_shellStack = nullptr;
    QWidget* m_branchPages[3] = {nullptr, nullptr, nullptr};
    QPointer<QWidget> m_shellPage;
    QString m_shellPattern;  // the route that built m_shellPage
    QPointer<QWidget> m_shellHolder;  // what the stack shows for m_shellPage
    QPointer<QWidget> m_errorPage;
    // The control the player was on in the shell when a page of its own took over the window (the
    // lesson viewer): coming back to the shell gives it the focus again.
    QPointer<QWidget> m_shellFocus;
    // What it was, for when its page built it anew while covered (a table's rows): the n-th of
    // its class and name in the shell.
    struct ShellFocusTwin {
        const QMetaObject* kind = nullptr;
        QString name;
        int index = -1;
        bool pending = false;  // back in the shell without the control itself
    } m_shellFocusTwin;
    QString m_location;
    QVariantMap m_extra;
    int m_branch = -1;
    bool m_error = false;
};
