/*
 * Builds the modal window in which a player picks a hero and role and reads the matching benchmark
 * tiles. Picks go to ExplorerModalState, whose changed signal runs rebuild(); that refreshes the
 * pickers and swaps the results when their signature differs. openBenchmarkExplorer shows the
 * modal in an overlay route and then attaches that route to it. The first show starts the state
 * and the entrance, and dismiss() plays the transition backwards before closing the route. Sizes
 * are kept in logical units and become pixels through UiMetrics, so layouts are recomputed for the
 * current scale.
 */
#include "presentation/widgets/benchmark_explorer/explorer_modal.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/benchmark_explorer/explorer_parts.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/motion/smooth_scroll.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_case.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace PerfSkin;
using namespace BenchmarkExplorer;

namespace {
using argb::c;

constexpr double kPadX = 24.0;
constexpr double kCellGap = 8.0;
constexpr double kCellHeight = 190.0;
constexpr int kQuickPickCount = 5;

// Returns a function of the metrics instead of a finished style, so the text can be styled again
// for another scale. Without a colour the builder's own one stays.
KitText::StyleFn styled(TextStyle (*builder)(double), std::optional<QColor> color = std::nullopt) {
    return [builder, color](const UiMetrics& m) {
        TextStyle s = builder(m.textScale());
        if (color) s = s.withColor(*color);
        return s;
    };
}

// Indexed by roleIndex, so the order must follow the values of RiRole.
const std::array<QString, 5>& chipLabels() {
    static const std::array<QString, 5> labels{QStringLiteral("CARRY"), QStringLiteral("MID"), QStringLiteral("OFFLANE"),
                                               QStringLiteral("SOFT SUP"), QStringLiteral("HARD SUP")};
    return labels;
}

// The enumerator's value doubles as the position of the role's label, its chip in m_chips and its
// slot in the sweep relay. Reordering RiRole therefore affects all three.
int roleIndex(RiRole role) { return int(role); }

// The window's surface: 0xFF070D16, a faint 1 px border, corner radius 2, its contents clipped.
class ExplorerBox : public QWidget {
public:
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double lw = m.logical(1);
        p.setPen(QPen(c(0x14FFFFFF), lw));
        p.setBrush(c(0xFF070D16));
        // A stroke is centred on its path, so the rectangle is inset by half the line width;
        // otherwise the outer half of the border would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), m.logical(2), m.logical(2));
    }
    void resizeEvent(QResizeEvent*) override {
        const double r = UiMetrics::of(this).logical(2);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), r, r);
        // The mask is what clips the child widgets to the rounded corners. It is in widget pixels
        // and does not follow the size by itself, so it is set again on each resize.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    // Presses on the window stop here: they never reach the barrier.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// Lays its children left to right and wraps them, `gap` apart on a line and `runGap` between lines.
class WrapRow : public QWidget {
public:
    // The row takes over the items as children, so they are deleted with it.
    WrapRow(QList<QWidget*> items, double gap, double runGap, QWidget* parent = nullptr) : QWidget(parent), m_items(items), m_gap(gap), m_runGap(runGap) {
        for (QWidget* w : m_items) w->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    // The preferred size is all items on one line. The max() keeps an empty row from subtracting a
    // gap.
    QSize sizeHint() const override {
        int w = 0;
        for (QWidget* i : m_items) w += i->sizeHint().width();
        w += qRound(UiMetrics::of(this).logical(m_gap)) * std::max<int>(0, int(m_items.size()) - 1);
        return QSize(w, heightForWidth(w));
    }
protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
private:
    // Measuring and placing share this loop, so the height reported for a width is the height the
    // items really take. With width 200 and gap 20, three items of 90 go to x 0 and 110, and the
    // third would end at 310, so it wraps.
    int place(int width, bool apply) const {
        const UiMetrics m = UiMetrics::of(this);
        const int gap = qRound(m.logical(m_gap)), run = qRound(m.logical(m_runGap));
        int x = 0, y = 0, line = 0;
        for (QWidget* i : m_items) {
            const QSize s = i->sizeHint();
            // The x > 0 test lets an item wider than the row stay where it is instead of leaving
            // an empty line above it; it is then cut down to the row's width below.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + run;
                line = 0;
            }
            if (apply) i->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + gap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget*> m_items;
    double m_gap, m_runGap;
};

// The stat grid: cells of (w - (columns - 1) x 8) / columns by 190, 8 apart, revealed in a stagger.
class StatGrid : public QWidget {
public:
    explicit StatGrid(QList<QWidget*> tiles, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("explorer-stat-grid"));
        RevealGroup::Config rc;
        // The layout callback is empty on purpose: the grid positions the group's items itself in
        // resizeEvent.
        m_group = new RevealGroup(tiles, rc, [](QWidget*, const QList<Reveal*>&) {}, this);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        const UiMetrics m = UiMetrics::of(this);
        const int n = int(m_group->items().size());
        if (n == 0) return 0;
        const int cols = ExplorerModal::gridColumnsFor(w / m.zoom);
        // Division rounded up: 11 tiles in 4 columns make (11 + 3) / 4 = 3 rows, which is 3 x 190
        // + 2 x 8 = 586 logical units high.
        const int rows = (n + cols - 1) / cols;
        return qRound(m.logical(rows * kCellHeight + (rows - 1) * kCellGap));
    }
    QSize sizeHint() const override { return QSize(qRound(UiMetrics::of(this).logical(1000)), heightForWidth(qRound(UiMetrics::of(this).logical(1000)))); }
protected:
    // Columns come from the same function as in heightForWidth, so the last row ends at the height
    // reported there. Positions are computed in logical units and rounded per cell, which keeps
    // rounding errors from adding up along a row.
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        m_group->setGeometry(rect());
        const double w = width() / m.zoom;
        const int cols = ExplorerModal::gridColumnsFor(w);
        const double cell = ExplorerModal::cellWidthFor(w);
        setProperty("columns", cols);
        const auto& items = m_group->items();
        for (int i = 0; i < items.size(); ++i) {
            const int col = i % cols, row = i / cols;
            const double x = col * (cell + kCellGap), y = row * (kCellHeight + kCellGap);
            items[i]->setGeometry(QRectF(m.logical(x), m.logical(y), m.logical(cell), m.logical(kCellHeight)).toRect());
        }
    }
private:
    RevealGroup* m_group;
};

}  // namespace

namespace BenchmarkExplorer {
// The scroll area's content: the results swap with its padding, as tall as its current view.
class ResultsPane : public QWidget {
public:
    explicit ResultsPane(SwapContent* swap, QWidget* parent = nullptr) : QWidget(parent), m_swap(swap) {
        swap->setParent(this);
        setObjectName(QStringLiteral("explorer-results"));
    }
    bool hasHeightForWidth() const override { return true; }
    // The current view's height at the inner width, plus 20 above and 28 below. resizeEvent takes
    // off the same two as 48, so the numbers must change together. With no view the padding alone
    // remains.
    int heightForWidth(int w) const override {
        const UiMetrics m = UiMetrics::of(this);
        const int pad = qRound(m.logical(kPadX));
        QWidget* cur = m_swap->current();
        const int inner = w - 2 * pad;
        int h = 0;
        if (cur) h = cur->hasHeightForWidth() ? cur->heightForWidth(inner) : cur->sizeHint().height();
        return h + qRound(m.logical(20)) + qRound(m.logical(28));
    }
    QSize sizeHint() const override { return QSize(100, heightForWidth(100)); }
    // For a view swapped in while the pane keeps its size: no resize event arrives then, so the
    // handler is called directly. It gets a null event and must not read it.
    void relayout() {
        updateGeometry();
        resizeEvent(nullptr);
    }
protected:
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        const int pad = qRound(m.logical(kPadX));
        m_swap->setGeometry(pad, qRound(m.logical(20)), std::max(0, width() - 2 * pad), std::max(0, height() - qRound(m.logical(48))));
        // The scroll area sizes its widget from the minimum height: it asks only layouts for a
        // height for the width.
        const int h = heightForWidth(width());
        // Raising the minimum height can resize the pane and bring this handler back; the
        // comparison ends that as soon as the height is right.
        if (minimumHeight() != h) setMinimumHeight(h);
    }
private:
    SwapContent* m_swap;
};
}  // namespace BenchmarkExplorer

namespace {
// The data view: title row, legend, stat grid and the closing note.
class BenchmarkView : public QWidget {
public:
    // The rows become children of the view and are stacked in list order, the title row first,
    // since the first gap is a special one.
    BenchmarkView(QList<QWidget*> rows, QWidget* parent = nullptr) : QWidget(parent), m_rows(rows) {
        setObjectName(QStringLiteral("explorer-benchmark"));
        for (QWidget* r : m_rows) r->setParent(this);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    // As wide as it is given: the results swap centres narrower views only.
    QSize sizeHint() const override { return QSize(100000, heightForWidth(qRound(UiMetrics::of(this).logical(1000)))); }
protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
private:
    // Shared by measuring and placing, so both agree. The gap is 12 after the title row, 16 after
    // the others and none after the last.
    int place(int w, bool apply) const {
        const UiMetrics m = UiMetrics::of(this);
        int y = 0;
        for (int i = 0; i < m_rows.size(); ++i) {
            QWidget* r = m_rows[i];
            int rw = w;
            const QSize hint = r->sizeHint();
            // Rows are given their geometry directly, so a maximum width has to be applied before
            // the height is asked for. This is how the closing note wraps at its own narrower
            // width.
            if (r->maximumWidth() < QWIDGETSIZE_MAX) rw = std::min(w, r->maximumWidth());
            const int h = r->hasHeightForWidth() ? r->heightForWidth(rw) : hint.height();
            if (apply) r->setGeometry(0, y, rw, h);
            y += h;
            if (i + 1 < m_rows.size()) y += qRound(m.logical(i == 0 ? 12 : 16));
        }
        return y;
    }
    QList<QWidget*> m_rows;
};

// Puts a small heading above a widget and returns the pair without a parent; the caller's layout
// adopts it. The heading is also handed out through eyebrowOut.
QWidget* eyebrowOver(const QString& eyebrow, QWidget* below, Qt::Alignment align, QWidget*& eyebrowOut) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    auto* e = new PerfEyebrow(eyebrow);
    // The heading fills the column's width, so for a right-aligned pair its text must be aligned
    // to the right as well.
    if (align & Qt::AlignRight) e->setOptions([] {
            KitTextOptions o;
            o.wrap = false;
            o.maxLines = 1;
            o.alignment = Qt::AlignRight | Qt::AlignTop;
            return o;
        }());
    col->addWidget(e);
    col->addWidget(below, 0, align);
    watchUiScale(w, [col](const UiMetrics& m) { col->setSpacing(qRound(m.logical(6))); });
    eyebrowOut = e;
    return w;
}
}  // namespace

// ---- the window ---------------------------------------------------------------------------------

QSizeF ExplorerModal::boxSizeFor(QSizeF layoutSize) {
    // In logical units. A layout of 1440 x 900 gives 0.82 x 1440 = 1180.8, held to 1080, by 774.
    // Below about 878 the width stays at 720, so the box can be wider than a very narrow layout.
    return QSizeF(std::clamp(0.82 * layoutSize.width(), 720.0, 1080.0), 0.86 * layoutSize.height());
}

// The downward offset of the box in logical units: 12 while the curve is at 0, and none once it
// reaches 1.
double ExplorerModal::shiftAt(double t) { return (1.0 - MotionCurves::entrance.valueAt(std::clamp(t, 0.0, 1.0))) * 12.0; }

// The width left after the gaps, shared out evenly: with 4 columns, 900 gives (900 - 24) / 4 =
// 219.
double ExplorerModal::cellWidthFor(double width) {
    const int cols = gridColumnsFor(width);
    return (width - (cols - 1) * kCellGap) / cols;
}

ExplorerModal::ExplorerModal(QString rank, RiRole role, RiHeroesByRole heroesByRole, RiGoalKeysByRole goalKeys, QWidget* parent)
    : QWidget(parent), m_goalKeys(std::move(goalKeys)) {
    setObjectName(QStringLiteral("benchmark-explorer"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Must exist before the header and pickers are built, since both read the bracket or role data
    // from it.
    m_state = new ExplorerModalState(std::move(rank), role, std::move(heroesByRole), this);

    m_box = new ExplorerBox(this);
    m_box->setObjectName(QStringLiteral("benchmark-explorer-window"));
    auto* col = new QVBoxLayout(m_box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    buildHeader(col);
    col->addWidget(new PerfHairline(false));
    // Without a bracket there is nothing to pick for, so the picker widgets are never made. Code
    // that uses them later has to test for null first.
    if (m_state->bracket()) buildPickers(col);

    m_results = new SwapContent(8, Qt::AlignTop | Qt::AlignHCenter);
    m_results->setObjectName(QStringLiteral("explorer-results-swap"));
    m_pane = new ResultsPane(m_results);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("explorer-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area then sets the pane's width, while the pane's own minimum height decides how
    // far it scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clearScrollBackground(m_scroll);
    setClearScrollWidget(m_scroll, m_pane);
    m_scroll->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
    new SmoothWheelScroll(m_scroll);
    col->addWidget(m_scroll, 1);

    m_fade = new QGraphicsOpacityEffect(m_box);
    // Starts invisible, so the box does not flash at full opacity before the entrance begins.
    m_fade->setOpacity(0.0);
    m_box->setGraphicsEffect(m_fade);
    m_anim.setEasingCurve(QEasingCurve::Linear);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        applyTransition();
    });
    // The end of the entrance arrives here too, hence the test for closing.
    connect(&m_anim, &QVariantAnimation::finished, this, [this] {
        if (m_closing && m_route) m_route->close();
    });
    connect(m_state, &ExplorerModalState::changed, this, [this] { rebuild(); });
    // The pickers were built with empty texts and the results without a view; this first call
    // fills them from the state's initial values.
    rebuild();
}

// The state is a child object and is deleted after this body has run, so the pointer is still good
// here.
ExplorerModal::~ExplorerModal() { m_state->close(); }

void ExplorerModal::buildHeader(QVBoxLayout* col) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("explorer-header"));
    auto* row = new QHBoxLayout(header);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    const std::optional<QString>& bracket = m_state->bracket();
    m_eyebrow = new PerfEyebrow(bracket ? QStringLiteral("BENCHMARKS \u00B7 ") + bracket->toUpper() + QStringLiteral(" BRACKET") : QStringLiteral("BENCHMARKS"));
    m_eyebrow->setObjectName(QStringLiteral("explorer-eyebrow"));
    text->addWidget(m_eyebrow);
    auto* title = new KitText(QStringLiteral("Find the benchmark for your hero"), styled(AppTheme::headline27, c(0xFFF1F5F9)), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    title->setObjectName(QStringLiteral("explorer-title"));
    text->addWidget(title);
    // A reason exists only when the bracket differs from the rank as given. With "immortal" the
    // note names the Divine bracket; an ordinary rank gets no note and m_note stays null.
    const std::optional<RiBracketReason> reason = bracket ? bracketReason(m_state->rank()) : std::nullopt;
    if (reason) {
        const QString b = capitalize(*bracket);
        const QString note = *reason == RiBracketReason::folded
                                 ? capitalize(m_state->rank().trimmed()) + QStringLiteral(" is measured against the ") + b +
                                       QStringLiteral(" bracket, the same bar your mini goals are scored against.")
                                 : QStringLiteral("You're not ranked yet. These are ") + b + QStringLiteral(" benchmarks, shown as a starting target.");
        m_note = new KitText(note, styled(AppTheme::body13, c(0xFF8FA6C4)));
        m_note->setObjectName(QStringLiteral("explorer-note"));
        m_note->setMaxWidth(560);
        text->addWidget(m_note, 0, Qt::AlignLeft);
    }
    row->addLayout(text, 1);
    auto* close = new CloseButton([this] { dismiss(); });
    row->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);
    // Margins and spacing are plain pixels to Qt, so they are computed from the metrics here and
    // follow a change of scale.
    watchUiScale(header, [row, text](const UiMetrics& m) {
        row->setContentsMargins(qRound(m.logical(kPadX)), qRound(m.logical(20)), qRound(m.logical(18)), qRound(m.logical(18)));
        row->setSpacing(qRound(m.logical(16)));
        text->setSpacing(qRound(m.logical(6)));
    });
    col->addWidget(header);
}

// Creates the quick pick and the hero and role row with blank texts and no cards. rebuild()
// supplies the contents, so the constructor calls this before it.
void ExplorerModal::buildPickers(QVBoxLayout* col) {
    // Quick pick.
    auto* quick = new QWidget;
    quick->setObjectName(QStringLiteral("explorer-quick-pick"));
    auto* qcol = new QVBoxLayout(quick);
    auto* qrow = new QHBoxLayout;
    qrow->setContentsMargins(0, 0, 0, 0);
    m_quickEyebrow = new PerfEyebrow(QString());
    qrow->addWidget(m_quickEyebrow, 1);
    m_quickText = new KitText(QString(), styled(AppTheme::caption11, c(0xFF8FA6C4)), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    qrow->addWidget(m_quickText, 0, Qt::AlignRight);
    qcol->addLayout(qrow);
    m_quickSwap = new SwapContent(8, Qt::AlignTop | Qt::AlignLeft);
    m_quickSwap->setObjectName(QStringLiteral("explorer-quick-swap"));
    qcol->addWidget(m_quickSwap);
    watchUiScale(quick, [qcol, this](const UiMetrics& m) {
        qcol->setContentsMargins(qRound(m.logical(kPadX)), qRound(m.logical(16)), qRound(m.logical(kPadX)), qRound(m.logical(16)));
        qcol->setSpacing(qRound(m.logical(12)));
        // The fixed height keeps the rows below in place when hero cards give way to the one-line
        // text for a role without games.
        m_quickSwap->setFixedHeight(qRound(m.logical(94)));
    });
    col->addWidget(quick);
    col->addWidget(new PerfHairline(false));

    // Hero and role row.
    auto* heroRow = new QWidget;
    heroRow->setObjectName(QStringLiteral("explorer-hero-row"));
    auto* hrow = new QHBoxLayout(heroRow);
    m_heroName = new KitText(QString(), styled(AppTheme::bodyStrong13), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    m_heroName->setObjectName(QStringLiteral("explorer-hero-name"));
    QWidget* eyebrow = nullptr;
    hrow->addWidget(eyebrowOver(QStringLiteral("HERO"), m_heroName, Qt::AlignLeft, eyebrow), 1, Qt::AlignBottom);
    auto* chips = new QWidget;
    auto* crow = new QHBoxLayout(chips);
    crow->setContentsMargins(0, 0, 0, 0);
    // rebuild() compares a chip's position with roleIndex, so kRiRoles has to list the roles in
    // the order of their values.
    for (RiRole r : kRiRoles) {
        PerfChipConfig cc;
        cc.label = chipLabels()[std::size_t(roleIndex(r))];
        cc.height = 32;
        cc.key = QStringLiteral("explorer-role-") + riRoleWire(r);
        // The tap changes the state alone; the chip's selected look comes back through the changed
        // signal and rebuild().
        cc.onTap = [this, r] { m_state->selectRole(r); };
        auto* chip = new PerfChip(cc);
        m_chips << chip;
        crow->addWidget(chip);
    }
    hrow->addWidget(eyebrowOver(QStringLiteral("ROLE"), chips, Qt::AlignRight, eyebrow), 0, Qt::AlignBottom);
    watchUiScale(heroRow, [hrow, crow](const UiMetrics& m) {
        hrow->setContentsMargins(qRound(m.logical(kPadX)), qRound(m.logical(14)), qRound(m.logical(kPadX)), qRound(m.logical(14)));
        hrow->setSpacing(qRound(m.logical(16)));
        crow->setSpacing(qRound(m.logical(6)));
    });
    col->addWidget(heroRow);
    col->addWidget(new PerfHairline(false));
    // Set last, as the sign that the picker widgets exist; rebuild() and hasPickers() test it.
    m_pickers = quick;
}

// Brings the widgets in line with the state and may run at any time: the chips are simply
// configured again, while unchanged quick-pick cards and results are kept.
void ExplorerModal::rebuild() {
    const RiRole role = m_state->role();
    // The relay has to know the new role before the chips below ask it for their sweep direction.
    if (SweepRelay* relay = m_state->roleRelay()) relay->select(roleIndex(role), this);
    if (m_pickers) {
        rebuildQuickPick();
        const std::optional<qint64> hero = m_state->heroId();
        m_heroName->setText(hero ? heroName(*hero) : QStringLiteral("No hero selected"));
        SweepRelay* relay = m_state->roleRelay();
        for (int i = 0; i < m_chips.size(); ++i) {
            // Starts from the chip's present configuration, so its label, height, key and tap
            // action survive the update.
            PerfChipConfig cc = m_chips[i]->chipConfig();
            cc.trailing = nullptr;
            cc.selected = i == roleIndex(role);
            cc.direction = relay ? relay->directionFor(cc.selected) : SweepDirection::left;
            cc.slot = relay ? std::optional<SweepSlot>(SweepSlot{relay, i}) : std::nullopt;
            m_chips[i]->setChipConfig(cc);
        }
    }

    // Results, first match wins.
    const QString id = (m_state->heroId() ? QString::number(*m_state->heroId()) : QStringLiteral("none")) + QLatin1Char('/') + riValueName(role);
    // The order matters. Loading comes before error and data, so an earlier outcome does not show
    // while a request runs, and an empty table falls through to "none".
    QString kind;
    if (!m_state->bracket()) kind = QStringLiteral("unranked");
    else if (!m_state->heroId()) kind = QStringLiteral("nohero");
    else if (m_state->isLoading()) kind = QStringLiteral("loading");
    else if (m_state->error()) kind = QStringLiteral("error");
    else if (m_state->data() && !m_state->data()->isEmpty()) kind = QStringLiteral("data");
    else kind = QStringLiteral("none");
    // Hero and role are part of the key, so the same kind of view for another hero counts as new
    // content. The unranked notice depends on neither and keeps one key.
    const QString key = kind == QLatin1String("unranked") ? QStringLiteral("results.unranked") : QStringLiteral("results.") + kind + QLatin1Char('.') + id;
    // The error text is added so that a changed message replaces the view under the same key. The
    // table is not part of the signature: new data for the same hero and role shows only if
    // another kind, such as loading, came in between.
    const QString signature = key + QLatin1Char('|') + m_state->error().value_or(QString());
    if (signature == m_resultsSignature) return;
    m_resultsSignature = signature;
    m_results->setContent(buildResult(kind), key);
    // The new view may have another height although the pane was not resized, so the scroll range
    // is worked out again.
    m_pane->relayout();
}

void ExplorerModal::rebuildQuickPick() {
    const RiRole role = m_state->role();
    const auto& all = m_state->talliesFor(role);
    // Takes the first five tallies, or fewer when the role has fewer, in the order the state gives
    // them.
    const std::vector<RiHeroTally> tallies(all.begin(), all.begin() + std::min<std::ptrdiff_t>(kQuickPickCount, std::ptrdiff_t(all.size())));
    m_quickEyebrow->setSourceText(QStringLiteral("QUICK PICK \u00B7 ") + riRoleLabel(role).toUpper());
    m_quickText->setText(tallies.empty() ? QStringLiteral("No games in this role yet") : QStringLiteral("Your most-played heroes for this role"));
    const std::optional<qint64> hero = m_state->heroId();
    // For an unchanged role the cards stay and only the selection moves; building them again would
    // replay their reveal on each hero pick.
    if (m_quickRole == role) {
        for (const auto& card : m_cards)
            if (card) card->setSelected(hero && card->tally().heroId == *hero);
        return;
    }
    m_quickRole = role;
    // The earlier role's cards leave the list before new ones are added, so later selection
    // updates reach the current role's cards alone.
    m_cards.clear();
    QWidget* content = nullptr;
    if (tallies.empty()) {
        auto* text = new KitText(QStringLiteral("Pick a role you have played, or choose a hero below."), styled(AppTheme::body13));
        text->setObjectName(QStringLiteral("explorer-quick-empty"));
        content = text;
    } else {
        QList<QWidget*> cards;
        for (const RiHeroTally& t : tallies) {
            // A copy for the tap handler, which outlives this loop and the local list of tallies.
            const qint64 id = t.heroId;
            auto* card = new HeroCard(t, hero && *hero == id, [this, id] { m_state->pickHero(id); });
            m_cards << card;
            cards << card;
        }
        RevealGroup::Config rc;
        content = new RevealGroup(cards, rc, [](QWidget* group, const QList<Reveal*>& items) {
            auto* row = new QHBoxLayout(group);
            row->setContentsMargins(0, 0, 0, 0);
            // Equal stretch shares the row evenly, so two cards fill it just as five do.
            for (Reveal* r : items) row->addWidget(r, 1);
            watchUiScale(group, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(8))); });
        });
        content->setObjectName(QStringLiteral("explorer-quick-cards"));
    }
    m_quickSwap->setContent(content, riValueName(role));
}

// Returns a new view without a parent, which the results swap takes in. The last part dereferences
// the table, hero and bracket unchecked, so call it with "data" only after the tests in rebuild()
// have chosen that kind.
QWidget* ExplorerModal::buildResult(const QString& kind) {
    if (kind == QLatin1String("unranked")) return new UnrankedNotice;
    if (kind == QLatin1String("nohero")) return new EmptyState(QStringLiteral("No hero selected"), QStringLiteral("Pick a hero and a role to see its benchmarks."));
    if (kind == QLatin1String("loading")) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("explorer-loading"));
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 24, 0, 24);
        l->addWidget(new MarkLoader(QStringLiteral("Loading benchmarks\u2026"), 40), 0, Qt::AlignCenter);
        return holder;
    }
    if (kind == QLatin1String("error")) {
        const QString error = m_state->error().value_or(QString());
        // A missing benchmark is told from a failed request by its text alone, so whoever sets the
        // error must use this same constant.
        const bool none = error == QLatin1String(kNoBenchmarkText);
        return new EmptyState(none ? QStringLiteral("No benchmark yet") : QStringLiteral("Benchmarks unavailable"), error);
    }
    if (kind == QLatin1String("none")) return new EmptyState(QStringLiteral("No benchmark yet"), QString::fromLatin1(kNoBenchmarkText));

    // The benchmark view.
    const BenchmarkTable& table = *m_state->data();
    const RiRole role = m_state->role();
    const qint64 hero = *m_state->heroId();
    QList<QWidget*> rows;

    auto* titleRow = new QWidget;
    titleRow->setObjectName(QStringLiteral("explorer-benchmark-title"));
    auto* trow = new QHBoxLayout(titleRow);
    trow->setContentsMargins(0, 0, 0, 0);
    auto* eyebrow = new PerfEyebrow(heroName(hero).toUpper() + QStringLiteral(" \u00B7 ") + riRoleLabel(role).toUpper());
    eyebrow->setObjectName(QStringLiteral("explorer-benchmark-eyebrow"));
    eyebrow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    trow->addWidget(eyebrow, 0, Qt::AlignBottom);
    const qint64 games = benchmarkGamesTotal(table);
    // The count and its caption are left out together when no bucket holds a number of games.
    if (games > 0) {
        // The number is a text of its own because it uses the tabular style, unlike the words
        // after it.
        auto* count = new KitText(QString::number(games), [](const UiMetrics& m) { return tabularSmallStyle(m.textScale()); }, KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
        count->setObjectName(QStringLiteral("explorer-games-total"));
        trow->addWidget(count, 0, Qt::AlignBottom);
        auto* tail = new KitText(QStringLiteral(" games in your bracket"), styled(AppTheme::caption11), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
        trow->addWidget(tail, 0, Qt::AlignBottom);
    }
    trow->addStretch(1);
    watchUiScale(titleRow, [trow](const UiMetrics& m) { trow->setSpacing(qRound(m.logical(10))); });
    rows << titleRow;

    QList<QWidget*> chips{
        new LegendChip(new LegendLine(c(0xFFC5DCFF), 1), QStringLiteral("Typical result at your rank")),
        new LegendChip(new LegendLine(c(0xFF7088A8), 3), QStringLiteral("Low, mid and high bands")),
        new LegendChip(new PerfTag(QStringLiteral("Goal"), false, PerfTone::signal), QStringLiteral("Your match gets a mini goal here")),
    };
    auto* legend = new WrapRow(chips, 20, 6);
    legend->setObjectName(QStringLiteral("explorer-legend"));
    rows << legend;

    const RiGoalCategoryTable* categories = nullptr;
    const auto& byRole = riGoalCategoryByRole();
    // A role without an entry leaves the pointer null; no tile is made then and the "No tracked
    // stats" view stands in for the grid.
    if (const auto it = byRole.constFind(riRoleWire(role)); it != byRole.constEnd()) categories = &it.value();
    // Set only when the bracket was substituted for the player's rank, so that a caption can name
    // it. Otherwise benchmarkCaption falls back to "at your rank".
    const std::optional<QString> bracketLabel = bracketReason(m_state->rank()) ? std::optional<QString>(capitalize(*m_state->bracket())) : std::nullopt;
    QList<QWidget*> tiles;
    for (const BenchmarkMetric& metric : benchmarkMetricKeys()) {
        // The category table decides which stats a role shows; their order still comes from
        // benchmarkMetricKeys.
        if (!categories || !categories->contains(metric.appKey)) continue;
        StatTileConfig tc;
        tc.key = metric.appKey;
        tc.category = categories->value(metric.appKey);
        // May be empty, for instance when no bucket has ten games with this stat. The tile is made
        // all the same.
        tc.summary = summarizeBenchmark(table, metric.appKey);
        const auto goals = m_goalKeys.find(role);
        tc.isGoal = goals != m_goalKeys.end() && goals->second.contains(metric.appKey);
        tc.bracketLabel = bracketLabel;
        auto* tile = new StatTile(tc);
        tile->setObjectName(metric.appKey);
        tiles << tile;
    }
    if (tiles.isEmpty()) rows << new EmptyState(QStringLiteral("No tracked stats"), QStringLiteral("No tracked stats for this role."));
    else rows << new StatGrid(tiles);

    auto* note = new KitText(QStringLiteral("The big number is the bar most of this hero's games are judged against. The bands show how that bar "
                                            "shifts from a slow game to a snowballing one, lowest to highest."),
                             styled(AppTheme::caption11));
    note->setObjectName(QStringLiteral("explorer-closing-note"));
    // BenchmarkView reads this maximum when it places the row, which limits the note to 560
    // logical units.
    watchUiScale(note, [note](const UiMetrics& m) { note->setMaximumWidth(qRound(m.logical(560))); });
    rows << note;
    return new BenchmarkView(rows);
}

// Call once the host has returned the route. The event filter lets the modal handle Escape itself,
// and the finished connection closes the state even if the route ends without dismiss().
void ExplorerModal::attachRoute(OverlayRoute* route) {
    m_route = route;
    if (!route) return;
    route->setAccessibleName(kBarrierLabel);
    route->installEventFilter(this);
    connect(route, &OverlayRoute::finished, this, [this] { m_state->close(); });
}

bool ExplorerModal::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_route && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        if (m_route->options().escapeDismisses) dismiss();
        // Escape is swallowed even when it may not dismiss, so the route never acts on it. A
        // permitted Escape goes through dismiss() and gets the closing transition.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

QSize ExplorerModal::sizeHint() const {
    // The layer covers its route; the window box sits inside it.
    return parentWidget() ? parentWidget()->size() : QSize(1440, 900);
}

void ExplorerModal::mousePressEvent(QMouseEvent* e) {
    e->accept();
    // The box's masked corners let presses through to the modal; this test on the full rectangle
    // still counts them as inside.
    if (m_box->geometry().contains(e->position().toPoint())) return;
    // Without a route there are no options to ask, so a press outside always dismisses.
    if (!m_route || m_route->options().barrierDismissible) dismiss();
}

void ExplorerModal::resizeEvent(QResizeEvent*) { placeBox(); }

// Centres the box and adds the entrance offset. The size is limited in logical units and scaled
// back: at zoom 2, 2880 pixels are 1440 logical, held to 1080, so 2160 pixels. Reduced motion
// drops the offset but keeps the fade.
void ExplorerModal::placeBox() {
    const UiMetrics m = UiMetrics::of(this);
    const QSizeF box = boxSizeFor(QSizeF(width(), height()) / m.zoom) * m.zoom;
    const double shift = reduceMotionOf(this) ? 0.0 : m.logical(shiftAt(m_t));
    const QRectF r((width() - box.width()) / 2.0, (height() - box.height()) / 2.0 + shift, box.width(), box.height());
    m_box->setGeometry(r.toRect());
}

void ExplorerModal::showEvent(QShowEvent*) {
    // A widget gets a show event each time it reappears; loading and the entrance belong to the
    // first one.
    if (m_entered) return;
    m_entered = true;
    m_state->start();
    startTransition(true);
}

// Runs from the current position, so a dismissal in mid-entrance turns round without a jump.
void ExplorerModal::startTransition(bool in) {
    if (m_frozen) return;
    const bool animate = AppLifecycle::instance().isAppInForeground() && isVisible();
    const double to = in ? 1.0 : 0.0;
    m_anim.stop();
    // In the background or while hidden the end state is applied at once. The animation's finished
    // signal does not come then, so the route has to be closed here.
    if (!animate) {
        m_t = to;
        applyTransition();
        if (!in && m_route) m_route->close();
        return;
    }
    m_anim.setStartValue(m_t);
    m_anim.setEndValue(to);
    // The time is in proportion to the way left: closing from 0.25 takes a quarter of the full
    // duration. At least 1 ms keeps the animation from having no length.
    m_anim.setDuration(std::max(1, qRound(MotionTimings::dialogMs * std::abs(to - m_t))));
    m_anim.start();
}

// Called for each animation step, since the opacity and the box's vertical offset both depend on
// m_t.
void ExplorerModal::applyTransition() {
    if (m_fade) {
        m_fade->setOpacity(m_t);
        // At rest the window paints directly; the effect only runs while it moves.
        m_fade->setEnabled(m_t < 1.0);
    }
    placeBox();
}

double ExplorerModal::boxOpacity() const { return m_t; }

void ExplorerModal::finishTransition() {
    // Jumping to the end time still emits finished, so a window that is closing also closes its
    // route.
    if (m_anim.state() == QAbstractAnimation::Running) m_anim.setCurrentTime(m_anim.duration());
}

// Holds the window at one point of its transition: startTransition returns early while the flag is
// set, so a later first show does not move it. dismiss() lifts the hold.
void ExplorerModal::freezeTransitionAt(double t) {
    m_frozen = true;
    m_anim.stop();
    m_t = std::clamp(t, 0.0, 1.0);
    applyTransition();
}

// The closing flag is set first: it turns a second call away and tells the finished handler to
// close the route. The state is closed and mouse input switched off before the fade, so nothing
// can be picked while the window leaves.
void ExplorerModal::dismiss() {
    if (m_closing) return;
    m_closing = true;
    m_state->close();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frozen = false;
    startTransition(false);
    // With no route and nothing on screen, no one else would remove the modal. Deletion is
    // deferred because the call may come from one of its own children, such as the close button.
    if (!m_route && !isVisible()) deleteLater();
}

QString ExplorerModal::eyebrowText() const { return m_eyebrow->text(); }
QString ExplorerModal::noteText() const { return m_note ? m_note->text() : QString(); }
bool ExplorerModal::hasPickers() const { return m_pickers != nullptr; }
// Empty when the pickers were not built, as with the other picker texts.
QString ExplorerModal::quickPickEyebrow() const { return m_quickEyebrow ? m_quickEyebrow->text() : QString(); }
QString ExplorerModal::quickPickText() const { return m_quickText ? m_quickText->text() : QString(); }
QString ExplorerModal::heroRowText() const { return m_heroName ? m_heroName->text() : QString(); }
QString ExplorerModal::resultsKey() const { return m_results->currentKey(); }

// Cards are held by guarded pointers; those already deleted are left out.
QList<HeroCard*> ExplorerModal::heroCards() const {
    QList<HeroCard*> out;
    for (const auto& c : m_cards)
        if (c) out << c.data();
    return out;
}

QList<PerfChip*> ExplorerModal::roleChips() const { return m_chips; }

// Brings the window and its contents to rest at once: the transition first, then swaps, reveals,
// loader fades and chip sweeps.
void ExplorerModal::settle() {
    finishTransition();
    for (SwapContent* s : findChildren<SwapContent*>()) s->settle();
    for (Reveal* r : findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* l : findChildren<MarkLoader*>()) l->finishFade();
    for (PerfChip* chip : m_chips) chip->sweep()->settle();
}

// Returns null when the context has no overlay host; no modal is created in that case. The route
// exists only after showDialog, so it is attached last.
ExplorerModal* openBenchmarkExplorer(QWidget* context, const QString& rank, RiRole role, RiHeroesByRole heroesByRole, RiGoalKeysByRole goalKeys) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) return nullptr;
    auto* modal = new ExplorerModal(rank, role, std::move(heroesByRole), std::move(goalKeys));
    DialogOptions options;
    options.barrierColor = QColor::fromRgba(ExplorerModal::kBarrierColor);
    // Replaces the alpha that came with the colour, so it has to follow that assignment.
    options.barrierColor.setAlphaF(ExplorerModal::kBarrierOpacity);
    options.barrierDismissible = true;
    options.escapeDismisses = true;
    OverlayRoute* route = host->showDialog(modal, options);
    modal->attachRoute(route);
    return modal;
}

ExplorerBenchmarkOpener& ExplorerBenchmarkOpener::instance() {
    static ExplorerBenchmarkOpener opener;
    return opener;
}

void ExplorerBenchmarkOpener::openBenchmarkExplorer(QWidget* source, const RiBenchmarkRequest& request) {
    if (!source) return;
    RiGoalKeysByRole goals;
    for (const auto& [role, keys] : request.goalKeysByRole) goals[role] = QSet<QString>(keys.begin(), keys.end());
    // Written after the loop, so the request's own goal keys replace an entry for the same role
    // from the per-role map.
    goals[request.role] = QSet<QString>(request.goalKeys.begin(), request.goalKeys.end());
    // The leading :: selects the free function; inside this class the plain name would find the
    // two-argument member.
    m_last = ::openBenchmarkExplorer(source, request.rankName, request.role, request.heroesByRole, goals);
}
