#include "presentation/widgets/match_history/game_history_feed.h"

#include "presentation/widgets/match_history/game_history_rows.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {
// The alignment the table gives a cell in its column's slot: start-aligned cells take the whole
// slot (they elide their own text), the others sit centred at their own width.
Qt::Alignment slotAlignment(const ColumnConfig& column) {
    Qt::Alignment h = column.textAlign & Qt::AlignHorizontal_Mask;
    if (!h) h = Qt::AlignLeft;
    return (h & Qt::AlignLeft) ? Qt::AlignVCenter : (h | Qt::AlignVCenter);
}

// Whether a row of the table still has empty slots: made while it waited for its cells.
bool isEmptyRow(const CommonTableRow* row) {
    const QList<QWidget*> rowSlots = row->cellSlots();
    return !rowSlots.isEmpty() && rowSlots.front()->layout() && rowSlots.front()->layout()->count() == 0;
}

}  // namespace

GameHistoryRowFeed::GameHistoryRowFeed(QObject* parent) : QObject(parent) {}

GameHistoryRowFeed::~GameHistoryRowFeed() {
    disconnect(m_pageConn);
    disconnect(m_listConn);
    if (m_table) m_table->removeEventFilter(this);
    if (m_pageView) m_pageView->removeEventFilter(this);
}

std::vector<TableRowCells> GameHistoryRowFeed::rows(const std::vector<GameAnalysisMatchModel>& matches, std::optional<double> averageScore) {
    std::vector<TableRowCells> out;
    out.reserve(matches.size());
    QPointer<GameHistoryRowFeed> self(this);
    for (size_t i = 0; i < matches.size(); ++i)
        out.push_back([self, index = int(i), m = matches[i], averageScore] {
            return self ? self->cellsFor(index, m, averageScore) : GameHistoryData::cells(m, averageScore);
        });
    return out;
}

void GameHistoryRowFeed::follow(CommonTableWidget* table) {
    if (m_table == table) return;
    if (m_table) m_table->removeEventFilter(this);
    m_table = table;
    if (m_table) m_table->installEventFilter(this);
    watchScrolling();
    // Rows made before the table knew its place may stand in the view already.
    fillInView();
}

std::vector<QWidget*> GameHistoryRowFeed::cellsFor(int index, const GameAnalysisMatchModel& match, std::optional<double> averageScore) {
    if (wholeAtOnce(index)) return GameHistoryData::cells(match, averageScore);
    // The row is made with empty rowSlots (no cells at all, so it costs the table next to nothing) and
    // remembered by its index until its cells are put in.
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), [index](const Waiting& w) { return w.index == index; }),
                    m_waiting.end());
    m_waiting.push_back({index, match, averageScore});
    schedule();
    return std::vector<QWidget*>(size_t(GameHistoryData::kCellCount), nullptr);
}

bool GameHistoryRowFeed::wholeAtOnce(int index) const {
    // The first row is also the one the table measures every row's height by.
    if (index == 0) return true;
    // A table not placed yet waits with all its other rows: the first layout that places it tells
    // which of them the first frame shows, and those are made whole before that frame is drawn.
    const std::optional<std::pair<int, int>> span = rowsInView();
    return span && index >= span->first && index <= span->second;
}

std::optional<std::pair<int, int>> GameHistoryRowFeed::rowsInView() const {
    if (!m_table || !m_table->isVisible() || !m_table->list() || !m_table->list()->widget()) return std::nullopt;
    QWidget* content = m_table->list()->widget();
    const int last = int(m_table->config().rows.size()) - 1;
    QWidget* view = nullptr;
    if (!m_table->config().pageScrolls) view = m_table->list()->viewport();
    else if (m_table->pageArea()) view = m_table->pageArea()->viewport();
    // No page around a table that lets the page scroll: all of it is in view.
    if (m_table->config().pageScrolls && !m_table->pageArea()) return m_table->testAttribute(Qt::WA_Resized) ? std::optional(std::make_pair(0, last)) : std::nullopt;
    if (!view || !view->isAncestorOf(content)) return std::nullopt;
    // Every widget between the rows and the view has been placed by its layout at least once: the
    // rows' place in the view can be read off their geometry.
    for (QWidget* w = content; w && w != view; w = w->parentWidget())
        if (!w->testAttribute(Qt::WA_Resized)) return std::nullopt;
    const int rowH = m_table->rowHeight();
    if (rowH <= 0) return std::nullopt;
    const int top = content->mapFrom(view, QPoint(0, 0)).y();
    const int bottom = top + view->height();
    if (bottom < 0) return std::make_pair(1, 0);  // the view ends above the table: no row
    // One row of slack each way: a layout still on its way may move the table by a little.
    const int first = std::max(0, top / rowH - 1);
    const int end = std::min(last, bottom / rowH + 1);
    return std::make_pair(first, end);
}

CommonTableRow* GameHistoryRowFeed::emptyRow(const Waiting& w) const {
    CommonTableRow* row = m_table ? m_table->rowWidget(w.index) : nullptr;
    return row && isEmptyRow(row) ? row : nullptr;
}

void GameHistoryRowFeed::fill(Waiting& w) {
    CommonTableRow* row = emptyRow(w);
    w.done = true;
    if (!row) return;
    std::vector<QWidget*> cells = GameHistoryData::cells(w.match, w.averageScore);
    const QList<QWidget*> rowSlots = row->cellSlots();
    const std::vector<ColumnConfig>& columns = m_table->config().columns;
    for (size_t c = 0; c < cells.size(); ++c) {
        auto* box = c < size_t(rowSlots.size()) ? qobject_cast<QBoxLayout*>(rowSlots[qsizetype(c)]->layout()) : nullptr;
        if (!box || c >= columns.size()) {
            delete cells[c];
            cells[c] = nullptr;
            continue;
        }
        box->addWidget(cells[c], 0, slotAlignment(columns[c]));
        // Shown and laid out now, so the frame that follows draws the row whole: a layout shows a
        // widget added to a visible parent only on a later turn by itself.
        cells[c]->show();
        box->activate();
    }
    // The controls of the new cells take Tab only on the table's current row.
    row->syncTabStops();
}

void GameHistoryRowFeed::fillInView() {
    if (m_filling) return;
    prune();
    if (m_waiting.empty()) return;
    const std::optional<std::pair<int, int>> span = rowsInView();
    if (!span) return;
    m_filling = true;
    bool filled = false;
    for (Waiting& row : m_waiting)
        if (row.index >= span->first && row.index <= span->second) {
            fill(row);
            filled = true;
        }
    m_filling = false;
    if (!filled) return;
    prune();
    if (m_waiting.empty()) emit completed();
}

void GameHistoryRowFeed::step() {
    m_scheduled = false;
    watchScrolling();
    fillInView();
    prune();
    if (m_waiting.empty()) return;
    // Nearest to the view first: the rows the player reaches soonest.
    const std::optional<std::pair<int, int>> span = rowsInView();
    const int centre = span ? (span->first + span->second) / 2 : 0;
    std::stable_sort(m_waiting.begin(), m_waiting.end(),
                     [centre](const Waiting& a, const Waiting& b) { return std::abs(a.index - centre) < std::abs(b.index - centre); });
    QElapsedTimer t;
    t.start();
    m_filling = true;
    for (Waiting& row : m_waiting) {
        fill(row);
        if (t.nsecsElapsed() / 1e6 >= kStepBudgetMs) break;
    }
    m_filling = false;
    prune();
    if (m_waiting.empty()) emit completed();
    else schedule();
}

void GameHistoryRowFeed::flush() {
    if (m_filling) return;
    prune();
    if (m_waiting.empty()) return;
    m_filling = true;
    for (Waiting& row : m_waiting) fill(row);
    m_filling = false;
    prune();
    emit completed();
}

void GameHistoryRowFeed::schedule() {
    if (m_scheduled) return;
    m_scheduled = true;
    // A posted call runs on the next turn: the event loop draws and takes input in between.
    QMetaObject::invokeMethod(this, &GameHistoryRowFeed::step, Qt::QueuedConnection);
}

void GameHistoryRowFeed::prune() {
    // Filled, let go by the table, or made again whole: nothing left to do for them. Before the
    // table is known every remembered row still waits.
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [this](const Waiting& w) { return w.done || (m_table && !emptyRow(w)); }),
                    m_waiting.end());
}

bool GameHistoryRowFeed::isComplete() const { return waitingRows() == 0; }

int GameHistoryRowFeed::waitingRows() const {
    return int(std::count_if(m_waiting.begin(), m_waiting.end(), [this](const Waiting& w) { return !w.done && (!m_table || emptyRow(w)); }));
}

bool GameHistoryRowFeed::isWaiting(int index) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [this, index](const Waiting& w) { return w.index == index && !w.done && (!m_table || emptyRow(w)); });
}

bool GameHistoryRowFeed::eventFilter(QObject* watched, QEvent* event) {
    // The table moved on the page, was shown, or the page's view changed size: rows that waited
    // outside the view may be inside it now.
    // The type first: the table's children leave it while it is destroyed, and a table being
    // destroyed is no longer one to compare with.
    const QEvent::Type t = event->type();
    if (((t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show) && watched == m_table) ||
        (t == QEvent::Resize && watched == m_pageView)) {
        watchScrolling();
        fillInView();
    }
    return QObject::eventFilter(watched, event);
}

void GameHistoryRowFeed::watchScrolling() {
    QScrollBar* page = m_table && m_table->pageArea() ? m_table->pageArea()->verticalScrollBar() : nullptr;
    if (page != m_pageBar) {
        disconnect(m_pageConn);
        m_pageBar = page;
        // After the table's own handler: the rows the scroll brings are made by then.
        if (page) m_pageConn = connect(page, &QScrollBar::valueChanged, this, &GameHistoryRowFeed::fillInView);
    }
    QWidget* view = m_table && m_table->pageArea() ? m_table->pageArea()->viewport() : nullptr;
    if (view != m_pageView) {
        if (m_pageView) m_pageView->removeEventFilter(this);
        m_pageView = view;
        if (view) view->installEventFilter(this);
    }
    QScrollBar* list = m_table && m_table->list() ? m_table->list()->verticalScrollBar() : nullptr;
    if (list != m_listBar) {
        disconnect(m_listConn);
        m_listBar = list;
        if (list) m_listConn = connect(list, &QScrollBar::valueChanged, this, &GameHistoryRowFeed::fillInView);
    }
}
