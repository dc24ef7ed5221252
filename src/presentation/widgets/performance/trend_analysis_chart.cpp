/*
 * Draws one chosen metric over the latest matches as lines with a dot per match, and puts hover
 * targets with tooltips on the dots. New points, a new metric or a new range record where the dots
 * are drawn now in m_from, restart the progress m_t at 0 and call refresh(). That raises
 * m_revision, which the row and the plot compare with the key of their cached pictures to decide
 * on redrawing. While painting, the plot reports dot positions to a settler, whose callback runs
 * placeTargets(). The range field's popup menu is driven by an application-wide event filter while
 * it is open.
 */
#include "presentation/widgets/performance/trend_analysis_chart.h"

#include "presentation/providers/performance_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/chart_curve.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/custom/dot_position_settler.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/text_case.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>

using namespace TrendChart;
using PerfSkin::PerfChip;
using PerfSkin::PerfChipConfig;

namespace {
constexpr double kTitleGap = 10;       // rotated title to the tick numbers
constexpr double kTickNumbers = 24;    // column of the tick numbers
constexpr double kStripGap = 2.5;
constexpr double kTickStrip = 8;
constexpr double kLabelBand = 50;
// The block left of the plot takes 47 logical pixels plus the line height of the title, so this
// inset decides the plot's width as long as that line is no higher than 38.
constexpr double kPlotInset = 85;      // the plot is this much narrower than the chart
constexpr double kTopRoom = 8;         // the top tick number is centred on the plot's top edge
// Side of the square around a dot that answers to the pointer, in logical pixels.
constexpr double kTarget = 30;
constexpr double kDotRoom = 8;         // around the plot, so a dot on its edge is drawn whole
constexpr double kTooltipWidth = 220;
constexpr unsigned kFieldFill = 0xFF0A111B;
constexpr unsigned kFieldEdge = 0x29FFFFFF;
constexpr unsigned kFieldText = 0xFFC5DCFF;
constexpr unsigned kChevron = 0xFF8FA6C4;
constexpr unsigned kMenuFill = 0xFF0F1725;

using argb::c;

KitTextOptions oneLine(Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter, bool fit = false) {
    KitTextOptions o;
    o.wrap = false;
    o.maxLines = 1;
    o.scaleToFit = fit;
    o.alignment = a;
    return o;
}

// Rajdhani 500 at 13 text units, line height 1: the range labels, shown and in the menu.
TextStyle trendRangeItemStyle(double textScale) {
    TextStyle s = AppTheme::displayStyle(500, textScale, 13, 13);
    // Left without a colour on purpose; the callers set theirs with withColor(), as a chosen menu
    // item differs from the others.
    s.color = QColor();
    return s;
}

TextStyle axisNumberStyle(double textScale) { return rajdhani22RegularTight(textScale).withColor(c(kUncoached)); }

// A fixed gap along one axis that follows the width or height factor of the window.
class ScaledGap : public QWidget {
public:
    ScaledGap(double size, bool vertical) : m_size(size), m_vertical(vertical) {
        // Fixed along its own axis, so a layout neither stretches nor squeezes the gap. The hint
        // across the axis is 0 and adds nothing to the row or column it stands in.
        setSizePolicy(vertical ? QSizePolicy::Minimum : QSizePolicy::Fixed, vertical ? QSizePolicy::Fixed : QSizePolicy::Minimum);
    }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        return m_vertical ? QSize(0, qRound(m.pxY(m_size))) : QSize(qRound(m.px(m_size)), 0);
    }
private:
    double m_size;
    bool m_vertical;
};

class IconBox : public QWidget {
public:
    IconBox(QString path, double size, std::optional<QColor> tint) : m_path(std::move(path)), m_size(size), m_tint(tint) {
        ensureKitResources();
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const int s = qRound(UiMetrics::of(this).logical(m_size));
        return QSize(s, s);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        IconCache::instance().paint(p, m_path, QRectF(rect()), m_tint);
    }
private:
    QString m_path;
    double m_size;
    std::optional<QColor> m_tint;
};

class LegendDot : public QWidget {
public:
    explicit LegendDot(QColor colour) : m_colour(colour) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override {
        const int s = qRound(UiMetrics::of(this).logical(8));
        return QSize(s, s);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(QRectF(rect()));
    }
private:
    QColor m_colour;
};

QWidget* legendItem(QColor colour, const QString& text, const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = bare_layouts::hbox(w);
    l->addWidget(new LegendDot(colour), 0, Qt::AlignVCenter);
    l->addWidget(new ScaledGap(4, false));
    // The style is a function of the text scale that may be called after legendItem() has
    // returned, so the colour is captured by value.
    l->addWidget(new KitText(text, KitText::scaled([colour](double s) { return rajdhani30Regular(s).withColor(colour); }), oneLine()), 0,
                 Qt::AlignVCenter);
    return w;
}
}  // namespace

// ---- tooltip ------------------------------------------------------------------------------------

QColor TrendAnalysisHoverTooltip::resultColor(const QString& resultText) {
    // The comparison ignores case, so "Win" and "WIN" are both green. A text that is not one of
    // the three words, the empty one included, is white.
    const QString r = resultText.toLower();
    if (r == QLatin1String("win")) return c(0xFF44D37A);
    if (r == QLatin1String("loss") || r == QLatin1String("failed")) return c(0xFFFF4D4D);
    return QColor(Qt::white);
}

TrendAnalysisHoverTooltip::TrendAnalysisHoverTooltip(TrendTooltipData data, QWidget* parent) : QWidget(parent), m_data(std::move(data)) {
    setObjectName(QStringLiteral("trend-hover-tooltip"));
    // Makes one label of the tooltip. The labels are children of the tooltip from the start, and
    // the layouts below only place them.
    auto text = [this](const QString& t, int weight, double size, QColor colour, const QString& name, double lineHeight = 1.2,
                       Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
        // Copies weight, size, line height and colour into the style function, which can be called
        // after the constructor has ended. The line height comes in as a factor: size 13 with 1.2
        // gives a line of 15.6.
        auto* k = new KitText(t, KitText::scaled([=](double s) {
            TextStyle st = AppTheme::displayStyle(weight, s, size, size * lineHeight, colour);
            return st;
        }), oneLine(a, true), this);
        k->setObjectName(name);
        return k;
    };
    const QColor resultColour = resultColor(m_data.resultText);
    // A failed match gets a single centred column without value or metric label, and the result
    // line is the fixed word instead of resultText. The early return keeps the two-column layout
    // from being built on top of it.
    if (m_data.failed) {
        auto* col = bare_layouts::vbox(this);
        const Qt::Alignment mid = Qt::AlignHCenter | Qt::AlignVCenter;
        col->addWidget(text(m_data.dateText, 700, 13, Qt::white, QStringLiteral("trend-tooltip-date"), 1.2, mid));
        col->addWidget(new ScaledGap(2, true));
        col->addWidget(text(m_data.timeText, 600, 13, c(AppPalette::mutedBody), QStringLiteral("trend-tooltip-time"), 1.2, mid));
        col->addWidget(new ScaledGap(2, true));
        col->addWidget(text(QStringLiteral("Failed"), 700, 13, c(0xFFFF4D4D), QStringLiteral("trend-tooltip-result"), 1.2, mid));
        return;
    }
    auto* row = bare_layouts::hbox(this);
    auto* left = bare_layouts::vbox();
    left->addWidget(text(m_data.valueText, 700, 22, c(kCoached), QStringLiteral("trend-tooltip-value"), 1.5));
    left->addWidget(text(m_data.metricLabel, 400, 11, c(AppPalette::dim), QStringLiteral("trend-tooltip-metric"), 1.5));
    // The stretch at the end of both columns keeps their texts at the top when one column is
    // taller than the other.
    left->addStretch(1);
    auto* right = bare_layouts::vbox();
    right->addWidget(text(m_data.dateText, 700, 13, Qt::white, QStringLiteral("trend-tooltip-date")));
    right->addWidget(new ScaledGap(2, true));
    right->addWidget(text(m_data.timeText, 600, 13, c(AppPalette::mutedBody), QStringLiteral("trend-tooltip-time")));
    right->addWidget(new ScaledGap(2, true));
    right->addWidget(text(m_data.resultText, 700, 13, resultColour, QStringLiteral("trend-tooltip-result")));
    right->addStretch(1);
    row->addLayout(left);
    row->addWidget(new ScaledGap(12, false));
    row->addLayout(right, 1);
}

// ---- range field --------------------------------------------------------------------------------

namespace {
class RangeMenuItem : public QWidget {
public:
    RangeMenuItem(const QString& label, bool selected, std::function<void()> onPick, QWidget* parent)
        : QWidget(parent), m_label(label), m_selected(selected), m_onPick(std::move(onPick)) {
        setObjectName(QStringLiteral("trend-range-item"));
        setProperty("label", label);
        setAccessibleName(label);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // A reader hears each range as an item of the menu, the one shown as checked.
        kit_a11y::setRole(this, kit_a11y::Role::menuItem);
        kit_a11y::setChecked(this, selected);
    }
    bool selected() const { return m_selected; }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        return QSize(qRound(m.logical(240)), qRound(m.logical(36)));
    }
    void pick() {
        // The callback closes the menu this item belongs to, so nothing after it should rely on
        // the item or the menu.
        if (m_onPick) m_onPick();
    }
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool on) {
        if (m_highlighted == on) return;
        m_highlighted = on;
        update();
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        // The keyboard's place and the pointer light an item in the same way; underMouse() covers
        // a pointer that rests on the item without having moved the highlight.
        if (m_highlighted || underMouse()) p.fillRect(rect(), QColor(255, 255, 255, 14));
        if (m_selected) p.fillRect(QRectF(0, 0, m.logical(2), height()), c(kCoached));
        const TextStyle s = trendRangeItemStyle(m.textScale()).withColor(m_selected ? c(kCoached) : c(kFieldText));
        drawKitText(p, QRectF(rect()).adjusted(m.logical(14), 0, -m.logical(14), 0), m_label, s, oneLine());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Picks on release and only inside the item, so a press that is dragged off before letting
        // go chooses nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) pick();
    }
private:
    QString m_label;
    bool m_selected;
    bool m_highlighted = false;
    std::function<void()> m_onPick;
};

class RangeMenu : public QWidget {
public:
    RangeMenu(const QString& current, std::function<void(const QString&)> onPick) {
        setObjectName(QStringLiteral("trend-range-menu"));
        setAccessibleName(QStringLiteral("Matches shown"));
        kit_a11y::setRole(this, kit_a11y::Role::menu);
        // The menu holds the focus while it is open, as the desktop's menus do: a reader follows
        // the keyboard's place in it, told as the focused item. It is no Tab stop of the window.
        setFocusPolicy(Qt::ClickFocus);
        // Its highlighted item shows where the keys are; no ring goes round the whole menu.
        focus_ring::setPaintsOwn(this);
        auto* l = bare_layouts::vbox(this);
        for (const QString& r : ranges()) {
            // The label is copied into the callback, which lives as long as the item.
            auto* item = new RangeMenuItem(r, r == current, [onPick, r] { onPick(r); }, this);
            l->addWidget(item);
            m_items << item;
            // The keyboard starts on the range now shown. A value that is not among the ranges
            // leaves the menu without a highlighted item, a case moveHighlight() and the Enter key
            // both handle.
            if (r == current) setHighlighted(item);
        }
        watchUiScale(this, [l](const UiMetrics& m) {
            const int pad = qRound(m.logical(4));
            l->setContentsMargins(0, pad, 0, pad);
        });
    }
    // Works in global coordinates because the caller is an application-wide filter, whose events
    // may be addressed to a widget other than the menu. Returns null in the padding and outside
    // the menu.
    RangeMenuItem* itemAtGlobal(QPoint global) const {
        for (RangeMenuItem* i : m_items)
            if (i->rect().contains(i->mapFromGlobal(global))) return i;
        return nullptr;
    }
    // The pointer over an item takes the keyboard's place there; anywhere else (still on the field
    // that opened the menu) it leaves the place where the keys put it.
    void highlightAtGlobal(QPoint global) {
        if (RangeMenuItem* hit = itemAtGlobal(global)) setHighlighted(hit);
    }
    // The keyboard's place in the menu: the highlighted item, moved by the arrows and wrapping.
    RangeMenuItem* highlightedItem() const {
        for (RangeMenuItem* i : m_items)
            if (i->highlighted()) return i;
        return nullptr;
    }
    void moveHighlight(int by) {
        if (m_items.isEmpty()) return;
        const qsizetype at = m_items.indexOf(highlightedItem());
        const qsizetype n = m_items.size();
        // Adding n before the second remainder keeps the index positive: with four items, Up from
        // item 0 gives (-1 % 4 + 4) % 4 = 3. With no highlighted item indexOf() returns -1, and
        // Down starts at the first item, Up at the last.
        const qsizetype next = at < 0 ? (by > 0 ? 0 : n - 1) : ((at + by) % n + n) % n;
        setHighlighted(m_items[next]);
    }
    void setHighlighted(RangeMenuItem* item) {
        // Visits all items, so at most one is highlighted afterwards; the accessible current item
        // is set in the same step and cannot drift from the painted one.
        for (RangeMenuItem* i : m_items) i->setHighlighted(i == item);
        kit_a11y::setCurrentItem(this, item);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c(kFieldEdge), z));
        p.setBrush(c(kMenuFill));
        // A pen is drawn centred on its path. Moving the rectangle in by half the pen's width
        // keeps the whole outline inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(z / 2, z / 2, -z / 2, -z / 2), 2 * z, 2 * z);
    }
private:
    QList<RangeMenuItem*> m_items;
};
}  // namespace

TrendRangeField::TrendRangeField(QString value, ChooseFn onChoose, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_onChoose(std::move(onChoose)) {
    setObjectName(QStringLiteral("trend-range-field"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The range is read with the field's name: a reader on the field hears which range shows.
    setAccessibleName(QStringLiteral("Matches shown: ") + m_value);
    kit_a11y::setRole(this, kit_a11y::Role::menuButton);
    kit_a11y::setExpanded(this, false);
    ensureKitResources();
}

void TrendRangeField::setValue(const QString& value) {
    // Sets the shown text without calling m_onChoose, so refresh() can pass the current range on
    // each run without starting another selection.
    if (m_value == value) return;
    m_value = value;
    setAccessibleName(QStringLiteral("Matches shown: ") + m_value);
    update();
}

QSize TrendRangeField::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // The same 240 by 36 as a menu item, so the field and the rows of its menu match.
    return QSize(qRound(m.logical(240)), qRound(m.logical(36)));
}

void TrendRangeField::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CutShapeBorder shape(BorderSide(c(kFieldEdge), z), QSizeF(6 * z, 11 * z));
    p.fillPath(shape.outerPath(QRectF(rect())), c(kFieldFill));
    shape.paint(p, QRectF(rect()));
    const double pad = m.logical(14);
    const double chevron = m.logical(12);
    // The chevron is placed from the right edge and the text gets what is left. At a zoom of 1 and
    // 240 wide, the icon starts at 240 - 14 - 12 = 214 and the text runs from 14 for 214 - 14 - 8
    // = 192 pixels.
    const QRectF icon(width() - pad - chevron, (height() - chevron) / 2.0, chevron, chevron);
    IconCache::instance().paint(p, QStringLiteral(":/icons/Chevron.svg"), icon, c(kChevron));
    const TextStyle s = trendRangeItemStyle(m.textScale()).withColor(c(kFieldText));
    // The width is held at 0 or more, for a field too narrow for its padding and icon.
    drawKitText(p, QRectF(pad, 0, std::max(0.0, icon.left() - pad - m.logical(8)), height()), m_value, s, oneLine());
}

void TrendRangeField::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    e->accept();
    // With the menu open, eventFilter() already takes a press on the field and closes the menu,
    // before the press gets here.
    if (m_menu) closeMenu();
    else openMenu();
}

void TrendRangeField::keyPressEvent(QKeyEvent* e) {
    // These keys are consumed even when the menu is open, so they do not go on to a parent widget.
    // Other keys take the default path.
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Down) {
        if (!m_menu) openMenu();
        return;
    }
    QWidget::keyPressEvent(e);
}

QWidget* TrendRangeField::openMenu() {
    // Opening twice gives back the menu that is already there. Without an overlay host around the
    // field no menu is made and the result is null.
    if (m_menu) return m_menu;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return nullptr;
    // The menu is put in the overlay host and not under the field, so its callback must cope with
    // a field that has been destroyed.
    QPointer<TrendRangeField> self(this);
    auto* menu = new RangeMenu(m_value, [self](const QString& r) {
        if (self) self->choose(r);
    });
    menu->setFixedWidth(width());
    const UiMetrics m = UiMetrics::of(this);
    // The point just under the field, first in window coordinates and then in those of the host.
    // At a zoom of 1, a field 36 high at (100, 50) puts the menu at (100, 90).
    const QPoint inWindow = mapTo(window(), QPoint(0, height() + qRound(m.logical(4))));
    m_menu = menu;
    host->showPopup(menu, host->mapFrom(window(), inWindow));
    kit_a11y::setExpanded(this, true);
    menu->setFocus(Qt::PopupFocusReason);
    // Told after the menu's own focus, the range the keys start on is what a reader hears first.
    if (RangeMenuItem* at = menu->highlightedItem()) kit_a11y::setCurrentItem(menu, at);
    // The overlay lets the pointer through while no dialog is open, so the menu's presses, the
    // pointer over it and a press anywhere else are seen here, before anything else gets them.
    qApp->installEventFilter(this);
    return menu;
}

// May be called with no menu open, as the chart's destructor does. The filter and the expanded
// state are reset before the check, so they are also cleared when the menu was destroyed by
// something else.
void TrendRangeField::closeMenu() {
    qApp->removeEventFilter(this);
    kit_a11y::setExpanded(this, false);
    if (!m_menu) return;
    QWidget* menu = m_menu;
    // Cleared before the focus moves and the host is called, so an event or call that comes back
    // in during those steps finds the menu closed.
    m_menu = nullptr;
    // The focus comes back to the field that opened the menu, not to whatever follows the menu.
    if (QWidget* f = QApplication::focusWidget(); f && (f == menu || menu->isAncestorOf(f))) setFocus(Qt::PopupFocusReason);
    if (auto* host = qobject_cast<OverlayHost*>(menu->parentWidget())) host->closePopup(menu);
    else menu->deleteLater();
}

void TrendRangeField::choose(const QString& label) {
    // Closes first, so the owner's callback, which updates the field and the chart, runs with the
    // menu gone and the focus already handed back.
    closeMenu();
    if (m_onChoose) m_onChoose(label);
}

bool TrendRangeField::eventFilter(QObject* o, QEvent* e) {
    // The filter sees the events of the whole application. Returning true ends an event here;
    // returning false sends it on to its receiver.
    if (!m_menu) return QWidget::eventFilter(o, e);
    auto* menu = static_cast<RangeMenu*>(m_menu.data());
    // Receivers that are not widgets give null. A press addressed to one of those is judged by its
    // position alone.
    auto* w = qobject_cast<QWidget*>(o);
    const bool insideMenu = w && (w == menu || menu->isAncestorOf(w));
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        // A press delivered to the menu itself goes on to the item, whose release handler does the
        // picking.
        if (insideMenu) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint global = me->globalPosition().toPoint();
        // The press is addressed to something else but lies over an item, since the overlay lets
        // the pointer through. The item is picked here, and the press is swallowed so that the
        // widget underneath does not react to it.
        if (RangeMenuItem* item = menu->itemAtGlobal(global)) {
            item->pick();
            return true;
        }
        // A press outside closes the menu and goes no further (a press on the field too, so it
        // does not open the menu again at once).
        closeMenu();
        return true;
    }
    case QEvent::MouseMove:
        menu->highlightAtGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        // Moves are only watched, never taken, so hovering elsewhere in the window goes on as
        // usual.
        return false;
    case QEvent::KeyPress:
        // Keys are caught at application level, so the menu answers to them whichever widget holds
        // the focus.
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Escape:
            closeMenu();
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
            // Taken here, the arrow never reaches the focus ring's watch: the field shows its ring
            // when the menu closes.
            focus_ring::noteKeyboardNavigation();
            menu->moveHighlight(static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down ? 1 : -1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // With no item highlighted there is nothing to choose, and Enter or Space just closes
            // the menu without calling the owner.
            if (RangeMenuItem* item = menu->highlightedItem()) item->pick();
            else closeMenu();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            focus_ring::noteKeyboardNavigation();
            // Tab closes the menu with the focus back on the field, rather than moving on behind
            // a menu still open.
            closeMenu();
            return true;
        default:
            // Other keys go on to the widget with the focus and leave the menu open.
            return false;
        }
    default: return false;
    }
}

// ---- plot ---------------------------------------------------------------------------------------

namespace {
// What a cached picture was drawn for.
struct PictureKey {
    QSize size;
    double dpr = 0;
    double zoom = 0;
    // Progress of the transition, 0 to 1 in use. The starting value of -1 lies outside that range,
    // so a fresh key equals no real one.
    double t = -1;
    // Stands for everything the chart draws apart from size, scale and progress. A change to the
    // data that does not raise the chart's revision would leave the old picture on screen.
    quint64 revision = 0;
    bool operator==(const PictureKey&) const = default;
};
// Has no progress and no revision. The grid picture is therefore reused through a whole
// transition, and also after new data as long as the ticks, maximum and range stay the same.
struct GridKey {
    QSize size;
    double dpr = 0;
    double zoom = 0;
    std::vector<double> ticks;
    double max = 0;
    int count = 0;
    bool operator==(const GridKey&) const = default;
};
}  // namespace

class TrendPlot : public QWidget {
public:
    explicit TrendPlot(TrendAnalysisChart* chart, QWidget* parent) : QWidget(parent), m_chart(chart) {
        setObjectName(QStringLiteral("trend-plot"));
        // The pointer is meant for the hover targets, which are siblings of the plot in the row;
        // the plot itself is only painted.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The widget stands this far out of the plot on every side: the dots on the plot's edges (the
    // first and last match, the highest value) are drawn whole instead of cut at its frame.
    static int dotRoom(const QWidget* w) { return qRound(UiMetrics::of(w).logical(kDotRoom)); }
    int dotRoom() const { return dotRoom(this); }
    // Where the plot itself lies in the widget.
    QRectF plotArea() const {
        // The room is a whole number of pixels, so the half-pixel offsets of the grid lines still
        // hit pixel centres after the painter has been moved by it.
        const double r = dotRoom();
        return QRectF(rect()).adjusted(r, r, -r, -r);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        // The frame, grid, lines and dots change only with the chart's data, choices, outcomes and
        // transition: drawn once per change into a picture, then copied. The dots still report
        // where they are on every repaint, as drawing them would.
        const double dpr = devicePixelRatioF();
        const PictureKey key{size(), dpr, UiMetrics::of(this).zoom, m_chart->m_t, m_chart->revision()};
        if (!(key == m_key) || m_picture.isNull()) {
            // The picture is made in device pixels and then told its ratio, so drawing goes on in
            // widget coordinates. A plot of 400 by 200 at a ratio of 1.5 gets a picture of 600 by
            // 300.
            m_picture = QPixmap(size() * dpr);
            m_picture.setDevicePixelRatio(dpr);
            m_picture.fill(Qt::transparent);
            QPainter pp(&m_picture);
            drawPlot(pp);
            m_key = key;
        } else {
            for (const TrendSeries& s : m_chart->series())
                if (s.dots)
                    for (int i = s.run.start; i <= s.run.end; ++i) m_chart->onDotCaptured(i, m_chart->drawnPosition(i));
        }
        QPainter p(this);
        p.drawPixmap(0, 0, m_picture);
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        // Out of sight the plot holds no pictures; the first paint after it is shown draws them again.
        m_picture = QPixmap();
        m_grid = QPixmap();
    }
private:
    void drawPlot(QPainter& p) {
        const UiMetrics m = UiMetrics::of(this);
        const double z = m.zoom;
        const QSizeF size = plotArea().size();
        const QPointF room = plotArea().topLeft();
        // The frame and grid change only with the size, the ticks and the range: a picture of its own.
        const TrendYTicks ticks = m_chart->yTicks();
        // At least one slot, so the grid key and the slot functions never get a count of 0.
        const int n = std::max(1, m_chart->rangeSize());
        const double dpr = devicePixelRatioF();
        const GridKey gridKey{this->size(), dpr, z, ticks.ticks, ticks.max, n};
        if (!(gridKey == m_gridKey) || m_grid.isNull()) {
            m_grid = QPixmap(this->size() * dpr);
            m_grid.setDevicePixelRatio(dpr);
            m_grid.fill(Qt::transparent);
            QPainter g(&m_grid);
            g.translate(room);
            DashedFramePainter{}.paint(g, size, z);
            // Dashed hairlines at every tick and at the slots the x axis labels, on whole pixels.
            QPen grid(c(kGrid), std::max(1.0, std::round(z)), Qt::CustomDashLine, Qt::FlatCap);
            // Qt measures dash lengths in pen widths, so the pattern depends on the width of the
            // line. It is handed over with the zoom taken out, as the series lines below do with
            // their own width.
            grid.setDashPattern(dashPatternFor(grid.widthF() / z));
            g.setPen(grid);
            for (double v : ticks.ticks) {
                // Height counts from the top, so the value is subtracted. The extra half pixel
                // puts a 1 px line on a pixel's centre instead of across two: tick 4 of a maximum
                // of 10 on a height of 336 gives 201.6, rounded to 202, and the line lies at
                // 202.5.
                const double y = std::round(size.height() - v / ticks.max * size.height()) + 0.5;
                g.drawLine(QPointF(0, y), QPointF(size.width(), y));
            }
            for (int x : verticalGridSlots(n, xStep(n))) {
                // The same spacing as the dots, so a grid line passes through its match: slot 10
                // of 20 on a width of 950 lies at 10 / 19 × 950 = 500. A range with a single slot
                // stays at the left edge, which also avoids a division by zero.
                const double px = std::round(n < 2 ? 0.0 : x / double(n - 1) * size.width()) + 0.5;
                g.drawLine(QPointF(px, 0), QPointF(px, size.height()));
            }
            m_gridKey = gridKey;
        }
        p.drawPixmap(0, 0, m_grid);
        // Moved only after the grid has been copied, because the grid picture already includes the
        // room around the plot.
        p.translate(room);
        p.setRenderHint(QPainter::Antialiasing);

        const QVariantList kept = m_chart->keptPoints();
        const PGADetailProvider* pga = m_chart->m_pga;
        const int range = m_chart->rangeSize();
        for (const TrendSeries& s : m_chart->series()) {
            QList<QPointF> pts;
            for (int i = s.run.start; i <= s.run.end; ++i) pts << m_chart->drawnPosition(i);
            // A run of one match has no line to draw, but its dot is still painted below.
            if (pts.size() > 1) {
                QPen pen(s.color, s.width * z, s.dashed ? Qt::CustomDashLine : Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
                if (s.dashed) pen.setDashPattern(dashPatternFor(s.width));
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawPath(ChartCurve::path(pts, kSmoothness, true));
            }
            // The series decides whether it carries dots. A series without them also reports no
            // positions, here and in the repaint branch of paintEvent().
            if (!s.dots) continue;
            for (int i = s.run.start; i <= s.run.end; ++i) {
                const CapturingDotPainter dot = TrendChart::dotPainterFor(kept, i, range, pga, [chart = m_chart](int index, QPointF at) {
                    chart->onDotCaptured(index, at);
                });
                // The points of a run count from 0 while the matches keep their index in the kept
                // list: in a run from 5 to 8, match 7 is point 2. Painted after the line of its
                // series, so that the dot covers it.
                dot.paint(p, pts.at(i - s.run.start), z);
            }
        }
    }
    TrendAnalysisChart* m_chart;
    QPixmap m_picture;
    PictureKey m_key;
    QPixmap m_grid;
    GridKey m_gridKey;
};

// The y title, the tick numbers and strips, the plot and the x axis with its labels.
class TrendChartRow : public QWidget {
public:
    explicit TrendChartRow(TrendAnalysisChart* chart) : m_chart(chart) {
        setObjectName(QStringLiteral("trend-chart-row"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_plot = new TrendPlot(chart, this);
    }
    TrendPlot* plot() const { return m_plot; }
    // The title is turned by 90 degrees, so the height of its line is the width it takes in the
    // row.
    double titleWidth(const UiMetrics& m) const { return rajdhani30Regular(m.textScale()).lineHeightPx(); }
    double leftBlock(const UiMetrics& m) const {
        return titleWidth(m) + m.logical(kTitleGap + kTickNumbers + kStripGap + kTickStrip + kStripGap);
    }
    QRectF plotRect() const {
        const UiMetrics m = UiMetrics::of(this);
        const double left = leftBlock(m);
        // Whichever is narrower wins: the inset from the chart's width or the room right of the
        // axis block. At a zoom of 1, a row 1000 wide with a title line of 20 has its plot start
        // at 67 and makes it min(915, 933) = 915 wide. A row narrower than its axis block gives 0,
        // not a negative width.
        const double w = std::max(0.0, std::min(width() - m.logical(kPlotInset), width() - left));
        return QRectF(left, m.logical(kTopRoom), w, m.logical(TrendAnalysisChart::plotHeightFor(m.layoutSize.height())));
    }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        // The top room, plot, tick strip and label band together. At a zoom of 1 with a layout
        // height of 800 that is 8 + 336 + 8 + 50 = 402. It is rounded up, so the last label row is
        // not cut.
        const double h = m.logical(kTopRoom + TrendAnalysisChart::plotHeightFor(m.layoutSize.height()) + kTickStrip + kLabelBand);
        return QSize(qRound(m.logical(600)), qCeil(h));
    }
    // The width may shrink to 0 while the height is kept, so a narrow window does not force the
    // row wider than its panel.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    void place() {
        const QRectF r = plotRect();
        const int room = TrendPlot::dotRoom(this);
        // The plot widget is laid out larger than the plot by the dot room on each side.
        // TrendPlot::plotArea() takes the same room off again, so both have to use dotRoom().
        const QRect g(qRound(r.left()) - room, qRound(r.top()) - room, qRound(r.width()) + 2 * room, qRound(r.height()) + 2 * room);
        if (m_plot->geometry() != g) m_plot->setGeometry(g);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The plot is placed before the targets, because placeTargets() reads the plot's position
        // and size.
        place();
        m_chart->placeTargets();
    }
    void paintEvent(QPaintEvent*) override {
        const double dpr = devicePixelRatioF();
        // The progress is a constant here: titles, numbers and ticks do not take part in the
        // transition, so its steps do not redraw them. New points, metrics and ranges arrive
        // through the revision.
        const PictureKey key{size(), dpr, UiMetrics::of(this).zoom, 1.0, m_chart->revision()};
        if (!(key == m_key) || m_picture.isNull()) {
            m_picture = QPixmap(size() * dpr);
            m_picture.setDevicePixelRatio(dpr);
            m_picture.fill(Qt::transparent);
            QPainter pp(&m_picture);
            drawAxes(pp);
            m_key = key;
        }
        QPainter(this).drawPixmap(0, 0, m_picture);
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        m_picture = QPixmap();
    }

private:
    void drawAxes(QPainter& p) {
        const UiMetrics m = UiMetrics::of(this);
        const double z = m.zoom;
        const QRectF plot = plotRect();
        const double plotH = plot.height();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // From here on y = 0 is the top edge of the plot, and plotH its bottom edge.
        p.translate(0, plot.top());

        // The metric's name, reading upwards along the plot.
        const TextStyle title = rajdhani30Regular(m.textScale());
        const double tw = titleWidth(m);
        p.save();
        p.translate(0, plotH);
        // With the origin at the bottom of the plot and the painter turned by -90 degrees, x runs
        // upwards. The text box is therefore as wide as the plot is high, and as high as one text
        // line.
        p.rotate(-90);
        drawKitText(p, QRectF(0, 0, plotH, tw), m_chart->selectedMetric(), title, oneLine(Qt::AlignCenter));
        p.restore();

        // Tick numbers centred on their ticks, right-aligned in their column (they may overflow it).
        const TrendYTicks ticks = m_chart->yTicks();
        const TextStyle numbers = axisNumberStyle(m.textScale());
        const double numbersLeft = tw + m.logical(kTitleGap);
        for (double v : ticks.ticks) {
            // Half the height of the 14 high box is taken off, so the number is centred on its
            // grid line. Tick 5 of 10 on a height of 336 lies at 168, and its box runs from 161 to
            // 175.
            const double top = plotH - v / ticks.max * plotH - m.logical(7);
            // The box starts 16 further left and is 16 wider, so its right edge stays at the end
            // of the column while a long number can grow to the left.
            const QRectF box(numbersLeft - m.logical(16), top, m.logical(kTickNumbers + 16), m.logical(14));
            // The fraction is cut off, not rounded: a tick at 7.5 is labelled 7.
            drawKitText(p, box, QString::number(qint64(std::trunc(v))), numbers, oneLine(Qt::AlignRight | Qt::AlignVCenter));
        }
        const double strip = numbersLeft + m.logical(kTickNumbers + kStripGap);
        p.save();
        p.translate(strip, 0);
        m_chart->yAxisPainter().paint(p, QSizeF(m.logical(kTickStrip), plotH), z);
        p.restore();

        // The x axis across the plot's width, so slot i sits under dot i.
        p.save();
        p.translate(plot.left(), plotH);
        m_chart->xAxisPainter().paint(p, QSizeF(plot.width(), m.logical(kTickStrip)), z);
        p.restore();
        const int n = m_chart->rangeSize();
        // Kept in logical pixels, because xLabelScale() gets it without the zoom; the zoom is
        // multiplied back in when the labels are placed. One slot gives a spacing of 0.
        const double spacingLogical = n < 2 ? 0.0 : plot.width() / z / (n - 1);
        const TextStyle base = rajdhani22RegularTight(m.textScale()).withColor(c(kUncoached));
        // Falls back to a size of 10 when the base style carries no positive font size, so the
        // scaling does not end in an empty label.
        const TextStyle labels = base.withFontSize((base.fontSize > 0 ? base.fontSize : 10) * xLabelScale(spacingLogical));
        const double labelsTop = plotH + m.logical(kTickStrip + 2);
        for (int i : xLabelSlots(n, xStep(n))) {
            // The label box is 24 wide and starts 12 left of the slot, which centres the number
            // under its dot. Slots count from 0 and labels from 1.
            const double x = plot.left() + i * spacingLogical * z - m.logical(12);
            drawKitText(p, QRectF(x, labelsTop, m.logical(24), m.logical(16)), QString::number(i + 1), labels, oneLine(Qt::AlignHCenter | Qt::AlignTop));
        }
    }

    TrendAnalysisChart* m_chart;
    TrendPlot* m_plot;
    QPixmap m_picture;
    PictureKey m_key;
};

// ---- chart --------------------------------------------------------------------------------------

TrendAnalysisChart::TrendAnalysisChart(QVariantList points, TrendChartDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(deps), m_pga(deps.pga), m_performance(deps.performance), m_points(std::move(points)),
      m_selectedMetric(metrics().front().label) {
    setObjectName(QStringLiteral("trend-analysis-chart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The animation only supplies m_t, the share of the way from m_from to the target positions.
    // It runs linearly from 0 to 1.
    m_change.setDuration(kChangeMs);
    m_change.setEasingCurve(QEasingCurve::Linear);
    m_change.setStartValue(0.0);
    m_change.setEndValue(1.0);
    connect(&m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        // Only the plot is repainted on a step; its key contains m_t, so each new value gives a
        // new picture.
        if (m_plot) m_plot->update();
    });
    connect(&m_change, &QVariantAnimation::finished, this, [this] {
        // At exactly 1 the positions equal their targets whatever m_from still holds, so the old
        // starting points need no clearing here.
        m_t = 1.0;
        if (m_plot) m_plot->update();
    });

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("trend-chart-body"));
    auto* col = bare_layouts::vbox(m_body);

    // Header: the title on the left, the metric chips and the range field on the right.
    m_header = new QWidget(m_body);
    m_header->setObjectName(QStringLiteral("trend-chart-header"));
    auto* head = bare_layouts::hbox(m_header);
    auto* titles = bare_layouts::vbox();
    auto* titleRow = bare_layouts::hbox();
    titleRow->addWidget(new IconBox(QStringLiteral(":/icons/arrow_trending.svg"), 16, std::nullopt), 0, Qt::AlignVCenter);
    titleRow->addWidget(new ScaledGap(10, false));
    auto* title = new KitText(capitalizeWords(QStringLiteral("trend analysis")), KitText::scaled(DisplayStyles::rajdhani38Bold), oneLine());
    title->setObjectName(QStringLiteral("trend-chart-title"));
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    m_subtitle = new KitText(subtitleText(), KitText::scaled(DisplayStyles::rajdhani34Regular), oneLine());
    m_subtitle->setObjectName(QStringLiteral("trend-chart-subtitle"));
    titles->addWidget(m_subtitle);
    head->addLayout(titles, 1);

    auto* controls = new QWidget(m_header);
    controls->setObjectName(QStringLiteral("trend-chart-controls"));
    // A plain box layout instead of a fixed row, because the chips and the range field go below
    // each other when the chart is not in its desktop layout.
    m_controls = new QBoxLayout(QBoxLayout::LeftToRight, controls);
    m_controls->setContentsMargins(0, 0, 0, 0);
    auto* chips = new QWidget(controls);
    chips->setObjectName(QStringLiteral("trend-metric-chips"));
    auto* chipRow = bare_layouts::hbox(chips);
    for (size_t i = 0; i < metrics().size(); ++i) {
        if (i > 0) chipRow->addWidget(new ScaledGap(8, false));
        // Only the parts that never change are set here. Selection, sweep slot and tap handler
        // come from rebuildChips(), which refresh() runs at the end of the constructor.
        PerfChipConfig cfg;
        cfg.label = metrics()[i].label;
        cfg.height = 36;
        cfg.key = QStringLiteral("trend-metric-tab-") + cfg.label;
        auto* chip = new PerfChip(cfg, chips);
        chipRow->addWidget(chip);
        m_chips << chip;
    }
    m_controls->addWidget(chips, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_range = new TrendRangeField(m_selectedRange, [this](const QString& r) { selectRange(r); }, controls);
    m_controls->addWidget(m_range, 0, Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(controls, 0, Qt::AlignTop);
    col->addWidget(m_header);
    col->addWidget(new PerfSkin::PerfGap(40, Qt::Vertical, m_body));

    auto* row = new TrendChartRow(this);
    row->setParent(m_body);
    // Until both pointers are set, placeTargets() returns at once, so a resize of the row during
    // construction does no harm to the target list.
    m_row = row;
    m_plot = row->plot();
    col->addWidget(row);
    col->addWidget(new PerfSkin::PerfGap(10, Qt::Vertical, m_body));
    auto* caption = new KitText(capitalizeWords(QStringLiteral("match number")), KitText::scaled(rajdhani30Regular), oneLine(Qt::AlignCenter));
    caption->setObjectName(QStringLiteral("trend-chart-x-title"));
    col->addWidget(caption);
    col->addWidget(new ScaledGap(8, true));

    auto* legend = bare_layouts::hbox();
    legend->addStretch(1);
    legend->addWidget(legendItem(c(kUncoached), capitalizeWords(QStringLiteral("without vexarin")), QStringLiteral("trend-legend-without")));
    legend->addWidget(new ScaledGap(24, false));
    legend->addWidget(legendItem(c(kCoached), capitalizeWords(QStringLiteral("with vexarin")), QStringLiteral("trend-legend-with")));
    legend->addStretch(1);
    col->addLayout(legend);

    CustomContainerConfig panel;
    panel.alignment = Qt::Alignment();  // the body takes the panel's whole width
    m_container = new CustomContainer(m_body, panel, this);
    m_container->setObjectName(QStringLiteral("trend-chart-panel"));
    auto* outer = bare_layouts::vbox(this);
    outer->addWidget(m_container);

    watchUiScale(this, [this](const UiMetrics& m) {
        const bool desktop = controlsInRow();
        m_controls->setDirection(desktop ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_controls->setSpacing(qRound(desktop ? m.px(12) : m.px(32)));
        // The row's height depends on the window's height through plotHeightFor(), which the
        // layout only learns about by asking for the size hint again.
        m_row->updateGeometry();
        updateGeometry();
    });

    // Creation: outcomes for the matches on show after the next frame, and one reload of the last
    // 20 matches after the first, unless the chart is gone by then.
    if (m_pga) connect(m_pga, &PGADetailProvider::changed, this, [this] {
        // New outcomes change rings and tooltips, not positions.
        bumpRevision();
    });
    // Remembered so that setPoints() can tell a new set of matches from new values for the same
    // ones.
    m_matchIds = matchIdsOf(m_points);
    schedulePrefetch();
    afterNextFrame(this, [self = QPointer<TrendAnalysisChart>(this)] {
        // The flag keeps this to one load per chart, even if the callback should come again.
        if (!self || self->m_trendLoadRequested) return;
        self->m_trendLoadRequested = true;
        if (self->m_performance) self->m_performance->updateTrendData(20);
    });
    // Has to stay after the container, chips, range field and subtitle are made: applyEmpty() uses
    // m_container without a check.
    refresh();
}

TrendAnalysisChart::~TrendAnalysisChart() {
    m_change.stop();
    // Cuts the animation off first, so no late step calls into a chart that is being taken apart.
    disconnect(&m_change, nullptr, this, nullptr);
    // The menu lives in the overlay host and would otherwise stay open after the chart, with the
    // field still filtering the application's events.
    if (m_range) m_range->closeMenu();
    if (m_dots) m_dots->dispose();
    // The relay is created without a parent, so the chart has to delete it.
    delete m_metricRelay;
    m_metricRelay = nullptr;
    if (m_pga) m_pga->stopOutcomePolling();
}

DotPositionSettler* TrendAnalysisChart::dots() {
    if (!m_dots) {
        QPointer<TrendAnalysisChart> self(this);
        // Made on first use. Whenever the settler reports back, the hover targets are laid out
        // again; the guarded pointer covers a callback that arrives after the chart has gone.
        m_dots = std::make_unique<DotPositionSettler>([self](const DotPositions&) {
            if (self) self->placeTargets();
        });
    }
    return m_dots.get();
}

SweepRelay* TrendAnalysisChart::metricRelay() {
    if (!m_metricRelay) m_metricRelay = new SweepRelay;
    return m_metricRelay;
}

QVariantList TrendAnalysisChart::keptPoints() const { return lastPoints(m_points, rangeSize()); }

// Taken over the kept points and the chosen metric only, so changing the range can rescale the
// whole plot and move matches that stay in view.
double TrendAnalysisChart::maxY() const { return computeMaxY(keptPoints(), selectedMetricIndex()); }

TrendYTicks TrendAnalysisChart::yTicks() const {
    // The first metric has its ticks fixed at steps of 2; for the others no interval is given and
    // computeYTicks() works from the maximum alone.
    const std::optional<double> interval = selectedMetricIndex() == 0 ? std::optional<double>(2.0) : std::nullopt;
    return computeYTicks(interval, maxY());
}

CapturingDotPainter TrendAnalysisChart::dotPainterFor(int index) const {
    return TrendChart::dotPainterFor(keptPoints(), index, rangeSize(), m_pga);
}

TrendTooltipData TrendAnalysisChart::tooltipFor(int index) const {
    const QVariantList kept = keptPoints();
    // A tooltip can be asked for by the index of an older layout, so an index outside the kept
    // points gives empty data instead of failing.
    if (index < 0 || index >= kept.size()) return {};
    const QVariantMap point = kept.at(index).toMap();
    const QVariant id = point.value(QStringLiteral("match_id"));
    // A point without a match id passes an empty string to the outcome lookup.
    return TrendChart::tooltipFor(point, selectedMetricIndex(), outcomeFor(m_pga, id.isValid() && !id.isNull() ? id.toString() : QString()));
}

XAxisTicksPainter TrendAnalysisChart::xAxisPainter() const {
    XAxisTicksPainter x;
    x.count = rangeSize();
    x.step = xStep(rangeSize());
    return x;
}

YAxisTicksPainter TrendAnalysisChart::yAxisPainter() const {
    const TrendYTicks t = yTicks();
    YAxisTicksPainter y;
    y.maxY = t.max;
    y.ticks = t.ticks;
    return y;
}

// 42 % of the window's layout height within fixed bounds: 800 gives 336, 500 would give 210 and is
// raised to 220, and 1000 would give 420 and is held at 380.
double TrendAnalysisChart::plotHeightFor(double windowLayoutHeight) { return std::clamp(0.42 * windowLayoutHeight, 220.0, 380.0); }

QSizeF TrendAnalysisChart::plotSize() const { return m_plot ? static_cast<const TrendPlot*>(m_plot)->plotArea().size() : QSizeF(); }

QPointF TrendAnalysisChart::plotOrigin() const {
    // In the row's coordinates, because the hover targets are children of the row and not of the
    // plot.
    return m_plot ? QPointF(m_plot->pos()) + static_cast<const TrendPlot*>(m_plot)->plotArea().topLeft() : QPointF();
}

bool TrendAnalysisChart::controlsInRow() const { return ResponsiveUtil::instance().isDesktop(this); }

QList<CustomHoverContainer*> TrendAnalysisChart::hoverTargets() const { return m_targets; }
QList<int> TrendAnalysisChart::hoverTargetIndexes() const { return m_targetIndexes; }

QSize TrendAnalysisChart::sizeHint() const {
    // Without points the chart asks for no space at all, in step with applyEmpty(), which hides
    // the panel.
    if (m_points.isEmpty()) return QSize(0, 0);
    return QWidget::sizeHint();
}

QSize TrendAnalysisChart::minimumSizeHint() const {
    if (m_points.isEmpty()) return QSize(0, 0);
    return QWidget::minimumSizeHint();
}

void TrendAnalysisChart::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const bool desktop = controlsInRow();
    const bool isRow = m_controls->direction() == QBoxLayout::LeftToRight;
    // The layout is touched only when the arrangement really changes, not on each step of a
    // resize.
    if (desktop != isRow) {
        const UiMetrics m = UiMetrics::of(this);
        m_controls->setDirection(desktop ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_controls->setSpacing(qRound(desktop ? m.px(12) : m.px(32)));
    }
}

void TrendAnalysisChart::setPoints(QVariantList points) {
    std::vector<QPointF> from;
    // The drawn positions have to be worked out before m_points is replaced, since
    // normalisedPosition() reads the current points, metric and range.
    const int oldCount = int(keptPoints().size());
    for (int i = 0; i < oldCount; ++i) {
        const QPointF target = normalisedPosition(i);
        const QPointF start = i < int(m_from.size()) ? m_from[size_t(i)] : target;
        // The point reached so far, so a change in the middle of a transition goes on without a
        // jump: from 0.2 towards 0.6 at half time, the new start is 0.4.
        from.push_back(start + (target - start) * m_t);
    }
    m_points = std::move(points);
    const QStringList ids = matchIdsOf(m_points);
    // New values for the same matches only move the line. Settling the dots and fetching outcomes
    // start again only when the list of ids differs.
    if (ids != m_matchIds) {
        m_matchIds = ids;
        dots()->beginSettle();
        schedulePrefetch();
    }
    // Starting points are matched by index here, so after a new match has come in, each dot starts
    // from where the match at its index was drawn. selectRange() matches by id instead.
    m_from = std::move(from);
    startTransition();
    refresh();
}

void TrendAnalysisChart::selectMetric(const QString& label) {
    if (label == m_selectedMetric) return;
    const auto& list = metrics();
    // A label that is not one of the metrics is dropped, so m_selectedMetric always names a known
    // one and the lookups by it hold.
    if (std::none_of(list.begin(), list.end(), [&](const TrendMetric& m) { return m.label == label; })) return;
    // The line moves from where it is drawn now.
    std::vector<QPointF> from;
    for (int i = 0; i < int(keptPoints().size()); ++i) {
        const QPointF target = normalisedPosition(i);
        const QPointF start = i < int(m_from.size()) ? m_from[size_t(i)] : target;
        from.push_back(start + (target - start) * m_t);
    }
    // Changed only after the loop above, which needs the old metric to find the positions now on
    // screen.
    m_selectedMetric = label;
    dots()->beginSettle();
    m_from = std::move(from);
    startTransition();
    refresh();
}

void TrendAnalysisChart::selectRange(const QString& label) {
    // Choosing the range already shown does nothing, so it starts neither a transition nor a load.
    if (label.isEmpty() || label == m_selectedRange) return;
    std::vector<QPointF> from;
    // Indexes count from the oldest kept point: keep each match's position across the change.
    const QVariantList before = keptPoints();
    std::vector<std::pair<QString, QPointF>> byId;
    for (int i = 0; i < int(before.size()); ++i) {
        const QPointF target = normalisedPosition(i);
        const QPointF start = i < int(m_from.size()) ? m_from[size_t(i)] : target;
        byId.emplace_back(before.at(i).toMap().value(QStringLiteral("match_id")).toString(), start + (target - start) * m_t);
    }
    m_selectedRange = label;
    const QVariantList after = keptPoints();
    for (int i = 0; i < int(after.size()); ++i) {
        const QString id = after.at(i).toMap().value(QStringLiteral("match_id")).toString();
        // Matches without an id never count as the same match, since several of them would
        // otherwise share one starting point.
        auto it = std::find_if(byId.begin(), byId.end(), [&](const auto& e) { return !id.isEmpty() && e.first == id; });
        // A match that was not in the old range starts at its new place and does not move, while a
        // kept one glides. With enough matches, going from 10 to 20 takes the oldest of the ten
        // from x = 0 to 10 / 19, about 0.53.
        from.push_back(it != byId.end() ? it->second : normalisedPosition(i));
    }
    dots()->beginSettle();
    m_from = std::move(from);
    startTransition();
    refresh();
    // The chart has already switched to the points it holds; the load only asks for more. A label
    // without a number changes the view and loads nothing.
    if (const std::optional<int> n = rangeDigits(label); n && m_performance) m_performance->updateTrendData(*n);
}

QPointF TrendAnalysisChart::normalisedPosition(int index) const {
    const QVariantList kept = keptPoints();
    if (index < 0 || index >= kept.size()) return {};
    // The width is shared among the slots of the range, not the matches present: with 8 matches in
    // a range of 20 the last one lies at 7 / 19, about 0.37, and the rest of the plot stays empty.
    const int n = rangeSize();
    const double max = maxY();
    double v = metricValue(kept.at(index).toMap(), dataKeyFor(m_selectedMetric));
    // A value that is not a finite number is drawn on the base line, as it would otherwise spoil
    // the whole path.
    if (!std::isfinite(v)) v = 0;
    // Both parts are fractions of the plot, with y counted upwards. Starting points kept in this
    // form stay right when the plot is resized during a transition. A maximum of 0 puts the dot at
    // the bottom.
    return QPointF(n < 2 ? 0.0 : index / double(n - 1), max > 0 ? v / max : 0.0);
}

QPointF TrendAnalysisChart::drawnPosition(int index) const {
    const QPointF target = normalisedPosition(index);
    // An index beyond the recorded starting points has nowhere to come from and stands at its
    // target from the first frame.
    const QPointF start = index >= 0 && index < int(m_from.size()) ? m_from[size_t(index)] : target;
    const QPointF n = start + (target - start) * m_t;
    const QSizeF s = plotSize();
    // Turns y round, as widget coordinates count down: (0.5, 0.25) on a plot of 950 by 336 is
    // drawn at (475, 252).
    return QPointF(n.x() * s.width(), s.height() - n.y() * s.height());
}

void TrendAnalysisChart::startTransition() {
    m_change.stop();
    // Callers store m_from before this, because a paint at progress 0 draws exactly those
    // positions.
    m_t = 0.0;
    m_change.start();
}

void TrendAnalysisChart::finishTransition() {
    m_change.stop();
    // Stopping an animation early sends no finished signal, so the end state is set by hand. With
    // m_from empty, each dot starts at its target.
    m_t = 1.0;
    m_from.clear();
    bumpRevision();
}

void TrendAnalysisChart::schedulePrefetch() {
    if (m_matchIds.isEmpty()) return;
    afterNextFrame(this, [self = QPointer<TrendAnalysisChart>(this)] {
        if (!self || !self->m_pga || self->m_matchIds.isEmpty()) return;
        // The ids are read when the callback runs, not when it was scheduled, so a list replaced
        // in between is asked for in its newest form.
        self->m_pga->prefetchOutcomes(self->m_matchIds);
    });
}

void TrendAnalysisChart::onDotCaptured(int index, QPointF position) { dots()->report(index, position); }

void TrendAnalysisChart::rebuildChips() {
    const int selected = selectedMetricIndex();
    SweepRelay* relay = metricRelay();
    // The relay learns the new selection before the loop, because directionFor() is asked for each
    // chip afterwards.
    relay->select(selected, this);
    for (int i = 0; i < m_chips.size(); ++i) {
        // Starts from the chip's present settings, which carries the label, key and other fields
        // over unchanged.
        PerfChipConfig cfg = m_chips[i]->chipConfig();
        cfg.selected = i == selected;
        cfg.muted = false;
        cfg.height = 36;
        cfg.direction = relay->directionFor(cfg.selected);
        cfg.slot = SweepSlot{relay, i};
        // No trailing widget means that the chip keeps the one it has, if it has one.
        cfg.trailing = nullptr;
        const QString label = metrics()[size_t(i)].label;
        // Holds the label and a guarded pointer by value, since the chip keeps the handler long
        // after this loop.
        cfg.onTap = [self = QPointer<TrendAnalysisChart>(this), label] {
            if (self) self->selectMetric(label);
        };
        m_chips[i]->setChipConfig(cfg);
    }
}

void TrendAnalysisChart::bumpRevision() {
    // For changes that alter only the drawing. Chips, subtitle and targets stay as they are;
    // refresh() is the wider step that updates those too.
    ++m_revision;
    if (m_row) m_row->update();
    if (m_plot) m_plot->update();
}

// The range chosen is an upper bound; a player with fewer matches is told how many the line holds.
QString TrendAnalysisChart::subtitleText() const {
    const qsizetype shown = keptPoints().size();
    // The count is that of the points really kept, so one match gets the singular. With no matches
    // the panel with this text is hidden.
    if (shown == 1) return QStringLiteral("Performance trends over the last game");
    return QStringLiteral("Performance trends over the last %1 games").arg(shown);
}

void TrendAnalysisChart::refresh() {
    // Raised before anything is asked to repaint, so the next paint of the row and the plot finds
    // its key out of date.
    ++m_revision;
    rebuildChips();
    if (m_range) m_range->setValue(m_selectedRange);
    if (m_subtitle) m_subtitle->setText(subtitleText());
    applyEmpty();
    if (m_row) m_row->update();
    if (m_plot) m_plot->update();
    // Comes last, once the new selection is in place, and gives the targets a layout even before
    // the next paint reports dots.
    placeTargets();
}

void TrendAnalysisChart::applyEmpty() {
    const bool empty = m_points.isEmpty();
    // isHidden() tells whether the container itself was hidden, unlike isVisible(), which is also
    // false while the chart's window is not shown yet. The comparison therefore holds before the
    // first show.
    if (m_container->isHidden() != empty) m_container->setVisible(!empty);
    // The size hints switch between zero and the real size with the points, so the surrounding
    // layout has to ask again.
    updateGeometry();
}

// Runs from refresh(), from a resize of the row and from the settler's callback. It makes one
// hover target for each kept match whose dot position is known and centres it on that dot.
void TrendAnalysisChart::placeTargets() {
    if (!m_plot || !m_row) return;
    const QSizeF size = plotSize();
    DotPositionSettler* settler = dots();
    settler->setSize(size);
    const DotPositions positions = settler->positionsFor(size);
    QList<int> indexes;
    std::vector<QPointF> at;
    // Limits the loop to matches still kept, so a position left from a longer range gets no
    // target.
    const int kept = int(keptPoints().size());
    for (int i = 0; i < kept; ++i)
        if (const QPointF* p = positions.find(i)) {
            indexes << i;
            at.push_back(*p);
        }
    // Targets are rebuilt only when the set of indexes differs; otherwise the existing ones are
    // just moved, which leaves a hovered target alone. After this block m_targets and the
    // positions in at have the same length and order.
    if (indexes != m_targetIndexes) {
        // Deletion waits for the event loop, as this can run inside an event of a target, so the
        // old ones are hidden to disappear at once.
        for (CustomHoverContainer* t : m_targets) t->deleteLater(), t->hide();
        m_targets.clear();
        m_targetIndexes = indexes;
        for (int i : indexes) {
            QPointer<TrendAnalysisChart> self(this);
            auto* hit = new QWidget;
            hit->setObjectName(QStringLiteral("trend-dot-target"));
            auto* target = new CustomHoverContainer(hit, [self, i]() -> QWidget* {
                if (!self) return nullptr;
                // The content is built when the tooltip is asked for, so a target that was kept
                // shows the metric and outcome of that moment.
                return new TrendAnalysisHoverTooltip(self->tooltipFor(i));
            }, kTooltipWidth, m_row);
            target->setObjectName(QStringLiteral("trend-hover-target"));
            target->setProperty("index", i);
            target->show();
            m_targets << target;
        }
    }
    const UiMetrics m = UiMetrics::of(this);
    const double side = m.logical(kTarget);
    const QPointF origin = plotOrigin();
    for (int k = 0; k < m_targets.size(); ++k) {
        const QPointF centre = origin + at[size_t(k)];
        // The dot position is relative to the plot and the origin moves it into the row. At a zoom
        // of 1, a centre at (475, 252) gives a 30 px square from (460, 237).
        m_targets[k]->setGeometry(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toRect());
        // Kept above the plot widget, which covers the same area of the row.
        m_targets[k]->raise();
    }
}
