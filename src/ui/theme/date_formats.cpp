/*
 * Turns Unix seconds into English text in local time through one shared helper, so both formats
 * accept the same range and give the same empty string on failure.
 */
#include "ui/theme/date_formats.h"

#include <QDateTime>
#include <QLocale>

namespace {
// The representable range of a date-time: plus or minus 8.64e15 ms around the epoch.
constexpr qint64 kMaxSeconds = 8'640'000'000'000LL;

QString formatLocal(qint64 seconds, const QString& pattern) {
    // Tested before the multiplication by 1000, which could overflow qint64 for a larger input.
    if (seconds > kMaxSeconds || seconds < -kMaxSeconds) return {};
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
    if (!local.isValid()) return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(local, pattern);
}
}  // namespace

QString formatUnixDate(qint64 secondsSinceEpoch) { return formatLocal(secondsSinceEpoch, QStringLiteral("d MMM yyyy")); }

QString formatUnixClock(qint64 secondsSinceEpoch) { return formatLocal(secondsSinceEpoch, QStringLiteral("hh:mm AP")); }
