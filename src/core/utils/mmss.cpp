/*
 * Converts between seconds and clock text: -75 is written as "-1:15", and "1:15" is read as 75.
 */
#include "core/utils/mmss.h"

#include <QRegularExpression>
#include <cstdlib>

QString formatMmss(int seconds) {
    const long long s = seconds; // |INT_MIN| does not fit an int
    const long long a = s < 0 ? -s : s;
    return QStringLiteral("%1%2:%3")
        .arg(s < 0 ? QStringLiteral("-") : QString())
        .arg(a / 60)
        .arg(a % 60, 2, 10, QLatin1Char('0'));
}

std::optional<int> parseMmss(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Takes no sign, so "-1:15" is none while "-75" is read below. The largest value, "999:59", is
    // 59999 and fits an int.
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,3}):([0-5]\\d)$"));
    if (const auto m = clock.match(t); m.hasMatch())
        return m.capturedView(1).toInt() * 60 + m.capturedView(2).toInt();
    // Without a colon the number is seconds, not minutes: "90" is 90.
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    if (!whole.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok) return std::nullopt; // out of range is not a time
    return v;
}
