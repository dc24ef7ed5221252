/*
 * Checks ids character by character, percent-encodes path segments through Qt, and passes
 * unexpected data-layer errors on to error reporting.
 */
#include "data/datasources/request_ids.h"

#include "core/services/error_reporting.h"

#include <QUrl>

namespace request_ids {

bool isDecimal(const QString& text) {
    if (text.isEmpty()) return false;
    // Compares with ASCII digits only, so digits of other scripts are refused.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool isSteamId(const QString& text) { return text.size() == 17 && isDecimal(text); }

bool isMatchId(const QString& text) {
    // The largest 64-bit value has 19 digits; a 19-digit number above 9223372036854775807 fails in
    // the conversion below.
    if (!isDecimal(text) || text.size() > 19) return false;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    return ok && v >= 1;
}

QString segment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

std::optional<QString> keySegment(const QString& text) {
    // Encoding leaves dots as they are, so "." and ".." would still act as path steps.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(text, ":"));
}

} // namespace request_ids

namespace data_reports {
void unexpected(const QString& reason, const QString& error, const QVariantMap& extras) {
    reportError(reason, error, extras);
}
} // namespace data_reports
