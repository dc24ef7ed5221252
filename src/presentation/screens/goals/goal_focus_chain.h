#pragma once
// Moves the keyboard focus one step along the window's reading order from `from`, as Tab and
// Shift+Tab would (the goals' arrow keys that step into and out of the role grid).
class QWidget;

// To the next (or previous) stop of the window's Tab order; false when `from` is no stop.
bool moveFocusInChain(QWidget* from, bool forward);
