#pragma once
// Case helpers for display texts. Each returns an empty text unchanged.
#include <QString>

// The first character upper-cased, the rest unchanged.
QString capitalizeFirst(const QString& text);
// The first character upper-cased and the rest lower-cased.
QString capitalize(const QString& text);
// Every piece between single spaces through capitalizeFirst, joined again with single spaces, so a
// run of spaces survives as it was ("session  summary" gives "Session  Summary").
QString capitalizeWords(const QString& text);
