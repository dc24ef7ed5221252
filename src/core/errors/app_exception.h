#pragma once
// Exceptions of the data layer. Remote and local data sources throw one of these kinds; repositories
// catch them and return a Failure of the matching kind instead (see failure.h), so no exception ever
// reaches a provider or the event loop.
//
//     throw NotFoundException(QStringLiteral("Player profile not found"), QStringLiteral("PLAYER_NOT_FOUND"));
//
// toString() is the text used in logs and crash-report reasons.
#include <QString>
#include <exception>
#include <optional>
#include <string>

class AppException : public std::exception {
public:
    explicit AppException(QString message, std::optional<QString> code = std::nullopt);
    ~AppException() override = default;

    const QString& message() const { return m_message; }
    const std::optional<QString>& code() const { return m_code; }
    virtual QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    std::optional<QString> m_code;
    mutable std::string m_what;
};

#define VEXARIN_DECLARE_APP_EXCEPTION(Name, Base)                                                      \
    class Name : public Base {                                                                           \
    public:                                                                                              \
        explicit Name(QString message, std::optional<QString> code = std::nullopt)                       \
            : Base(std::move(message), std::move(code)) {}                                               \
        QString toString() const override;                                                               \
    };

VEXARIN_DECLARE_APP_EXCEPTION(ServerException, AppException)
VEXARIN_DECLARE_APP_EXCEPTION(NetworkException, AppException)
VEXARIN_DECLARE_APP_EXCEPTION(CacheException, AppException)
// Never thrown itself: the base of the sign-in kinds.
VEXARIN_DECLARE_APP_EXCEPTION(AuthException, AppException)
VEXARIN_DECLARE_APP_EXCEPTION(ValidationException, AppException)

// A timeout is a kind of network failure: code that handles NetworkException also handles it.
class TimeoutException : public NetworkException {
public:
    explicit TimeoutException(QString message, std::optional<QString> code = std::nullopt)
        : NetworkException(std::move(message), std::move(code)) {}
};

class UnauthorizedException : public AuthException {
public:
    explicit UnauthorizedException(QString message, std::optional<QString> code = std::nullopt)
        : AuthException(std::move(message), std::move(code)) {}
};

// Shows its code through the base text form: "AppException: <message> (Code: <code>)".
class NotFoundException : public AppException {
public:
    explicit NotFoundException(QString message, std::optional<QString> code = std::nullopt)
        : AppException(std::move(message), std::move(code)) {}
};

#undef VEXARIN_DECLARE_APP_EXCEPTION
