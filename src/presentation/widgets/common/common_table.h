#pragma once
// The panel table: a header row of column titles over rows of cells, with hover highlight, row
// taps, a capped scrolling list for long tables (rows made only as they come near the viewport),
// the next page asked for when the player scrolls near the end, a placeholder row while a page
// loads, a sideways scroll on narrow windows and a staggered entrance of the first rows the first
// time a table of a given reveal id is shown in a run.
//
//     CommonTableConfig c;
//     c.columns = {{"HERO", 14, Qt::AlignLeft, QMarginsF(50, 0, 0, 0)}, {"RESULT", 8}};
//     c.rows = {[] { return std::vector<QWidget*>{new QLabel("Axe"), new QLabel("W")}; }};
//     c.tableId = "history"; c.revealId = "history.rows";
//     auto* table = new CommonTableWidget(std::move(c));
#include "presentation/widgets/common/kit_text.h"

#include <QMarginsF>
#include <QPointer>
#include <QRgb>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ClockTimer;

class QVBoxLayout;
class ScrollOffsetStore;

struct ColumnConfig {
    QString title;
    int flex = 1;
    Qt::Alignment textAlign = Qt::AlignHCenter;
    QMarginsF padding;  // design pixels around the title
};

// Makes the cells of one row, a fresh set on every call (rows far from the viewport are let go).
using TableRowCells = std::function<std::vector<QWidget*>()>;

struct CommonTableConfig {
    std::vector<ColumnConfig> columns;
    std::vector<TableRowCells> rows;
    std::function<void(int row)> onRowTap;
    // What a row the player can open says to a screen reader (rows with a tap take the keyboard).
    std::function<QString(int row)> rowName;
    QString tableId;  // the scrolling list's offset is kept under it across rebuilds
    std::function<void()> onLoadMore;
    bool hasMore = false;
    bool isLoadingMore = false;
    // Leading rows the owner knows are the same as in its last config (the earlier pages when a page
    // is appended): setConfig keeps their built rows instead of making them again.
    int unchangedRows = 0;
    QString revealId;  // play-once key of the rows' entrance

    // Look and limits; the defaults are the match history's.
    double listMaxHeight = 432;  // the scrolling list's cap, layout pixels
    // The table is as tall as all its rows and the page around it does the scrolling: no scrollbar
    // of its own (the wheel goes on to the page), rows made as they come near the page's view and
    // the next page asked for when the page brings the table's end near. The cap above is unused.
    bool pageScrolls = false;
    // Below this width the table keeps a fixed 900 wide box that scrolls sideways. It is judged on
    // the window's layout width, or on the table's own width when `narrowByOwnWidth` is set (a
    // table inside a panel that is narrower than the window).
    double narrowBelow = 936;
    bool narrowByOwnWidth = false;
    // Its own filled panel with a 24 pixel inset; off when the owner's panel holds the table.
    bool framed = true;
    QRgb hoverFill = 0xFF0A111B;
    KitText::StyleFn headerStyle;  // empty: the history's small caps in 0xFF8FA6C4
    int revealMaxStaggered = 8;    // rows from this index on appear at once
    double revealRise = 12;
    int revealDurationMs = 320;
    // Told the scrolling list and the sideways scroller (null when not shown) each time either is
    // made again, so an owner can bind its own scroll state to their bars.
    std::function<void(QScrollArea* list, QScrollArea* sideways)> onScrollAreas;
};

class CommonTableRow;

class CommonTableWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCells = 8;
    static constexpr int kListFromRows = 7;
    static constexpr double kListMaxHeight = 432;
    static constexpr double kCacheExtent = 216;
    static constexpr double kLoadMoreWithin = 280;
    static constexpr qint64 kLoadMoreGapMs = 800;
    static constexpr int kEntranceMs = 30 * 8 + 380;  // with the default reveal
    static constexpr int kEntranceStaggerMs = 30;
    static constexpr double kNarrowBelow = 936;
    static constexpr double kNarrowBoxWidth = 900;

    explicit CommonTableWidget(CommonTableConfig config, QWidget* parent = nullptr);
    ~CommonTableWidget() override;

    // New rows and flags from the owner; the list, its offset and the hover stay.
    void setConfig(CommonTableConfig config);
    const CommonTableConfig& config() const { return m_config; }

    // The process-wide offsets of the tables' scrolling lists, by table id.
    static ScrollOffsetStore& offsets();

    bool usesList() const { return m_list != nullptr; }
    bool isNarrow() const { return m_narrow; }
    bool showsLoadingRow() const;
    // The scrolling list (long tables only) and the sideways scroller (narrow windows only).
    QScrollArea* list() const { return m_list; }
    QScrollArea* sidewaysScroll() const { return m_sideways; }
    QWidget* header() const { return m_header; }
    // The row widget of an index while it exists (always for short tables, near the viewport for long ones).
    CommonTableRow* rowWidget(int index) const;
    int builtRowCount() const { return int(m_built.size()); }
    QWidget* loadingRow() const { return m_loadingRow; }
    std::optional<int> hoveredRow() const { return m_hovered; }
    bool rowsAtRest() const { return m_rowsAtRest; }
    bool entranceSettled() const { return m_entranceSettled; }
    std::optional<int> initialRowCount() const { return m_initialRowCount; }
    int loadMoreRequests() const { return m_loadMoreRequests; }
    // The page's scroll area the table follows (pageScrolls only; none outside one).
    QAbstractScrollArea* pageArea() const { return m_pageArea; }

    // Row interaction, as the rows report it.
    void rowEntered(int index);
    void rowLeft(int index);
    void rowTapped(int index);
    void rowFocused(int index);

    // Rows with a tap are one stop of the keyboard, as a list: Tab comes to the current row (the
    // first, until another one had focus) and the controls inside it, the arrows, Home, End and
    // Page Up and Down move between the rows, and Enter or Space is the row's tap.
    int currentRow() const { return m_current; }
    // Scrolls the row of index into view (made if it was not) and gives it focus.
    void focusRow(int index);
    // How many rows a page of the view holds (the step of Page Up and Down).
    int rowsPerView() const;

    // The design height of one row, as its first row lays out at the current width.
    int rowHeight() const;
    // When the rows' entrance counts as over: the last staggered row's start, its run and a margin.
    int entranceMs() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    void buildBody();
    void applyMargins();
    void layoutList();
    void materialise();
    CommonTableRow* makeRow(int index);
    QWidget* makeLoadingRow();
    void onScroll();
    bool narrowNow() const;
    void reportScrollAreas();
    void followPageArea();
    // The rows' content coordinates the view shows: the list's own viewport, or the page's.
    std::pair<int, int> viewSpan() const;

    void scrollRowIntoView(int index);
    bool rowsTakeKeys() const { return bool(m_config.onRowTap); }

    CommonTableConfig m_config;
    int m_current = 0;
    bool m_rowsAtRest = false;
    bool m_entranceSettled = false;
    std::optional<int> m_initialRowCount;
    std::optional<int> m_hovered;
    std::optional<qint64> m_lastLoadMoreAt;
    int m_loadMoreRequests = 0;
    std::unique_ptr<ClockTimer> m_entranceTimer;
    bool m_narrow = false;
    mutable int m_rowHeight = 0;
    mutable int m_rowHeightWidth = -1;

    QVBoxLayout* m_panelLayout = nullptr;
    QPointer<QScrollArea> m_sideways;
    QPointer<QWidget> m_frame;
    QVBoxLayout* m_frameLayout = nullptr;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_body;
    QPointer<QScrollArea> m_list;
    QPointer<QWidget> m_listContent;
    QPointer<QWidget> m_loadingRow;
    std::map<int, QPointer<CommonTableRow>> m_built;
    QPointer<QAbstractScrollArea> m_pageArea;
    QMetaObject::Connection m_pageScrollConn;
    bool m_fittingSideways = false;
};

// One row: a hairline on top, the cells in their columns' flex slots, filled while hovered; a
// click anywhere on it (also between the cells) is the row's tap.
class CommonTableRow : public QWidget {
    Q_OBJECT
public:
    CommonTableRow(CommonTableWidget* table, int index, const std::vector<ColumnConfig>& columns, std::vector<QWidget*> cells,
                   QWidget* parent = nullptr);
    int index() const { return m_index; }
    bool isHovered() const;
    int cellCount() const { return m_cells; }
    QList<QWidget*> cellSlots() const { return m_slots; }
    // Whether Tab stops on this row and the controls in it (it is its table's current row); cells
    // put in later are brought in line by calling it again.
    void syncTabStops();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    bool event(QEvent* e) override;

private:
    void applyMargins();
    QPointer<CommonTableWidget> m_table;
    int m_index;
    int m_cells = 0;
    bool m_pressed = false;
    QList<QWidget*> m_slots;
};
