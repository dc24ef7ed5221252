#pragma once
// Under the test harness nothing leaves this machine and nothing asks its resolver. A request is
// handed on only when its host is a loopback address or "localhost", or a name that a proxy on
// loopback carries: the test's (or the sandbox's) table of stand-in hosts, to which the name is
// handed as it is, looked up nowhere. Any other host is refused before its name is looked up; Qt's
// network access looks a name up itself, so the refusal comes before the request is handed to it.
// A test that forgot to hand the app its own servers so fails at once and says which setting it
// left at the built-in hosts, instead of asking this machine's resolver and reaching the maker's
// live services (or a stranger's host that a fixture's made-up name happens to find).
//
// The harness's own name server (VEXARIN_TEST_NAMESERVER, host_lookup.h) plays a host that gives
// no address or never answers, for clients that look a name up themselves before the transfer
// (HarnessLookup::ownFirst): a name under the reserved ".invalid" or ".test" is let through to
// that lookup, and an address it gives is refused after it (harnessRefusalOfAnswer), as nothing on
// loopback would carry the request.
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

enum class HarnessLookup {
    none,      // the request goes to Qt as it is
    ownFirst,  // the client looks the name up itself first, through lookUpHost
};

// The line to print and fail the request with, or none outside the harness and for a host the
// harness stands in for. `manager` is the one the request would be handed to (its proxy settings,
// else the application's, say whether a loopback proxy carries the name); none: the application's.
std::optional<QString> harnessRefusal(const QUrl& url, const QNetworkAccessManager* manager = nullptr,
                                      HarnessLookup lookup = HarnessLookup::none);

// After a client's own lookup gave `url`'s name an address: the line to refuse it with under the
// harness (only its own name server can have answered), none outside it.
std::optional<QString> harnessRefusalOfAnswer(const QUrl& url);

// Whether `manager` (the application's settings when none) hands a request for `url` to a proxy on
// loopback that takes the name as it is.
bool goesThroughLoopbackProxy(const QNetworkAccessManager* manager, const QUrl& url);
