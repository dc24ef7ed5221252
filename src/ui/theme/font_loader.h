#pragma once
#include <QStringList>

namespace FontLoader {
// Registers the embedded Geist, Geist Mono, Rajdhani and Roboto Mono faces once. Returns the family names that
// were registered (empty when the resources are missing). Between holdFacesForFirstPage() and
// loadHeldFaces() it registers none.
QStringList loadEmbeddedFonts();
// Start-up: the first frame is the sign-in page, which draws with three faces; registering the rest
// before its title is painted would only delay it. Call before the theme is installed.
void holdFacesForFirstPage();
// Registers the faces held back, if any, and ends the hold. Every path that lays out text before
// the hold is over (any first page but the sign-in page) runs this first, so no text is ever laid
// out in a stand-in font.
void loadHeldFaces();
// While the hold lasts, registers the faces the sign-in page draws with (Geist Regular, Rajdhani
// SemiBold and Bold) and no more: its panel, built for the first frame, needs only those.
void loadSignInFaces();
// Family names the theme uses.
inline constexpr const char* kBody = "Geist";
inline constexpr const char* kMono = "Geist Mono";
inline constexpr const char* kDisplay = "Rajdhani";
inline constexpr const char* kRobotoMono = "Roboto Mono";
}
