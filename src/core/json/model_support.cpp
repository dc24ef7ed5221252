/*
 * Turns date-times and a few loosely shaped JSON fields into model values, and writes date-times
 * back as text. A parsed date-time is split in two, a QDateTime down to milliseconds and the
 * microseconds left over, and isoText joins the two again. The field readers differ in what they
 * do with a wrong kind: nonEmptyText and trimmedTextList pass over it, while textFormList and
 * strictIntEither let the strict readers throw.
 */
#include "core/json/model_support.h"
#include "core/json/json_read.h"

#include <QRegularExpression>

namespace mr {

std::optional<IsoDateTime> parseIso8601(const QString& text) {
    // date, then optionally "T" or a space and hh[:mm[:ss]] with a fraction, then "Z" or an offset.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})(-?)(\d{2})\2(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2}))?)?(?:[.,](\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    // Groups that did not take part in the match read as empty text and convert to 0, so a bare
    // date becomes midnight local time.
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    if (!date.isValid()) return std::nullopt;
    // Padding on the right keeps the place value: "5" becomes 500000 microseconds, and "1234567"
    // is cut to 123456, giving 123 ms and 456 extra.
    QString frac = m.captured(8).left(6);
    while (frac.size() < 6) frac.append(QLatin1Char('0'));
    const int micros = frac.toInt();
    const QTime time(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt(), micros / 1000);
    if (!time.isValid()) return std::nullopt;
    const QString zone = m.captured(9);
    IsoDateTime out;
    out.extraMicros = micros % 1000;
    if (zone.isEmpty()) {
        out.value = QDateTime(date, time, Qt::LocalTime);
    } else {
        int offset = 0;
        if (zone != QLatin1String("Z")) {
            const QString digits = zone.mid(1).remove(QLatin1Char(':'));
            // For "+05:30" the digits are "0530", so 5 * 3600 + 30 * 60 = 19800 seconds, and 12:00
            // is stored as 06:30 UTC.
            offset = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
            if (zone.startsWith(QLatin1Char('-'))) offset = -offset;
        }
        out.value = QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
    }
    if (!out.value.isValid()) return std::nullopt;
    return out;
}

QString isoText(const IsoDateTime& dt) {
    QString s = dt.value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Three padded digits follow the milliseconds directly: 123 ms with 7 extra is written
    // ".123007".
    if (dt.extraMicros != 0) s += QStringLiteral("%1").arg(dt.extraMicros, 3, 10, QLatin1Char('0'));
    if (dt.value.timeSpec() == Qt::UTC) s += QLatin1Char('Z');
    return s;
}

std::optional<QString> nonEmptyText(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) return std::nullopt;
    return jr::qs(v.get<std::string>());
}

QStringList trimmedTextList(const Json& obj, const char* key) {
    QStringList out;
    const Json& v = jr::at(obj, key);
    if (!v.is_array()) return out;
    for (const Json& e : v) {
        if (!e.is_string()) continue;
        const QString t = jr::qs(e.get<std::string>()).trimmed();
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

QStringList textFormList(const Json& obj, const char* key) {
    QStringList out;
    for (const Json& e : jr::strictArray(obj, key)) out.append(jr::textForm(e));
    return out;
}

std::int64_t strictIntEither(const Json& obj, const char* first, const char* second, std::int64_t def) {
    // A present 0 counts as found, so the second key is read only when the first is absent or
    // null.
    if (auto v = jr::strictIntOrNull(obj, first)) return *v;
    return jr::strictInt(obj, second, def);
}

} // namespace mr
