// Dialogs, popovers and their kin hold the keyboard: opened from the keyboard inside the real main
// layout with the sample player, Tab and Shift+Tab stay inside, a key aimed at the page behind
// moves nothing, Escape closes it and focus is back on the control that opened it.
#include "a11y_world.h"
#include "test_registry.h"

#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>

namespace {
using a11y_world::nameOf;
using a11y_world::installAppBar;
using a11y_world::isTabStop;
using a11y_world::shownNamed;
bool inside(const QWidget* w, const QWidget* scope) { return w && (w == scope || scope->isAncestorOf(w)); }

// The controls a Tab could land on inside scope, counted from the widgets themselves.
int tabStopsIn(QWidget* scope) {
    int n = 0;
    for (QWidget* w : scope->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(scope) && w->isEnabled()) ++n;
    return n;
}

void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* f = QApplication::focusWidget();
    QVERIFY2(f, "nothing has the keyboard");
    QTest::keyClick(f, Qt::Key(key), mods);
}

// The app's bar in the layout's slot, as the app puts it there.
}  // namespace

class DialogFocusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void dialogsHoldTheKeyboard_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");      // the control focused and pressed with Space
        QTest::addColumn<QString>("menuEntry");   // a profile-menu row chosen with Enter, if any
        QTest::addColumn<QString>("dialog");      // the open route's content
        QTest::addColumn<bool>("tabGoesRound");   // Tab moves between controls (not captured)
        QTest::addColumn<QString>("closer");      // the control Tab reaches and Enter presses to close it; Escape if none
        QTest::newRow("log-out dialog") << "/performance-profile" << "profile-menu-button" << "profileMenu.entry.logout" << "sign-out-dialog" << true << QString();
        QTest::newRow("log-out dialog, its close button") << "/performance-profile" << "profile-menu-button" << "profileMenu.entry.logout" << "sign-out-dialog"
                                                          << true << "ds-dialog-close";
        QTest::newRow("profile popover") << "/performance-profile" << "profile-menu-button" << QString() << "profileMenu.panel" << true << QString();
        QTest::newRow("hotkey capture dialog") << "/settings" << "hotkey-edit" << QString() << "hotkey-capture-dialog" << false << QString();
        // Dialogs a tap outside can't close still take Escape as their "Go back".
        QTest::newRow("delete data dialog") << "/settings" << "delete-data-open" << QString() << "delete-data-dialog" << true << QString();
        QTest::newRow("delete account dialog") << "/settings" << "delete-account-open" << QString() << "delete-account-dialog" << true << QString();
        QTest::newRow("reset updates question") << "/settings" << "app-updates-reset" << QString() << "settings-dialog" << true << QString();
    }
    void dialogsHoldTheKeyboard() {
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, menuEntry);
        QFETCH(QString, dialog);
        QFETCH(bool, tabGoesRound);
        QFETCH(QString, closer);
        LayoutWorld w;
        const SandboxSampleData sample;
        const QString notShown = a11y_world::showSamplePlayer(w, sample);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        w.router->go(page);
        QVERIFY(w.layout);
        installAppBar(w);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QWidget* from = nullptr;
        QVERIFY2(settle([&] { return (from = shownNamed(&w.window, opener)) != nullptr; }), qPrintable(opener + " never showed"));
        const QString location = w.location();

        // The player has come here with Tab.
        focus_ring::noteKeyboardNavigation();
        from->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), from);
        press(Qt::Key_Space);
        OverlayHost* host = OverlayHost::of(&w.window);
        if (!menuEntry.isEmpty()) {
            QWidget* row = nullptr;
            QVERIFY2(settle([&] { return (row = shownNamed(&w.window, menuEntry)) != nullptr; }), qPrintable(menuEntry + " never showed"));
            for (int i = 0; i < 3 && QApplication::focusWidget() != row; ++i) press(Qt::Key_Tab);
            QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(row));
            press(Qt::Key_Return);
        }
        OverlayRoute* route = host->topRoute();
        QVERIFY(route);
        QCOMPARE(route->content()->objectName(), dialog);
        QVERIFY2(inside(QApplication::focusWidget(), route), qPrintable(nameOf(QApplication::focusWidget())));

        // Round and round, both ways: focus never leaves, and the page stays where it was.
        const int n = tabStopsIn(route);
        QSet<QWidget*> visited;
        for (const bool forward : {true, false}) {
            for (int i = 0; i < n + 2; ++i) {
                press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                QWidget* f = QApplication::focusWidget();
                QVERIFY2(inside(f, route), qPrintable(QStringLiteral("Tab %1 reached %2").arg(i + 1).arg(nameOf(f))));
                QCOMPARE(host->topRoute(), route);
                visited.insert(f);
            }
        }
        if (tabGoesRound) QVERIFY2(visited.size() >= 2, "Tab never moved between the dialog's controls");
        QCOMPARE(w.location(), location);

        // Keys aimed behind it (the app bar's call-outs button where the page shows the bar, and the
        // control that opened it) press nothing there.
        QList<QWidget*> behind{from};
        if (QWidget* callouts = shownNamed(&w.window, QString::fromLatin1(CoachCalloutsButton::kKey))) behind << callouts;
        for (QWidget* target : behind)
        for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return)}) {
            QVERIFY(!inside(target, route));
            QTest::keyClick(target, Qt::Key(key));
            QCOMPARE(w.location(), location);
            QCOMPARE(host->topRoute(), route);
            QVERIFY2(inside(QApplication::focusWidget(), route), qPrintable(nameOf(QApplication::focusWidget())));
        }

        if (closer.isEmpty()) {
            press(Qt::Key_Escape);
        } else {
            for (int i = 0; i < n + 1 && QApplication::focusWidget()->objectName() != closer; ++i) press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), closer);
            QVERIFY2(focus_ring::isVisible(QApplication::focusWidget()), qPrintable(closer + " shows no ring"));
            press(Qt::Key_Return);
        }
        QVERIFY(!route || !route->isOpen());
        QVERIFY(!host->topRoute());
        QCOMPARE(w.location(), location);
        QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(from));
        QVERIFY2(focus_ring::isVisible(from), "the opener shows no ring though the dialog was opened from the keyboard");
    }

    // A dialog the player must answer keeps that: Escape leaves it open with focus inside, and its
    // action gives focus back to the control that had it.
    void nonDismissibleDialogKeepsEscape() {
        LayoutWorld w;
        const SandboxSampleData sample;
        sample.install(w.env.backend);
        QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
        installAppBar(w);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QWidget* from = nullptr;
        QVERIFY(settle([&] { return (from = shownNamed(&w.window, QStringLiteral("profile-menu-button"))) != nullptr; }));
        focus_ring::noteKeyboardNavigation();
        from->setFocus(Qt::TabFocusReason);
        auto routeRef = std::make_shared<QPointer<OverlayRoute>>();
        auto* ok = CustomButton::outlined([routeRef] { if (*routeRef) (*routeRef)->close(true); }, QStringLiteral("Try again"));
        NonDismissibleDialogConfig cfg;
        cfg.title = QStringLiteral("Dota 2 not found");
        cfg.message = QStringLiteral("Point Vexarin at your Dota 2 folder.");
        cfg.actions = {ok};
        OverlayRoute* route = NonDismissibleDialog::show(from, new NonDismissibleDialog(cfg));
        *routeRef = route;
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
            QVERIFY2(inside(QApplication::focusWidget(), route), qPrintable(nameOf(QApplication::focusWidget())));
        }
        QCOMPARE(QApplication::focusWidget(), ok);
        press(Qt::Key_Escape);
        QVERIFY(route->isOpen());
        QVERIFY(inside(QApplication::focusWidget(), route));
        press(Qt::Key_Space);
        QVERIFY(!route->isOpen());
        QCOMPARE(QApplication::focusWidget(), from);
        QVERIFY(focus_ring::isVisible(from));
    }
};

VEXARIN_TEST(DialogFocusTest)
#include "tst_dialog_focus.moc"
