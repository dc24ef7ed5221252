#include "ui/navigation/router.h"

#include "core/utils/console_log.h"

#include <QApplication>

#include <utility>
#include <QLabel>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

Router::Router(std::vector<RouteDef> routes, RedirectFn redirect, QObject* parent)
    : QObject(parent), m_routes(std::move(routes)), m_redirect(std::move(redirect)), m_top(new QStackedWidget) {
    m_top->setObjectName(QStringLiteral("router-view"));
}

Router::~Router() {
    if (m_top && !m_top->parent()) delete m_top.data();
}

QWidget* Router::view() const { return m_top; }

QString Router::currentPath() const { return QUrl(m_location).path(); }

QWidget* Router::currentPage() const {
    if (m_error) return m_errorPage;
    if (m_shell && m_top->currentWidget() == m_shell) {
        if (m_branch >= 0) return m_branchPages[m_branch];
        return m_shellPage;
    }
    return m_topPage;
}

std::optional<QHash<QString, QString>> Router::matchPattern(const QString& pattern, const QString& path) {
    const QStringList p = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList s = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (p.size() != s.size()) return std::nullopt;
    QHash<QString, QString> params;
    for (int i = 0; i < p.size(); ++i) {
        if (p[i].startsWith(QLatin1Char(':'))) {
            params.insert(p[i].mid(1), QUrl::fromPercentEncoding(s[i].toUtf8()));
        } else if (p[i] != s[i]) {
            return std::nullopt;
        }
    }
    return params;
}

const RouteDef* Router::find(const QString& path, QHash<QString, QString>* params) const {
    for (const auto& r : m_routes) {
        if (auto m = matchPattern(r.pattern, path)) {
            *params = *m;
            return &r;
        }
    }
    return nullptr;
}

void Router::go(const QString& location, const QVariantMap& extra) {
    QString loc = location;
    QVariantMap ex = extra;
    QStringList seen;
    for (int hop = 0;; ++hop) {
        const QString path = QUrl(loc).path();
        if (seen.contains(path) || hop > kRedirectLimit) {
            showError(location, QStringLiteral("redirect loop"));
            return;
        }
        seen << path;
        const auto next = m_redirect ? m_redirect(path) : std::nullopt;
        if (!next) break;
        loc = *next;
        ex.clear();
    }
    QHash<QString, QString> params;
    const RouteDef* def = find(QUrl(loc).path(), &params);
    if (!def) {
        showError(loc, QStringLiteral("no route"));
        return;
    }
    RouteMatch match{loc, QUrl(loc).path(), params, ex};
    show(*def, match);
}

void Router::refresh() {
    if (m_location.isEmpty()) return;
    const auto next = m_redirect ? m_redirect(currentPath()) : std::nullopt;
    if (next) go(*next);
}

void Router::ensureShell() {
    if (m_shell) return;
    m_shellStack = new QStackedWidget;
    m_shellStack->setObjectName(QStringLiteral("shell-stack"));
    for (int i = 0; i < 3; ++i) {
        m_branchPages[i] = nullptr;
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("branch-%1").arg(i));
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        m_shellStack->addWidget(holder);
    }
    m_shell = m_shellBuilder ? m_shellBuilder(m_shellStack, m_branch) : m_shellStack;
    m_top->addWidget(m_shell);
}

namespace {
// A control with the focus on the page that goes lets go of it before the page hides: hidden with
// the focus, it would hand the focus on down the window's chain, and the stack would give it to
// the page that comes, each read out by a screen reader before the new page puts it where it
// belongs (its first control).
void letGoOfFocusIn(QWidget* going) {
    QWidget* f = QApplication::focusWidget();
    if (going && f && (f == going || going->isAncestorOf(f))) f->clearFocus();
}
}  // namespace

// Back in the shell from a page of its own: the control the player left it from takes the focus
// again. When that one is gone (its page was built anew), no control of the shell keeps what the
// stack handed on (its first control, the app bar's), so the shell lands the focus on the page.
void Router::giveShellFocusBack() {
    QPointer<QWidget> f = m_shellFocus;
    m_shellFocus = nullptr;
    if (f && f->isEnabled() && f->isVisibleTo(f->window())) {
        f->setFocus(Qt::OtherFocusReason);
        m_shellFocusTwin = {};
        return;
    }
    m_shellFocusTwin.pending = true;
    letGoOfFocusIn(m_shell);
}

// The control left from was gone when the shell came back, and its page builds it anew for the
// location (a table that a covered page does not keep): the control standing in its place, the
// same class and name at the same count, takes the focus once the rebuilt page has shown it (its
// children show at the next turn of the event loop).
void Router::giveShellFocusToTwin() {
    if (!m_shellFocusTwin.pending) return;
    const ShellFocusTwin twin = std::exchange(m_shellFocusTwin, {});
    if (!twin.kind || !m_shell) return;
    const QString location = m_location;
    QPointer<Router> self(this);
    QMetaObject::invokeMethod(
        m_shell,
        [self, this, twin, location] {
            if (!self || m_location != location || !m_shell || m_top->currentWidget() != m_shell) return;
            int n = twin.index;
            for (QWidget* w : m_shell->findChildren<QWidget*>()) {
                if (w->metaObject() != twin.kind || w->objectName() != twin.name || n-- != 0) continue;
                if (w->isEnabled() && w->isVisibleTo(w->window()) && (w->focusPolicy() & Qt::TabFocus)) w->setFocus(Qt::OtherFocusReason);
                return;
            }
        },
        Qt::QueuedConnection);
}

void Router::show(const RouteDef& def, const RouteMatch& match) {
    m_error = false;
    if (def.level == RouteLevel::top) {
        if (m_shell && m_top->currentWidget() == m_shell) {
            QWidget* f = QApplication::focusWidget();
            m_shellFocus = f && m_shell->isAncestorOf(f) ? f : nullptr;
            m_shellFocusTwin = {};
            if (m_shellFocus) {
                m_shellFocusTwin = {f->metaObject(), f->objectName(), 0};
                for (QWidget* w : m_shell->findChildren<QWidget*>()) {
                    if (w == f) break;
                    if (w->metaObject() == f->metaObject() && w->objectName() == f->objectName()) ++m_shellFocusTwin.index;
                }
            }
        }
        QWidget* page = def.build(match);
        if (m_topPage) {
            m_top->removeWidget(m_topPage);
            m_topPage->deleteLater();
        }
        m_topPage = page;
        m_top->addWidget(page);
        m_top->setCurrentWidget(page);
        m_branch = -1;
    } else {
        const bool backToShell = m_shell && m_top->currentWidget() != m_shell;
        ensureShell();
        if (def.level == RouteLevel::branch) {
            const int b = def.branch;
            if (!m_branchPages[b]) {
                m_branchPages[b] = def.build(match); // built once; kept alive while other tabs show
                QWidget* placed = m_pagePlacer ? m_pagePlacer(m_branchPages[b], match) : m_branchPages[b];
                m_shellStack->widget(b)->layout()->addWidget(placed);
            }
            m_branch = b;
            m_shellStack->setCurrentIndex(b);
        } else if (m_shellPage && m_shellPattern == def.pattern && m_shellHolder && m_shellStack->currentWidget() == m_shellHolder &&
                   m_top->currentWidget() == m_shell && def.update && def.update(m_shellPage, match)) {
            m_shellStack->setCurrentWidget(m_shellHolder);
            m_branch = -1;
        } else {
            // A tab's page left for a page of its own (a match row opening its analysis).
            if (m_shellStack->currentWidget() != m_shellHolder) letGoOfFocusIn(m_shellStack->currentWidget());
            if (m_shellPage) {
                // Hidden first, so a container that takes the next page too lays out only that one.
                if (m_shellHolder == m_shellPage) m_shellStack->removeWidget(m_shellPage);
                m_shellPage->hide();
                m_shellPage->deleteLater();
            }
            QWidget* page = def.build(match);
            m_shellPattern = def.pattern;
            QWidget* holder = m_pagePlacer ? m_pagePlacer(page, match) : page;
            m_shellPage = page;
            m_shellHolder = holder;
            if (m_shellStack->indexOf(holder) < 0) m_shellStack->addWidget(holder);
            m_shellStack->setCurrentWidget(holder);
            m_branch = -1;
        }
        m_top->setCurrentWidget(m_shell);
        if (backToShell) giveShellFocusBack();
    }
    m_location = match.location;
    m_extra = match.extra;
    Q_EMIT locationChanged(m_location);
    giveShellFocusToTwin();
}

void Router::showError(const QString& location, const QString& why) {
    consoleLog(QStringLiteral("[Router] cannot show ") + QUrl(location).path() + QStringLiteral(": ") + why);
    // Without a builder (a router of a test that never reaches this) the page stays blank.
    QWidget* page = m_errorPageBuilder ? m_errorPageBuilder(m_errorPage.data(), QUrl(location).path()) : m_errorPage.data();
    if (!page) page = new QWidget;
    if (page != m_errorPage) {
        if (m_errorPage) m_errorPage->deleteLater();
        m_errorPage = page;
        m_top->addWidget(page);
    }
    m_top->setCurrentWidget(m_errorPage);
    m_error = true;
    m_location = location;
    Q_EMIT locationChanged(m_location);
}
