/*
 * Turns a request path into a grouping key. The text is cut at the first "?" or "#" and split at
 * slashes, then identifier-like segments are replaced and the pieces joined again.
 */
#include "core/network/route_normalizer.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
bool allDigits(const QString& s) {
    // A leading slash yields an empty first segment; counting it as a number would turn "/a" into
    // ":id/a".
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

bool longHex(const QString& s) {
    // Dashes count towards the length, so a dashed 36-character UUID is replaced while a
    // 19-character hex word stays.
    if (s.size() <= 19) return false;
    for (QChar c : s) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char('-');
        if (!hex) return false;
    }
    return true;
}
} // namespace

QString normalizeRoute(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("/");
    QString p = path;
    const qsizetype cut = p.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) p.truncate(cut);
    QStringList segments = p.split(QLatin1Char('/'));
    for (auto& segment : segments) {
        if (allDigits(segment) || longHex(segment)) segment = QStringLiteral(":id");
    }
    const QString joined = segments.join(QLatin1Char('/'));
    return joined.isEmpty() ? QStringLiteral("/") : joined;
}
