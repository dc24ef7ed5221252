#include "app/startup/display_presence.h"

#include <QList>
#include <cstdio>
#include <cstdlib>

namespace {
// The toolkit's platforms that open a connection to a display server; the first that loads is used.
bool needsDisplayServer(const QByteArray& name) {
    return name.isEmpty() || name.startsWith("xcb") || name.startsWith("wayland");
}
} // namespace

bool displayReachable(const QByteArray& platform, const QByteArray& x11Display, const QByteArray& waylandDisplay) {
    if (!x11Display.isEmpty() || !waylandDisplay.isEmpty()) return true;
    // "wayland;xcb" names fallbacks: one of them without a display server is enough.
    const QList<QByteArray> names = platform.trimmed().split(';');
    for (const QByteArray& name : names) {
        // Options follow the name after a colon ("offscreen:fontengine=freetype").
        const QByteArray bare = name.trimmed().split(':').first().toLower();
        if (!needsDisplayServer(bare)) return true;
    }
    return false;
}

const char* noDisplaySentence() {
    return "Vexarin needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)";
}

std::optional<int> refuseWithoutDisplay() {
    if (displayReachable(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"))) return std::nullopt;
    std::fprintf(stderr, "%s\n", noDisplaySentence());
    return 1;
}
