/*
 * Shows a table from a config of columns and row factories. build() makes the frame and header,
 * and buildBody() picks the body: a plain column holding all rows, or a list with row widgets near
 * the visible span. For a list, layoutList() sets the geometry and then materialise() adds and
 * drops rows as the view moves, either by the list's own scrollbar or by the page's. Rows report
 * hover, focus and taps to the table, which keeps one hovered and one current index. Row widgets
 * come and go, so state that must outlive them is held by index.
 */
#include "presentation/widgets/common/common_table.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr unsigned kPanel = 0xFF070D16;
constexpr unsigned kHairline = 0x14FFFFFF;
constexpr unsigned kLoadingFill = 0xFF0A111B;
constexpr unsigned kHeaderText = 0xFF8FA6C4;
// Kept free to the right of the header and of the plain column, so that both match a list with its
// scrollbar.
constexpr double kScrollbarRoom = 12;

Qt::Alignment horizontalOf(Qt::Alignment a) {
    const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
    // An alignment with no horizontal flag, such as a bare AlignVCenter, counts as left.
    return h ? h : Qt::AlignLeft;
}

// The list's viewport: rows are placed by the table at their index's height.
class ListContent : public QWidget {
public:
    using QWidget::QWidget;
};

// The placeholder row at the end of a list while a page loads.
class LoadingRow : public QWidget {
public:
    LoadingRow() { setObjectName(QStringLiteral("common-table-loading-row")); }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        // Hairline, padding, bar, padding: with pxY(16) giving 16 and logical(24) giving 24 this
        // is 1 + 56 = 57. paintEvent() uses the same parts, so a change to one needs the other.
        return QSize(100, 1 + qRound(2 * m.pxY(16) + m.logical(24)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 1), QColor::fromRgba(kHairline));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kLoadingFill));
        const double top = 1 + m.pxY(16);
        p.drawRoundedRect(QRectF(0, top, width(), m.logical(24)), m.logical(2), m.logical(2));
    }
};

// The header: one title per column in its flex slot.
class HeaderRow : public QWidget {
public:
    HeaderRow(const std::vector<ColumnConfig>& columns, const KitText::StyleFn& style) {
        setObjectName(QStringLiteral("common-table-header"));
        m_layout = bare_layouts::hbox(this);
        for (const ColumnConfig& c : columns) {
            auto* slot = new QWidget;
            // An ignored width hint leaves the stretch factors alone to divide the row. The body
            // slots do the same, which is what keeps titles and cells in the same columns however
            // long their texts are.
            slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* sl = bare_layouts::hbox(slot);
            KitTextOptions o;
            o.alignment = horizontalOf(c.textAlign) | Qt::AlignVCenter;
            o.wrap = false;
            auto* title = new KitText(c.title.toUpper(),
                                      style ? style : KitText::fixed([] {
                                          TextStyle s = AppTheme::displayStyle(600, 1.0, 10, 13, QColor::fromRgba(kHeaderText));
                                          s.letterSpacing = 0.8;
                                          return s;
                                      }()),
                                      o);
            title->setObjectName(QStringLiteral("common-table-title"));
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            sl->addWidget(title);
            m_slots.push_back({slot, c.padding});
            // A flex of 0 or less counts as 1, here and in the rows, so such a column still gets a
            // share of the width.
            m_layout->addWidget(slot, std::max(1, c.flex));
        }
        watchUiScale(this, [this](const UiMetrics&) { applyMargins(); });
    }
    void applyMargins() {
        const UiMetrics m = UiMetrics::of(this);
        // The side margins must equal those in CommonTableRow::applyMargins(), or the titles drift
        // away from their cells.
        m_layout->setContentsMargins(qRound(m.px(20)), qRound(m.logical(8)), qRound(m.px(20)), qRound(m.logical(8)));
        for (const auto& [slot, pad] : m_slots)
            slot->layout()->setContentsMargins(qRound(m.px(pad.left())), qRound(m.logical(pad.top())), qRound(m.px(pad.right())),
                                               qRound(m.logical(pad.bottom())));
    }

private:
    QHBoxLayout* m_layout;
    std::vector<std::pair<QWidget*, QMarginsF>> m_slots;
};
}  // namespace

// --- row -----------------------------------------------------------------------------------------

CommonTableRow::CommonTableRow(CommonTableWidget* table, int index, const std::vector<ColumnConfig>& columns, std::vector<QWidget*> cells,
                               QWidget* parent)
    : QWidget(parent), m_table(table), m_index(index) {
    setObjectName(QStringLiteral("common-table-row"));
    // Only rows that do something on a tap look clickable.
    if (table && table->config().onRowTap) setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    auto* l = bare_layouts::hbox(this);
    // At most eight cells, each under the column of its index; cells beyond those are let go.
    const int count = std::min<int>({int(cells.size()), CommonTableWidget::kMaxCells, int(columns.size())});
    // Runs over all the cells, not just up to count, because the row owns what it was handed. With
    // 10 cells and 6 columns count is 6, and cells 6 to 9 are deleted here.
    for (int i = 0; i < int(cells.size()); ++i) {
        if (i >= count) {
            delete cells[size_t(i)];
            continue;
        }
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("common-table-slot"));
        slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* sl = bare_layouts::hbox(slot);
        QWidget* cell = cells[size_t(i)];
        // Start-aligned cells take their whole slot (they elide their own text); the others sit
        // centred at their own width.
        const Qt::Alignment h = horizontalOf(columns[size_t(i)].textAlign);
        // A null cell still gets its slot, so the columns after it keep their place.
        if (cell) sl->addWidget(cell, 0, (h & Qt::AlignLeft) ? Qt::AlignVCenter : (h | Qt::AlignVCenter));
        l->addWidget(slot, std::max(1, columns[size_t(i)].flex));
        m_slots.push_back(slot);
    }
    m_cells = count;
    watchUiScale(this, [this](const UiMetrics&) { applyMargins(); });
    // The measuring row made by rowHeight() has index -1 and skips this. The tab stops come last
    // because they also cover the cells inside the row, which must already be there.
    if (table && table->config().onRowTap && index >= 0) {
        if (table->config().rowName) setAccessibleName(table->config().rowName(index));
        syncTabStops();
    }
}

// Keeps one Tab stop among the rows: the current row takes Tab, the others take focus by click,
// and the same answer goes to the widgets inside. Without it, Tab would walk through each built
// row before leaving the table.
void CommonTableRow::syncTabStops() {
    if (!m_table || !m_table->config().onRowTap) return;
    const bool current = m_table->currentRow() == m_index;
    setFocusPolicy(current ? Qt::StrongFocus : Qt::ClickFocus);
    focus_order::setStopsInside(this, current);
}

void CommonTableRow::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Focus that arrives by a click makes this row the current one; when focusRow() has already
    // done so, the table returns at once.
    if (m_table) m_table->rowFocused(m_index);
}

void CommonTableRow::keyPressEvent(QKeyEvent* e) {
    if (!m_table || !m_table->config().onRowTap) return QWidget::keyPressEvent(e);
    if (focus_order::isPressKey(e)) return m_table->rowTapped(m_index);
    const int last = int(m_table->config().rows.size()) - 1;
    int to = -1;
    switch (e->key()) {
    case Qt::Key_Down: to = std::min(last, m_index + 1); break;
    case Qt::Key_Up: to = std::max(0, m_index - 1); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    // Paging moves one row less than a view holds, so one row stays as a landmark. With 10 rows
    // per view, row 4 goes to 13, or to the last row if that comes sooner.
    case Qt::Key_PageDown: to = std::min(last, m_index + std::max(1, m_table->rowsPerView() - 1)); break;
    case Qt::Key_PageUp: to = std::max(0, m_index - std::max(1, m_table->rowsPerView() - 1)); break;
    default: return QWidget::keyPressEvent(e);
    }
    // Taken even when there is nowhere to go, so Up on the first row is not passed on to a parent.
    e->accept();
    if (to >= 0 && to != m_index) m_table->focusRow(to);
}

// Read from the table, so at most one row is lit, and a row made anew under a still pointer is lit
// without a fresh enter event.
bool CommonTableRow::isHovered() const { return m_table && m_table->hoveredRow() == m_index; }

void CommonTableRow::applyMargins() {
    const UiMetrics m = UiMetrics::of(this);
    // The extra 1 at the top is the room for the hairline that paintEvent() draws there.
    layout()->setContentsMargins(qRound(m.px(20)), 1 + qRound(m.pxY(16)), qRound(m.px(20)), qRound(m.pxY(16)));
}

bool CommonTableRow::event(QEvent* e) { return QWidget::event(e); }

void CommonTableRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isHovered() && m_table) p.fillRect(rect(), QColor::fromRgba(m_table->config().hoverFill));
    // Drawn after the hover fill, which covers the whole row and would otherwise hide the line.
    p.fillRect(QRectF(0, 0, width(), 1), QColor::fromRgba(kHairline));
}

void CommonTableRow::enterEvent(QEnterEvent*) {
    if (m_table) m_table->rowEntered(m_index);
}

void CommonTableRow::leaveEvent(QEvent*) {
    if (m_table) m_table->rowLeft(m_index);
}

void CommonTableRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_pressed = true;
    // An accepted press makes Qt send the matching release to this row and keeps the press from
    // reaching the parent.
    e->accept();
}

void CommonTableRow::mouseReleaseEvent(QMouseEvent* e) {
    // Cleared before the checks, so a press that ends outside the row cannot pair up with a later
    // release. A tap needs the left button pressed and let go within the row.
    const bool wasPressed = std::exchange(m_pressed, false);
    if (e->button() != Qt::LeftButton || !wasPressed || !rect().contains(e->position().toPoint())) return;
    if (m_table) m_table->rowTapped(m_index);
}

// --- table ---------------------------------------------------------------------------------------

ScrollOffsetStore& CommonTableWidget::offsets() {
    // Process-wide and kept until exit, like the page storage of the lists it serves.
    static ScrollOffsetStore* store = new ScrollOffsetStore;
    return *store;
}

CommonTableWidget::CommonTableWidget(CommonTableConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("common-table"));
    // Must come before build(), since makeRow() reads m_rowsAtRest to decide whether a row moves
    // in.
    m_rowsAtRest = Reveal::markSeen(m_config.revealId);
    if (!m_rowsAtRest) {
        m_entranceTimer = Clock::instance().createTimer(this);
        m_entranceTimer->setSingleShot(true);
        // From here on, rows made by scrolling or by a new config appear in place instead of
        // playing the entrance again.
        connect(m_entranceTimer.get(), &ClockTimer::timeout, this, [this] { m_entranceSettled = true; });
        m_entranceTimer->start(entranceMs());
    }
    m_panelLayout = bare_layouts::vbox(this);
    m_narrow = narrowNow();
    build();
    watchUiScale(this, [this](const UiMetrics&) {
        if (!m_frameLayout) return;
        // Crossing the limit needs the other frame, with or without the sideways scroller; any
        // other scale change needs new margins. The flag is flipped first because build() reads
        // it.
        if (narrowNow() != m_narrow) {
            m_narrow = !m_narrow;
            build();
        } else {
            applyMargins();
        }
    });
}

CommonTableWidget::~CommonTableWidget() {
    if (m_entranceTimer) m_entranceTimer->stop();
}

// The two limits use different units. With narrowBelow 600 and logical() turning that into 900, a
// table 850 wide is narrow by its own width, while a layout 850 wide is not narrow. A width equal
// to the limit is not narrow.
bool CommonTableWidget::narrowNow() const {
    const UiMetrics m = UiMetrics::of(this);
    if (m_config.narrowByOwnWidth) return width() < m.logical(m_config.narrowBelow);
    return m.layoutSize.width() < m_config.narrowBelow;
}

int CommonTableWidget::entranceMs() const {
    // All stagger steps, one full reveal and 60 ms more. If the step were 40 ms, 8 rows of 300 ms
    // each would give 320 + 300 + 60 = 680. A negative row count adds nothing.
    return kEntranceStaggerMs * std::max(0, m_config.revealMaxStaggered) + m_config.revealDurationMs + 60;
}

// Either pointer may be null: the plain column has no list and the wide layout has no sideways
// area. Called again after a body or frame is replaced, so the owner can drop its old pointers.
void CommonTableWidget::reportScrollAreas() {
    if (m_config.onScrollAreas) m_config.onScrollAreas(m_list, m_sideways);
}

// An empty table shows no loading row. When this is true the body is a list even for a few rows,
// because the plain column has no place for the placeholder.
bool CommonTableWidget::showsLoadingRow() const { return m_config.isLoadingMore && !m_config.rows.empty(); }

// Null is a normal answer for a list row away from the view, so callers must check it.
CommonTableRow* CommonTableWidget::rowWidget(int index) const {
    const auto it = m_built.find(index);
    return it == m_built.end() ? nullptr : it->second.data();
}

void CommonTableWidget::applyMargins() {
    const UiMetrics m = UiMetrics::of(this);
    if (m_config.framed) m_panelLayout->setContentsMargins(qRound(m.px(24)), qRound(m.pxY(24)), qRound(m.px(24)), qRound(m.pxY(24)));
    else m_panelLayout->setContentsMargins(0, 0, 0, 0);
    if (m_header && m_frameLayout) {
        // Wide tables leave room on the right of the header for the list's scrollbar (none when
        // the page scrolls for the table).
        const int right = (m_narrow || m_config.pageScrolls) ? 0 : qRound(m.logical(kScrollbarRoom));
        // Relies on build() adding the header's box to the frame first.
        m_frameLayout->itemAt(0)->widget()->layout()->setContentsMargins(0, 0, right, 0);
    }
    // In the narrow layout the frame keeps this width whatever the table's own width is, and the
    // sideways area scrolls over it.
    if (m_sideways && m_frame) m_frame->setFixedWidth(qRound(m.logical(kNarrowBoxWidth)));
}

// Replaces the frame, header and body. The old widgets are remembered here and deleted at the end,
// once the new ones are in place.
void CommonTableWidget::build() {
    // Set by the first build and then kept, so rows appended later get no entrance. A table first
    // built empty records 0 and none of its rows gets one.
    if (!m_initialRowCount) m_initialRowCount = int(m_config.rows.size());
    QScrollArea* oldSideways = m_sideways;
    QWidget* oldFrame = m_frame;
    m_built.clear();
    m_list = nullptr;
    m_listContent = nullptr;
    m_loadingRow = nullptr;

    m_frame = new QWidget;
    m_frame->setObjectName(QStringLiteral("common-table-frame"));
    m_frameLayout = bare_layouts::vbox(m_frame);
    auto* headerBox = new QWidget;
    bare_layouts::hbox(headerBox);
    m_header = new HeaderRow(m_config.columns, m_config.headerStyle);
    headerBox->layout()->addWidget(m_header);
    m_frameLayout->addWidget(headerBox);
    buildBody();

    if (m_narrow) {
        m_sideways = new QScrollArea;
        m_sideways->setObjectName(QStringLiteral("common-table-sideways"));
        m_sideways->setFrameShape(QFrame::NoFrame);
        m_sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_sideways->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_sideways->setWidgetResizable(false);
        clearScrollBackground(m_sideways);
        // The bar draws on no track; its sheet reaches only the bar.
        m_sideways->horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar { background: transparent; }"));
        setClearScrollWidget(m_sideways, m_frame);
        m_panelLayout->addWidget(m_sideways);
    } else {
        m_sideways = nullptr;
        m_panelLayout->addWidget(m_frame);
    }
    applyMargins();
    // Measured after applyMargins(), which fixes the frame's width. The scrollbar's height is
    // added so that the bar does not cover the last row.
    if (m_sideways) {
        m_frame->adjustSize();
        m_sideways->setFixedHeight(m_frame->sizeHint().height() + m_sideways->horizontalScrollBar()->sizeHint().height());
    }
    // An old sideways area owns the old frame and takes it along; deleting the frame as well would
    // free it twice.
    delete oldSideways;
    if (oldFrame && !oldSideways) delete oldFrame;
    reportScrollAreas();
}

void CommonTableWidget::buildBody() {
    const int n = int(m_config.rows.size());
    // During build() this is the body of the outgoing frame. If that frame is deleted first, Qt
    // drops the pending deletion. setConfig() has already cleared the pointer when it calls here.
    if (m_body) m_body->deleteLater();
    m_built.clear();
    m_list = nullptr;
    m_listContent = nullptr;
    m_loadingRow = nullptr;

    if (n >= kListFromRows || showsLoadingRow()) {
        m_list = new QScrollArea;
        m_list->setObjectName(QStringLiteral("common-table-list"));
        // Its rows take Tab; the list itself is no stop of its own.
        m_list->setFocusPolicy(Qt::ClickFocus);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(m_config.pageScrolls ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        // The content's size is set by layoutList() from the row count; a resizable content would
        // be stretched to the viewport instead.
        m_list->setWidgetResizable(false);
        clearScrollBackground(m_list);
        m_list->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
        m_listContent = new ListContent;
        m_listContent->setObjectName(QStringLiteral("common-table-list-content"));
        setClearScrollWidget(m_list, m_listContent);
        // A change of viewport width must lay the rows out again; eventFilter() handles it.
        m_list->viewport()->installEventFilter(this);
        // Rows for the new position are made first, and only then is the need for more data
        // checked.
        connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            materialise();
            onScroll();
        });
        m_body = m_list;
        m_frameLayout->addWidget(m_list);
        // Has to run before the offset is restored: until the content has its height, the
        // scrollbar has no range to hold a saved position.
        layoutList();
        // A list as tall as its rows never scrolls: the page keeps the position.
        if (!m_config.tableId.isEmpty() && !m_config.pageScrolls) {
            offsets().track(m_config.tableId, m_list);
            QPointer<QScrollArea> list = m_list;
            offsets().restore(m_config.tableId, m_list, [list] { return !list.isNull(); });
        }
        return;
    }
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("common-table-column"));
    auto* cl = bare_layouts::vbox(column);
    cl->setContentsMargins(0, 0, m_config.pageScrolls ? 0 : qRound(UiMetrics::of(this).logical(kScrollbarRoom)), 0);
    for (int i = 0; i < n; ++i) {
        CommonTableRow* row = makeRow(i);
        // A row with an entrance sits inside its Reveal, and that wrapper is what goes into the
        // layout. A plain row has no parent yet and goes in itself.
        QWidget* item = row->parentWidget() ? row->parentWidget() : row;
        cl->addWidget(item);
    }
    m_body = column;
    m_frameLayout->addWidget(column);
}

// Makes the row from its factory, wraps it if it has an entrance, and records it in m_built. The
// caller must place whichever is outermost, the row or its wrapper. A null factory gives a row
// without cells.
CommonTableRow* CommonTableWidget::makeRow(int index) {
    std::vector<QWidget*> cells = m_config.rows[size_t(index)] ? m_config.rows[size_t(index)]() : std::vector<QWidget*>{};
    auto* row = new CommonTableRow(this, index, m_config.columns, std::move(cells));
    if (m_initialRowCount && index < *m_initialRowCount && index < m_config.revealMaxStaggered) {
        Reveal::Config rc;
        rc.delayMs = Reveal::staggerDelay(index, m_config.revealMaxStaggered, kEntranceStaggerMs).value_or(0);
        rc.rise = m_config.revealRise;
        rc.durationMs = m_config.revealDurationMs;
        rc.replayOnEntrance = true;
        // Leading rows keep their wrapper after the entrance is over, but it no longer animates.
        rc.animate = !m_rowsAtRest && !m_entranceSettled;
        new Reveal(row, rc);  // takes the row as its child
    }
    m_built[index] = row;
    return row;
}

// One height serves for all rows, so a row's position is simply index * height. The value is
// cached for the width it was measured at; setting m_rowHeight to 0 forces a new measurement. An
// empty table gives 0.
int CommonTableWidget::rowHeight() const {
    const int w = m_listContent ? m_listContent->width() : width();
    if (m_rowHeight > 0 && m_rowHeightWidth == w) return m_rowHeight;
    if (m_config.rows.empty()) return 0;
    // Every row of a table has the same make-up; the first one measures them all.
    auto* self = const_cast<CommonTableWidget*>(this);
    std::vector<QWidget*> cells = m_config.rows.front() ? m_config.rows.front()() : std::vector<QWidget*>{};
    // A hidden row built from the first row's cells, with this table as parent so it takes the
    // table's style. It is destroyed with its cells on return.
    CommonTableRow probe(self, -1, m_config.columns, std::move(cells), self);
    probe.hide();
    probe.ensurePolished();
    const int h = probe.hasHeightForWidth() && w > 0 ? probe.heightForWidth(w) : probe.sizeHint().height();
    // At least 1, since 0 means not measured and the height is used as a divisor.
    m_rowHeight = std::max(1, h);
    m_rowHeightWidth = w;
    return m_rowHeight;
}

void CommonTableWidget::layoutList() {
    if (!m_list || !m_listContent) return;
    const UiMetrics m = UiMetrics::of(this);
    const int n = int(m_config.rows.size());
    const int contentWidth = std::max(1, m_list->viewport()->width());
    // The width is set before rowHeight() is asked, because it measures at the content's width and
    // cells that wrap change height with it.
    m_listContent->resize(contentWidth, m_listContent->height());
    const int rowH = rowHeight();
    // With 50 rows of 57 the rows take 2850, and a loading row starts at y 2850 and adds its own
    // height.
    int total = n * rowH;
    if (showsLoadingRow()) {
        if (!m_loadingRow) {
            m_loadingRow = new LoadingRow;
            m_loadingRow->setParent(m_listContent);
            m_loadingRow->show();
        }
        const int lh = m_loadingRow->sizeHint().height();
        m_loadingRow->setGeometry(0, total, contentWidth, lh);
        total += lh;
    } else if (m_loadingRow) {
        delete m_loadingRow;
    }
    m_listContent->resize(contentWidth, total);
    // A list is never taller than its rows: with a limit of 480, a total of 300 gives 300 and a
    // total of 2850 gives 480 and a scrolling list.
    m_list->setFixedHeight(m_config.pageScrolls ? total : std::min(total, qRound(m.logical(m_config.listMaxHeight))));
    if (m_config.pageScrolls && m_sideways && m_frame && !m_fittingSideways) {
        // The sideways box grows with the rows, since the page scrolls for them.
        m_fittingSideways = true;
        // Resizing the frame can resize the list's viewport and so lead back into layoutList();
        // the flag keeps this block from running inside itself.
        m_frame->adjustSize();
        m_sideways->setFixedHeight(m_frame->sizeHint().height() + m_sideways->horizontalScrollBar()->sizeHint().height());
        m_fittingSideways = false;
    }
    // Rows that already exist are moved to the new width and height here; materialise() places
    // just the ones it makes.
    for (auto& [index, row] : m_built) {
        if (!row) continue;
        QWidget* item = row->parentWidget() != m_listContent ? row->parentWidget() : row;
        item->setGeometry(0, index * rowH, contentWidth, rowH);
    }
    materialise();
}

void CommonTableWidget::materialise() {
    if (!m_list || !m_listContent) return;
    // Comes first because viewSpan() depends on the page area found here.
    followPageArea();
    const UiMetrics m = UiMetrics::of(this);
    const int rowH = rowHeight();
    // No rows means a height of 0, which must not reach the divisions below.
    if (rowH <= 0) return;
    const int n = int(m_config.rows.size());
    const auto [top, bottom] = viewSpan();
    const int extent = qRound(m.logical(kCacheExtent));
    // With rows of 50, a view from 1000 to 1400 and an extent of 200, first is 800 / 50 = 16 and
    // last is 1600 / 50 = 32. A page view far above the table gives last = -1, so the loop below
    // makes nothing.
    const int first = std::max(0, (top - extent) / rowH);
    const int last = std::min(n - 1, std::max(-1, (bottom + extent) / rowH));
    // Rows that left the cache extent are let go; the ones now inside it are made. The current row
    // of a table that takes the keyboard stays: it is the table's Tab stop, wherever the view is.
    const int kept = rowsTakeKeys() ? m_current : -1;
    for (auto it = m_built.begin(); it != m_built.end();) {
        if ((it->first < first || it->first > last) && it->first != kept) {
            if (it->second) {
                // Deleting the row alone would leave an empty Reveal behind, so the wrapper goes
                // when there is one.
                QWidget* item = it->second->parentWidget() != m_listContent ? it->second->parentWidget() : it->second.data();
                // The row is about to vanish and cannot report the pointer leaving, so its
                // highlight is dropped here.
                if (m_hovered == it->first) m_hovered.reset();
                delete item;
            }
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    const int contentWidth = m_listContent->width();
    auto make = [&](int i) {
        // An entry whose widget has since been destroyed counts as not built and is made again.
        if (m_built.count(i) && m_built[i]) return;
        CommonTableRow* row = makeRow(i);
        QWidget* item = row->parentWidget() ? row->parentWidget() : row;
        item->setParent(m_listContent);
        item->setGeometry(0, i * rowH, contentWidth, rowH);
        // A child added to a parent that is already visible stays hidden until it is shown.
        item->show();
    };
    for (int i = first; i <= last; ++i) make(i);
    // The current row is made even when it lies outside the range; if the loop already made it,
    // this does nothing.
    if (kept >= 0 && kept < n) make(kept);
}

// Finds the nearest scroll area above the table and listens to it. The search starts at the
// parent, so the table's own list and sideways area are not candidates. It is repeated on each
// pass because the table may have moved to another page.
void CommonTableWidget::followPageArea() {
    if (!m_config.pageScrolls) return;
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* a = qobject_cast<QAbstractScrollArea*>(w)) {
            area = a;
            break;
        }
    // Also prevents a second connection to the same area, which would run each scroll step twice.
    if (area == m_pageArea) return;
    if (m_pageArea) {
        disconnect(m_pageScrollConn);
        m_pageArea->viewport()->removeEventFilter(this);
    }
    m_pageArea = area;
    if (!area) return;
    m_pageScrollConn = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        materialise();
        onScroll();
    });
    area->viewport()->installEventFilter(this);
}

// The visible stretch in the list content's own coordinates, whoever does the scrolling.
std::pair<int, int> CommonTableWidget::viewSpan() const {
    if (!m_list || !m_listContent) return {0, 0};
    if (!m_config.pageScrolls) {
        const int top = m_list->verticalScrollBar()->value();
        return {top, top + m_list->viewport()->height()};
    }
    QWidget* view = m_pageArea ? m_pageArea->viewport() : nullptr;
    if (!view || !view->isAncestorOf(m_listContent)) return {0, m_listContent->height()};  // no page: every row
    // With the content starting 300 below the top of the page's view, top is -300; with the page
    // scrolled 500 past its start, top is 500. Values beyond the content are cut off by
    // materialise().
    const int top = m_listContent->mapFrom(view, QPoint(0, 0)).y();
    return {top, top + view->height()};
}

void CommonTableWidget::onScroll() {
    if (!m_list || !m_config.hasMore || m_config.isLoadingMore) return;
    const qint64 now = Clock::instance().monotonicMs();
    // Scrolling fires many times near the end; the gap keeps this from turning into a request each
    // time.
    if (m_lastLoadMoreAt && now - *m_lastLoadMoreAt < kLoadMoreGapMs) return;
    const double within = UiMetrics::of(this).logical(kLoadMoreWithin);
    bool nearEnd = false;
    if (m_config.pageScrolls) {
        // The page's view has come within reach of the table's end.
        nearEnd = m_pageArea && m_listContent && viewSpan().second >= m_listContent->height() - within;
    } else {
        QScrollBar* bar = m_list->verticalScrollBar();
        // With a maximum of 2000 and a reach of 200, positions from 1800 on ask for more.
        nearEnd = bar->value() >= bar->maximum() - within;
    }
    if (nearEnd) {
        // Stored before the callback, which may change the rows and bring another scroll event
        // back here.
        m_lastLoadMoreAt = now;
        ++m_loadMoreRequests;
        if (m_config.onLoadMore) m_config.onLoadMore();
    }
}

// Takes one of three paths: a new column count rebuilds everything, a list that stays a list swaps
// its rows in place, and anything else replaces the body.
void CommonTableWidget::setConfig(CommonTableConfig config) {
    // Compares the old and new kind of body, so it must run while m_config still holds the old
    // config.
    const bool layoutKindChanged = (int(config.rows.size()) >= kListFromRows || (config.isLoadingMore && !config.rows.empty())) !=
                                   (int(m_config.rows.size()) >= kListFromRows || showsLoadingRow());
    const bool columnsChanged = config.columns.size() != m_config.columns.size();
    m_config = std::move(config);
    // Keeps the Tab stop on an existing row: with current 9 and 5 rows left it becomes 4. An empty
    // table gives 0.
    m_current = std::clamp(m_current, 0, std::max(0, int(m_config.rows.size()) - 1));
    const int unchanged = columnsChanged ? 0 : std::clamp(m_config.unchangedRows, 0, int(m_config.rows.size()));
    // Rows that stay keep the height the first of them measured.
    if (unchanged == 0) m_rowHeight = 0;
    if (columnsChanged) {
        build();
        return;
    }
    if (m_list && !layoutKindChanged) {
        // The rows near the viewport are made again from the new cells, but for the leading ones
        // the owner says are unchanged; the offset stays.
        // Let go later: the change may come from inside one of these rows' own events.
        for (auto it = m_built.begin(); it != m_built.end();) {
            if (it->first < unchanged && it->second) {
                ++it;
                continue;
            }
            if (it->second) {
                QWidget* item = it->second->parentWidget() != m_listContent ? it->second->parentWidget() : it->second.data();
                // Hidden at once, because a widget waiting for deleteLater() would still be
                // painted over its replacement.
                item->hide();
                item->deleteLater();
            }
            it = m_built.erase(it);
        }
        if (m_hovered && *m_hovered >= int(m_config.rows.size())) m_hovered.reset();
        // Moves the rows that were kept and, through materialise(), makes those that were just
        // removed.
        layoutList();
        return;
    }
    if (m_hovered && *m_hovered >= int(m_config.rows.size())) m_hovered.reset();
    const int oldFrameIndex = m_frameLayout->indexOf(m_body);
    Q_UNUSED(oldFrameIndex);
    if (m_body) {
        m_frameLayout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
        // Cleared so that buildBody() does not treat the outgoing body as its own to dispose of.
        m_body = nullptr;
    }
    buildBody();
    if (m_sideways && m_frame) {
        // The new body may have another height, and the sideways box has a fixed one that does not
        // follow by itself.
        m_frame->adjustSize();
        m_sideways->setFixedHeight(m_frame->sizeHint().height() + m_sideways->horizontalScrollBar()->sizeHint().height());
    }
    reportScrollAreas();
}

void CommonTableWidget::rowEntered(int index) {
    if (m_hovered == index) return;
    const std::optional<int> old = m_hovered;
    m_hovered = index;
    // Both rows are repainted, since the old one may not get its leave event until after this.
    if (old)
        if (CommonTableRow* r = rowWidget(*old)) r->update();
    if (CommonTableRow* r = rowWidget(index)) r->update();
}

void CommonTableWidget::rowLeft(int index) {
    // A row left after the pointer already entered the next one keeps the new highlight.
    if (m_hovered != index) return;
    m_hovered.reset();
    if (CommonTableRow* r = rowWidget(index)) r->update();
}

void CommonTableWidget::rowTapped(int index) {
    if (m_config.onRowTap) m_config.onRowTap(index);
}

void CommonTableWidget::rowFocused(int index) {
    if (index == m_current || index < 0 || index >= int(m_config.rows.size())) return;
    // The index changes before the rows are asked to sync, because each compares itself with
    // currentRow(). Either row may be unbuilt; it then picks up its state when it is made.
    const int old = std::exchange(m_current, index);
    if (CommonTableRow* r = rowWidget(old)) r->syncTabStops();
    if (CommonTableRow* r = rowWidget(index)) r->syncTabStops();
}

int CommonTableWidget::rowsPerView() const {
    const int rowH = rowHeight();
    if (rowH <= 0) return 1;
    const auto [top, bottom] = viewSpan();
    // Counts whole rows: a view of 400 with rows of 57 holds 7. Never less than 1, so paging
    // always has a step.
    return std::max(1, (bottom - top) / rowH);
}

void CommonTableWidget::scrollRowIntoView(int index) {
    if (!m_list || !m_listContent) return;
    // Scrolls whichever area moves the rows: the page when it scrolls for the table, otherwise the
    // list.
    QAbstractScrollArea* area = m_config.pageScrolls ? m_pageArea.data() : static_cast<QAbstractScrollArea*>(m_list.data());
    if (!area) return;
    QWidget* view = area->viewport();
    if (!view->isAncestorOf(m_listContent)) return;
    const int rowH = rowHeight();
    const int margin = qRound(UiMetrics::of(this).logical(24));
    const int top = m_listContent->mapTo(view, QPoint(0, index * rowH)).y();
    const int bottom = top + rowH;
    QScrollBar* bar = area->verticalScrollBar();
    // Moves just far enough to leave the margin. In a view of 400 with a margin of 24, a row from
    // 380 to 437 adds 437 - 400 + 24 = 61 and then ends at 376. The scrollbar itself limits the
    // value to its range.
    if (top < margin) bar->setValue(bar->value() + top - margin);
    else if (bottom > view->height() - margin) bar->setValue(bar->value() + bottom - view->height() + margin);
}

// The order matters: the view moves first, then the index becomes current so that materialise()
// keeps or makes its row, and only then is there sure to be a widget in a list to focus. End, for
// example, usually targets a row not yet built.
void CommonTableWidget::focusRow(int index) {
    if (!rowsTakeKeys() || index < 0 || index >= int(m_config.rows.size())) return;
    scrollRowIntoView(index);
    rowFocused(index);
    materialise();
    if (CommonTableRow* r = rowWidget(index)) {
        // Shown within the page's own scroll area too, when the table is one part of a longer page.
        focus_order::bringIntoView(r);
        r->setFocus(Qt::OtherFocusReason);
    }
}

void CommonTableWidget::paintEvent(QPaintEvent*) {
    if (!m_config.framed) return;
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kPanel));
    p.drawRoundedRect(QRectF(rect()), m.logical(2), m.logical(2));
}

void CommonTableWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (narrowNow() != m_narrow) {
        m_narrow = !m_narrow;
        // build() lays out the new body itself, so the plain relayout below is not needed after
        // it.
        build();
        return;
    }
    layoutList();
}

bool CommonTableWidget::event(QEvent* e) {
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange) {
        // A table is often placed in its page after construction. Until a page area is found,
        // viewSpan() covers all rows, so this is the point where the surplus ones are let go.
        followPageArea();
        materialise();
    }
    if (e->type() == QEvent::StyleChange) {
        // A new style can change fonts and so the row height, while the cached value would still
        // match by width.
        m_rowHeight = 0;
        if (narrowNow() != m_narrow) {
            m_narrow = !m_narrow;
            build();
        } else {
            applyMargins();
            layoutList();
        }
    }
    return QWidget::event(e);
}

bool CommonTableWidget::eventFilter(QObject* watched, QEvent* e) {
    // The type first: the areas' own children leave them as they are destroyed, and an area being
    // destroyed is no longer one to be asked for its viewport.
    if (e->type() == QEvent::Resize) {
        // The list's own viewport sets the row width, so everything is laid out again; a resized
        // page view just changes which rows are visible.
        if (m_list && watched == m_list->viewport()) layoutList();
        if (m_pageArea && watched == m_pageArea->viewport()) materialise();
    }
    // The event is watched, not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, e);
}
