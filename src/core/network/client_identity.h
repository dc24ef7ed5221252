#pragma once
// Who is calling: the application's version, its code-push patch, the OS with its version and the
// processor architecture. Sent as a User-Agent and the "X-Vexarin-*" headers to the maker's own hosts
// only; every other host (public storage, crash reporting, analytics, Steam, loopback) gets nothing.
//
// Code that builds requests by hand asks ClientIdentity::headersFor(url); ApiClient installs
// ClientIdentityInterceptor, which does the same for each request.
#include "core/errors/http_client_error.h"
#include "core/network/interceptor.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Control characters become spaces, characters above 127 are dropped, whitespace runs collapse, the
// result is trimmed and cut to 64 characters; an empty result is nothing.
std::optional<QString> sanitizeHeaderValue(const std::optional<QString>& value);
// A sanitised value without "(", ")", ";", "/" or whitespace, for the User-Agent.
std::optional<QString> headerToken(const std::optional<QString>& value);

// True when the URL's host (any capitals) is one of the maker's own hosts and not a loopback name.
bool isOwnOrigin(const QUrl& url);

struct ClientIdentity {
    std::optional<QString> appVersion;
    std::optional<int> patchNumber;
    QString os = QStringLiteral("unknown");
    std::optional<QString> osVersion;
    std::optional<QString> arch;

    static ClientIdentity detect();
    // The identity of this process: detected on first use unless start-up installed one.
    static ClientIdentity current();
    // Runs the version loader, then the patch loader; a loader that fails or gives nothing keeps the
    // current value. Installs the new identity. Never fails.
    static QCoro::Task<void> init(std::function<QCoro::Task<std::optional<QString>>()> versionLoader,
                                  std::function<QCoro::Task<std::optional<int>>()> patchLoader);
    static void install(const ClientIdentity& identity);

    static HttpHeaders toHeaders(const ClientIdentity& identity);
    static QString userAgent(const ClientIdentity& identity);
    // The current identity's headers when the URL is one of the maker's own hosts, else none.
    static HttpHeaders headersFor(const QUrl& url);

    // Forgets the current identity and the own-host set; tests that install other endpoints use it.
    static void resetForTest();
};

// Request side of the identity headers: adds them to requests for the maker's own hosts, replacing
// headers of the same name. Never fails a request.
class ClientIdentityInterceptor : public Interceptor {
public:
    explicit ClientIdentityInterceptor(std::function<ClientIdentity()> identity = &ClientIdentity::current)
        : m_identity(std::move(identity)) {}
    void onRequest(HttpRequest& request) override;

private:
    std::function<ClientIdentity()> m_identity;
};
