#pragma once
// Game-clock texts in "m:ss" form, shared by the call-out rules, their editor fields and the picker.
#include <QString>
#include <optional>

// "-" for a negative value, the whole minutes unpadded, ":" and the seconds as two digits.
QString formatMmss(int seconds);

// Seconds from a player's text: trimmed; "m:ss" with one to three minute digits and seconds 00–59,
// or a plain (optionally signed) whole number of seconds. Anything else, including empty, is none.
std::optional<int> parseMmss(const QString& text);
