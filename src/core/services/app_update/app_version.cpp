#include "core/services/app_update/app_version.h"

#include <QRegularExpression>

std::optional<AppVersion> AppVersion::tryParse(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // [0-9] rather than \d (which would take other scripts' digits), anchored so a trailing
    // newline cannot pass.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(0|[1-9][0-9]{0,5})\\.(0|[1-9][0-9]{0,5})\\.(0|[1-9][0-9]{0,5})")));
    const QRegularExpressionMatch m = pattern.match(*text);
    if (!m.hasMatch()) return std::nullopt;
    return AppVersion(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QString AppVersion::toString() const {
    return QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}
