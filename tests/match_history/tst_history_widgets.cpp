/*
 * Checks the pieces of the match history one at a time: text formats, the common table, the
 * history row cells, the recent-matches chart and the tooltip. Match data starts as a few JSON
 * fields that match() lays over one complete record, then goes into cells, a chart or a tooltip
 * whose texts, colours and positions are read back. Table tests build a config with table(), show
 * it in a TableWindow and drive it by scroll bar, mouse or keys; ChartWindow does the same for the
 * chart. Where timing counts, a ManualClock is created before the widget and moved by hand. Reveal
 * ids and the clipboard sink outlast a single widget, so tests take a fresh id from uniqueId() and
 * clear the sink when done.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/json/json_read.h"
#include "presentation/widgets/common/chart_curve.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/match_history/match_history_format.h"
#include "presentation/widgets/match_history/match_point_tooltip.h"
#include "presentation/widgets/match_history/recent_matches_graph.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/pga_atoms.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Builds a match from a complete record with `fields` laid over it, so a test names only what it
// cares about. A field given as null replaces the default instead of falling back to it:
// {"vexarin_score", nullptr} gives a match without a score, not one with 6.5.
GameAnalysisMatchModel match(Json fields) {
    Json base = {{"match_id", "8000000001"}, {"hero_id", 1},   {"hero_name", "Anti-Mage"}, {"role", "carry"},  {"result", "won"},
                 {"duration", "35:12"},      {"kda", "7/3/12"}, {"net_worth", 21000},       {"vexarin_score", 6.5}, {"start_time", 1741375330},
                 {"status", "completed"},    {"is_radiant", true}};
    // Key by key, so a field that the base lacks, such as "facet", is added as well.
    for (auto it = fields.begin(); it != fields.end(); ++it) base[it.key()] = it.value();
    return GameAnalysisMatchModel::fromJson(base);
}

// A row of `cells` labels.
TableRowCells labels(int cells, int* made = nullptr) {
    // The row is a factory, not a set of widgets: nothing is made until the table calls it, and a
    // row made again gets new labels. `made` counts those calls, so the counter must outlive the
    // table that holds the factory.
    return [cells, made] {
        if (made) ++*made;
        std::vector<QWidget*> out;
        // The labels have no parent here; whoever calls the factory takes them over.
        for (int i = 0; i < cells; ++i) out.push_back(new QLabel(QString::number(i)));
        return out;
    };
}

// The real history columns, so the table tests run with the same layout as the page. The cell
// counts below rely on there being eight of them.
std::vector<ColumnConfig> eightColumns() { return GameHistoryData::columns(); }

// A config of `rows` label rows with no tap or load-more handler; tests that need one set it
// afterwards. The default reveal id is the same on each call, and a reveal id that was already
// used changes how the rows start, so the tests pass uniqueId() instead.
CommonTableConfig table(int rows, QString revealId = QStringLiteral("t.rows"), int cells = 8) {
    CommonTableConfig c;
    c.columns = eightColumns();
    for (int i = 0; i < rows; ++i) c.rows.push_back(labels(cells));
    c.tableId = QStringLiteral("t");
    c.revealId = std::move(revealId);
    return c;
}

// A table alone in a shown window. The layout makes the table a child of `window`, which deletes
// it, so `table` is valid only as long as this object is. The stretch below takes the spare
// height, so a short table isn't pulled taller than its rows need.
struct TableWindow {
    QWidget window;
    CommonTableWidget* table;
    explicit TableWindow(CommonTableConfig c, QSize size = QSize(1440, 900)) {
        window.resize(size);
        auto* l = new QVBoxLayout(&window);
        table = new CommonTableWidget(std::move(c));
        l->addWidget(table);
        l->addStretch(1);
        window.show();
        // Lets the event loop deliver the show and layout events, so sizes, rows and scroll ranges
        // are in place before a test reads them.
        QTest::qWait(20);
    }
};

// Counts up for the life of the process, so no two calls give the same id, even from different
// tests or data rows.
QString uniqueId() {
    static int n = 0;
    return QStringLiteral("test.rows.") + QString::number(++n);
}

// The recent-matches chart alone in a window, and where its points went.
struct ChartWindow {
    // Declared before `window` so that it is destroyed after it: the chart's callback writes here
    // through `this`, and the chart lives as long as the window does.
    QStringList goes;
    QWidget window;
    MostRecentMatchesLineChart* chart;
    explicit ChartWindow(std::vector<GameAnalysisMatchModel> list) {
        window.resize(900, 400);
        auto* l = new QVBoxLayout(&window);
        chart = new MostRecentMatchesLineChart(std::move(list), [this](const QString& to) { goes << to; });
        l->addWidget(chart);
        window.show();
        QTest::qWait(20);
    }
};

// Types each named key ("Down", "Return"...) on whatever has the focus at the time.
void typeKey(const QString& name) {
    // Space is spelled out as a name because the tests split their key lists at blanks.
    static const QMap<QString, Qt::Key> named{{"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},         {"Left", Qt::Key_Left},
                                              {"Right", Qt::Key_Right},   {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
                                              {"PgDown", Qt::Key_PageDown}, {"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}};
    // A failed check here returns from this helper only; the calling test is marked failed but
    // runs on to its next line.
    QVERIFY2(named.contains(name), qPrintable(name));
    // The focus is looked up for each key, so in "Down Return" the Return goes to the row that
    // Down moved to.
    QTest::keyClick(QApplication::focusWidget(), named.value(name));
}

// Each entry is a set of overrides for match(); an empty object gives the base record unchanged.
std::vector<GameAnalysisMatchModel> matches(const QList<Json>& rows) {
    std::vector<GameAnalysisMatchModel> out;
    for (const Json& r : rows) out.push_back(match(r));
    return out;
}
}  // namespace

// Qt Test runs each private slot as a test, and a slot named like a test with _data at the end
// supplies its rows. The column names in the one must match the QFETCH names in the other, which
// is only checked when the test runs.
class HistoryWidgetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and again before each of its data rows.
    void init() { setConsoleEcho(false); }

    // ---- texts ------------------------------------------------------------------------------------

    void durations_data() {
        // Zero parts are left out, except that a zero duration still reads "0s". Hours are folded
        // into the minutes: 1:02:03 is 1 * 60 + 2 = 62 minutes and 3 seconds. Text that can't be
        // read as a duration comes back as it was.
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("minutes and seconds") << "35:12" << "35m 12s";
        QTest::newRow("whole minutes") << "40:00" << "40m";
        QTest::newRow("seconds only") << "0:45" << "45s";
        QTest::newRow("zero") << "00:00" << "0s";
        QTest::newRow("one-digit seconds") << "35:07" << "35m 7s";
        QTest::newRow("no colon") << "45" << "45";
        QTest::newRow("not numbers") << "abc:de" << "abc:de";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("an hour and more") << "1:02:03" << "62m 3s";
    }
    void durations() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(MatchHistoryFormat::formatMatchDuration(in), out);
    }

    // The text has at least one decimal place and otherwise as many digits as the value needs: 7
    // becomes "7.0", while 200 / 3 is written out to 66.66666666666667 instead of being rounded to
    // two places.
    void decimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 7.0 << "7.0";
        QTest::newRow("two places") << 6.55 << "6.55";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("two thirds of 100") << 200.0 / 3 << "66.66666666666667";
    }
    void decimals() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(MatchHistoryFormat::shortestDecimal(value), text);
    }

    // Reasons are matched after blanks and line ends are trimmed, but with their case kept: "
    // replay_expired \n" is known, "Replay_Expired" is not. Anything unknown, and no reason at
    // all, gets the general message.
    void failureReasons_data() {
        QTest::addColumn<QVariant>("reason");
        QTest::addColumn<QString>("starts");
        QTest::newRow("never recorded") << QVariant(QStringLiteral("replay_never_recorded")) << "Replay unavailable.";
        QTest::newRow("expired with blanks") << QVariant(QStringLiteral("  replay_expired \n")) << "Replay no longer available.";
        QTest::newRow("not found") << QVariant(QStringLiteral("opendota_not_found")) << "Match not found.";
        QTest::newRow("steam") << QVariant(QStringLiteral("gc_retries_exhausted")) << "Couldn't retrieve the replay";
        QTest::newRow("abandoned") << QVariant(QStringLiteral("match_data_unavailable")) << "Match data unavailable.";
        QTest::newRow("parser") << QVariant(QStringLiteral("parser_failed")) << "The replay file couldn't be processed";
        QTest::newRow("player") << QVariant(QStringLiteral("player_not_found")) << "You weren't found";
        QTest::newRow("other case") << QVariant(QStringLiteral("Replay_Expired")) << "Analysis failed.";
        QTest::newRow("unknown") << QVariant(QStringLiteral("cosmic_rays")) << "Analysis failed.";
        QTest::newRow("none") << QVariant() << "Analysis failed.";
    }
    void failureReasons() {
        QFETCH(QVariant, reason);
        QFETCH(QString, starts);
        // An invalid QVariant stands for "no reason sent", which must reach the formatter as
        // nullopt and not as an empty string.
        const std::optional<QString> r = reason.isValid() ? std::optional<QString>(reason.toString()) : std::nullopt;
        // Only the opening words are compared, so the rest of a message can be reworded without
        // touching the rows above.
        QVERIFY2(MatchHistoryFormat::failureReasonMessage(r).startsWith(starts), qPrintable(MatchHistoryFormat::failureReasonMessage(r)));
    }

    // ---- table ------------------------------------------------------------------------------------

    void longTablesScrollShortOnesDoNot_data() {
        // The change to a scrolling list comes between six rows and seven. A page being loaded
        // also brings the list, even for two rows, because the loading row is shown in it; with no
        // rows at all there is neither a list nor a loading row.
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("loadingRow");
        QTest::newRow("six rows") << 6 << false << false << false;
        QTest::newRow("seven rows") << 7 << false << true << false;
        QTest::newRow("two rows and a page loading") << 2 << true << true << true;
        QTest::newRow("empty while a page loads") << 0 << true << false << false;
    }
    void longTablesScrollShortOnesDoNot() {
        QFETCH(int, rows);
        QFETCH(bool, loading);
        QFETCH(bool, list);
        QFETCH(bool, loadingRow);
        CommonTableConfig c = table(rows, uniqueId());
        c.isLoadingMore = loading;
        TableWindow w(std::move(c));
        QCOMPARE(w.table->usesList(), list);
        QCOMPARE(w.table->showsLoadingRow(), loadingRow);
        // The flag and the widget are checked apart, so a table that reports a loading row without
        // having made one fails.
        QCOMPARE(bool(w.table->loadingRow()), loadingRow);
        if (list) {
            QCOMPARE(w.table->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            // The list has a height limit of its own here, so the rows past it are reached by
            // scrolling inside the table.
            QVERIFY(w.table->list()->height() <= CommonTableWidget::kListMaxHeight);
        }
    }

    // Rows of a long list are made only near the viewport.
    void longListsMakeRowsOnDemand() {
        // Shared by the 200 factories below, so it counts each time a row's cells are made,
        // including cells made only for measuring or for rows that are let go later.
        // builtRowCount() counts the rows that exist now.
        int made = 0;
        CommonTableConfig c = table(0, uniqueId());
        for (int i = 0; i < 200; ++i) c.rows.push_back(labels(8, &made));
        TableWindow w(std::move(c));
        QVERIFY(w.table->builtRowCount() > 0);
        QVERIFY2(w.table->builtRowCount() < 20, qPrintable(QString::number(w.table->builtRowCount())));
        // Rows and the measuring of one: never the whole list.
        QVERIFY2(made < 60, qPrintable(QString::number(made)));
        // A jump straight to the end passes over the rows between, which must not leave them all
        // built.
        w.table->list()->verticalScrollBar()->setValue(w.table->list()->verticalScrollBar()->maximum());
        QVERIFY(w.table->rowWidget(199));
        // Rows that leave the view are let go and rowWidget() then returns null for them, so a row
        // pointer must not be kept across a scroll.
        QVERIFY(!w.table->rowWidget(0));
    }

    // The factory delivers nine labels for eight columns. Counting the QLabel children as well as
    // the cells shows that the ninth isn't left behind in the row as a stray, unplaced widget.
    void aNinthCellIsDropped() {
        TableWindow w(table(2, uniqueId(), 9));
        CommonTableRow* row = w.table->rowWidget(0);
        QVERIFY(row);
        QCOMPARE(row->cellCount(), 8);
        QCOMPARE(row->findChildren<QLabel*>().size(), 8);
        QCOMPARE(row->cellSlots().size(), 8);
    }

    // The entrance is played once for a reveal id. The first table is still alive and hasn't
    // finished its entrance when the second is built, so the id counts as used from the first
    // table's start, not from its end.
    void aSecondTableWithTheSameRevealIdStartsAtRest() {
        const QString id = uniqueId();
        TableWindow first(table(3, id));
        QVERIFY(!first.table->rowsAtRest());
        // An early row sits inside a Reveal that plays its entrance, so the wrapper is the row's
        // parent. The cast gives null for a row placed directly in the list, and the check after
        // it catches that.
        auto* reveal = qobject_cast<Reveal*>(first.table->rowWidget(0)->parentWidget());
        QVERIFY(reveal && !reveal->startedAtRest());
        TableWindow second(table(3, id));
        QVERIFY(second.table->rowsAtRest());
        auto* rest = qobject_cast<Reveal*>(second.table->rowWidget(0)->parentWidget());
        QVERIFY(rest && rest->startedAtRest());
        // Rows from the ninth on are never wrapped.
        TableWindow third(table(10, uniqueId()));
        // Index 8 is the ninth row. Ten rows are needed for it to exist, and the fresh id rules
        // out that it goes without a wrapper merely because the entrance was already played.
        QVERIFY(!qobject_cast<Reveal*>(third.table->rowWidget(8)->parentWidget()));
    }

    // The end of the entrance is inclusive: one millisecond before kEntranceMs it still runs, at
    // kEntranceMs it is settled. The clock stands before the window so the table starts on it; the
    // real 20 ms that TableWindow waits don't count, as this clock moves only through advance().
    void entranceSettlesAfter620Ms() {
        ManualClock clock;
        TableWindow w(table(3, uniqueId()));
        clock.advance(CommonTableWidget::kEntranceMs - 1);
        QVERIFY(!w.table->entranceSettled());
        clock.advance(1);
        QVERIFY(w.table->entranceSettled());
    }

    // A request needs more rows to exist and no page already on its way; either one missing means
    // no request, however near the end the view is.
    void nearTheEndAsksForTheNextPageAtMostEvery800Ms_data() {
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("asks");
        QTest::newRow("more to load") << true << false << 1;
        QTest::newRow("nothing more") << false << false << 0;
        QTest::newRow("a page loading") << true << true << 0;
    }
    // Covers two limits at once: how near the end the view must be, and how long must pass between
    // two requests. The callback only counts and never changes the config, so `loading` and
    // `hasMore` stay as set and the gap alone holds back the second request.
    void nearTheEndAsksForTheNextPageAtMostEvery800Ms() {
        QFETCH(bool, hasMore);
        QFETCH(bool, loading);
        QFETCH(int, asks);
        ManualClock clock;
        int asked = 0;
        CommonTableConfig c = table(40, uniqueId());
        c.hasMore = hasMore;
        c.isLoadingMore = loading;
        c.onLoadMore = [&asked] { ++asked; };
        TableWindow w(std::move(c));
        QScrollBar* bar = w.table->list()->verticalScrollBar();
        // 280 layout pixels, in the window's pixels.
        const double z = UiMetrics::of(w.table).zoom;
        // Rounded up here and down in the next step, so whole scroll-bar pixels stay on the
        // intended side of the limit at any zoom. At a zoom of 0.9 the limit is 252 px: 281 * 0.9
        // = 252.9 becomes 253, just outside, and 279 * 0.9 = 251.1 becomes 251, just inside.
        bar->setValue(bar->maximum() - int(std::ceil(281 * z)));
        QCOMPARE(asked, 0);
        bar->setValue(bar->maximum() - int(std::floor(279 * z)));
        QCOMPARE(asked, asks);
        // Still within the gap since the request above, so this move asks for nothing.
        bar->setValue(bar->maximum());
        clock.advance(CommonTableWidget::kLoadMoreGapMs - 1);
        // One pixel back, because setting the value the bar already has emits no change and the
        // table would have nothing to react to.
        bar->setValue(bar->maximum() - 1);
        QCOMPARE(asked, asks);
        clock.advance(1);
        bar->setValue(bar->maximum());
        // With the full gap over, the same nearness asks again: 1 becomes 2, and the rows that may
        // not ask stay at 0.
        QCOMPARE(asked, asks * 2);
    }

    // Moving the pointer between rows can deliver the enter of the new row before the leave of the
    // old one. A leave therefore clears the highlight only if it comes from the row that holds it:
    // row 0 leaving keeps row 1 lit, and row 1 leaving clears it.
    void leavingARowAfterEnteringTheNextKeepsTheNewHighlight() {
        TableWindow w(table(3, uniqueId()));
        w.table->rowEntered(0);
        w.table->rowEntered(1);
        w.table->rowLeft(0);
        QCOMPARE(w.table->hoveredRow(), std::optional<int>(1));
        w.table->rowLeft(1);
        QCOMPARE(w.table->hoveredRow(), std::nullopt);
    }

    void aClickAnywhereOnTheRowTapsIt() {
        QList<int> taps;
        CommonTableConfig c = table(3, uniqueId());
        // Receives the row's index in the config, counted from 0.
        c.onRowTap = [&taps](int i) { taps << i; };
        TableWindow w(std::move(c));
        CommonTableRow* row = w.table->rowWidget(2);
        // Between two cells: still the row.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 3));
        // Comparing the whole list also shows that one click gives one tap, not a second one for
        // the release.
        QCOMPARE(taps, QList<int>{2});
        QCOMPARE(row->cursor().shape(), Qt::PointingHandCursor);
    }

    // Rows that open something are one Tab stop, as a list: the arrows, Home, End and the Page keys
    // move between them (a long list brings the row into view), and Enter or Space is the row's tap.
    void rowsAreOneStopTheKeysMoveAmongThem_data() {
        // Keys are typed from left to right, starting with the focus on row 0. `current` is the
        // row that must have the focus at the end, and `taps` the rows opened on the way. Moves
        // stop at the ends and don't wrap: three times Down in three rows ends on row 2. The
        // 200-row cases go through the scrolling list, where the target row may not exist yet when
        // the key is pressed.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("taps");
        QTest::newRow("down") << 3 << "Down" << 1 << QList<int>{};
        QTest::newRow("down past the end") << 3 << "Down Down Down" << 2 << QList<int>{};
        QTest::newRow("up at the start") << 3 << "Up" << 0 << QList<int>{};
        QTest::newRow("end then up") << 3 << "End Up" << 1 << QList<int>{};
        QTest::newRow("enter opens the current row") << 3 << "Down Return" << 1 << QList<int>{1};
        QTest::newRow("space opens the current row") << 3 << "Space" << 0 << QList<int>{0};
        QTest::newRow("end of a long list") << 200 << "End Return" << 199 << QList<int>{199};
        QTest::newRow("page down a long list") << 200 << "PgDown Home" << 0 << QList<int>{};
    }
    void rowsAreOneStopTheKeysMoveAmongThem() {
        QFETCH(int, rows);
        QFETCH(QString, keys);
        QFETCH(int, current);
        QFETCH(QList<int>, taps);
        QList<int> tapped;
        CommonTableConfig c = table(rows, uniqueId());
        c.onRowTap = [&tapped](int i) { tapped << i; };
        TableWindow w(std::move(c));
        // Taken from the window and not from the table, so each row that Tab could reach would be
        // counted.
        const QList<QWidget*> stops = focus_order::tabStops(&w.window);
        const auto rowStops = std::count_if(stops.begin(), stops.end(), [](QWidget* s) { return qobject_cast<CommonTableRow*>(s); });
        QCOMPARE(rowStops, 1);
        // value(0) gives null on an empty list where first() would assert, so a table without
        // stops fails as a comparison.
        QCOMPARE(stops.value(0), w.table->rowWidget(0));
        w.table->rowWidget(0)->setFocus(Qt::TabFocusReason);
        // Finds the focused row by its index. In a long list the few rows that exist can lie
        // anywhere, so the search runs 200 past the number built instead of stopping at it: after
        // End the focus is on row 199 while only a handful are made. Rows not made are null and
        // are skipped, so they can't be taken for a match when nothing has the focus.
        auto focusedRow = [&w] {
            for (int i = 0; i < w.table->builtRowCount() + 200; ++i)
                if (w.table->rowWidget(i) && w.table->rowWidget(i) == QApplication::focusWidget()) return i;
            return -1;
        };
        // Measured before the keys move the view: a row far enough out of it is let go.
        const int rowHeight = w.table->rowWidget(0)->height();
        for (const QString& k : keys.split(' ')) {
            typeKey(k);
            if (k == QLatin1String("PgDown")) {
                // A page of rows on, less one, so the row that was last in view is still there.
                const int perView = w.table->list()->viewport()->height() / rowHeight;
                // With only two rows in view, a page less one would be a single step, and PgDown
                // couldn't be told from Down.
                QVERIFY(perView > 2);
                // Counted from row 0, where this test starts. If eight whole rows fit, PgDown
                // lands on index 7, the last one that was fully in view.
                QCOMPARE(focusedRow(), std::min(rows - 1, perView - 1));
            }
        }
        QCOMPARE(focusedRow(), current);
        // Looked up again after the keys, since scrolling may have let the earlier widgets go or
        // made the current row only now.
        CommonTableRow* row = w.table->rowWidget(current);
        // Short tables have no list and show their rows in full, so there is no view to check
        // against.
        if (QScrollArea* list = w.table->list()) {
            // The row's rectangle in the viewport's coordinates; it must lie inside as a whole, so
            // a row cut off at the edge counts as out of view.
            const QRect shown(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
            QVERIFY2(list->viewport()->rect().contains(shown), "the current row is out of the list's view");
        }
        QCOMPARE(tapped, taps);
    }

    // Judged on the layout width (the window's width over its zoom), as every breakpoint is.
    void narrowWindowsScrollTheTableSideways_data() {
        // The limit lies at 936 layout pixels, and 936 itself is still wide.
        QTest::addColumn<double>("layoutWidth");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("935") << 935.0 << true;
        QTest::newRow("936") << 936.0 << false;
    }
    void narrowWindowsScrollTheTableSideways() {
        QFETCH(double, layoutWidth);
        QFETCH(bool, narrow);
        // The zoom has to be known before the window exists, so it is worked out for a window of
        // about the intended size.
        const double z = UiMetrics::forWindow(QSizeF(900, 800), 1.0).zoom;
        // Rounding moves away from the limit on both sides. At a zoom of 0.9, 935 gives 841.5 and
        // becomes 841, about 934.4 layout pixels; 936 gives 842.4 and becomes 843, about 936.7.
        const int width = narrow ? int(std::floor(layoutWidth * z)) : int(std::ceil(layoutWidth * z));
        TableWindow w(table(3, uniqueId()), QSize(width, 800));
        // Checks the set-up first: if the real window's zoom differs from the one worked out
        // above, the width may fall on the wrong side, and the fault is then here and not in the
        // table.
        QCOMPARE(UiMetrics::of(w.table).layoutSize.width() < 936, narrow);
        QCOMPARE(w.table->isNarrow(), narrow);
        QCOMPARE(bool(w.table->sidewaysScroll()), narrow);
        // The content keeps a width of 900 layout pixels whatever the window's width, and the
        // sideways scroll makes up the difference.
        if (narrow) QCOMPARE(w.table->sidewaysScroll()->widget()->width(), qRound(900 * z));
    }

    // The offset has to outlive the table widget. Both tables come from one config and so share
    // their table id; an id of its own keeps this test apart from the tables that table() names
    // "t".
    void theListOffsetSurvivesARebuild() {
        const QString tableId = QStringLiteral("offset-table");
        CommonTableConfig c = table(60, uniqueId());
        c.tableId = tableId;
        // On the heap so that the first window and its table are gone before the second is built.
        auto* w = new TableWindow(c);
        w->table->list()->verticalScrollBar()->setValue(500);
        delete w;
        TableWindow again(c);
        // Polls for the value, since a scroll bar can't take 500 until the layout has given it a
        // range that large.
        QTRY_COMPARE(again.table->list()->verticalScrollBar()->value(), 500);
    }

    // ---- rows -------------------------------------------------------------------------------------

    void resultTagFollowsTheResult_data() {
        // Only "won", in any case, gives a W. An empty or unknown result counts as a loss; there
        // is no third tag.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("tag");
        QTest::newRow("won") << "won" << "W";
        QTest::newRow("WON") << "WON" << "W";
        QTest::newRow("lost") << "lost" << "L";
        QTest::newRow("empty") << "" << "L";
        QTest::newRow("other") << "draw" << "L";
    }
    void resultTagFollowsTheResult() {
        QFETCH(QString, result);
        QFETCH(QString, tag);
        // Cells made directly, without a table, have no parent to delete them, so the test does
        // that itself at the end.
        std::vector<QWidget*> cells = GameHistoryData::cells(match({{"result", result.toStdString()}}), std::nullopt);
        QCOMPARE(int(cells.size()), 8);
        // The tag is found by its place in the row, so a change in the order of the columns has to
        // be followed here.
        auto* t = qobject_cast<PgaV3ResultTag*>(cells[1]);
        QVERIFY(t);
        QCOMPARE(t->shownText(), tag);
        qDeleteAll(cells);
    }

    // A score equal to the average counts as above it, and so does a score when there is no
    // average to compare with, even a 0.
    void scoreAgainstTheAverage_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<QVariant>("average");
        QTest::addColumn<bool>("above");
        QTest::addColumn<QString>("text");
        QTest::newRow("equal") << 6.0 << QVariant(6.0) << true << "6.0";
        QTest::newRow("below") << 5.95 << QVariant(6.0) << false << "5.95";
        QTest::newRow("no statistics") << 0.0 << QVariant() << true << "0.0";
    }

    // The status is read without regard to case or outer blanks. A match that is pending or failed
    // shows that word in place of a score, and a dash where its net worth is 0; a net worth that
    // was sent is shown all the same. A completed match, or one with no status, shows its zeros as
    // real figures.
    void aMatchWithoutAFinishedAnalysisShowsItsState_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("netWorth");
        QTest::addColumn<QString>("netWorthText");
        QTest::newRow("pending") << "pending" << "Pending" << true << 0 << "\u2014";
        QTest::newRow("PENDING") << "PENDING" << "Pending" << true << 0 << "\u2014";
        QTest::newRow("failed with a blank") << "failed " << "Failed" << true << 0 << "\u2014";
        QTest::newRow("pending with a net worth sent") << "pending" << "Pending" << true << 18250 << "18250";
        QTest::newRow("completed") << "completed" << "0.0" << false << 0 << "0";
        QTest::newRow("no status") << "" << "0.0" << false << 0 << "0";
    }
    void aMatchWithoutAFinishedAnalysisShowsItsState() {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(bool, muted);
        QFETCH(int, netWorth);
        QFETCH(QString, netWorthText);
        // The null score replaces the base's 6.5, so each row here goes in unscored and the status
        // alone decides what is shown.
        const Json row = {{"status", status.toStdString()}, {"vexarin_score", nullptr}, {"net_worth", netWorth}};
        // An average of 5.5 makes a graded 0 fall below it, which gives the finished rows a
        // definite colour to compare with.
        std::vector<QWidget*> cells = GameHistoryData::cells(match(row), 5.5);
        auto* value = cells[6]->findChild<KitText*>(QStringLiteral("ga-row-score-text"));
        QVERIFY(value);
        QCOMPARE(value->text(), text);
        auto* worth = qobject_cast<KitText*>(cells[4]);
        QVERIFY(worth);
        QCOMPARE(worth->text(), netWorthText);
        // A finished 0 is graded (below the average: red); a pending or failed one is not.
        QCOMPARE(value->currentStyle().color == QColor::fromRgba(0xFFFF4D4D), !muted);
        // The trend arrow goes with the grading: muted rows have some other icon, as there is no
        // score to set against the average.
        QCOMPARE(cells[6]->findChild<TintedIcon*>()->resource().contains(QStringLiteral("trending")), !muted);
        qDeleteAll(cells);
        // The tooltip must agree with the row on the same match, so its score text is held against
        // the same expected value.
        ToolTipContentWidget tip(match(row), false);
        QCOMPARE(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-score-value"))->text(), text);
    }
    void scoreAgainstTheAverage() {
        QFETCH(double, score);
        QFETCH(QVariant, average);
        QFETCH(bool, above);
        QFETCH(QString, text);
        // No average must arrive as nullopt: as 0.0 it would be a real average that nearly any
        // score passes.
        const std::optional<double> avg = average.isValid() ? std::optional<double>(average.toDouble()) : std::nullopt;
        QCOMPARE(GameHistoryData::isAboveAverage(score, avg), above);
        // isAboveAverage() is checked on its own first, then the cell, whose text, colour and
        // arrow must follow the same decision.
        std::vector<QWidget*> cells = GameHistoryData::cells(match({{"vexarin_score", score}}), avg);
        auto* value = cells[6]->findChild<KitText*>(QStringLiteral("ga-row-score-text"));
        QVERIFY(value);
        QCOMPARE(value->text(), text);
        QCOMPARE(value->currentStyle().color, QColor::fromRgba(above ? 0xFF44D37A : 0xFFFF4D4D));
        auto* icon = cells[6]->findChild<TintedIcon*>();
        QVERIFY(icon->resource().contains(above ? QStringLiteral("trending-up") : QStringLiteral("trending-down")));
        qDeleteAll(cells);
    }

    void sideLeaf_data() {
        // The side is Radiant only when the field is true. A null replaces the base's true and
        // reads as Dire, as false does.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("label");
        QTest::newRow("radiant") << R"({"is_radiant":true})" << "R" << "Radiant";
        QTest::newRow("dire") << R"({"is_radiant":false})" << "D" << "Dire";
        QTest::newRow("side missing") << R"({"is_radiant":null})" << "D" << "Dire";
    }
    void sideLeaf() {
        QFETCH(QString, json);
        QFETCH(QString, letter);
        QFETCH(QString, label);
        std::vector<QWidget*> cells = GameHistoryData::cells(match(Json::parse(json.toStdString())), std::nullopt);
        auto* leaf = cells[0]->findChild<FactionLeaf*>();
        QVERIFY(leaf);
        // Letter, spoken name and colour are checked together, because all three tell the same
        // side and must not drift apart.
        QCOMPARE(leaf->letter(), letter);
        QCOMPARE(leaf->accessibleName(), label);
        QCOMPARE(leaf->tint(), QColor::fromRgba(letter == QLatin1String("R") ? 0xFF44D37A : 0xFFFF4D4D));
        qDeleteAll(cells);
    }

    // A press on the id copies it and never reaches the row.
    void pressingTheIdCopiesAndDoesNotOpenTheMatch() {
        // The sink catches the copied text in place of the clipboard. It holds a reference to this
        // local list and isn't tied to the test's lifetime, so it has to be cleared before the
        // function ends.
        QStringList copied;
        TextClipboard::setSinkForTest([&copied](const QString& t) { copied << t; });
        QList<int> taps;
        CommonTableConfig c;
        c.columns = GameHistoryData::columns();
        // Real history rows instead of labels, since the id cell only exists there.
        c.rows = GameHistoryData::rows({match({{"match_id", "8123"}})}, std::nullopt);
        c.onRowTap = [&taps](int i) { taps << i; };
        c.revealId = uniqueId();
        TableWindow w(std::move(c));
        auto* id = w.table->rowWidget(0)->findChild<CopyableMatchId*>();
        QVERIFY(id && id->isVisible());
        // Near the left edge, where the id's text begins, so the click lands on the id even if the
        // cell is wider than its text.
        QTest::mouseClick(id, Qt::LeftButton, {}, QPoint(3, id->height() / 2));
        QCOMPARE(copied, QStringList{QStringLiteral("8123")});
        // The same kind of click between the cells does tap the row, so the id has to keep the
        // press to itself.
        QVERIFY(taps.isEmpty());
        QVERIFY(id->isCopied());
        TextClipboard::setSinkForTest({});
    }

    // The check shows for 1400 ms after the last copy. The copies come at 0 and 1000, so it must
    // last until 2400: at 2399 it still shows, at 2400 it is gone. If the first copy's time still
    // ran, the check would have vanished at 1400.
    void aSecondCopyRestartsTheCheck() {
        ManualClock clock;
        TextClipboard::setSinkForTest([](const QString&) {});
        CopyableMatchId id(QStringLiteral("8123"));
        id.handleCopy();
        clock.advance(1000);
        id.handleCopy();
        clock.advance(1399);
        QVERIFY(id.isCopied());
        clock.advance(1);
        QVERIFY(!id.isCopied());
        TextClipboard::setSinkForTest({});
    }

    // ---- graph ------------------------------------------------------------------------------------

    void chartPoints_data() {
        // `chartDots` tells for each score whether the chart draws the dot itself; the others are
        // left to the overlay. The first match sits on the y axis and a 0 sits on the x axis, so
        // in 5, 0, 7 only the 7 is the chart's own.
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<QList<bool>>("chartDots");
        QTest::newRow("one match is on the y axis, dotted by the overlay") << QList<double>{6.4} << QList<bool>{false};
        QTest::newRow("a zero anywhere is dotted by the overlay") << QList<double>{5, 0, 7} << QList<bool>{false, false, true};
    }
    void chartPoints() {
        QFETCH(QList<double>, scores);
        QFETCH(QList<bool>, chartDots);
        std::vector<GameAnalysisMatchModel> list;
        for (double s : scores) list.push_back(match({{"vexarin_score", s}}));
        // Sizes picked for round numbers: the plot starts 49 px from the left, and its 190 px hold
        // the 19 gaps between 20 steps, 10 px each. The expected positions below use 210 px of the
        // 250 for the plot's height.
        const RecentMatchesChartGeometry g{QSizeF(49 + 190, 250)};
        const auto points = recentChartPoints(list, g);
        QCOMPARE(int(points.size()), scores.size());
        for (int i = 0; i < scores.size(); ++i) {
            QCOMPARE(points[size_t(i)].chartDot, chartDots[i]);
            QCOMPARE(points[size_t(i)].position.x(), 49 + i * 10.0);
            // y runs downwards, so a high score has a small y: 6.4 lies at 210 - 0.64 * 210 =
            // 75.6, and 0 lies on the axis at 210.
            QCOMPARE(points[size_t(i)].position.y(), 210 - scores[i] / 10 * 210);
        }
        MostRecentMatchesLineChart chart(list, {});
        chart.resize(600, 250);
        // The overlay draws exactly the dots that the chart leaves out: one for the single match,
        // two for 5, 0, 7. Each point has a hit box, whichever of the two draws it.
        QCOMPARE(chart.overlayDots().size(), int(std::count(chartDots.begin(), chartDots.end(), false)));
        QCOMPARE(chart.hitBoxes().size(), scores.size());
    }

    // A match still being analysed or whose analysis failed comes without a score: it keeps its
    // step on the axis but has no point, no dot at 0 and no target.
    void matchesWithoutAScoreGetNoPoint_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("result");
        QTest::newRow("pending loss") << "pending" << "Lost";
        QTest::newRow("failed win") << "failed" << "Won";
    }
    void matchesWithoutAScoreGetNoPoint() {
        QFETCH(QString, status);
        QFETCH(QString, result);
        std::vector<GameAnalysisMatchModel> list;
        for (double s : {5.0, 7.0, 6.0}) list.push_back(match({{"vexarin_score", s}}));
        // Placed second, between scored matches, so the list reads 5, none, 7, 6 and a gap has to
        // show in the middle.
        list.insert(list.begin() + 1, match({{"vexarin_score", nullptr}, {"status", status.toStdString()}, {"result", result.toStdString()}}));
        QVERIFY(!list[1].hasVexarinScore());
        const RecentMatchesChartGeometry g{QSizeF(49 + 190, 250)};
        const auto points = recentChartPoints(list, g);
        QCOMPARE(int(points.size()), 3);
        for (const RecentChartPoint& p : points) QVERIFY2(p.index != 1, "the unscored match has a point");
        // xPixel() counts steps from 1. The second point belongs to the third match, so it stands
        // on step 3; had the gap been closed up, it would stand on step 2.
        QCOMPARE(points[1].position.x(), g.xPixel(3));  // the matches after it keep their steps

        MostRecentMatchesLineChart chart(list, {});
        chart.resize(400, int(RecentMatchesChartGeometry::kChartHeight + MostRecentMatchesLineChart::kTopRoom));
        // Ends a running transition at once, so the picture shows the final state and not a dot on
        // its way.
        chart.finishChange();
        QCOMPARE(chart.hitBoxes().size(), 3);
        const QImage shot = chart.grab().toImage();
        // Nothing of a dot's colours where a 0 would sit at that match's step.
        const RecentMatchesChartGeometry now = chart.geometryNow();
        // The geometry measures from the top of the plot, while the widget has kTopRoom above it,
        // so the point is moved down by that much.
        const QPointF zero = now.pointAt(1, 0) + QPointF(0, MostRecentMatchesLineChart::kTopRoom);
        // Layout pixels become image pixels by the zoom and then by the screen's pixel ratio, as a
        // grab on a dense screen has more pixels than the widget.
        const double z = UiMetrics::of(&chart).zoom * shot.devicePixelRatio();
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                const QColor px = shot.pixelColor(int((zero.x() + dx) * z), int((zero.y() + dy) * z));
                // Strong, bright reds and greens only. The green used in the rows, 0xFF44D37A, has
                // a hue of about 143 and the red, 0xFFFF4D4D, a hue of 0, so both are caught,
                // while grey grid lines and text fail on saturation.
                const bool dotColour = px.saturation() > 120 && px.value() > 120 && (px.hue() < 20 || (px.hue() > 120 && px.hue() < 160));
                QVERIFY2(!dotColour, qPrintable(QStringLiteral("a dot's colour %1 at the unscored match's 0").arg(px.name())));
            }
    }

    // Both unfinished states get a ring, whatever their case; an absent status is treated as a
    // finished match.
    void ringsForPendingAndFailed_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("ring");
        QTest::newRow("pending") << "pending" << true;
        QTest::newRow("PENDING") << "PENDING" << true;
        QTest::newRow("failed") << "Failed" << true;
        QTest::newRow("completed") << "completed" << false;
        QTest::newRow("absent") << "" << false;
    }
    void ringsForPendingAndFailed() {
        QFETCH(QString, status);
        QFETCH(bool, ring);
        QCOMPARE(isRingedStatus(status), ring);
    }

    // Scores are held within 0 to 10 before they become a position: 88.5 lands at the top, y 0,
    // and -3 on the axis at 210. NaN needs care, as it compares false with everything, and is
    // placed on the axis too.
    void scoresOutsideTheAxisStayOnIt() {
        const RecentMatchesChartGeometry g{QSizeF(49 + 190, 250)};
        QCOMPARE(g.pointAt(0, 88.5).y(), 0.0);
        QCOMPARE(g.pointAt(0, -3).y(), 210.0);
        QCOMPARE(g.pointAt(0, std::nan("")).y(), 210.0);
    }

    // A short history isn't stretched over the axis. With 380 px for 19 gaps a step is 20 px, so
    // the seventh match stands at 49 + 6 * 20 = 169 and the right edge, 429, stays reserved for a
    // twentieth.
    void sevenMatchesFillTheFirstSevenSteps() {
        std::vector<GameAnalysisMatchModel> list;
        for (int i = 0; i < 7; ++i) list.push_back(match({{"vexarin_score", 5}}));
        const RecentMatchesChartGeometry g{QSizeF(49 + 380, 290)};
        const auto points = recentChartPoints(list, g);
        QCOMPARE(points.back().position.x(), g.xPixel(7));
        QCOMPARE(g.xPixel(20), 49.0 + 380);
    }

    void figuresAndTitle_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("matches");
        QTest::addColumn<QStringList>("figures");
        QTest::addColumn<QString>("title");
        // These three are always expected, in this order; a failed or pending figure is added
        // after them only when its count isn't 0.
        const QStringList base{"ga-graph-figure-win-rate", "ga-graph-figure-wins", "ga-graph-figure-losses"};
        QTest::newRow("nothing pending or failed") << 0 << 0 << 3 << base << "Most Recent 3 Games";
        QTest::newRow("three failed") << 0 << 3 << 1 << (base + QStringList{"ga-graph-figure-failed"}) << "Most Recent 1 Games";
        // With no matches the number is left out and the blanks around it stay, hence the two
        // blanks in a row.
        QTest::newRow("pending, no matches") << 2 << 0 << 0 << (base + QStringList{"ga-graph-figure-pending"}) << "Most Recent  Games";
        QTest::newRow("a page longer than the axis") << 0 << 0 << 30 << base << "Most Recent 20 Games";
    }
    void figuresAndTitle() {
        QFETCH(int, pending);
        QFETCH(int, failed);
        QFETCH(int, matches);
        QFETCH(QStringList, figures);
        QFETCH(QString, title);
        MostRecentMatchesGraph::Data d;
        d.pendingCount = pending;
        d.failedCount = failed;
        d.recent = GameAnalysisRecent20Model::fromJson(Json::parse(R"({"wins":3,"losses":2,"win_rate":60})"));
        std::vector<GameAnalysisMatchModel> list;
        // Newest first: the ids count down from the newest.
        for (int i = 0; i < matches; ++i) list.push_back(match({{"match_id", std::to_string(8000000100 - i)}}));
        d.matches = list;
        MostRecentMatchesGraph graph(d, {});
        QCOMPARE(graph.figureNames(), figures);
        QCOMPARE(graph.findChild<KitText*>(QStringLiteral("ga-graph-title"))->text(), title);
        // The chart plots the newest of them, oldest first, one per step of its axis.
        const std::vector<GameAnalysisMatchModel>& plotted = graph.chart()->matches();
        // 30 matches are cut to the axis's limit; shorter lists are plotted whole.
        QCOMPARE(int(plotted.size()), std::min(matches, RecentMatchesChartGeometry::kMaxPoints));
        if (!plotted.empty()) {
            QCOMPARE(plotted.back().matchId(), QStringLiteral("8000000100"));
            // The order is turned round on the way to the chart. Of 30 matches the newest 20
            // remain, so the last is 8000000100 and the first is 8000000100 - 20 + 1 = 8000000081.
            QCOMPARE(plotted.front().matchId(), QString::number(8000000100 - int(plotted.size()) + 1));
        }
        // Setting the same data again must leave the title and the plotted count as they were, not
        // add to them.
        const size_t count = plotted.size();
        graph.setData(d);
        QCOMPARE(graph.findChild<KitText*>(QStringLiteral("ga-graph-title"))->text(), title);
        QCOMPARE(graph.chart()->matches().size(), count);
        auto* rate = graph.findChild<QWidget*>(QStringLiteral("ga-graph-figure-win-rate"))->findChild<KitText*>(QStringLiteral("ga-graph-figure-value"));
        QCOMPARE(rate->text(), QStringLiteral("60.0%"));
        if (failed) {
            auto* f = graph.findChild<QWidget*>(QStringLiteral("ga-graph-figure-failed"))->findChild<KitText*>(QStringLiteral("ga-graph-figure-value"));
            // Written out because only one data row has failures and its count is 3; another row
            // with failures would need its own expected text here.
            QCOMPARE(f->text(), QStringLiteral("3F"));
        }
    }

    // A point opens its match's analysis, failed matches too; an id that is not a match id opens nothing.
    void pressingAPoint_data() {
        // A press leads to a route only for a positive whole number. The text "1/../../x" begins
        // with a digit but isn't a number as a whole, so it must not end up in the path.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("went");
        QTest::newRow("failed match") << "8123" << "failed" << QStringList{"/postgame-game-analysis/8123"};
        QTest::newRow("letters") << "abc" << "completed" << QStringList{};
        QTest::newRow("zero") << "0" << "completed" << QStringList{};
        QTest::newRow("a path") << "1/../../x" << "completed" << QStringList{};
    }
    void pressingAPoint() {
        QFETCH(QString, id);
        QFETCH(QString, status);
        QFETCH(QStringList, went);
        // The base score of 6.5 stays in place, so even the failed match has a point to press.
        // Without a score it would have no hit box.
        ChartWindow w({match({{"match_id", id.toStdString()}, {"status", status.toStdString()}})});
        // value(0) gives null when there is no hit box, and the check below then ends the test
        // before the click.
        QWidget* hit = w.chart->hitBoxes().value(0);
        QVERIFY(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(hit->width() / 2, hit->height() / 2));
        QCOMPARE(w.goes, went);
    }

    // The chart's points are one Tab stop: the arrows step along them, Home and End go to the ends,
    // and Enter or Space opens the match of the focused one, as a click on it would.
    void pointsTakeTheKeyboard_data() {
        // The focus starts on the oldest of three points, 8001. Left and Up step back, and a step
        // before the first stays there. After End on 8003, Up goes to 8002. Moving alone must
        // never open a match.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("went");
        QTest::newRow("right, enter") << "Right Return" << QStringList{"/postgame-game-analysis/8002"};
        QTest::newRow("left at the start, space") << "Left Space" << QStringList{"/postgame-game-analysis/8001"};
        QTest::newRow("end, up, enter") << "End Up Return" << QStringList{"/postgame-game-analysis/8002"};
        QTest::newRow("arrows alone open nothing") << "Right Right Left" << QStringList{};
    }
    void pointsTakeTheKeyboard() {
        QFETCH(QString, keys);
        QFETCH(QStringList, went);
        ChartWindow w({match({{"match_id", "8001"}}), match({{"match_id", "8002"}}), match({{"match_id", "8003"}})});
        const QList<QWidget*> stops = focus_order::tabStops(&w.window);
        // Three points but one stop, so Tab passes through the chart in a single step.
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops.first(), w.chart->hitBoxes().value(0));
        stops.first()->setFocus(Qt::TabFocusReason);
        for (const QString& k : keys.split(' ')) typeKey(k);
        QCOMPARE(w.goes, went);
        // The focus must still be on one of the points at the end, after opening a match as well
        // as after a mere move.
        QVERIFY(w.chart->hitBoxes().contains(QApplication::focusWidget()));
    }

    // The screen lays the graph out before it joins the window, where a parentless widget measures
    // as a small window of its own; in the window the rotated title still reads whole.
    void theAxisTitleIsWholeOnceInTheWindow_data() {
        // Two window sizes, because the title is measured with the window's zoom.
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }
    void theAxisTitleIsWholeOnceInTheWindow() {
        QFETCH(QSize, size);
        MostRecentMatchesGraph::Data d;
        d.matches = matches({Json::object(), Json{{"match_id", "8000000002"}}});
        auto* graph = new MostRecentMatchesGraph(d, {});
        // Forces a layout while the graph has no parent, which leaves it with the sizes of that
        // state. The window must be made only after this, or there would be nothing outdated to
        // correct.
        graph->adjustSize();
        QWidget window;
        window.resize(size);
        auto* l = new QVBoxLayout(&window);
        l->addWidget(graph);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* title = graph->findChild<QWidget*>(QStringLiteral("ga-graph-axis-title"));
        QVERIFY(title);
        // Joining the window can leave layout requests waiting in the queue; they are delivered
        // now so that the sizes compared below are the settled ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The size hint is what the title needs at the window's zoom. A smaller size would cut the
        // rotated text, and a larger one would be left over from the earlier measuring.
        QCOMPARE(title->size(), title->sizeHint());
    }

    // The points have steep turns and a flat stretch, where a smoothed curve would tend to swing
    // past them. Each of the five segments is sampled at 51 places and must stay between the
    // heights of its two ends, with 1e-9 allowed for rounding.
    void theCurveNeverPassesItsPoints() {
        const QList<QPointF> pts{{0, 100}, {10, 20}, {20, 20}, {30, 180}, {40, 0}, {50, 90}};
        double minY = 1e9, maxY = -1e9;
        for (const ChartCurve::Segment& s : ChartCurve::segments(pts, 0.25, true)) {
            for (int k = 0; k <= 50; ++k) {
                const QPointF p = ChartCurve::pointAt(s, k / 50.0);
                QVERIFY(p.y() >= std::min(s.from.y(), s.to.y()) - 1e-9 && p.y() <= std::max(s.from.y(), s.to.y()) + 1e-9);
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        }
        // The samples include both ends of each segment, so the lowest and highest values found
        // must be exactly those of the points: 0 and 180.
        QCOMPARE(minY, 0.0);
        QCOMPARE(maxY, 180.0);
        // Equal neighbours stay flat.
        const ChartCurve::Segment flat = ChartCurve::segments(pts, 0.25, true)[1];
        QCOMPARE(ChartCurve::pointAt(flat, 0.5).y(), 20.0);
    }

    // ---- tooltip ----------------------------------------------------------------------------------

    void tooltipContent_data() {
        // Fields left out come from the base record, which is where the second row's 35:12 is
        // from.
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("won");
        QTest::addColumn<QString>("side");
        QTest::addColumn<bool>("facet");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QString>("duration");
        QTest::newRow("dire loss without facet") << R"({"is_radiant":false,"facet":null,"vexarin_score":8,"duration":"1:02:03"})" << false << "DIRE"
                                                 << false << "LOSS" << "8.0" << "62m 3s";
        QTest::newRow("radiant win with facet") << R"({"is_radiant":true,"facet":"Retrograde","vexarin_score":6.55})" << true << "RADIANT" << true
                                                << "WIN" << "6.55" << "35m 12s";
    }
    void tooltipContent() {
        QFETCH(QString, json);
        QFETCH(bool, won);
        QFETCH(QString, side);
        QFETCH(bool, facet);
        QFETCH(QString, tag);
        QFETCH(QString, score);
        QFETCH(QString, duration);
        // The outcome is passed beside the match and decides the tag: the first row keeps the
        // base's result "won" and must still read LOSS.
        ToolTipContentWidget tip(match(Json::parse(json.toStdString())), won);
        QCOMPARE(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-side"))->text(), side);
        // Without a facet the label must not exist at all; an empty one would still take up room
        // in the layout.
        QCOMPARE(bool(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-facet"))), facet);
        QCOMPARE(tip.findChild<PgaV3ResultTag*>(QStringLiteral("ga-tooltip-result"))->shownText(), tag);
        QCOMPARE(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-score-value"))->text(), score);
        QCOMPARE(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-score-label"))->text(), QStringLiteral("SCORE"));
        QCOMPARE(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-duration"))->text(), duration);
        QCOMPARE(tip.findChild<KitText*>(QStringLiteral("ga-tooltip-hint"))->text(), QStringLiteral("Click to view details"));
    }
};

// The class declares Q_OBJECT in a .cpp, so its generated moc code has to be included in the same
// file, after the class is complete.
VEXARIN_TEST(HistoryWidgetsTest)
#include "tst_history_widgets.moc"
