#pragma once
#include <QStringList>

namespace FontLoader {
// Registers the embedded Geist, Geist Mono, Rajdhani and Roboto Mono faces once. Returns the family names that
// were registered (empty when the resources are missing).
QStringList loadEmbeddedFonts();
// Family names the theme uses.
inline constexpr const char* kBody = "Geist";
inline constexpr const char* kMono = "Geist Mono";
inline constexpr const char* kDisplay = "Rajdhani";
inline constexpr const char* kRobotoMono = "Roboto Mono";
}
