#pragma once
// Unix times as the charts, the match history and the debrief show them, in the machine's local zone.
// The month names and the AM/PM marker are always the app's own English (United States), whatever
// language the desktop runs in, because every other text of the UI is English too.
#include <QString>

// "d MMM yyyy": 14 Nov 2023. Empty for a time a date-time cannot hold.
QString formatUnixDate(qint64 secondsSinceEpoch);
// "hh:mm AM/PM" on a 12-hour clock: 10:13 PM. Empty for a time a date-time cannot hold.
QString formatUnixClock(qint64 secondsSinceEpoch);
