/*
 * Converts layout pixels into geometry at the current zoom for a painted box, a vertical stack, a
 * wrapping row, a tile grid and a section with a ruled header. The wrapping row, the grid and the
 * header each compute their arrangement for a width in one function, and both the height they
 * report and the rectangles they apply come from it. The stack builds a box layout once and
 * rescales its gaps and margins when the scale changes. The wrapping row and the header place
 * their children by hand, so they also handle LayoutRequest events themselves.
 */
#include "presentation/widgets/pga/scorecard/sc_layout.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_enums.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace pga_colour;

namespace {
int itemHeight(QLayoutItem* item, int w) { return item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height(); }
int widgetHeight(const QWidget* wd, int w) { return wd->hasHeightForWidth() ? wd->heightForWidth(w) : wd->sizeHint().height(); }
}  // namespace

// Rounds four small corner tiles through pgaStrokeBox and draws the straight edges and the fill as
// plain rectangles. save and restore bring back the caller's clip and render hints.
void scPaintBox(QPainter& p, const QRectF& r, double zoom, const QColor& border, const std::optional<QColor>& fill) {
    const double bw = zoom;
    // At zoom 1 this is ceil(3) + 1 = 4, so a box under 12 px in either direction is drawn whole.
    // The factor 3 leaves room for tiles of twice the corner and for strips between the corners.
    const double corner = std::ceil(2 * zoom + bw) + 1;
    if (r.width() < 3 * corner || r.height() < 3 * corner) {
        pgaStrokeBox(p, r, zoom, border, fill);
        return;
    }
    p.save();
    const QRectF corners[] = {QRectF(r.left(), r.top(), corner, corner), QRectF(r.right() - corner, r.top(), corner, corner),
                              QRectF(r.left(), r.bottom() - corner, corner, corner), QRectF(r.right() - corner, r.bottom() - corner, corner, corner)};
    // Each corner is drawn as the same rounded box shrunk to twice the corner, anchored at that
    // corner and clipped to it: its arc and edges are those of the full box there.
    const QSizeF small(2 * corner, 2 * corner);
    const QPointF anchors[] = {r.topLeft(), QPointF(r.right() - small.width(), r.top()), QPointF(r.left(), r.bottom() - small.height()),
                               QPointF(r.right() - small.width(), r.bottom() - small.height())};
    for (int i = 0; i < 4; ++i) {
        p.setClipRect(corners[i]);
        pgaStrokeBox(p, QRectF(anchors[i], small), zoom, border, fill);
    }
    // The last corner's clip is still set and would cut away the strips below. Antialiasing goes
    // off so that strips meeting at a fractional zoom show no half-covered seam.
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF body = r.adjusted(bw, bw, -bw, -bw);
    if (fill) {
        // The three pieces leave out the corner squares and don't overlap, so a translucent fill
        // is not laid down twice.
        p.fillRect(QRectF(r.left() + corner, r.top(), r.width() - 2 * corner, r.height()), *fill);
        p.fillRect(QRectF(r.left(), r.top() + corner, corner, r.height() - 2 * corner), *fill);
        p.fillRect(QRectF(r.right() - corner, r.top() + corner, corner, r.height() - 2 * corner), *fill);
    }
    p.fillRect(QRectF(r.left() + corner, r.top(), r.width() - 2 * corner, bw), border);
    p.fillRect(QRectF(r.left() + corner, body.bottom(), r.width() - 2 * corner, bw), border);
    p.fillRect(QRectF(r.left(), r.top() + corner, bw, r.height() - 2 * corner), border);
    p.fillRect(QRectF(body.right(), r.top() + corner, bw, r.height() - 2 * corner), border);
    p.restore();
}

QVBoxLayout* scStack(QWidget* owner, const std::vector<ScStackItem>& items, QMarginsF margins) {
    auto* l = new QVBoxLayout(owner);
    l->setSpacing(0);
    std::vector<std::pair<QSpacerItem*, double>> gaps;
    for (const ScStackItem& item : items) {
        if (!item.widget && !item.layout) continue;
        if (item.gapBefore > 0 && l->count() > 0) {
            auto* gap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            l->addSpacerItem(gap);
            gaps.emplace_back(gap, item.gapBefore);
        }
        if (item.widget)
            l->addWidget(item.widget);
        else
            l->addLayout(item.layout);
    }
    // The spacers are made with no height and get their size here: 12 at zoom 1.25 becomes 15. The
    // callback keeps plain pointers to them, so they must not be taken out of the returned layout
    // and deleted.
    watchUiScale(owner, [l, gaps, margins](const UiMetrics& m) {
        for (const auto& [gap, px] : gaps) gap->changeSize(0, qRound(px * m.zoom), QSizePolicy::Minimum, QSizePolicy::Fixed);
        l->setContentsMargins(qRound(margins.left() * m.zoom), qRound(margins.top() * m.zoom), qRound(margins.right() * m.zoom),
                              qRound(margins.bottom() * m.zoom));
        // A changed spacer size has no effect on a layout already computed until the layout is
        // invalidated.
        l->invalidate();
    });
    return l;
}

// Wrap

ScWrap::ScWrap(std::vector<QWidget*> items, double spacing, double runSpacing, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_spacing(spacing), m_runSpacing(runSpacing) {
    setObjectName(QStringLiteral("sc-wrap"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Parent layouts ask for a height by width only when the widget reports this flag; without it
    // a wrapped row would get the height of a single run.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    for (QWidget* w : m_items) w->setParent(this);
}

// Computes the rectangles for width w in two passes: the first sets x and splits the runs, the
// second sets y, which needs the tallest item of the run. Both output pointers may be null.
std::vector<QRect> ScWrap::arrange(int w, int* height, int* runCount) const {
    const double z = UiMetrics::of(this).zoom;
    const int gap = qRound(m_spacing * z), run = qRound(m_runSpacing * z);
    std::vector<QRect> out(m_items.size());
    std::vector<std::vector<size_t>> runs;
    int x = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QSize hint = m_items[i]->sizeHint();
        const int iw = w > 0 ? std::min(hint.width(), w) : hint.width();
        // An item wider than the row is narrowed to it and asked again for its height, since
        // wrapped text grows taller.
        const int ih = iw < hint.width() ? widgetHeight(m_items[i], iw) : hint.height();
        // With w 100, a gap of 8 and items of 60, 30 and 40, the first two end at 98 and the third
        // starts a new run.
        if (runs.empty() || (x > 0 && x + gap + iw > w)) {
            runs.emplace_back();
            x = 0;
        } else if (x > 0) {
            x += gap;
        }
        runs.back().push_back(i);
        out[i] = QRect(x, 0, iw, ih);
        x += iw;
    }
    int y = 0;
    for (const auto& line : runs) {
        int lh = 0;
        for (size_t i : line) lh = std::max(lh, out[i].height());
        for (size_t i : line) out[i].moveTo(out[i].x(), y + (lh - out[i].height()) / 2);
        y += lh + run;
    }
    // Each run added the gap below it, so the last one is taken off: two runs of 20 with a gap of
    // 4 give 44.
    if (height) *height = runs.empty() ? 0 : y - run;
    if (runCount) *runCount = int(runs.size());
    return out;
}

int ScWrap::runCount(int width) const {
    int n = 0;
    arrange(width, nullptr, &n);
    return n;
}

int ScWrap::heightForWidth(int w) const {
    int h = 0;
    arrange(w, &h);
    return h;
}

QSize ScWrap::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    int w = 0, h = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QSize s = m_items[i]->sizeHint();
        w += s.width() + (i > 0 ? qRound(m_spacing * z) : 0);
        h = std::max(h, s.height());
    }
    return QSize(w, h);
}

QSize ScWrap::minimumSizeHint() const { return QSize(0, 0); }

void ScWrap::place() {
    const auto rects = arrange(width(), nullptr);
    for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->setGeometry(rects[i]);
}

// A child whose hint changes causes a LayoutRequest here. updateGeometry passes the change on to
// the parent layout, and place() runs at once because this widget may keep its size and then gets
// no resizeEvent.
bool ScWrap::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

void ScWrap::resizeEvent(QResizeEvent*) { place(); }

// Responsive grid

ScResponsiveGrid::ScResponsiveGrid(int maxColumns, double minTileWidth, bool equalHeightRows, QWidget* parent)
    : QLayout(parent), m_maxColumns(std::max(1, maxColumns)), m_minTileWidth(minTileWidth), m_equalRows(equalHeightRows) {
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass has to delete its own items; deleting a widget's item leaves the widget
// itself alive, as that belongs to its parent.
ScResponsiveGrid::~ScResponsiveGrid() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// Finds the most columns whose tiles still reach the minimum, in layout pixels. For width 500, at
// most 4 columns and a minimum of 150, 4 give (500 - 36) / 4 = 116 and 3 give 158.7, so the answer
// is 3. One column is kept however narrow it is.
int ScResponsiveGrid::columnsFor(double width, int maxColumns, double minTileWidth) {
    int columns = std::max(1, maxColumns);
    while (columns > 1 && (width - 12.0 * (columns - 1)) / columns < minTileWidth) --columns;
    return columns;
}

// Uses the fewest rows and spreads the items over them, longer rows first: 7 items in 3 columns
// give 3, 2, 2 and not 3, 3, 1.
std::vector<int> ScResponsiveGrid::rowSizes(int n, int columns) {
    std::vector<int> out;
    if (n <= 0) return out;
    columns = std::max(1, columns);
    const int rows = (n + columns - 1) / columns;
    for (int r = 0; r < rows; ++r) out.push_back(n / rows + (r < n % rows ? 1 : 0));
    return out;
}

void ScResponsiveGrid::addItem(QLayoutItem* item) {
    m_items.push_back(item);
    invalidate();
}

QLayoutItem* ScResponsiveGrid::itemAt(int index) const {
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)] : nullptr;
}

QLayoutItem* ScResponsiveGrid::takeAt(int index) {
    if (index < 0 || index >= int(m_items.size())) return nullptr;
    QLayoutItem* item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

double ScResponsiveGrid::zoom() const { return parentWidget() ? UiMetrics::of(parentWidget()).zoom : 1.0; }

QSize ScResponsiveGrid::sizeHint() const {
    if (m_items.empty()) return QSize(0, 0);
    const double z = zoom();
    int w = 0;
    for (QLayoutItem* item : m_items) w = std::max(w, item->sizeHint().width());
    const int cols = std::min(m_maxColumns, int(m_items.size()));
    const int width = std::max(w, int(std::ceil(m_minTileWidth * z))) * cols + qRound(12 * z) * (cols - 1);
    return QSize(width, heightForWidth(width));
}

QSize ScResponsiveGrid::minimumSize() const { return QSize(0, 0); }

int ScResponsiveGrid::heightForWidth(int w) const { return doLayout(QRect(0, 0, w, 0), false); }

void ScResponsiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int ScResponsiveGrid::doLayout(const QRect& rect, bool apply) const {
    const int n = int(m_items.size());
    if (n == 0) return 0;
    const double z = zoom();
    const double gap = 12 * z;
    const int columns = columnsFor(rect.width() / z, m_maxColumns, m_minTileWidth);
    int y = rect.y(), index = 0;
    const std::vector<int> rows = rowSizes(n, columns);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int inRow = rows[r];
        // The tile width is worked out per row, so a row with fewer items has wider tiles and
        // still fills the full width.
        const double tile = (rect.width() - gap * (inRow - 1)) / inRow;
        std::vector<QRect> cells;
        int rowHeight = 0;
        for (int i = 0; i < inRow; ++i) {
            // Both edges are rounded from the exact position, so errors don't add up. Width 100
            // with 3 tiles at zoom 1 gives a tile of 25.33 and cells 0-25, 37-63 and 75-100, the
            // last ending at the edge.
            const int x0 = rect.x() + int(std::lround(i * (tile + gap)));
            const int x1 = rect.x() + int(std::lround(i * (tile + gap) + tile));
            const int h = itemHeight(m_items[size_t(index + i)], x1 - x0);
            cells.emplace_back(x0, y, x1 - x0, h);
            rowHeight = std::max(rowHeight, h);
        }
        if (apply)
            for (int i = 0; i < inRow; ++i) {
                QRect cell = cells[size_t(i)];
                // Otherwise a tile keeps its own height at the top of the row; the next row still
                // starts below the tallest.
                if (m_equalRows) cell.setHeight(rowHeight);
                m_items[size_t(index + i)]->setGeometry(cell);
            }
        index += inRow;
        y += rowHeight + (r + 1 < rows.size() ? qRound(gap) : 0);
    }
    return y - rect.y();
}

// Section shell

namespace {
TextStyle shellTitleStyle(const UiMetrics& m) {
    const double ts = m.textScale();
    return pgaDisplayText(19 * ts, 700, 0.2 * ts, 1.2, c(value));
}
TextStyle shellSubtitleStyle(const UiMetrics& m) { return pgaBodyText(11 * m.textScale(), 400, 16.0 / 11.0, c(muted)); }

// The header row with its rule: title and subtitle standing on one bottom edge, the subtitle 3 px
// higher, the rule 10 px under the row.
class ShellHeader : public QWidget {
public:
    ShellHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sc-section-header"));
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        KitTextOptions one;
        one.wrap = false;
        m_title = new KitText(title, shellTitleStyle, one, this);
        m_title->setObjectName(QStringLiteral("sc-section-title"));
        m_subtitle = new KitText(subtitle, shellSubtitleStyle, {}, this);
        m_subtitle->setObjectName(QStringLiteral("sc-section-subtitle"));
    }
    QString title() const { return m_title->text(); }
    QString subtitle() const { return m_subtitle->text(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return geometryFor(w).height; }
    QSize sizeHint() const override {
        const int w = m_title->sizeHint().width() + m_subtitle->sizeHint().width() + qRound(16 * zoom());
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(0)); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Geo g = geometryFor(width());
        p.fillRect(QRect(0, g.ruleY, width(), std::max(1, qRound(zoom()))), c(hairline));
    }

private:
    struct Geo {
        QRect title, subtitle;
        int ruleY = 0;
        int height = 0;
    };
    double zoom() const { return UiMetrics::of(this).zoom; }
    // The title takes its width first and the subtitle wraps in the rest. At zoom 1, a title 23
    // high and a subtitle of 16 give a row of 23, tops of 0 and 4 and the rule at 33; a subtitle
    // of 32 makes the row 35 and moves the title down to 12.
    Geo geometryFor(int w) const {
        const double z = zoom();
        const int gap = qRound(16 * z), raise = qRound(3 * z);
        const int tw = std::min(m_title->sizeHint().width(), std::max(0, w));
        const int th = m_title->sizeHint().height();
        const int sw = std::max(0, w - tw - gap);
        // An empty subtitle takes no height, and the width asked for is at least 1 even when the
        // title uses up the row.
        const int sh = m_subtitle->text().isEmpty() ? 0 : m_subtitle->heightForWidth(std::max(1, sw));
        const int row = std::max(th, sh + raise);
        Geo g;
        g.title = QRect(0, row - th, tw, th);
        g.subtitle = QRect(tw + gap, row - raise - sh, sw, sh);
        g.ruleY = row + qRound(10 * z);
        g.height = g.ruleY + std::max(1, qRound(z));
        return g;
    }
    void place() {
        const Geo g = geometryFor(width());
        m_title->setGeometry(g.title);
        m_subtitle->setGeometry(g.subtitle);
    }
    KitText* m_title;
    KitText* m_subtitle;
};
}  // namespace

ScSectionShell::ScSectionShell(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent)
    : QWidget(parent), m_header(new ShellHeader(title, subtitle, this)), m_body(body) {
    setObjectName(QStringLiteral("sc-section-shell"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_header);
    if (m_body) l->addWidget(m_body);
    pgaSpacingFollowsScale(this, l, 16);
}

// The cast holds because the constructor sets m_header to a ShellHeader, a type local to this
// file.
QString ScSectionShell::title() const { return static_cast<ShellHeader*>(m_header)->title(); }
QString ScSectionShell::subtitle() const { return static_cast<ShellHeader*>(m_header)->subtitle(); }
