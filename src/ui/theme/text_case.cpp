/*
 * Changes letter case through QString's own conversions and hands back new strings;
 * capitalizeWords puts each piece through capitalizeFirst.
 */
#include "ui/theme/text_case.h"

#include <QStringList>

QString capitalizeFirst(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString capitalize(const QString& text) {
    if (text.isEmpty()) return text;
    // So "mVP award" becomes "Mvp award".
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString capitalizeWords(const QString& text) {
    if (text.isEmpty()) return text;
    QStringList pieces = text.split(QLatin1Char(' '));
    for (QString& piece : pieces) piece = capitalizeFirst(piece);
    return pieces.join(QLatin1Char(' '));
}
