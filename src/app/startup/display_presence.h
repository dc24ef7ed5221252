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
