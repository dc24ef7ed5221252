#pragma once
// The order Tab goes in: the window's reading order, worked out from the widgets as they stand when
// the key is pressed, not from the order they were made in. Qt keeps one focus chain per window in
// creation order, so anything built late (a page's body once its data came, a tab bar rebuilt on a
// change, table rows made as they scroll into view) would otherwise join the chain at its end.
//
// Reading order: a container's children in the order its layout holds them (a grid row by row, a
// box the way it runs), and children it places itself (a list's rows, a control floating over the
// page) top down and left to right; each child's own controls before its next sibling. A scroll
// area is a stop of its own only while nothing inside it takes Tab (then the keyboard scrolls it,
// and it must say what it is); with controls inside, Tab goes to them instead and brings each into
// view.
//
// It is applied to every window of the app: before a Tab or Shift+Tab is delivered the window's focus
// chain is put in this order, so Qt's own Tab handling (and every control that keeps Tab inside
// itself, a dialog) walks it; a control reached by Tab is scrolled into view in every scroll area
// around it.
#include <QList>

class QKeyEvent;
class QWidget;

namespace focus_order {

// Whether Tab stops on w in its window: it takes Tab, is shown and enabled, and hands focus to no
// other widget.
bool isTabStop(const QWidget* w);
// A view that scrolls a page or a panel (not a text editor): no control of its own.
bool isScrollView(const QWidget* w);
// The Tab stops inside scope (scope itself left out), in reading order.
QList<QWidget*> tabStops(QWidget* scope);
// Puts the focus chain of w's window in reading order (and scroll areas in or out of it as above).
void arrange(QWidget* w);
// Scrolls every scroll area around w so w shows.
void bringIntoView(QWidget* w);
// Wholly inside every scroll view around it: the player sees it, ring and all, where it is.
bool isWholeInView(const QWidget* w);

// Takes the controls inside w out of Tab, or gives them back the policy they had: a group Tab
// comes to once (a list's rows, a chart's points) keeps what lies inside its items that are not
// the current one out of the order.
void setStopsInside(QWidget* w, bool stops);

// A key that presses the focused control, as a click would: Space, Enter or Select (not a held
// key's repeats).
bool isPressKey(const QKeyEvent* e);

}  // namespace focus_order
