#pragma once
// Moves the keyboard focus one step along the window's traversal order from `from`, without asking
// the widgets in between (the goal-setting tab host takes Tab for itself).
class QWidget;

// The next (or previous) widget that takes focus by Tab, visible and enabled; false when none.
bool moveFocusInChain(QWidget* from, bool forward);
