#pragma once
// What repositories return instead of throwing. A Failure is a value: it carries its kind as a tag, so
// it can be copied into result records without losing what it is.
//
// Equality compares message and code only (not the kind), and the hash matches that, so
// NetworkFailure("x") == ServerFailure("x"). isA() answers the kind question, honouring the family:
// a TimeoutFailure is a NetworkFailure, an UnauthorizedFailure is an AuthFailure.
#include <QHash>
#include <QString>
#include <optional>

enum class FailureKind { server, network, timeout, auth, unauthorized, notFound, validation, unknown, pgaProcessing };

class Failure {
public:
    Failure(FailureKind kind, QString message, std::optional<QString> code = std::nullopt)
        : m_kind(kind), m_message(std::move(message)), m_code(std::move(code)) {}

    FailureKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const std::optional<QString>& code() const { return m_code; }
    bool isA(FailureKind kind) const;

    bool operator==(const Failure& other) const { return m_message == other.m_message && m_code == other.m_code; }
    bool operator!=(const Failure& other) const { return !(*this == other); }

    // The fixed values shared across the data layer.
    static Failure noInternet();          // NetworkFailure "No internet connection"
    static Failure pgaProcessing();       // PgaProcessingFailure "Match is still being analyzed"
    static Failure unknownError();        // UnknownFailure "An unknown error occurred"
    static Failure analysisFailed();      // ServerFailure "Failed to analyze session"
    static Failure noMatchId();           // ValidationFailure "This match has no match id, ..."

private:
    FailureKind m_kind;
    QString m_message;
    std::optional<QString> m_code;
};

size_t qHash(const Failure& failure, size_t seed = 0) noexcept;

// The kinds are thin classes over Failure: copying one into a Failure keeps its kind tag.
#define VEXARIN_FAILURE_KIND(Name, Kind)                                                              \
    class Name : public Failure {                                                                      \
    public:                                                                                            \
        explicit Name(QString message, std::optional<QString> code = std::nullopt)                     \
            : Failure(FailureKind::Kind, std::move(message), std::move(code)) {}                       \
    };

VEXARIN_FAILURE_KIND(ServerFailure, server)
VEXARIN_FAILURE_KIND(NetworkFailure, network)
VEXARIN_FAILURE_KIND(TimeoutFailure, timeout)
VEXARIN_FAILURE_KIND(UnauthorizedFailure, unauthorized)
VEXARIN_FAILURE_KIND(NotFoundFailure, notFound)
VEXARIN_FAILURE_KIND(ValidationFailure, validation)
VEXARIN_FAILURE_KIND(UnknownFailure, unknown)
VEXARIN_FAILURE_KIND(PgaProcessingFailure, pgaProcessing)
#undef VEXARIN_FAILURE_KIND

// The failure a repository returns for a caught exception when nothing usable is cached.
// `distinguishTimeout` false folds timeouts into NetworkFailure. Only AppException kinds are mapped;
// anything else is the repository's to report (it then returns an UnknownFailure).
class AppException;
Failure failureFromException(const AppException& error, bool distinguishTimeout = true);
