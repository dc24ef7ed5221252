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

#include <QScrollBar>
#include <QTest>

namespace {
// The app's bar over the world's providers, as the route table gives the layout one.
void installAppBar(LayoutWorld& w) {
    AppBarConfig c;
    c.go = [&w](const QString& to) { w.router->go(to); };
    c.profile = &w.profile;
    c.performance = &w.performance;
    c.tour = &w.tour;
    w.layout->setAppBar(new CustomAppBar(c));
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
        installAppBar(w);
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
        menu->open();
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
};

VEXARIN_TEST(PageStaysPutTest)
#include "tst_page_stays_put.moc"
