#pragma once
// A part of a page rebuilt in place (a row showing a new outcome, a group of rows after its
// provider changed) keeps the keyboard where the player left it.
class QBoxLayout;
class QWidget;

namespace rebuilt_in_place {
// Puts `replacement` where `old` stands in `layout`, then hides and deletes `old` (later: a tap on
// it may be what asked for the rebuild). The control that has focus inside `old` hands it to the
// control at the same place in `replacement` (same class and object name, same order) before
// `old` hides: hidden with focus inside, `old` would pass focus down the window's chain and the
// page would scroll to wherever that lands. A dialog opened from a control of `old` gives focus
// back to its counterpart when it closes. `old` may be null.
void swap(QBoxLayout* layout, QWidget* old, QWidget* replacement);
} // namespace rebuilt_in_place
