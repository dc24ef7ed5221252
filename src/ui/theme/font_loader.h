#pragma once
#include <QStringList>

namespace FontLoader {
// Registers the embedded Geist, Geist Mono, Rajdhani and Roboto Mono faces once. Returns the family names that
// were registered (empty when the resources are missing). Between holdFacesUntilFirstFrame() and
// loadHeldFaces() it registers none.
QStringList loadEmbeddedFonts();
// Start-up: the first frame is the sign-in page's background and bar, which draw no text. The first
// face registered reads the system's whole font configuration, so registering any before that frame
// would only delay it. Call before the theme is installed.
void holdFacesUntilFirstFrame();
// Registers the faces held back, if any, and ends the hold. Every path that lays out text before
// the hold is over (any first page but the sign-in page) runs this first, so no text is ever laid
// out in a stand-in font.
void loadHeldFaces();
// While the hold lasts, registers the faces the sign-in page draws with (Geist Regular, Rajdhani
// SemiBold and Bold) and no more: its panel, built right after the first frame, needs only those.
void loadSignInFaces();
// Family names the theme uses.
inline constexpr const char* kBody = "Geist";
inline constexpr const char* kMono = "Geist Mono";
inline constexpr const char* kDisplay = "Rajdhani";
inline constexpr const char* kRobotoMono = "Roboto Mono";
}
