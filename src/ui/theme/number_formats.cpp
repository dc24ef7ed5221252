/*
 * Renders numbers as text, with fmtFixed as the base: it rounds on the exact decimal digits, and
 * the signed and compact forms call it and adjust the result. groupThousands works on finished
 * text, so it serves both fmtFixed and the integer path of fmtCount, which never passes through a
 * double.
 */
#include "ui/theme/number_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Digits of |value| with exactly `decimals` decimals. The exact decimal expansion of a double has at
// most 1074 fractional digits, so rounding on it decides ties on the true binary value.
std::string fixedMagnitude(double magnitude, int decimals) {
    // The largest finite double needs 309 integer digits, a point and 1074 decimals, 1384
    // characters in all, so the buffer cannot run out.
    static thread_local std::string buf(2048, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, 1074);
    std::string exact(buf.data(), res.ptr);
    const auto dot = exact.find('.');
    std::string intPart = exact.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
    frac.resize(std::max<std::size_t>(frac.size(), std::size_t(decimals) + 1), '0');
    // The digits are exact, so the first dropped one settles the rounding. The resize above
    // guarantees that it exists.
    const bool roundUp = frac[std::size_t(decimals)] >= '5';
    std::string digits = intPart + frac.substr(0, std::size_t(decimals));
    if (roundUp) {
        // Carries through trailing nines: 9.96875 at one decimal has digits 99 and drops a 6, so
        // they become 00, then 100, and read 10.0.
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[std::size_t(i)] == '9') digits[std::size_t(i--)] = '0';
        if (i < 0) digits.insert(digits.begin(), '1');
        else ++digits[std::size_t(i)];
    }
    // Measured after the carry, which may have added an integer digit.
    const std::size_t intLen = digits.size() - std::size_t(decimals);
    std::string out = digits.substr(0, intLen);
    if (decimals > 0) out += '.' + digits.substr(intLen);
    return out;
}

bool readsAsZero(const QString& text) {
    for (QChar c : text)
        if (c.isDigit() && c != QLatin1Char('0')) return false;
    return true;
}
}  // namespace

QString fmtFixed(double value, int decimals, bool group) {
    if (!std::isfinite(value)) return kEmDash;
    decimals = std::clamp(decimals, 0, 20);
    QString out = QString::fromStdString(fixedMagnitude(std::fabs(value), decimals));
    if (std::signbit(value) && !readsAsZero(out)) out.prepend(QLatin1Char('-'));
    return group ? groupThousands(out) : out;
}

QString fmtSigned(double value, int d, bool group) {
    if (std::isnan(value)) return kEmDash;
    if (!std::isfinite(value)) return kEmDash;
    // Leaves room for the two extra decimals below fmtFixed's own limit of 20.
    d = std::clamp(d, 0, 18);
    // With d = 0, 0.04 reads 0, then 0.0, then 0.04, and gives +0.04; 0.004 still reads 0.00 at
    // two decimals and ends as a plain 0.
    int i = d;
    while (i < d + 2 && value != 0.0 && readsAsZero(fmtFixed(value, i))) ++i;
    QString text = fmtFixed(value, i);
    if (readsAsZero(text)) return QStringLiteral("0");
    if (group) text = groupThousands(text);
    return value > 0 ? QLatin1Char('+') + text : text;
}

QString groupThousands(const QString& rendered) {
    QString body = rendered;
    const bool negative = body.startsWith(QLatin1Char('-'));
    if (negative) body.remove(0, 1);
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString rest = dot < 0 ? QString() : body.mid(dot);
    if (intPart.size() < 4) return rendered;
    QString grouped;
    for (qsizetype i = 0; i < intPart.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 12345 gets one at index
        // 2, giving 12,345.
        if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += QLatin1Char(',');
        grouped += intPart[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + rest;
}

QString fmtCompact(double value) {
    if (!std::isfinite(value)) return kEmDash;
    if (value >= 1000) return fmtFixed(value / 1000.0, 1) + QLatin1Char('k');
    return fmtFixed(value, 0);
}

QString fmtCount(std::int64_t n) {
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
    return groupThousands((n < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude));
}
