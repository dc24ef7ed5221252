#include "presentation/widgets/common/focus_order.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace focus_order {
namespace {

// The policy a scroll area was given by its maker, kept while Tab passes it by for its controls.
const char* const kOwnPolicy = "kitScrollOwnFocusPolicy";
// The policy a control inside a group's item had, kept while the item is not the group's current.
const char* const kItemPolicy = "kitGroupItemFocusPolicy";

bool isEditor(const QWidget* w) { return qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w); }

bool takesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

bool shownIn(const QWidget* w, const QWidget* window) { return w == window || w->isVisibleTo(window); }

void fromLayout(QLayout* layout, const QWidget* parent, QList<QWidget*>& out) {
    QList<QLayoutItem*> items;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        // Row by row, each row left to right, whatever order the cells were added in.
        struct Cell {
            int row, column;
            QLayoutItem* item;
        };
        QList<Cell> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int r = 0, c = 0, rs = 0, cs = 0;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            cells.push_back({r, c, grid->itemAt(i)});
        }
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
        for (const Cell& c : cells) items << c.item;
    } else {
        for (int i = 0; i < layout->count(); ++i) items << layout->itemAt(i);
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
            if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop) std::reverse(items.begin(), items.end());
    }
    for (QLayoutItem* item : items) {
        if (!item) continue;
        if (QWidget* w = item->widget()) {
            if (w->parentWidget() == parent && !out.contains(w)) out << w;
        } else if (QLayout* inner = item->layout()) {
            fromLayout(inner, parent, out);
        }
    }
}

// Whether a comes before b in reading order, for two children of one parent: above it, or beside
// it on the left; one over the other (a control floating on a page) reads in the upper half first.
bool reads(const QRect& a, const QRect& b) {
    if (a.bottom() < b.top()) return true;
    if (a.top() > b.bottom()) return false;
    if (a.right() < b.left()) return true;
    if (a.left() > b.right()) return false;
    const int ay = a.top() + a.height() / 2, by = b.top() + b.height() / 2;
    if (ay != by) return ay < by;
    return a.left() < b.left();
}

// Each widget goes in before the first one it reads before. The comparison is not an ordering in
// every case (three boxes can read round in a circle), so no sort that relies on one is used.
void placeByGeometry(const QList<QWidget*>& loose, QList<QWidget*>& out) {
    for (QWidget* w : loose) {
        const QRect g = w->geometry();
        qsizetype at = out.size();
        for (qsizetype i = 0; i < out.size(); ++i)
            if (reads(g, out[i]->geometry())) {
                at = i;
                break;
            }
        out.insert(at, w);
    }
}

QList<QWidget*> childrenInOrder(const QWidget* parent) {
    QList<QWidget*> laid;
    if (QLayout* l = parent->layout()) fromLayout(l, parent, laid);
    QList<QWidget*> loose;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden()) continue;
        if (!laid.contains(w)) loose << w;
    }
    laid.erase(std::remove_if(laid.begin(), laid.end(), [&](QWidget* w) { return w->isHidden() || w->isWindow(); }), laid.end());
    QList<QWidget*> placed;
    placeByGeometry(loose, placed);
    if (laid.isEmpty()) return placed;
    // The children the parent places itself go among the laid-out ones by where they stand.
    placeByGeometry(placed, laid);
    return laid;
}

// here: a widget that holds the focus without being a stop (a page that took it when the control
// holding it went away with the page before) goes in where it stands, so Tab carries on from there.
void collect(const QWidget* parent, QList<QWidget*>& out, const QWidget* here = nullptr) {
    for (QWidget* child : childrenInOrder(parent)) {
        const qsizetype before = out.size();
        const bool stop = takesTab(child) && child->isEnabled() && !child->focusProxy();
        if (stop || child == here) out << child;
        collect(child, out, here);
        // A scroll area with controls inside leaves Tab to them.
        if (stop && child != here && isScrollView(child) && out.size() > before + 1) out.remove(before);
    }
}

// Scroll areas with controls inside give up their own Tab stop, and take it back once nothing
// inside takes Tab; the policy their maker gave them is kept on them meanwhile.
void settleScrollViews(QWidget* window) {
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!isScrollView(area) || !shownIn(area, window)) continue;
        const QVariant kept = area->property(kOwnPolicy);
        const auto own = kept.isValid() ? Qt::FocusPolicy(kept.toInt()) : area->focusPolicy();
        if ((own & Qt::TabFocus) != Qt::TabFocus) continue;
        if (!kept.isValid()) area->setProperty(kOwnPolicy, int(own));
        QList<QWidget*> inside;
        collect(area, inside);
        const bool controls = std::any_of(inside.begin(), inside.end(), [](QWidget* w) { return !isScrollView(w); });
        const Qt::FocusPolicy want = controls ? Qt::ClickFocus : own;
        if (area->focusPolicy() != want) area->setFocusPolicy(want);
    }
}

// Arranges a window's chain before Tab is delivered, and brings a control Tab reached into view.
class Keeper : public QObject {
public:
    explicit Keeper(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && o->isWidgetType()) {
            auto* k = static_cast<QKeyEvent*>(e);
            const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
            if (tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && m_arranging != o) {
                m_arranging = static_cast<QWidget*>(o);
                arrange(static_cast<QWidget*>(o));
                m_arranging = nullptr;
            }
        } else if (e->type() == QEvent::FocusIn && o->isWidgetType()) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            if (passOnFromView(static_cast<QWidget*>(o), r)) return true;
            if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason) bringIntoView(static_cast<QWidget*>(o));
        }
        return false;
    }

private:
    // A page's scroll view that holds controls is no place for the keyboard: it shows only a frame
    // round the page. Qt hands it focus on its own when it still takes Tab as it was made (a page
    // shown in a stack, a control hidden under the focus, a route that came while nothing had it);
    // the focus goes on to its first control (its last, going backwards). A click on the view is
    // the player's own and keeps it there, as a window coming back to the front keeps what it had,
    // and a view that takes no Tab holds the focus only where its page parks it on purpose (while
    // its content is replaced).
    static bool passOnFromView(QWidget* w, Qt::FocusReason r) {
        if (!isScrollView(w) || !takesTab(w) || r == Qt::MouseFocusReason || r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason ||
            r == Qt::MenuBarFocusReason)
            return false;
        QList<QWidget*> inside;
        collect(w, inside);
        inside.erase(std::remove_if(inside.begin(), inside.end(), [](QWidget* c) { return isScrollView(c); }), inside.end());
        if (inside.isEmpty()) return false;
        QWidget* to = r == Qt::BacktabFocusReason ? inside.last() : inside.first();
        to->setFocus(r == Qt::BacktabFocusReason || r == Qt::TabFocusReason ? r : Qt::OtherFocusReason);
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason) bringIntoView(to);
        return QApplication::focusWidget() == to;
    }

private:
    QPointer<QWidget> m_arranging;
};

void install() {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new Keeper(app));
}

}  // namespace

// A scroll area's own Tab stop, editors aside (a text field is a control, not a view to scroll).
bool isScrollView(const QWidget* w) { return qobject_cast<const QAbstractScrollArea*>(w) && !isEditor(w); }

bool isTabStop(const QWidget* w) {
    if (!w || w->isWindow() || !takesTab(w) || !w->isEnabled() || w->focusProxy()) return false;
    return w->isVisibleTo(w->window());
}

QList<QWidget*> tabStops(QWidget* scope) {
    QList<QWidget*> out;
    if (!scope || !shownIn(scope, scope->window())) return out;
    collect(scope, out);
    return out;
}

void arrange(QWidget* w) {
    if (!w) return;
    QWidget* window = w->window();
    settleScrollViews(window);
    // Views made after their page came up (a list filled once its rows arrive) have no name yet,
    // and a page that was loading has its heading now.
    kit_a11y::nameScrollViews(window);
    QList<QWidget*> stops;
    const QWidget* focused = window->focusWidget();
    collect(window, stops, focused && focused != window && shownIn(focused, window) ? focused : nullptr);
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void bringIntoView(QWidget* w) {
    if (!w) return;
    // The margin is kept even for a control already in view: its ring is drawn round it, and at the
    // view's very edge the view would cut the ring off.
    const int margin = qRound(UiMetrics::of(w).logical(24));
    auto follow = [](QScrollBar* bar, int from, int to, int shownFrom, int shownTo) {
        if (to - from > shownTo - shownFrom || from < shownFrom) bar->setValue(bar->value() + from - shownFrom);
        else if (to > shownTo) bar->setValue(bar->value() + to - shownTo);
    };
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(a);
        QWidget* content = area ? area->widget() : nullptr;
        if (!content || !content->isAncestorOf(w)) continue;
        const QRect want = QRect(w->mapTo(content, QPoint(0, 0)), w->size()).adjusted(-margin, -margin, margin, margin);
        const QRect shown(-content->pos(), area->viewport()->size());
        follow(area->verticalScrollBar(), want.top(), want.bottom(), shown.top(), shown.bottom());
        follow(area->horizontalScrollBar(), want.left(), want.right(), shown.left(), shown.right());
    }
}

bool isWholeInView(const QWidget* w) {
    if (!w) return false;
    const QWidget* win = w->window();
    const QRect r(w->mapTo(win, QPoint(0, 0)), w->size());
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(a); area && area->viewport()->isAncestorOf(w))
            if (!QRect(area->viewport()->mapTo(win, QPoint(0, 0)), area->viewport()->size()).contains(r)) return false;
    return true;
}

void setStopsInside(QWidget* w, bool stops) {
    if (!w) return;
    for (QWidget* d : w->findChildren<QWidget*>()) {
        const QVariant kept = d->property(kItemPolicy);
        if (stops) {
            if (kept.isValid()) {
                d->setFocusPolicy(Qt::FocusPolicy(kept.toInt()));
                d->setProperty(kItemPolicy, QVariant());
            }
        } else if (!kept.isValid() && takesTab(d)) {
            d->setProperty(kItemPolicy, int(d->focusPolicy()));
            d->setFocusPolicy((d->focusPolicy() & Qt::ClickFocus) ? Qt::ClickFocus : Qt::NoFocus);
        }
    }
}

bool isPressKey(const QKeyEvent* e) {
    if (!e || e->isAutoRepeat() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select: return true;
    default: return false;
    }
}

}  // namespace focus_order

namespace {
void installFocusOrder() { focus_order::install(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installFocusOrder)
