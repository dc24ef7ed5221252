#pragma once
// Under the test harness nothing leaves this machine: a request for a host that is no stand-in
// (see isStandInHost) is refused before its name is looked up, so a test that forgot to hand the
// app its own servers fails at once and says which setting it left at the built-in hosts, instead of
// asking this machine's resolver and reaching the maker's live services.
#include <QString>
#include <QUrl>

#include <optional>

// The line to print and fail the request with, or none outside the harness and for stand-in hosts.
std::optional<QString> harnessRefusal(const QUrl& url);
