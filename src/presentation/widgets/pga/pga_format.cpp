#include "presentation/widgets/pga/pga_format.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {
}  // namespace

QString fmtClock(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) return kEmDash;
    const double s = *seconds;
    // Truncating division and the remainder would read -80 as "-1:40"; the sign goes in front instead.
    if (s < 0) return QLatin1Char('-') + fmtClock(-s);
    // Minutes stay a double, so a huge time cannot overflow an int.
    const double minutes = std::floor(s / 60.0);
    const int rest = std::clamp(int(std::floor(std::fmod(s, 60.0))), 0, 59);
    return fmtFixed(minutes, 0) + QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

// Meeting the benchmark gives ratio 1 and fill 0.5. Against a benchmark of 4, a value of 6 fills
// 0.75 when higher is better, and 8 fills 0.25 when lower is better.
double benchFill(double value, double benchmark, bool higherIsBetter) {
    if (std::isnan(value) || std::isnan(benchmark)) return 0.0;
    if (benchmark <= 0 || value < 0) return 0.0;
    double ratio;
    if (higherIsBetter) {
        ratio = value / benchmark;
    } else {
        // Zero is the best result when lower is better, and it must not reach the division.
        if (value == 0) return 1.0;
        ratio = benchmark / value;
    }
    const double fill = ratio * 0.5;
    // Two infinities pass the checks above but divide to NaN, which clamp would let through.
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
    // A figure the formatter could only show as a dash stays bare, without a percent sign.
    const auto suffixed = [isPercent](QString t) { return t == kEmDash || !isPercent ? t : t + QLatin1Char('%'); };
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

// Splits at blanks only, so "Anti-Mage" gives A here but AM in PgaV3Format::initials.
QString itemInitials(const QString& name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = name.split(blanks, Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, parts.size()); ++i) out += parts[i].left(1);
    return out.toUpper();
}
