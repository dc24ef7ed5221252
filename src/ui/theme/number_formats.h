#pragma once
// How the app writes a number: every count, grouped figure, compact "k" figure and signed delta on a
// card, a row, a chart or a benchmark comes from here, so one value reads the same on every page.
// No locale grouping and no exponent forms: a NaN or an infinity gives "—".
#include <QString>

#include <cstdint>

// What a figure reads when there is none.
inline const QString kEmDash = QStringLiteral("\u2014");

// The value with exactly `decimals` decimals, rounded on its exact binary value with an exact half
// going away from zero (0.125 -> 0.13, while 2.675, stored as 2.67499..., -> 2.67). A result that
// rounds to zero carries no sign. Grouped with groupThousands when `group` is set.
QString fmtFixed(double value, int decimals, bool group = false);

// A signed delta: the fewest decimals from d up to d + 2 at which a non-zero value does not read as
// 0; "0" when it still does; "+" before positive values.
QString fmtSigned(double value, int d = 0, bool group = false);

// "," between groups of three digits of the integer part of a rendered number; a leading "-" and
// the decimals are kept. Integer parts shorter than four characters are left alone.
QString groupThousands(const QString& rendered);

// 1000 and above as thousands with one decimal and "k" (12345 -> 12.3k); below, the rounded whole
// number (999.6 -> 1000).
QString fmtCompact(double value);

// A whole count with "," between groups of three digits (3340 -> 3,340, -1234567 -> -1,234,567),
// the most negative value included.
QString fmtCount(std::int64_t n);
