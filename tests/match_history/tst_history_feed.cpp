// The match table's rows made over several turns: the first frame drawn shows every row in the
// page's view whole, the rows outside it get their cells on the following turns and end up laid
// out as a table made at once, a row filled later draws exactly as one made whole at once, and a
// flush completes every row there and then.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/match_history/game_history_feed.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/ui_scale.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
const QString kRevealId = QStringLiteral("feed-test.rows");

std::vector<GameAnalysisMatchModel> history(int count, bool alike = false) {
    std::vector<GameAnalysisMatchModel> out;
    for (int i = 0; i < count; ++i) {
        const int k = alike ? 0 : i;
        Json r = {{"match_id", std::to_string(8000000000LL + k)}, {"hero_id", 1 + k % 5},  {"hero_name", "Hero"},
                  {"role", k % 2 ? "carry" : "soft_support"},      {"facet", k % 3 ? "" : "Facet"},
                  {"result", k % 2 ? "won" : "lost"},              {"duration", "35:12"},  {"kda", "7/3/12"},
                  {"net_worth", 20000 + k},                         {"vexarin_score", (k % 10) * 1.0},
                  {"start_time", 1741375330 - k * 3600},            {"status", "completed"}, {"coached", k % 2 == 0},
                  {"is_radiant", k % 3 == 0}};
        out.push_back(GameAnalysisMatchModel::fromJson(r));
    }
    return out;
}

// The history tab as the app holds it: the page in a scroll area, `above` pixels of other sections
// over the table's place, and room below it so the page can be scrolled anywhere.
struct Page {
    QWidget window;
    QScrollArea* area = nullptr;
    QVBoxLayout* holder = nullptr;
    Page(QSize size, int above) {
        window.resize(size);
        AppScaleShell::install(&window);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* sections = new QWidget;
        sections->setFixedHeight(above);
        col->addWidget(sections);
        auto* holderBox = new QWidget;
        holder = new QVBoxLayout(holderBox);
        holder->setContentsMargins(0, 0, 0, 0);
        col->addWidget(holderBox);
        auto* below = new QWidget;
        below->setFixedHeight(3000);
        col->addWidget(below);
        area->setWidget(content);
        l->addWidget(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QScrollBar* bar() const { return area->verticalScrollBar(); }
};

// What the table's first frame showed.
struct FirstFrame : QObject {
    CommonTableWidget* table;
    QScrollArea* area;
    GameHistoryRowFeed* feed;
    bool painted = false;
    QList<int> inView;
    QList<int> waitingInView;
    FirstFrame(CommonTableWidget* t, QScrollArea* a, GameHistoryRowFeed* f) : table(t), area(a), feed(f) { t->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != table || e->type() != QEvent::Paint || painted) return false;
        painted = true;
        for (int i = 0; i < int(table->config().rows.size()); ++i) {
            CommonTableRow* row = table->rowWidget(i);
            if (!row) continue;
            const QRect r(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
            const bool shown = r.intersects(area->viewport()->rect()) && row->isVisible();
            if (shown) inView << i;
            if (shown && feed->isWaiting(i)) waitingInView << i;
        }
        return false;
    }
};

CommonTableConfig config(std::vector<TableRowCells> rows) {
    CommonTableConfig c;
    c.columns = GameHistoryData::columns();
    c.rows = std::move(rows);
    c.tableId = QStringLiteral("feed-test");
    c.revealId = kRevealId;
    c.pageScrolls = true;
    return c;
}

// Every built row holds its eight real cells.
bool allWhole(CommonTableWidget* table) {
    for (int i = 0; i < int(table->config().rows.size()); ++i)
        if (CommonTableRow* row = table->rowWidget(i); row && (!row->findChild<QWidget*>(QStringLiteral("ga-row-hero")) ||
                                                               !row->findChild<QWidget*>(QStringLiteral("ga-row-date"))))
            return false;
    return true;
}
}  // namespace

class HistoryFeedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Reveal::markSeen(kRevealId); }

    void theFirstFrameShowsTheRowsInViewWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("above");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("table at the page's top") << QSize(1440, 900) << 0 << 0;
        QTest::newRow("table low on the page") << QSize(1280, 800) << 620 << 0;
        QTest::newRow("page scrolled into the table") << QSize(1440, 900) << 620 << 1100;
    }
    void theFirstFrameShowsTheRowsInViewWhole() {
        QFETCH(QSize, size);
        QFETCH(int, above);
        QFETCH(int, scrolled);
        Page page(size, above);
        page.bar()->setValue(scrolled);
        QCOMPARE(page.bar()->value(), scrolled);
        GameHistoryRowFeed feed;
        auto* table = new CommonTableWidget(config(feed.rows(history(20), 6.0)), page.holder->parentWidget());
        page.holder->addWidget(table);
        feed.follow(table);
        // The step that made the table left rows for later turns.
        QVERIFY(feed.waitingRows() > 0);
        FirstFrame first(table, page.area, &feed);
        QSignalSpy completed(&feed, &GameHistoryRowFeed::completed);
        QTRY_VERIFY(first.painted);
        QVERIFY(!first.inView.isEmpty());
        QVERIFY2(first.waitingInView.isEmpty(), qPrintable(QStringLiteral("rows drawn without their cells: %1").arg(first.waitingInView.size())));
        if (!feed.isComplete()) QVERIFY(completed.wait());
        QVERIFY(feed.isComplete());
        QVERIFY(allWhole(table));
        // Nothing stands elsewhere for having come in steps: the page and its rows are laid out as
        // with every row made at once.
        Page same(size, above);
        same.bar()->setValue(scrolled);
        auto* atOnce = new CommonTableWidget(config(GameHistoryData::rows(history(20), 6.0)), same.holder->parentWidget());
        same.holder->addWidget(atOnce);
        QTRY_COMPARE(same.bar()->maximum(), page.bar()->maximum());
        QCOMPARE(page.bar()->value(), scrolled);
        QCOMPARE(same.bar()->value(), scrolled);
        for (int i = 0; i < 20; ++i) {
            CommonTableRow* row = table->rowWidget(i);
            CommonTableRow* twin = atOnce->rowWidget(i);
            QCOMPARE(bool(row), bool(twin));
            if (row) QCOMPARE(row->mapTo(page.area->widget(), QPoint(0, 0)), twin->mapTo(same.area->widget(), QPoint(0, 0)));
        }
    }

    // Rows whose cells came on later turns draw as the rows of a table made at once.
    void rowsFilledLaterDrawAsRowsMadeAtOnce() {
        Page page(QSize(1440, 900), 0);
        GameHistoryRowFeed feed;
        auto* table = new CommonTableWidget(config(feed.rows(history(20), 6.0)), page.holder->parentWidget());
        page.holder->addWidget(table);
        feed.follow(table);
        QList<int> waited;
        for (int i = 0; i < 20; ++i)
            if (feed.isWaiting(i)) waited << i;
        QVERIFY(!waited.isEmpty());
        Page same(QSize(1440, 900), 0);
        auto* atOnce = new CommonTableWidget(config(GameHistoryData::rows(history(20), 6.0)), same.holder->parentWidget());
        same.holder->addWidget(atOnce);
        QTRY_VERIFY(feed.isComplete());
        // Its rows made again now that it stands in its window, as the cells put in later were.
        QTRY_VERIFY(atOnce->isVisible() && atOnce->rowWidget(1));
        CommonTableConfig again = atOnce->config();
        again.unchangedRows = 0;
        atOnce->setConfig(std::move(again));
        int compared = 0;
        for (int i : waited) {
            CommonTableRow* row = table->rowWidget(i);
            CommonTableRow* twin = atOnce->rowWidget(i);
            if (!row || !twin) continue;
            ++compared;
            // The portraits arrive on their own time; once they have, the rows match pixel for pixel.
            QTRY_VERIFY2(row->grab().toImage() == twin->grab().toImage(), qPrintable(QStringLiteral("row %1").arg(i)));
        }
        QVERIFY(compared > 1);
    }

    // A flush completes every built row now, for code that reads the rows right after a build.
    void aFlushCompletesEveryRowAtOnce() {
        Page page(QSize(1440, 900), 0);
        GameHistoryRowFeed feed;
        auto* table = new CommonTableWidget(config(feed.rows(history(20), 6.0)), page.holder->parentWidget());
        page.holder->addWidget(table);
        feed.follow(table);
        QVERIFY(!feed.isComplete());
        QSignalSpy completed(&feed, &GameHistoryRowFeed::completed);
        feed.flush();
        QVERIFY(feed.isComplete());
        QCOMPARE(completed.count(), 1);
        QVERIFY(allWhole(table));
    }
};

VEXARIN_TEST(HistoryFeedTest)
#include "tst_history_feed.moc"
