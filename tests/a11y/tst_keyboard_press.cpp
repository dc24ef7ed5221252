// What a mouse player presses, the keyboard presses too: inside the real main layout with the sample
// player, each control is reached by real Tab presses from the top of the window, and Enter or Space
// on it does what its click does.
#include "a11y_world.h"
#include "test_registry.h"

#include "app/router_config.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>

namespace {
using a11y_world::installAppBar;
using a11y_world::nameOf;
using a11y_world::shownNamed;

// Asks the accessibility interface, so this is the state a screen reader is told. A widget without
// an interface counts as unchecked.
bool checkedNow(QWidget* w) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return i && i->state().checked;
}

// How far the shown page has been scrolled.
int pageScrolled(QWidget* window) {
    // Summed over the visible page scroll areas, so the caller need not know which one moves. With
    // none shown the result is 0.
    int sum = 0;
    for (auto* area : window->findChildren<QAbstractScrollArea*>())
        if (area->isVisible() && area->objectName().startsWith(QLatin1String("page-scroll:"))) sum += area->verticalScrollBar()->value();
    return sum;
}
}  // namespace

// One data-driven slot does all the work, and each row builds its own LayoutWorld. A row walks Tab
// to its control, records the state before the press, sends one key, then waits for the outcome
// named in the row's last column.
class KeyboardPressTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void tabReachesAndKeysPress_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("ready");    // shown once the page has loaded
        QTest::addColumn<QString>("control");  // reached with Tab from the window's first stop
        QTest::addColumn<int>("key");
        // What the press does: "route:<start of the location>", "shows:<widget>", "copies",
        // "checks" (the control's checked state turns) or "scrolls" (the page moves down).
        QTest::addColumn<QString>("then");
        // Held as int because the "key" column is int and QTest requires a streamed value to have
        // exactly its column's type. The test casts it back to Qt::Key for the press.
        const int enter = Qt::Key_Return, space = Qt::Key_Space;
        QTest::newRow("main tab, Enter") << "/performance-profile" << "MainTabsTour.tabGameAnalysis" << "MainTabsTour.tabGameAnalysis" << enter << "route:/game-analysis";
        // The trailing slash leaves the match id open: the location only has to start with this
        // text.
        QTest::newRow("match row, Enter") << "/game-analysis" << "common-table-row" << "common-table-row" << enter << "route:/postgame-game-analysis/";
        QTest::newRow("chart point, Space") << "/game-analysis" << "common-table-row" << "ga-chart-hit-box" << space << "route:/postgame-game-analysis/";
        QTest::newRow("match id copy, Enter") << "/game-analysis" << "common-table-row" << "ga-copyable-match-id" << enter << "copies";
        QTest::newRow("more below, Enter") << "/game-analysis" << "common-table-row" << "scroll-more-button" << enter << "scrolls";
        QTest::newRow("hero tile, Enter") << "/goals" << "goal-hero-tile" << "goal-hero-tile" << enter << "shows:goal-portrait-dialog";
        QTest::newRow("settings switch, Enter") << "/settings" << "kit-switch" << "kit-switch" << enter << "checks";
        QTest::newRow("settings back, Space") << "/settings" << "cut-back-button" << "cut-back-button" << space << "route:/performance-profile";
        QTest::newRow("call-outs second tab, Enter") << "/settings/coach-callouts" << "callouts-tab-1" << "callouts-tab-1" << enter << "shows:custom-prompts-tab";
        QTest::newRow("monitor reset, Space") << "/performance-monitor" << "perf-action-reset" << "perf-action-reset" << space << "shows:perf-reset-dialog";
        QTest::newRow("diagnostics copy, Enter") << "/diagnostics" << "diagnostics-copy" << "diagnostics-copy" << enter << "copies";
        QTest::newRow("not found back, Enter") << "/no-such-page" << "router-error-back" << "router-error-back" << enter << "route:/performance-profile";
    }
    void tabReachesAndKeysPress() {
        QFETCH(QString, page);
        QFETCH(QString, ready);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, then);
        LayoutWorld w;
        const SandboxSampleData sample;
        const QString notShown = a11y_world::showSamplePlayer(w, sample);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        // The screens go with the world's router, and a location no route matches has its page.
        RouterConfig::setCurrentRouter(w.router.get());
        // Declared after the world, so it runs before the world is destroyed and the static router
        // pointer never outlives its router. It also covers the early returns that a failing
        // QVERIFY makes.
        auto unset = qScopeGuard([] { RouterConfig::setCurrentRouter(nullptr); });
        w.router->setErrorPageBuilder(RouterConfig::errorPage());
        w.router->go(page);
        installAppBar(w);
        w.window.activateWindow();
        // QApplication::focusWidget() is null while none of the application's windows is active,
        // and the Tab walk below dereferences it unchecked.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY2(settle([&] { return shownNamed(&w.window, ready) != nullptr && shownNamed(&w.window, control) != nullptr; }),
                 qPrintable(page + " never showed " + control));
        w.frames(20);

        // Tab from the top of the window, as the player would, until the control has the keyboard.
        focus_ring::noteKeyboardNavigation();
        // A snapshot that supplies only the starting stop and the limit on presses. Where each Tab
        // goes is decided by the real focus handling.
        const QList<QWidget*> stops = focus_order::tabStops(&w.window);
        QVERIFY(!stops.isEmpty());
        stops.first()->setFocus(Qt::TabFocusReason);
        QStringList passed;
        // Allows one press more than there are stops: with 5 stops, i runs from 0 to 5, six
        // presses, a full round plus one. A control that is itself the first stop needs none. The
        // match is by object name, so among several rows with the same name the first one reached
        // is used.
        for (qsizetype i = 0; i <= stops.size() && QApplication::focusWidget()->objectName() != control; ++i) {
            passed << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QWidget* at = QApplication::focusWidget();
        // The loop also ends when its presses run out, so the name is checked again here. The
        // names passed on the way go into the failure message.
        QVERIFY2(at->objectName() == control, qPrintable("Tab never reached " + control + ", only " + passed.join(' ')));
        QVERIFY2(focus_ring::isVisible(at), qPrintable(control + " shows no ring"));

        const QString before = w.location();
        const bool wasChecked = checkedNow(at);
        const int scrolled = pageScrolled(&w.window);
        // The press may rebuild or remove the control. The guarded pointer then turns null, and
        // the "checks" outcome fails instead of reading a deleted widget.
        QPointer<QWidget> pressed(at);
        // Emptied so that text copied by an earlier row cannot satisfy "copies".
        QApplication::clipboard()->clear();
        QTest::keyClick(at, Qt::Key(key));
        if (then.startsWith(QLatin1String("route:"))) {
            // Both "route:" and "shows:" are six characters long, so "route:/game-analysis" leaves
            // "/game-analysis".
            const QString to = then.mid(6);
            // The location must also differ from the one before the press, or a prefix that
            // already matched would pass with no navigation.
            QVERIFY2(settle([&] { return w.location() != before && w.location().startsWith(to); }), qPrintable("went to " + w.location()));
        } else if (then.startsWith(QLatin1String("shows:"))) {
            QVERIFY2(settle([&] { return shownNamed(&w.window, then.mid(6)) != nullptr; }), qPrintable(then.mid(6) + " never showed"));
        } else if (then == QLatin1String("copies")) {
            QVERIFY2(settle([] { return !QApplication::clipboard()->text().trimmed().isEmpty(); }), "nothing was copied");
        } else if (then == QLatin1String("checks")) {
            // Compared with the state before the press, so the row need not know whether the
            // switch starts on or off.
            QVERIFY2(settle([&] { return pressed && checkedNow(pressed) != wasChecked; }), qPrintable(nameOf(pressed) + " did not turn"));
        } else if (then == QLatin1String("scrolls")) {
            QVERIFY2(settle([&] { return pageScrolled(&w.window) > scrolled; }), "the page did not move on");
        } else {
            // A misspelt outcome in the table fails its row instead of passing with nothing
            // checked.
            QFAIL(qPrintable("no such outcome: " + then));
        }
    }
};

VEXARIN_TEST(KeyboardPressTest)
#include "tst_keyboard_press.moc"
