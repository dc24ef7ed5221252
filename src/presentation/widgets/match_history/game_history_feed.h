#pragma once
// Makes the match table's rows in steps, so no turn of the event loop stalls on a page of them.
// A row the player can see when it is made gets its cells at once; a row the table makes only to
// have it ready outside the view (and, until the first layout places the table, every row but the
// first) is made with empty cell slots, and the feed puts the real cells in on the following
// turns, a few rows per turn, nearest to the view first. A row that comes into view while it still
// waits (the first layout placing the table, a scroll, the table moving on the page) gets its cells
// there and then, before the frame that shows it is drawn. The table places its rows by index at
// one height and the page's scroll range counts them all from the start, so nothing moves when the
// cells arrive.
//
//     m_feed = new GameHistoryRowFeed(this);
//     c.rows = m_feed->rows(matches, average);
//     m_table = new CommonTableWidget(std::move(c));
//     m_feed->follow(m_table);
//     ...
//     m_feed->flush();   // every row the table holds is whole now
#include "data/models/game_analysis/game_analysis_models.h"
#include "presentation/widgets/common/common_table.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QScrollBar;

class GameHistoryRowFeed : public QObject {
    Q_OBJECT
public:
    // The time a turn spends on waiting rows before it lets the event loop go on (the layout and
    // painting of the turn come on top of it).
    static constexpr double kStepBudgetMs = 6;

    explicit GameHistoryRowFeed(QObject* parent = nullptr);
    ~GameHistoryRowFeed() override;

    // One cell factory per match, in list order, for a table this feed follows.
    std::vector<TableRowCells> rows(const std::vector<GameAnalysisMatchModel>& matches, std::optional<double> averageScore);
    // The table the factories are given to; its view decides which rows are made whole at once.
    void follow(CommonTableWidget* table);
    CommonTableWidget* table() const { return m_table; }

    // Puts the cells into every row that still waits, now.
    void flush();
    // No row of the table waits for its cells.
    bool isComplete() const;
    int waitingRows() const;
    // Whether the row of this index is built and waits for its cells.
    bool isWaiting(int index) const;

Q_SIGNALS:
    // Every row the table holds has its cells (after a step or a flush that filled the last one).
    void completed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Waiting {
        int index = 0;
        GameAnalysisMatchModel match;
        std::optional<double> averageScore;
        bool done = false;
    };
    // The table's row of the index while it is built with empty slots.
    CommonTableRow* emptyRow(const Waiting& w) const;
    std::vector<QWidget*> cellsFor(int index, const GameAnalysisMatchModel& match, std::optional<double> averageScore);
    bool wholeAtOnce(int index) const;
    // The rows the view shows now (inclusive), or none when it cannot be told.
    std::optional<std::pair<int, int>> rowsInView() const;
    void fill(Waiting& row);
    void fillInView();
    void step();
    void schedule();
    void prune();
    void watchScrolling();

    QPointer<CommonTableWidget> m_table;
    std::vector<Waiting> m_waiting;
    bool m_scheduled = false;
    bool m_filling = false;
    QPointer<QScrollBar> m_pageBar;
    QPointer<QScrollBar> m_listBar;
    QPointer<QWidget> m_pageView;
    QMetaObject::Connection m_pageConn;
    QMetaObject::Connection m_listConn;
};
