#pragma once
// Whether this process can reach a graphical session, decided from its environment alone, before
// the toolkit starts: without one the toolkit aborts with a message about reinstalling, after the
// process has already begun its start.
#include <QByteArray>
#include <optional>

// The toolkit's platform as the environment asks for it ("" for its default) and the two display
// variables; a platform that draws without a display server (offscreen, minimal, ...) needs none.
bool displayReachable(const QByteArray& platform, const QByteArray& x11Display, const QByteArray& waylandDisplay);

// "Vexarin needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)"
const char* noDisplaySentence();

// Reads the environment; without a display prints the sentence on standard error and answers the
// exit code (1). None when the app can start.
std::optional<int> refuseWithoutDisplay();

// The toolkit itself decides whether it can open a window: a display that does not answer (a stale
// DISPLAY), or a platform whose plugin is not installed, makes it end the process from inside its
// start with a message about reinstalling. Armed just before the toolkit starts, such an end is
// turned into one sentence on standard error naming the platforms tried and the displays, and
// exit code 1; what the toolkit says meanwhile is held back, and said as usual once it has started
// and the guard is disarmed. A start that goes well costs nothing more.
void armDisplayStartGuard();
void disarmDisplayStartGuard();

