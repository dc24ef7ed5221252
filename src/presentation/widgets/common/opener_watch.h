#pragma once
// Which control a dialog (or a layer that holds the keyboard) is being opened from, so that focus
// can go back there when it closes. A key goes to the focused control, but a click need not move
// the focus: the kit's buttons take it from Tab only, so after a click on one the window's focus
// widget is still whatever had it before, often a control the player has long scrolled away from.
// The control the latest click landed on (the nearest one around it that takes focus) stands for
// the player until a key of theirs, or a move of the focus by Tab, says otherwise.
class QWidget;

namespace opener_watch {

// In `window`: the control of the latest click, when no key or Tab move came after it and it is
// still shown and enabled there (the widget clicked, when the click landed on no control: it takes
// no focus, and the control nearest to it stands in); else the window's focus widget. Null when
// there is none of them.
QWidget* openerIn(QWidget* window);

}  // namespace opener_watch
