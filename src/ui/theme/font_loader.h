#pragma once
#include <QStringList>

namespace FontLoader {
// Registers the embedded Geist, Geist Mono, Rajdhani and Roboto Mono faces once. Returns the family names that
// were registered (empty when the resources are missing). Between holdFacesBeyondSignIn() and
// loadHeldFaces() it registers only the faces the sign-in page draws with.
QStringList loadEmbeddedFonts();
// Start-up: the first frame is the sign-in page, which draws with three of the faces; registering the
// other faces before that frame would only delay it. Call before the theme is installed.
void holdFacesBeyondSignIn();
// Registers the faces held back, if any, and ends the hold. Every path that builds a page other than
// the sign-in page runs this first, so no text is ever laid out in a stand-in font.
void loadHeldFaces();
// The font files (under ":/fonts/") the sign-in page draws with: Geist Regular and Rajdhani SemiBold and Bold.
QStringList signInFaceFiles();
// Family names the theme uses.
inline constexpr const char* kBody = "Geist";
inline constexpr const char* kMono = "Geist Mono";
inline constexpr const char* kDisplay = "Rajdhani";
inline constexpr const char* kRobotoMono = "Roboto Mono";
}
