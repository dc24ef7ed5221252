#pragma once
// Where keyboard focus is: a 2 px ring in the accent colour just outside a control's outline,
// following its cut corners, shown only while focus came from the keyboard (Tab, Backtab, a
// shortcut, or a move made while the keyboard is what the player last used). A click never shows
// it. Every focusable control gets it from its window's ring layer, which draws it above the
// control (no tight parent cuts it off) in the shape the control gives with setShape(); a control
// that draws focus its own way says so with setPaintsOwn().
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

// The outline the window's ring follows for w (logical pixels); a square box without one.
void setShape(QWidget* w, QSizeF cut, double radius = 0.0);
// w paints its own ring: the window's ring layer leaves it alone.
void setPaintsOwn(QWidget* w);
// Focus is in w and shows: it came from the keyboard.
bool isVisible(const QWidget* w);

}  // namespace focus_ring
