#pragma once
// The convention by which a remote data source turns an HttpClientError into exactly one AppException:
// report it (NetworkFailureReporter), then timeouts -> TimeoutException, connection errors ->
// NetworkException "NO_CONNECTION", 400/401 where the source maps them, the source's not-found
// statuses -> NotFoundException, anything else -> ServerException (the status as its code).
//
//     } catch (const HttpClientError& e) {
//         throwForHttpError(e, {}, endpoint, HttpErrorSource::playerStats());
//     }
#include "core/errors/http_client_error.h"

#include <QList>
#include <QString>
#include <functional>

struct HttpErrorSource {
    QString label;               // "Player Stats": the failure reports' source
    QString timeoutText;
    QString noConnectionText;
    bool mapsBadRequest = true;  // 400 -> ValidationException "Invalid Steam ID format"
    bool mapsUnauthorized = true;// 401 -> UnauthorizedException "Invalid authorization token"
    QList<int> notFoundStatuses;
    std::function<QString(int status)> notFoundText;
    QString notFoundCode;
    QString fallbackText;

    static HttpErrorSource gameAnalysis();
    static HttpErrorSource pgaDetail();
    static HttpErrorSource playerStats();
    static HttpErrorSource publicAccountCheck();
    static HttpErrorSource goalSettings();
    // The meta request of the goal-setting stack: the same mapping, its own texts.
    static HttpErrorSource goalSettingsMeta();
};

// Reports, then throws; never returns.
[[noreturn]] void throwForHttpError(const HttpClientError& error, const QString& stackTrace, const QString& endpoint,
                                    const HttpErrorSource& source);
