#include "app/root/root_window.h"

#include "core/utils/exception_text.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/deep_link_channel.h"
#include "core/services/hibernation_service.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/console_log.h"
#include "app/root/shell_services.h"
#include "app/root/window_icon.h"
#include "app/root/window_placement.h"
#include "presentation/widgets/common/kit_accessible.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWindowStateChangeEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

RootWindow::RootWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("root-window"));
    setWindowTitle(QStringLiteral("Vexarin"));
    setWindowIcon(svgWindowIcon(QStringLiteral(":/icons/vexarin.svg")));
    setMinimumSize(kRootWindowMinimumSize);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The desktop's quit key ends the app the way the window's close does, through the quit steps.
    // A control that takes every key (the hotkey capture) keeps it from here.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, &RootWindow::requestQuit);
    // Before the pages and the overlay layers: what the app says later adds nothing to the window.
    kit_a11y::prepareAnnouncers(this);
}

void RootWindow::logAppStart() {
    if (m_appStartLogged) return;
    m_appStartLogged = true;
    if (auto& log = ShellServices::instance().logEvent) log(QStringLiteral("app_start"), {});
}

RootWindow::~RootWindow() = default;

void RootWindow::setContent(QWidget* content) {
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) layout()->addWidget(content);
}

void RootWindow::addPostFrameCallback(std::function<void()> fn) {
    if (m_framePainted) {
        QTimer::singleShot(0, this, std::move(fn));
        return;
    }
    m_postFrame.push_back(std::move(fn));
}

void RootWindow::sizeAndShow() {
    // The screen it opens on: the one Qt gives a new window (the primary one, or the one the
    // desktop asked for).
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // The native window first, so a platform that knows its frame before mapping says so.
    if (!windowHandle()) create();
    const WindowPlacement place = placeRootWindow(s ? s->availableGeometry() : QRect(), windowHandle() ? windowHandle()->frameMargins() : QMargins());
    if (isVisible()) {
        setMinimumSize(place.minimum);
        return;
    }
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    setMinimumSize(place.minimum);
    resize(place.size);
    move(place.position);
    show();
    // Showing asks every widget for a repaint at a later turn; a window's first exposure paints
    // it whole anyway, so those would only paint the first frame a second time.
    if (m_firstFramePending) {
        for (QWidget* w : findChildren<QWidget*>()) QCoreApplication::removePostedEvents(w, QEvent::UpdateLater);
        QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
    }
    raise();
    activateWindow();
}

void RootWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x0A, 0x0F, 0x18));
    onFirstPaint();
}

void RootWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only until the first frame: the page's own paints tell when it is out.
    if (m_firstFramePending && !m_watchingPaints) {
        m_watchingPaints = true;
        qApp->installEventFilter(this);
    }
}

bool RootWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this)
        onFirstPaint();
    return QWidget::eventFilter(watched, event);
}

void RootWindow::onFirstPaint() {
    if (!m_firstFramePending) return;
    m_firstFramePending = false;
    if (m_watchingPaints) {
        m_watchingPaints = false;
        qApp->removeEventFilter(this);
    }
    // After the frame that is being painted now has been delivered.
    QTimer::singleShot(0, this, [this] {
        m_framePainted = true;
        auto callbacks = std::move(m_postFrame);
        m_postFrame.clear();
        for (auto& cb : callbacks) {
            try {
                cb();
            } catch (...) {
            }
        }
        if (!m_markHeld) markFirstFrame();
        seedInitialFocus();
        Q_EMIT firstFrame();
    });
}

void RootWindow::markFirstFrame() {
    if (m_marked) return;
    m_marked = true;
    PerfMonitor::instance().mark(QStringLiteral("first_frame"));
}

void RootWindow::releaseFirstFrameMark() {
    m_markHeld = false;
    if (m_framePainted) markFirstFrame();
}

void RootWindow::handleDeepLink(const QString& url) {
    const QUrl u(url);
    if (u.scheme().compare(QLatin1String("vexarin"), Qt::CaseInsensitive) != 0) return;
    consoleLog(QStringLiteral("[App] deep link ") + DeepLinks::describeForLog(url));
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    if (auto& cb = ShellServices::instance().handleAuthCallback) {
        try {
            cb(url);
        } catch (...) {
            consoleLog(QStringLiteral("[App] sign-in callback failed: ") + exceptionText());
        }
    }
}

void RootWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) Q_EMIT windowRestored();
}

void RootWindow::closeEvent(QCloseEvent* event) {
    if (m_quitDone) {
        event->accept();
        return;
    }
    event->ignore();
    requestQuit();
}

void RootWindow::requestQuit() {
    if (m_quitDone || m_isClosing) return; // a second request during the sequence does nothing
    m_isClosing = true;
    Q_EMIT quitStarted();
    onWindowClose();
}

QCoro::Task<void> RootWindow::logAppQuit() {
    if (m_appQuitLogged) co_return;
    m_appQuitLogged = true;
    try {
        if (auto& log = ShellServices::instance().logEvent) log(QStringLiteral("app_quit"), {});
    } catch (...) {
        consoleLog(QStringLiteral("[App] app_quit logging failed: ") + exceptionText());
    }
}

QCoro::Task<void> RootWindow::onWindowClose() {
    co_await logAppQuit();
    ShellServices& services = ShellServices::instance();
    // The stop below keeps its own failures; should anything still fail, the quit goes on to the
    // hotkeys and the window all the same.
    try {
        // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
        AsyncWork stopAndClear = [&services]() -> QCoro::Task<void> {
            // The coach's own stop (HTTP stop, then SIGTERM, then kill) has waits of its own that can add
            // up past any bound; the quit does not wait for it longer than this. A coach still there
            // then is killed at once, with its process group.
            const BudgetResult stop = co_await awaitWithBudget(orNothing(services.stopBackend), kCoachStopBudgetMs);
            if (stop.outcome == BudgetOutcome::timedOut) {
                consoleLog(QStringLiteral("[App] coach stop did not finish within %1 ms on close; killing the coach").arg(kCoachStopBudgetMs));
                try {
                    if (services.killBackend) services.killBackend();
                } catch (...) {
                    consoleLog(QStringLiteral("[App] killing the coach on close failed: ") + exceptionText());
                }
            } else if (stop.outcome == BudgetOutcome::failed) {
                consoleLog(QStringLiteral("[App] stopBackend on close failed: ") + stop.error);
            }
            // The cache is cleared whatever the coach did: the kept keys and the clean-quit mark must
            // not depend on it.
            try {
                if (services.clearCacheKeepingQuitKeys) co_await services.clearCacheKeepingQuitKeys();
            } catch (...) {
                consoleLog(QStringLiteral("[App] cache clear on close failed: ") + exceptionText());
            }
        };
        QCoro::Task<void> flushed = runWithPerfFlush(std::move(stopAndClear));
        co_await std::move(flushed);
    } catch (...) {
        consoleLog(QStringLiteral("[App] stopping the coach on close failed: ") + exceptionText());
    }
    const BudgetResult hotkeys = co_await awaitWithBudget(orNothing(services.unregisterHotkeys), kHotkeysBudgetMs);
    if (hotkeys.outcome == BudgetOutcome::timedOut)
        consoleLog(QStringLiteral("[Hotkeys] unregisterAll did not finish within %1 ms on close; continuing").arg(kHotkeysBudgetMs));
    else if (hotkeys.outcome == BudgetOutcome::failed)
        consoleLog(QStringLiteral("[Hotkeys] unregisterAll failed: ") + hotkeys.error);
    consoleLog(QStringLiteral("[App] quit steps done, closing the window"));
    m_quitDone = true;
    Q_EMIT quitFinished();
    close();
}

void RootWindow::seedInitialFocus() {
    // A window that starts without focus does not count as foreground: ask twice (the window
    // manager may still be handing focus over), then post inactive.
    if (!AppLifecycle::instance().isAppInForeground()) return;
    const auto remembered = AppLifecycle::instance().current();
    if (isActiveWindow()) return;
    QTimer::singleShot(0, this, [this, remembered] {
        if (!AppLifecycle::instance().isAppInForeground() || AppLifecycle::instance().current() != remembered) return;
        if (isActiveWindow()) return;
        if (AppLifecycle::instance().current() != remembered) return;
        consoleLog(QStringLiteral("[App] window started unfocused but lifecycle is ") +
                   (remembered ? lifecycleStateName(*remembered) : QStringLiteral("null")) + QStringLiteral("; seeding inactive (#308)"));
        postLifecycleState(AppLifecycleState::inactive);
    });
}
