// The match history is one page: the table holds every row the history has loaded at full height,
// has no scrolling of its own, and the page's scroll area takes the wheel, makes the rows as they
// come into view and asks for the next page near the table's end.
#include "match_history_env.h"
#include "test_registry.h"
#include "laptop_sizes.h"

#include "presentation/widgets/common/common_table.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QSpontaneKeyEvent>

namespace {
bool eventuallyHistoryPage(const std::function<bool()>& done) { return settle(done, 10000); }

// Pages of `limit` rows out of `total`, answering the offset asked for.
std::string pageAt(int offset, int limit, int total) {
    Json rows = Json::array();
    for (int i = offset; i < std::min(offset + limit, total); ++i) rows.push_back(historyRow(std::to_string(8000000500LL - i)));
    Json body = {{"matches", rows},
                 {"pagination", {{"has_more", offset + limit < total}, {"limit", limit}, {"offset", offset}, {"total", total}}},
                 {"recent_20", {{"wins", 3}, {"losses", 2}, {"win_rate", 60.0}}},
                 {"data_status", {{"matches_failed", 0}, {"matches_pending", 0}}}};
    return body.dump();
}

void servePages(MatchHistoryWorld& w, int total) {
    w.env.backend.route("GET", kHistoryPath, [total](const FakeBackend::Request& r) {
        const int offset = std::max(0, queryNumber(r.query, "offset"));
        const int limit = queryNumber(r.query, "limit") > 0 ? queryNumber(r.query, "limit") : 20;
        return FakeBackend::json(200, pageAt(offset, limit, total));
    });
}

// The tab as the app holds it: the scale shell first, the page in a scroll area.
struct ScaledTab {
    QWidget window;
    QScrollArea* area = nullptr;
    GameAnalysisScreen* screen = nullptr;
    ScaledTab(GameAnalysisDeps deps, QSize size) {
        window.resize(size);
        AppScaleShell::install(&window);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        screen = new GameAnalysisScreen(std::move(deps));
        area->setWidget(screen);
        l->addWidget(area);
        window.show();
    }
    void settleLayout() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Where a row's top lies in the page's content.
    int pageYOf(QWidget* w) const { return w->mapTo(area->widget(), QPoint(0, 0)).y(); }
    QScrollBar* pageBar() const { return area->verticalScrollBar(); }
};

QWidget* itemOf(CommonTableWidget* table, int index) {
    CommonTableRow* row = table->rowWidget(index);
    if (!row) return nullptr;
    return row->parentWidget() != table->list()->widget() ? row->parentWidget() : row;
}
}  // namespace

class HistoryPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // A loaded page of N rows: the table is as tall as all N rows and cannot scroll on its own; the
    // page scrolls instead, down to the last row.
    void theTableShowsEveryLoadedRow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rows");
        for (const QSize s : {QSize(1440, 900), QSize(1280, 800), QSize(1920, 1080)})
            for (const int n : {8, 20}) {
                const QString name = QStringLiteral("%1x%2, %3 rows").arg(s.width()).arg(s.height()).arg(n);
                QTest::newRow(qPrintable(name)) << s << n;
            }
    }
    void theTableShowsEveryLoadedRow() {
        QFETCH(QSize, size);
        QFETCH(int, rows);
        MatchHistoryWorld w;
        w.serveStats(6.2);
        w.serveHistory(historyBody(numberedRows(rows)));
        ScaledTab t(w.deps(), size);
        QVERIFY(eventuallyHistoryPage([&] { return t.screen->view() == GameAnalysisScreen::View::body && t.screen->table(); }));
        t.settleLayout();
        CommonTableWidget* table = t.screen->table();
        QCOMPARE(int(table->config().rows.size()), rows);
        QVERIFY(table->list());
        QCOMPARE(table->list()->verticalScrollBar()->maximum(), 0);
        const int rowH = table->rowHeight();
        QVERIFY(rowH > 0);
        QVERIFY2(table->list()->viewport()->height() >= rows * rowH,
                 qPrintable(QStringLiteral("the table shows %1 px of %2 rows of %3 px").arg(table->list()->viewport()->height()).arg(rows).arg(rowH)));
        // The page reaches the last row: at its end, that row stands whole in the page's view.
        t.pageBar()->setValue(t.pageBar()->maximum());
        t.settleLayout();
        QWidget* last = itemOf(table, rows - 1);
        QVERIFY2(last, "the last row is not made at the page's end");
        const QRect inView(last->mapTo(t.area->viewport(), QPoint(0, 0)), last->size());
        QVERIFY2(t.area->viewport()->rect().contains(inView),
                 qPrintable(QStringLiteral("last row at y %1 (%2 high) in a %3 px view").arg(inView.y()).arg(inView.height()).arg(t.area->viewport()->height())));
    }

    // The wheel over a row moves the page, not the rows inside the table.
    void theWheelOverTheTableScrollsThePage_data() { addLaptopSizeRows(); }
    void theWheelOverTheTableScrollsThePage() {
        QFETCH(QSize, size);
        MatchHistoryWorld w;
        w.serveHistory(historyBody(numberedRows(20)));
        ScaledTab t(w.deps(), size);
        QVERIFY(eventuallyHistoryPage([&] { return t.screen->view() == GameAnalysisScreen::View::body && t.screen->table(); }));
        t.settleLayout();
        CommonTableWidget* table = t.screen->table();
        QWidget* first = itemOf(table, 0);
        QVERIFY(first);
        // The first row at the top of the view, with the rest of the table below it.
        t.pageBar()->setValue(t.pageYOf(first));
        t.settleLayout();
        const int before = t.pageBar()->value();
        QVERIFY(before < t.pageBar()->maximum());
        CommonTableRow* row = table->rowWidget(1);
        QVERIFY(row);
        // As the window system delivers it: a wheel the app made itself would not travel up.
        const QPoint at = row->mapTo(&t.window, QPoint(row->width() / 2, row->height() / 2));
        QVERIFY(t.window.childAt(at) && (t.window.childAt(at) == row || row->isAncestorOf(t.window.childAt(at))));
        QWidget* under = t.window.childAt(at);
        const QPointF local = under->mapFrom(&t.window, QPointF(at));
        QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(under, &wheel);
        QCOMPARE(table->list()->verticalScrollBar()->value(), 0);
        QVERIFY2(t.pageBar()->value() > before, qPrintable(QStringLiteral("the page stayed at %1").arg(before)));
        // The row the wheel was over moved up with the page.
        QVERIFY(row->mapTo(t.area->viewport(), QPoint(0, 0)).y() < first->height() + 1);
    }

    // Rows are made as the page brings them near; near the table's end the page asks for the next
    // page of history once, and the rows it brings join the same full-height table.
    void nearTheTablesEndThePageLoadsTheNextPage() {
        MatchHistoryWorld w;
        servePages(w, 40);
        ScaledTab t(w.deps(), QSize(1440, 900));
        QVERIFY(eventuallyHistoryPage([&] { return t.screen->view() == GameAnalysisScreen::View::body && t.screen->table(); }));
        t.settleLayout();
        CommonTableWidget* table = t.screen->table();
        QCOMPARE(int(table->config().rows.size()), 20);
        QVERIFY(table->config().hasMore);
        QCOMPARE(w.historyRequests(), 1);
        QVERIFY2(!table->rowWidget(19), "a row far below the page's view was made at once");
        // Scrolling part of the way down asks for nothing yet.
        t.pageBar()->setValue(t.pageYOf(table) / 2);
        QCOMPARE(table->loadMoreRequests(), 0);
        t.pageBar()->setValue(t.pageBar()->maximum());
        QCOMPARE(table->loadMoreRequests(), 1);
        QVERIFY(table->rowWidget(19));
        // The rows already there are kept as they are, while the page loads and once it has come.
        const QPointer<CommonTableRow> shown = table->rowWidget(19);
        QVERIFY(eventuallyHistoryPage([&] { return t.screen->table() && t.screen->table()->config().rows.size() == 40; }));
        QVERIFY(shown && t.screen->table()->rowWidget(19) == shown.data());
        QCOMPARE(w.historyRequests(), 2);
        t.settleLayout();
        table = t.screen->table();
        QCOMPARE(table->list()->verticalScrollBar()->maximum(), 0);
        QVERIFY(table->list()->viewport()->height() >= 40 * table->rowHeight());
        // The page grows by the new rows once its layout has taken them in: its end is followed
        // until the last row is made.
        QTRY_VERIFY((t.pageBar()->setValue(t.pageBar()->maximum()), itemOf(table, 39)));
        QVERIFY(!table->config().hasMore);
    }
};
VEXARIN_TEST(HistoryPageTest)

#include "tst_history_page.moc"
