#pragma once
// How a repository that keeps a cached copy answers an error its fetch threw. Bad input, a missing
// resource and a signed-out player are the answer even when a copy is cached; a network failure
// (and, where the repository says so, a server failure) lets the cached copy answer instead; anything
// else is unexpected: the repository reports it and answers with the cache or an unknown failure.
#include "core/errors/failure.h"

#include <QString>
#include <exception>
#include <optional>

struct CaughtFetchError {
    std::optional<Failure> final;
    std::optional<Failure> cacheMayAnswer;
    QString unexpectedText;  // set when neither of the above is
};

CaughtFetchError sortFetchError(std::exception_ptr error, bool serverErrorUsesCache);
