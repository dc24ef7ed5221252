#include "presentation/widgets/pga/pga_format.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {
const QString kDash = QStringLiteral("\u2014");

// Digits of |value| with exactly `decimals` decimals. The exact decimal expansion of a double has at
// most 1074 fractional digits, so rounding on it decides ties on the true binary value.
std::string fixedMagnitude(double magnitude, int decimals) {
    static thread_local std::string buf(2048, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, 1074);
    std::string exact(buf.data(), res.ptr);
    const auto dot = exact.find('.');
    std::string intPart = exact.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
    frac.resize(std::max<std::size_t>(frac.size(), std::size_t(decimals) + 1), '0');
    const bool roundUp = frac[std::size_t(decimals)] >= '5';
    std::string digits = intPart + frac.substr(0, std::size_t(decimals));
    if (roundUp) {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[std::size_t(i)] == '9') digits[std::size_t(i--)] = '0';
        if (i < 0) digits.insert(digits.begin(), '1');
        else ++digits[std::size_t(i)];
    }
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
    if (!std::isfinite(value)) return kDash;
    decimals = std::clamp(decimals, 0, 20);
    QString out = QString::fromStdString(fixedMagnitude(std::fabs(value), decimals));
    if (std::signbit(value) && !readsAsZero(out)) out.prepend(QLatin1Char('-'));
    return group ? groupThousands(out) : out;
}

QString fmtSigned(double value, int d, bool group) {
    if (std::isnan(value)) return kDash;
    if (!std::isfinite(value)) return kDash;
    d = std::clamp(d, 0, 18);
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
        if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += QLatin1Char(',');
        grouped += intPart[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + rest;
}

QString fmtCompact(double value) {
    if (!std::isfinite(value)) return kDash;
    if (value >= 1000) return fmtFixed(value / 1000.0, 1) + QLatin1Char('k');
    return fmtFixed(value, 0);
}

QString fmtClock(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) return kDash;
    const double s = *seconds;
    // Truncating division and the remainder would read -80 as "-1:40"; the sign goes in front instead.
    if (s < 0) return QLatin1Char('-') + fmtClock(-s);
    const double minutes = std::floor(s / 60.0);
    const int rest = std::clamp(int(std::floor(std::fmod(s, 60.0))), 0, 59);
    return fmtFixed(minutes, 0) + QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

double benchFill(double value, double benchmark, bool higherIsBetter) {
    if (std::isnan(value) || std::isnan(benchmark)) return 0.0;
    if (benchmark <= 0 || value < 0) return 0.0;
    double ratio;
    if (higherIsBetter) {
        ratio = value / benchmark;
    } else {
        if (value == 0) return 1.0;
        ratio = benchmark / value;
    }
    const double fill = ratio * 0.5;
    if (std::isnan(fill)) return 0.0;
    return std::clamp(fill, 0.0, 1.0);
}

double sharePercent(double value) { return std::abs(value) <= 1 ? value * 100 : value; }

PgaBenchTexts benchTexts(double value, double benchmark, bool isPercent) {
    const int d = isPercent ? 1 : 0;
    if (isPercent) {
        value = sharePercent(value);
        benchmark = sharePercent(benchmark);
    }
    const auto suffixed = [isPercent](QString t) { return t == kDash || !isPercent ? t : t + QLatin1Char('%'); };
    return {suffixed(fmtFixed(value, d, true)), suffixed(fmtFixed(benchmark, d, true)),
            suffixed(fmtSigned(value - benchmark, d, true))};
}

QString PgaV3Format::initials(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("??");
    static const QRegularExpression separators(QStringLiteral("[\\s'-]+"));
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QStringLiteral("??");
    if (parts.size() == 1) return parts[0].left(2).toUpper();
    return (parts[0].left(1) + parts[1].left(1)).toUpper();
}

QString itemInitials(const QString& name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = name.split(blanks, Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, parts.size()); ++i) out += parts[i].left(1);
    return out.toUpper();
}
