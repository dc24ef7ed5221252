// The settings pages' dialogs opened with the mouse, low on the page, as a player who scrolled
// down and clicked: inside the real main layout with the sample player, the app's role hotkeys
// grabbed live on an X server as while Dota 2 runs. A click on a kit button does not move the
// focus, so the window's focus widget is still the control that had it when the page came up, far
// above the view. Every way of closing the dialog must give the focus back to the control that was
// clicked (the control nearest to it, when what was clicked takes no focus), where the player sees
// it, with the page where the player left it.
#include "a11y_world.h"
#include "test_registry.h"

#include "core/services/app_update/coach_patch_service.h"
#include "core/services/hotkeys/hotkey_manager_service.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "ui/adapters/x11_hotkey_backend.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {
using a11y_world::nameOf;

// The last shown, enabled widget of that name (the lowest of several rows' buttons).
QWidget* lowestNamed(QWidget* root, const QString& name) {
    QWidget* out = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible() && w->isEnabled()) out = w;
    return out;
}

QRect rectInWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Wholly inside every scroll view around it and inside the window: the player sees it where it is.
bool inView(const QWidget* w) {
    const QRect r = rectInWindow(w);
    if (!w->window()->rect().contains(r)) return false;
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(a); area && area->viewport()->isAncestorOf(w))
            if (!rectInWindow(area->viewport()).contains(r)) return false;
    return true;
}

// A click as the window system delivers one: to the innermost widget under the point.
void clickAt(QWidget* w, QPoint local = QPoint(-1, -1)) {
    QWidget* win = w->window();
    const QPoint at = w->mapTo(win, local.x() < 0 ? w->rect().center() : local);
    QWidget* target = win->childAt(at);
    if (!target) target = win;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(win, at));
}

// The view that scrolls the page: the outermost one around w.
QScrollArea* pageViewOf(QWidget* w) {
    QScrollArea* out = nullptr;
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(a); area && area->widget() && area->widget()->isAncestorOf(w)) out = area;
    return out;
}

// Keys as a keyboard sends them to the capture dialog: each press carries the modifiers held before it.
void typeCombination(QWidget* dialog) {
    const QList<QPair<Qt::Key, Qt::KeyboardModifier>> mods{{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Alt, Qt::AltModifier}};
    Qt::KeyboardModifiers held;
    for (const auto& [key, flag] : mods) {
        QKeyEvent e(QEvent::KeyPress, key, held);
        QApplication::sendEvent(dialog, &e);
        held |= flag;
    }
    QKeyEvent down(QEvent::KeyPress, Qt::Key_K, held);
    QApplication::sendEvent(dialog, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_K, held);
    QApplication::sendEvent(dialog, &up);
}
}  // namespace

class MouseOpenedDialogsTest : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;
    QTemporaryDir m_patches;
    std::unique_ptr<SandboxSampleData> m_sample;
    // One signed-in world for every row: each row opens its page afresh.
    std::unique_ptr<LayoutWorld> m_world;

    // The coach-patch card usable: the coach has a patch state, and a restart is over at once.
    void preparePatches() {
        CoachPatchService& p = CoachPatchService::instance();
        p.resetForTest();
        const QString cache = m_patches.filePath(QStringLiteral("plugins"));
        QDir().mkpath(cache);
        QFile state(cache + QStringLiteral("/plugin_state.json"));
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write(R"({"binary_version":"1.2.0"})");
        state.close();
        const QString envFile = m_patches.filePath(QStringLiteral("plugin_env.json"));
        p.pluginsCacheDir = [cache] { return cache; };
        p.pluginEnvFile = [envFile] { return envFile; };
        p.lifecycleProbe = [] { return CoachLifecycle::ready; };
        p.restartCoachOp = []() -> QCoro::Task<void> { co_return; };
        p.waitForCoachReady = []() -> QCoro::Task<bool> { co_return true; };
    }

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24")});
        QVERIFY2(m_xvfb.waitForStarted(10000), "Xvfb is not installed (scripts/install-deps installs it)");
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 15000);
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine().trimmed());
        // The app's own backend: the hotkeys are grabbed on that server once the coach reports
        // Dota 2 running.
        HotkeyManagerService::instance().setBackend(std::make_unique<X11HotkeyBackend>(m_display));
        preparePatches();
    }
    void cleanupTestCase() {
        m_world.reset();
        m_sample.reset();
        HotkeyManagerService::instance().setBackend(nullptr);
        CoachPatchService::instance().resetForTest();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    void closedDialogsGiveFocusBackToTheControlClicked_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("edit");     // a control clicked low on the page first, if any
        QTest::addColumn<QString>("opener");   // the control clicked to open the dialog
        QTest::addColumn<QString>("dialog");   // the open route's content
        QTest::addColumn<QString>("closeBy");  // "escape", "outside" (the barrier), or a button of the dialog clicked
        QTest::addColumn<QString>("landsOn");  // where the focus goes back to, when not to the opener itself
        const QString settings = QStringLiteral("/settings");
        for (const QString& close : {QStringLiteral("escape"), QStringLiteral("delete-go-back")}) {
            QTest::addRow("delete data, %s", qPrintable(close)) << settings << QString() << "delete-data-open" << "delete-data-dialog" << close << QString();
            QTest::addRow("delete account, %s", qPrintable(close)) << settings << QString() << "delete-account-open" << "delete-account-dialog" << close << QString();
        }
        for (const QString& close : {QStringLiteral("escape"), QStringLiteral("hotkey-cancel"), QStringLiteral("outside"), QStringLiteral("hotkey-confirm")})
            QTest::addRow("hotkey capture, %s", qPrintable(close)) << settings << QString() << "hotkey-edit" << "hotkey-capture-dialog" << close << QString();
        // The confirmations; "Continue" is pressed only where what it starts ends on this page.
        const QStringList confirmed{QStringLiteral("coach-patch-beta"), QStringLiteral("coach-patch-reset")};
        for (const QString& opener : {QStringLiteral("coach-patch-beta"), QStringLiteral("coach-patch-reset"), QStringLiteral("app-updates-reset"),
                                      QStringLiteral("app-updates-beta-switch"), QStringLiteral("coach-binary-channel-switch"), QStringLiteral("report-issue-open")})
            for (const QString& close : {QStringLiteral("escape"), QStringLiteral("settings-confirm-cancel"), QStringLiteral("outside"), QStringLiteral("settings-confirm-ok")}) {
                if (close == QLatin1String("settings-confirm-ok") && !confirmed.contains(opener)) continue;
                QTest::addRow("%s, %s", qPrintable(opener), qPrintable(close)) << settings << QString() << opener << "settings-dialog" << close << QString();
            }
        for (const QString& close : {QStringLiteral("escape"), QStringLiteral("log-location-close"), QStringLiteral("outside")})
            QTest::addRow("log location, %s", qPrintable(close)) << settings << QString() << "export-logs-open" << "settings-dialog" << close << QString();
        // The call-out editor with an edit made on its lowest row: leaving its tab asks first.
        const QString callouts = QStringLiteral("/settings/coach-callouts");
        for (const QString& close : {QStringLiteral("escape"), QStringLiteral("callouts-leave-keep")})
            QTest::addRow("unsaved call-out changes, %s", qPrintable(close)) << callouts << "callout-stepper-plus" << "callouts-tab-1"
                                                                           << "callouts-leave-dialog" << close << QString();
        // The logo goes home, and takes no focus: the control nearest to it does (the call-outs
        // button of the bar).
        for (const QString& close : {QStringLiteral("escape"), QStringLiteral("callouts-leave-keep")})
            QTest::addRow("unsaved call-out changes from the logo, %s", qPrintable(close)) << callouts << "callout-stepper-plus" << "app-bar-left-section"
                                                                                     << "callouts-leave-dialog" << close << "appbar_coach_callouts_text";
    }
    void closedDialogsGiveFocusBackToTheControlClicked() {
        QFETCH(QString, route);
        QFETCH(QString, edit);
        QFETCH(QString, opener);
        QFETCH(QString, dialog);
        QFETCH(QString, closeBy);
        QFETCH(QString, landsOn);
        if (!m_world) {
            m_world = std::make_unique<LayoutWorld>();
            m_sample = std::make_unique<SandboxSampleData>();
            const QString notShown = a11y_world::showSamplePlayer(*m_world, *m_sample);
            QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
            m_world->installAppBar();
            // The call-outs provider is signed in as the app's own is.
            if (auto* callouts = m_world->scope.get<CoachCalloutsProvider>()) callouts->updateAuth(kApiKey);
        }
        LayoutWorld& w = *m_world;
        HotkeyManagerService& hotkeys = HotkeyManagerService::instance();
        // Live, as while the game runs.
        QVERIFY2(settle([&] { return hotkeys.registeredCount() == 5; }, 30000), qPrintable(QString::number(hotkeys.registeredCount())));
        OverlayHost* host = OverlayHost::of(&w.window);
        QVERIFY(!host->topRoute());
        w.router->go(QStringLiteral("/performance-profile"));
        w.router->go(route);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QWidget* from = nullptr;
        QVERIFY2(settle([&] { return (from = lowestNamed(&w.window, opener)) != nullptr; }), qPrintable(opener + " never showed"));
        if (opener.startsWith(QLatin1String("coach-patch"))) QVERIFY(settle([&] { return CoachPatchService::instance().state() == CoachPatchState::idle; }));
        QVERIFY(settle([&] { return (from = lowestNamed(&w.window, opener)) != nullptr; }));

        // Down to the end of the page, where the player clicks.
        QWidget* editControl = nullptr;
        if (!edit.isEmpty()) QVERIFY2(settle([&] { return (editControl = lowestNamed(&w.window, edit)) != nullptr; }), qPrintable(edit + " never showed"));
        QScrollArea* view = pageViewOf(editControl ? editControl : from);
        QVERIFY(view);
        QScrollBar* bar = view->verticalScrollBar();
        // The settings page is taller than the window (the call-out editor with the sample's rules
        // may not be).
        if (route == QLatin1String("/settings"))
            QVERIFY2(settle([&] {
                w.frames();
                return bar->maximum() > view->viewport()->height();
            }), qPrintable(nameOf(view) + QStringLiteral(" does not scroll")));
        w.frames();
        bar->setValue(bar->maximum());
        w.frames();
        if (editControl) {
            clickAt(editControl);
            w.frames();
            // The edit may rebuild what stands around it.
            QVERIFY(settle([&] { return (from = lowestNamed(&w.window, opener)) != nullptr; }));
        }
        // A control the end of the page leaves above the view is scrolled to, just into view.
        if (!inView(from)) {
            bar->setValue(from->mapTo(view->widget(), QPoint(0, from->height())).y() - view->viewport()->height() + 40);
            w.frames();
        }
        QVERIFY2(inView(from), qPrintable(opener + " is not in view"));
        const int scrolled = bar->value();
        const QRect openerRect = rectInWindow(from);
        QVERIFY2(QApplication::focusWidget() != from, "the opener had the focus already: the click would prove nothing");

        clickAt(from);
        OverlayRoute* open = nullptr;
        QVERIFY2(settle([&] { return (open = host->topRoute()) != nullptr; }), "no dialog opened");
        QCOMPARE(open->content()->objectName(), dialog);
        QPointer<OverlayRoute> routeRef = open;
        if (dialog == QLatin1String("hotkey-capture-dialog")) {
            // The grabs are let go while the dialog records.
            QVERIFY(settle([&] { return hotkeys.registeredCount() == 0; }));
            if (closeBy == QLatin1String("hotkey-confirm")) typeCombination(open->content());
        }

        if (closeBy == QLatin1String("escape")) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY2(f && (f == open || open->isAncestorOf(f)), qPrintable(nameOf(f)));
            QTest::keyClick(f, Qt::Key_Escape);
        } else if (closeBy == QLatin1String("outside")) {
            clickAt(open, QPoint(5, 5));
        } else {
            QWidget* button = lowestNamed(open, closeBy);
            QVERIFY2(button, qPrintable(closeBy + " is not in the dialog"));
            clickAt(button);
        }
        QVERIFY2(settle([&] { return !routeRef || !routeRef->isOpen(); }), "the dialog stayed open");
        QVERIFY(settle([&] { return !host->topRoute(); }));
        // What the dialog started has ended: the grabs are back, the patch card is idle again.
        QVERIFY2(settle([&] { return hotkeys.registeredCount() == 5; }, 30000), qPrintable(QString::number(hotkeys.registeredCount())));
        if (opener.startsWith(QLatin1String("coach-patch"))) QVERIFY(settle([&] { return CoachPatchService::instance().state() == CoachPatchState::idle; }));

        // On the control clicked (or the one rebuilt in its place), where the player sees it, and
        // the page has not moved.
        QWidget* f = nullptr;
        const bool back = settle([&] {
            w.frames();
            f = QApplication::focusWidget();
            if (!landsOn.isEmpty()) return f && f->objectName() == landsOn;
            return f && f->objectName() == opener && rectInWindow(f) == openerRect;
        }, 10000);
        QVERIFY2(back, qPrintable(QStringLiteral("focus on %1 at %2,%3 (the opener was at %4,%5)")
                                      .arg(nameOf(f))
                                      .arg(f ? rectInWindow(f).x() : 0)
                                      .arg(f ? rectInWindow(f).y() : 0)
                                      .arg(openerRect.x())
                                      .arg(openerRect.y())));
        QVERIFY2(inView(f), qPrintable(nameOf(f) + " is out of view"));
        QCOMPARE(bar->value(), scrolled);
    }
};

VEXARIN_TEST(MouseOpenedDialogsTest)
#include "tst_mouse_opened_dialogs.moc"
