/*
 * Builds the log text of the data-layer exceptions and serves it through the standard what() call.
 * The overrides at the end print the message without its code; kinds with no override inherit
 * their base's text.
 */
#include "core/errors/app_exception.h"

AppException::AppException(QString message, std::optional<QString> code)
    : m_message(std::move(message)), m_code(std::move(code)) {}

QString AppException::toString() const {
    QString text = QStringLiteral("AppException: ") + m_message;
    if (m_code) text += QStringLiteral(" (Code: ") + *m_code + QLatin1Char(')');
    return text;
}

// The text is kept in a member so the returned pointer outlives this call; the next what() call on
// the same object rewrites it. Catching everything matters because an exception leaving a noexcept
// function ends the process.
const char* AppException::what() const noexcept {
    try {
        m_what = toString().toStdString();
    } catch (...) {
        return "AppException";
    }
    return m_what.c_str();
}

QString ServerException::toString() const { return QStringLiteral("ServerException: ") + message(); }
QString NetworkException::toString() const { return QStringLiteral("NetworkException: ") + message(); }
QString CacheException::toString() const { return QStringLiteral("CacheException: ") + message(); }
QString AuthException::toString() const { return QStringLiteral("AuthException: ") + message(); }
QString ValidationException::toString() const { return QStringLiteral("ValidationException: ") + message(); }
