#pragma once
// Route names without identifiers, so timings and failure reports group by endpoint:
// "/player/76561198000000000/pga/7800000000?x=1" -> "/player/:id/pga/:id".
// Query and fragment are cut off; segments made only of digits, or longer than 19 characters and made
// only of hexadecimal digits and dashes, become ":id"; an empty result is "/".
#include <QString>

QString normalizeRoute(const QString& path);
