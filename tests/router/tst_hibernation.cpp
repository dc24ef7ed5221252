/*
 * Runs HibernationService against a real widget window through WidgetWindowBridge and checks what
 * a game starting or ending does to the window, the cache limit, the lifecycle state and the
 * diagnostic lines. The service, the performance monitor and the lifecycle are process-wide
 * singletons, so they are reset before a test and its hooks are put on afterwards. Waits run on a
 * ManualClock, which a test creates before its first request and moves by hand. The last test
 * leaves the service out and checks the bridge's own minimise and restore.
 */
#include "test_registry.h"

#include "core/services/hibernation_service.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/clock.h"
#include "ui/adapters/widget_window_bridge.h"
#include "app/root/root_window.h"

#include <QEnterEvent>
#include <QSignalSpy>

#include <QTest>
#include <QWidget>

// The fixture records what the service does to the outside: cache limits go to m_cache and state
// changes to m_states, both in order of arrival.
class HibernationTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;
    // Works on the window through a raw pointer; declared after m_window, so it is destroyed
    // before it.
    std::unique_ptr<WidgetWindowBridge> m_bridge;
    QList<long long> m_cache;
    QList<HibernationState> m_states;

private Q_SLOTS:
    void init() {
        HibernationService::instance().resetForTest();
        PerfMonitor::instance().resetForTest();
        AppLifecycle::instance().resetForTest();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1440, 900);
        m_window->show();
        m_bridge = std::make_unique<WidgetWindowBridge>(m_window.get());
        WindowBridge::setCurrent(m_bridge.get());
        m_cache.clear();
        m_states.clear();
        HibernationService& h = HibernationService::instance();
        // Hooks go on after resetForTest; the lambda writes to this fixture, so it must not be
        // called once the fixture is gone.
        h.setRendererCacheLimit = [this](long long b) { m_cache << b; };
        connect(&h, &HibernationService::stateChanged, this, [this](HibernationState s) { m_states << s; });
    }
    void cleanup() {
        // The current bridge is a raw pointer to an object this fixture owns, so it is withdrawn
        // before anything else. The connection goes too, since the service lives on after the test
        // and its signal would otherwise add to m_states a second time in the next one.
        WindowBridge::setCurrent(nullptr);
        disconnect(&HibernationService::instance(), nullptr, this, nullptr);
        HibernationService::instance().resetForTest();
    }

    // The first function passed to start receives the service's callback; keeping it in
    // gameChanged lets the test play the game watcher. Purging, minimising and the smaller cache
    // limit all happen inside the call with true, before the clock moves, while the hidden state
    // is checked only after the 500 ms wait.
    void gameStartAndStop() {
        ManualClock clock;
        HibernationService& h = HibernationService::instance();
        std::function<void(bool)> gameChanged;
        int purged = 0;
        h.addPurgeTask(QStringLiteral("imageCache"), [&]() -> QCoro::Task<void> { ++purged; co_return; });
        h.start([&](std::function<void(bool)> cb) { gameChanged = std::move(cb); }, [] {});
        AppLifecycle::instance().post(AppLifecycleState::resumed);

        gameChanged(true);
        QCOMPARE(purged, 1);
        QVERIFY(m_window->isMinimized());
        QCOMPARE(h.state(), HibernationState::hibernating);
        QCOMPARE(m_cache, QList<long long>{HibernationService::kHibernatingCacheBytes});
        QCOMPARE(PerfMonitor::instance().operationCount(QStringLiteral("hibernate")), 1);
        clock.advance(500);
        QCOMPARE(AppLifecycle::instance().current(), std::optional<AppLifecycleState>(AppLifecycleState::hidden));
        QVERIFY(h.forcedHidden());

        gameChanged(false);
        clock.advance(1000);
        QCOMPARE(h.state(), HibernationState::awake);
        QVERIFY(!m_window->isMinimized());
        QVERIFY(m_window->isVisible());
        // The limit on waking follows the window's size at 48 bytes for each physical pixel: a
        // count of 1440 x 900 = 1,296,000 pixels gives 62,208,000 bytes.
        QCOMPARE(m_cache.last(), m_bridge->physicalPixelCount() * 48);
        QVERIFY(!h.forcedHidden());
        QVERIFY(AppLifecycle::instance().current() != AppLifecycleState::hidden);
        // Exactly one change each way; a repeated or intermediate state would make the list
        // longer.
        QCOMPARE(m_states, (QList<HibernationState>{HibernationState::hibernating, HibernationState::awake}));
    }

    // Requests that arrive while one is in progress don't run one by one: only the last wish
    // counts when the wait ends. Here that is hibernating, which the service already is, so the
    // two wakes between leave no trace and m_states holds a single entry.
    void requestsCoalesceAndRestoreByHand() {
        ManualClock clock;
        HibernationService& h = HibernationService::instance();
        auto first = h.hibernate(QStringLiteral("match started"));   // busy during the 500 ms wait
        h.wake(QStringLiteral("match_ended webhook"), true);
        h.wake(QStringLiteral("match ended"), false);
        h.hibernate(QStringLiteral("match_started webhook"));        // the last request wins
        clock.advance(600);
        QCOMPARE(h.state(), HibernationState::hibernating);
        QCOMPARE(m_states.size(), 1);
        // The player restores the window by hand: leave hibernation without window operations.
        m_window->showNormal();
        h.onWindowRestored();
        QCOMPARE(h.state(), HibernationState::awake);
        // The game's end arrives after the player has already brought the window back; the service
        // is awake, so this wake adds no third state change.
        h.wake(QStringLiteral("match ended"));
        QCOMPARE(m_states.size(), 2);
    }

    // The window's last picture is drawn before it goes away, and a player's restore is logged.
    void aFrameIsFlushedBeforeMinimisingAndARestoreIsLogged() {
        ManualClock clock;
        HibernationService& h = HibernationService::instance();
        QStringList lines;
        h.diagnostic = [&](const QString& l) { lines << l; };
        QList<bool> flushedWhileShown;
        // Called by the service during hibernate; it notes whether the window was still up at that
        // moment, so the single true below proves both the order and that the flush ran once.
        h.flushFrame = [&]() -> QCoro::Task<void> {
            flushedWhileShown << !m_window->isMinimized();
            co_return;
        };
        h.hibernate(QStringLiteral("match_started webhook"));
        QCOMPARE(flushedWhileShown, QList<bool>{true});
        QVERIFY(m_window->isMinimized());
        clock.advance(600);
        // A separate window, used only for its signal: showing and minimising it emit nothing, and
        // only the way back from minimised counts. It isn't connected to the service here, so
        // onWindowRestored is called by hand.
        RootWindow root;
        QSignalSpy restored(&root, &RootWindow::windowRestored);
        root.show();
        root.showMinimized();
        QCOMPARE(restored.count(), 0);
        root.showNormal();
        QCOMPARE(restored.count(), 1);
        h.onWindowRestored();
        QCOMPARE(h.state(), HibernationState::awake);
        QVERIFY(lines.contains(QStringLiteral("[Hibernation] hibernating (match_started webhook)")));
        QVERIFY(lines.contains(QStringLiteral("[Hibernation] window restored by the player; leaving hibernation")));
    }

    void autoHideOff() {
        HibernationService& h = HibernationService::instance();
        // The setting is asked when a request comes in. With false the request ends there: the
        // state stays awake, the window stays up, and one line gives the reason.
        h.autoHideEnabled = [] { return false; };
        QStringList lines;
        h.diagnostic = [&](const QString& l) { lines << l; };
        h.hibernate(QStringLiteral("match started"));
        QCOMPARE(h.state(), HibernationState::awake);
        QVERIFY(!m_window->isMinimized());
        QCOMPARE(lines, QStringList{"[Hibernation] skipped (match started): auto-hide disabled"});
    }

    // The pointer leaves the window as it goes down: the widget under it hears so before the
    // window turns minimised (its widgets are then hidden without Qt asking the display server
    // where the pointer is for each of them), and no longer counts as under the pointer.
    void aMinimisedWindowIsLeftByThePointerFirst() {
        // Owned by the window as its Qt parent, so it goes with m_window and needs no delete.
        auto* child = new QWidget(m_window.get());
        child->setGeometry(100, 100, 200, 200);
        child->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The point is in the child's own coordinates, (150, 150) in the window. The move reaches
        // the widget through the event loop, hence the retrying check on the next line.
        QTest::mouseMove(child, QPoint(50, 50));
        QTRY_VERIFY(child->underMouse());

        struct Order : QObject {
            QWidget* child = nullptr;
            QWidget* window = nullptr;
            QStringList seen;
            // Installed on qApp, the filter sees the events of every object in this thread, so it
            // picks out the two it needs by pointer. Returning false lets them go on to their
            // receivers; true would swallow the leave that underMouse depends on.
            bool eventFilter(QObject* o, QEvent* e) override {
                if (o == child && e->type() == QEvent::Leave) seen << QStringLiteral("leave");
                if (o == window && e->type() == QEvent::WindowStateChange) seen << QStringLiteral("minimised");
                return false;
            }
        } order;
        order.child = child;
        order.window = m_window.get();
        // In place only around minimise, so that leave events from the earlier mouse move can't
        // get into the recorded order.
        qApp->installEventFilter(&order);
        m_bridge->minimise();
        qApp->removeEventFilter(&order);

        QVERIFY(m_window->isMinimized());
        QCOMPARE(order.seen, (QStringList{QStringLiteral("leave"), QStringLiteral("minimised")}));
        QVERIFY(!child->underMouse());
        // Restored, the window is whole again: the window system's enter, as the pointer comes
        // back over it, finds the widget.
        m_bridge->restore();
        QVERIFY(!m_window->isMinimized());
        // The child sits at (100, 100), so its point (60, 60) is (160, 160) in the window. The
        // event goes to the window handle, where the window system delivers its own, and Qt finds
        // the widget beneath from there.
        const QPoint at = child->mapTo(m_window.get(), QPoint(60, 60));
        QEnterEvent enter(at, at, m_window->mapToGlobal(at));
        QCoreApplication::sendEvent(m_window->windowHandle(), &enter);
        QVERIFY(child->underMouse());
    }
};
VEXARIN_TEST(HibernationTest)
#include "tst_hibernation.moc"
