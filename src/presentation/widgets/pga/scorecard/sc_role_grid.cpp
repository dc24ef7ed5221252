/*
 * Draws the role cards and arranges them on the 12-column grid, switching arrangement with the
 * width. A card with one untitled metric becomes a tile; others list their rows in one or more
 * columns. The grid builds a separate set of card widgets for each mode the first time that mode
 * is needed, keeps it, and shows one set at a time. Measuring and placing share a single routine,
 * so the height reported for a width matches the layout made at that width.
 */
#include "presentation/widgets/pga/scorecard/sc_role_grid.h"

#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/phase/phase_kit.h"
#include "presentation/widgets/pga/scorecard/sc_atoms.h"
#include "presentation/widgets/pga/scorecard/sc_layout.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace pga_colour;

namespace {
constexpr double kItemGap = 12;
constexpr double kColumnGap = 24;

// The size hint alone would be wrong for a card whose text wraps, so the height is asked for at
// the given width when the widget supports it.
int heightAt(const QWidget* w, int width) { return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height(); }
}  // namespace

// Tile

QString ScRoleTile::tipText(const std::optional<QString>& info, const ScKvDesc& kv) {
    // The card's own tip wins over the row's, as a tile has one title to hang a tip on.
    if (info && !info->isEmpty()) return *info;
    return kv.info.value_or(QString());
}

// Without a written note the row's label is used, unless it only repeats the title: title "Stacks"
// with label "stacks" gives no note, and the constructor then adds no note line.
QString ScRoleTile::noteText(const QString& title, const ScKvDesc& kv) {
    const QString note = scMetricNote(kv.metricKey.value_or(QString()));
    if (!note.isEmpty()) return note;
    if (kv.label.compare(title, Qt::CaseInsensitive) == 0) return {};
    return kv.label;
}

ScRoleTile::ScRoleTile(const QString& title, const std::optional<QString>& info, const ScKvDesc& kv, QWidget* parent)
    : QWidget(parent), m_note(noteText(title, kv)) {
    setObjectName(QStringLiteral("sc-role-tile"));
    const QString tip = tipText(info, kv);
    auto* titleRow = new ScTitleRow(title, tip.isEmpty() ? std::nullopt : std::optional<QString>(tip), this);
    m_tip = titleRow->tip();

    const QColor colour = scVerdictColour(kv.verdict);
    // Styles are functions of the metrics, not fixed values, so the text size can follow the
    // scale. The colour is captured by value because the function outlives this constructor.
    std::vector<PhaseRunsLine::Run> runs{{kv.value, [colour](const UiMetrics& m) { return statNumberStyle(m.textScale(), 23, colour); }}};
    if (kv.suffix) runs.push_back({QStringLiteral(" / ") + *kv.suffix, [](const UiMetrics& m) { return monoStyle(m.textScale(), 11, c(muted)); }, 0, true});
    m_value = new PhaseRunsLine(std::move(runs));
    m_value->setObjectName(QStringLiteral("sc-tile-value"));
    std::vector<QWidget*> wrapItems{m_value};
    if (kv.verdict) {
        m_pill = new ScVerdictPill(*kv.verdict);
        wrapItems.push_back(m_pill);
    }
    auto* wrap = new ScWrap(std::move(wrapItems), 10, 6, this);
    std::vector<ScStackItem> items{{titleRow}, {wrap, 12}};
    if (!m_note.isEmpty()) {
        auto* note = new KitText(m_note, [](const UiMetrics& m) { return pgaBodyText(11 * m.textScale(), 400, 16.0 / 11.0, c(label)); }, {}, this);
        note->setObjectName(QStringLiteral("sc-note"));
        items.push_back({note, 6});
    }
    auto* l = scStack(this, items, QMarginsF(16, 14, 16, 16));
    // Takes up spare height, so the contents stay at the top of a tile that is taller than they
    // need.
    l->addStretch(1);
}

QString ScRoleTile::valueLine() const { return m_value->plainText(); }

void ScRoleTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    scPaintBox(p, rect(), UiMetrics::of(this).zoom, c(hairline), c(0xFF070D16));
}

// Card

bool ScRoleCard::isTileDesc(const ScRoleCardDesc& desc) {
    // A sub-heading rules the tile out, since a tile has no place to show it.
    return desc.blocks.size() == 1 && desc.blocks[0].rows.size() == 1 && !desc.blocks[0].subhead;
}

// Fills columns in order with the rounded-up share: 7 items in 3 columns give 3, 3, 1, and 4 items
// give 2, 2, 0. The sizes add up to the item count, which the constructor relies on when it slices
// the list.
std::vector<int> ScRoleCard::chunkSizes(int items, int cols) {
    std::vector<int> out;
    if (cols < 2 || items < 2) return {std::max(items, 0)};
    const int per = (items + cols - 1) / cols;
    for (int k = 0; k < cols; ++k) out.push_back(std::clamp(items - k * per, 0, per));
    return out;
}

ScRoleCard::ScRoleCard(const ScRoleCardDesc& desc, int cols, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sc-role-card"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (isTileDesc(desc)) {
        m_tile = new ScRoleTile(desc.title, desc.info, desc.blocks[0].rows[0], this);
        l->addWidget(m_tile);
        m_columnItems = {1};
        return;
    }
    std::vector<QWidget*> items;
    for (const ScRoleBlock& block : desc.blocks) {
        for (size_t i = 0; i < block.rows.size(); ++i) {
            auto* kv = new ScKv(block.rows[i]);
            // The sub-heading and its first row form one item, so a column break cannot part them.
            // The item count also stays equal to the row count that the column number was chosen
            // from.
            if (i == 0 && block.subhead) {
                auto* sub = new ScSubhead(*block.subhead);
                items.push_back(scColumn({sub, kv}, 0));
            } else {
                items.push_back(kv);
            }
        }
    }
    m_columnItems = chunkSizes(int(items.size()), cols);
    QWidget* body;
    if (m_columnItems.size() < 2) {
        body = scColumn(items, kItemGap);
    } else {
        body = new QWidget;
        auto* row = new QHBoxLayout(body);
        size_t next = 0;
        for (int count : m_columnItems) {
            std::vector<QWidget*> chunk(items.begin() + long(next), items.begin() + long(next + size_t(count)));
            next += size_t(count);
            QWidget* column = scColumn(chunk, kItemGap);
            QSizePolicy sp = column->sizePolicy();
            // Ignoring the columns' own width hints lets the equal stretch factors alone decide,
            // so a long label cannot make its column wider than the others.
            sp.setHorizontalPolicy(QSizePolicy::Ignored);
            column->setSizePolicy(sp);
            row->addWidget(column, 1, Qt::AlignTop);
        }
        pgaSpacingFollowsScale(body, row, kColumnGap);
    }
    m_card = new ScCard(desc.title, desc.info, body, this);
    l->addWidget(m_card);
}

// Grid

ScRoleGrid::ScRoleGrid(std::vector<ScRoleCardDesc> cards, double gap, QWidget* parent) : QWidget(parent), m_descs(std::move(cards)), m_gap(gap) {
    setObjectName(QStringLiteral("sc-role-grid"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells a parent layout to ask heightForWidth, as the height depends on how the cards fall
    // into rows.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Same order as the cards, because a placement's index is used in both lists.
    for (const ScRoleCardDesc& s : m_descs) m_rowCounts.push_back(s.rowCount());
}

// The width is divided by the zoom so that the mode is chosen in layout pixels and does not change
// with the UI scale alone.
ScRoleGridMode ScRoleGrid::mode() const { return modeFor(width() / UiMetrics::of(this).zoom); }

ScRoleGridRows ScRoleGrid::placements() const { return scPlaceRoleCards(m_rowCounts, mode()); }

// May be called just to measure, so a const call can create widgets; the cast is needed to make
// the grid their parent. The cards of a set follow the rows and positions of its placements, which
// layoutAt relies on.
ScRoleGrid::Built& ScRoleGrid::built(ScRoleGridMode mode) const {
    auto it = m_built.find(mode);
    if (it != m_built.end()) return it->second;
    Built b;
    b.rows = scPlaceRoleCards(m_rowCounts, mode);
    auto* self = const_cast<ScRoleGrid*>(this);
    for (const auto& row : b.rows) {
        std::vector<ScRoleCard*> cards;
        for (const ScRolePlacement& p : row) {
            auto* card = new ScRoleCard(m_descs[size_t(p.index)], p.cols, self);
            // A set built while measuring another width stays hidden until layoutAt applies its
            // mode.
            card->setVisible(m_shown == mode);
            cards.push_back(card);
        }
        b.cards.push_back(std::move(cards));
    }
    return m_built.emplace(mode, std::move(b)).first->second;
}

std::vector<ScRoleCard*> ScRoleGrid::shownCards() const {
    std::vector<ScRoleCard*> out;
    if (m_descs.empty()) return out;
    for (const auto& row : built(mode()).cards) out.insert(out.end(), row.begin(), row.end());
    return out;
}

int ScRoleGrid::layoutAt(int w, bool apply) const {
    if (m_descs.empty()) return 0;
    const double z = UiMetrics::of(this).zoom;
    const ScRoleGridMode mode = modeFor(w / z);
    Built& b = built(mode);
    // Visibility changes only when applying, so a height query for another width leaves the shown
    // cards alone.
    if (apply && m_shown != mode) {
        for (auto& [m, other] : m_built)
            for (auto& row : other.cards)
                for (ScRoleCard* card : row) card->setVisible(m == mode);
        m_shown = mode;
    }
    const double gap = m_gap * z;
    int y = 0;
    for (size_t r = 0; r < b.rows.size(); ++r) {
        double x = 0;
        int rowHeight = 0;
        for (size_t i = 0; i < b.rows[r].size(); ++i) {
            // Width and gap are both already scaled here, so the result needs no further zoom.
            const double cw = scRoleSpanWidth(w, b.rows[r][i].span, gap);
            // Both edges are rounded from the exact position, so errors do not add up. At width
            // 1100 with gap 12, three cards of span 4 run 0-359, 371-729 and 741-1100, ending
            // flush with the grid.
            const int x0 = int(std::lround(x)), x1 = int(std::lround(x + cw));
            ScRoleCard* card = b.cards[r][i];
            const int h = heightAt(card, x1 - x0);
            // Each card keeps its own height; the tallest one only decides where the next row
            // starts.
            if (apply) card->setGeometry(x0, y, x1 - x0, h);
            rowHeight = std::max(rowHeight, h);
            x += cw + gap;
        }
        y += rowHeight + (r + 1 < b.rows.size() ? int(std::lround(gap)) : 0);
    }
    return y;
}

int ScRoleGrid::heightForWidth(int w) const { return layoutAt(w, false); }

QSize ScRoleGrid::sizeHint() const {
    if (m_descs.empty()) return QSize(0, 0);
    // A nominal width of 1100 layout pixels, used because the height cannot be given without one.
    const int w = qRound(1100 * UiMetrics::of(this).zoom);
    return QSize(w, heightForWidth(w));
}

void ScRoleGrid::resizeEvent(QResizeEvent*) { layoutAt(width(), true); }

bool ScRoleGrid::event(QEvent* e) {
    // A card's contents changed size. The width may stay the same, in which case no resize would
    // follow, so the cards are placed again here after the parent is told that the height may
    // differ.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layoutAt(width(), true);
    }
    return QWidget::event(e);
}
