#pragma once
// Gives a top-level window the keyboard for another process's sake: a later start of the app that
// found this copy running. The toolkit's own activation carries the time of the last event this
// process saw, which is older than the other application's focus the player has given since; the
// X server drops such a focus change, and a window manager takes it for focus stealing. This asks
// with the time of the launch (from the launcher's startup id) or, without one, the server's time
// now, and through the window manager's activation request where one runs.
#include "core/services/launch_activation.h"

#include <QString>
#include <functional>

class QWidget;

namespace WindowActivation {

// Runs `then` once `window` is shown on the screen (at once when it already is), or after
// `timeoutMs` when the window system never says so.
void whenExposed(QWidget* window, std::function<void()> then, int timeoutMs = 2000);

// Asks the window system to activate `window` for a start that `launch` describes. Returns how it
// asked, for the log.
QString activate(QWidget* window, const LaunchActivation& launch);

} // namespace WindowActivation
