#pragma once
// Where keyboard focus is: a 2 px ring in the accent colour just outside a control's outline,
// following its cut corners. It shows while the player moves with the keyboard and not after the
// pointer: what decides is the input the player last used, not the reason Qt gives for a focus
// change (Qt moves focus on with the Tab reason itself when the focused control is hidden). A
// navigation key (Tab, Backtab, the arrows, Home, End, Page Up and Down) or a shortcut makes the
// keyboard the last input; a mouse button or a touch makes it the pointer, and hides a ring already
// shown until the next navigation key. Any focus change then rings its control while the keyboard
// is the last input, except a click's.
// Every focusable control gets it from its window's ring layer, which draws it above the control
// (no tight parent cuts it off) in the shape the control gives with setShape(); a control that draws
// focus its own way says so with setPaintsOwn() and follows the ring through changedEvent().
#include <QEvent>
#include <QRect>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QWidget;

namespace focus_ring {

constexpr double kWidth = 2.0;  // logical pixels
constexpr double kGap = 1.0;    // between the control's outline and the ring

// Paints the ring around controlRect (the control's outline box in painter coordinates): cut
// corners of cut (logical pixels) when given, else corners of radius.
void paint(QPainter& p, const QRectF& controlRect, double zoom, QSizeF cut = {}, double radius = 0.0);
// How far the ring reaches outside the control's box, in window pixels.
double reach(double zoom);

// For a layer drawn above the page on behalf of target (the ring, a pulse): the widget it goes in,
// the child of target's window that holds target, so it stacks with what it draws for (the window
// itself for one of its own children); and the part of bounds (in layerParent's coordinates) that
// the views between them show: inside a scrolled view it is cut where the view cuts target, and a
// view that does not scroll one way cuts nothing that way.
QWidget* layerParentFor(QWidget* target);
QRect shownInScrolledViews(const QWidget* target, const QWidget* layerParent, QRect bounds);

// The outline the window's ring follows for w (logical pixels); a square box without one.
void setShape(QWidget* w, QSizeF cut, double radius = 0.0);
// w paints its own ring: the window's ring layer leaves it alone.
void setPaintsOwn(QWidget* w);
// Focus is in w and shows: the keyboard is the player's last input.
bool isVisible(const QWidget* w);
// The event a control is sent each time the ring comes onto it or leaves it, for a control whose
// own look follows the ring (its "focused" state); isVisible() then says which. An event, not a
// callback: a control being destroyed loses focus and must not hear of it in its own code.
QEvent::Type changedEvent();
// The player moved with the keyboard by a key this cannot see (a focus trap that takes Tab before
// it reaches any control).
void noteKeyboardNavigation();

}  // namespace focus_ring
