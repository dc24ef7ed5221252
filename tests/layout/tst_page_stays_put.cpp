// Pages stay where the player put them inside the main layout: what opens over a page, refreshes
// under it and the pull gesture above it leave its scroll and its contents as they were.
#include "layout_world.h"
#include "../match_history/match_history_env.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "presentation/screens/match_history/game_analysis_screen.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/app_bar/profile_menu.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/pressable_tap.h"
#include "presentation/widgets/motion/pull_to_refresh.h"

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// A button that acts on the release and leaves the press to its parents, as the match bar's
// previous and next buttons do.
class ReleaseButton : public QWidget {
public:
    ReleaseButton() { setFixedSize(160, 40); }
    int taps = 0;
protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) ++taps;
    }
};

void wheelUpOnce(QAbstractScrollArea* area) {
    const QPointF at(area->viewport()->width() / 2.0, 200);
    QWheelEvent e(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area->viewport(), &e);
}
}  // namespace

class PageStaysPutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // The profile menu over the match history, the table scrolled down: the rows stay built and
    // shown under the menu, and the page stays at its place while it is open and after it closes.
    void theProfileMenuLeavesTheHistoryAsItWas() {
        LayoutWorld w;
        w.env.backend.reply("GET", kHistoryPath, FakeBackend::json(200, historyBody(numberedRows(20))));
        QVERIFY(w.ready(14, QStringLiteral("/game-analysis")));
        w.installAppBar();
        auto* screen = qobject_cast<GameAnalysisScreen*>(w.router->currentPage());
        QVERIFY(screen);
        QVERIFY(settle([&] { return screen->table() && screen->table()->rowWidget(0); }));
        MainLayoutPageArea* area = w.layout->pageArea(QStringLiteral("Game Analysis"));
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 900);
        bar->setValue(900);
        w.frames();
        CommonTableWidget* table = screen->table();
        CommonTableRow* row = table->rowWidget(0);
        auto* menu = w.window.findChild<ProfileMenuButton*>();
        QVERIFY(menu);
        // Opened as the player opens it, with a click on its button: the focus goes back there,
        // in view, and the page has no reason to move.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->rect().center());
        OverlayRoute* route = OverlayHost::of(&w.window)->topRoute();
        QVERIFY(route && route->isOpen());
        w.frames();
        QCOMPARE(screen->table(), table);
        QCOMPARE(table->rowWidget(0), row);
        QVERIFY(row->isVisibleTo(&w.window));
        QCOMPARE(bar->value(), 900);
        route->close();
        w.frames(20);
        QCOMPARE(screen->table(), table);
        QCOMPARE(bar->value(), 900);
    }

    // Whatever gesture came before, a wheel notch upwards at the top pulls the ring in a little and
    // it leaves again once the wheel rests: a click on a button at the top, on one that takes only
    // the release, on the page itself, a pull too short to act, a press the page was
    // switched away under.
    void theRefreshRingSettlesAfterEveryGesture_data() {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("click on a tap") << QStringLiteral("tap");
        QTest::newRow("click on a release button") << QStringLiteral("release");
        QTest::newRow("click on the page") << QStringLiteral("page");
        QTest::newRow("short pull") << QStringLiteral("drag");
        QTest::newRow("press, page hidden") << QStringLiteral("hidden");
    }
    void theRefreshRingSettlesAfterEveryGesture() {
        QFETCH(QString, gesture);
        ManualClock clock;
        QWidget window;
        window.resize(1280, 800);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        int refreshes = 0;
        auto* area = new MainLayoutPageArea(QStringLiteral("page"), true, [&] { ++refreshes; });
        col->addWidget(area);
        auto* page = new QWidget;
        auto* pl = new QVBoxLayout(page);
        int taps = 0;
        auto* tap = new PressableTap(new QWidget, [&] { ++taps; });
        tap->setFixedSize(160, 40);
        auto* release = new ReleaseButton;
        pl->addWidget(tap, 0, Qt::AlignLeft);
        pl->addWidget(release, 0, Qt::AlignLeft);
        pl->addSpacing(2000);
        area->setPage(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 400);
        PullToRefresh* pull = area->pullToRefresh();
        QVERIFY(pull);

        if (gesture == QLatin1String("tap")) {
            QTest::mouseClick(tap, Qt::LeftButton);
            QCOMPARE(taps, 1);
        } else if (gesture == QLatin1String("release")) {
            QTest::mouseClick(release, Qt::LeftButton);
            QCOMPARE(release->taps, 1);
        } else if (gesture == QLatin1String("page")) {
            QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(600, 20));
        } else if (gesture == QLatin1String("drag")) {
            QTest::mousePress(page, Qt::LeftButton, {}, QPoint(600, 20));
            QTest::mouseMove(page, QPoint(600, 60));
            QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(600, 60));
        } else {
            QTest::mousePress(release, Qt::LeftButton);
            area->hide();
            QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(600, 20));
            area->show();
        }
        clock.advance(PullToRefresh::kReleaseMs + 50);
        QCOMPARE(pull->pull(), 0.0);
        QVERIFY(!pull->indicator()->isVisible());

        wheelUpOnce(area);
        QVERIFY(pull->pull() > 0);
        QVERIFY(pull->indicator()->isVisible());
        clock.advance(PullToRefresh::kReleaseMs + 50);
        QCOMPARE(pull->pull(), 0.0);
        QVERIFY(!pull->indicator()->isVisible());
        QCOMPARE(refreshes, 0);
    }
};

VEXARIN_TEST(PageStaysPutTest)
#include "tst_page_stays_put.moc"
