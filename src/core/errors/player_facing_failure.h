#pragma once
// What a screen tells the player about a failed load, from the failure its provider holds, and
// about a setting the local store could not keep.
#include "core/errors/failure.h"
#include "core/errors/http_error_mapping.h"

#include <QString>

namespace PlayerFacingFailure {
// A server failure that carries only the HTTP status (its code is the status) has the HTTP client's
// technical description as its message ("... status code 500"): the player is shown the source's
// own text for a failed fetch instead. Every other failure keeps its message.
QString message(const Failure& failure, const HttpErrorSource& source);
// Whether loading again can change the outcome: a match without a valid id never loads.
bool canRetry(const Failure& failure);
// What the player reads when a setting could not be stored on this computer, from the local
// store's error text: the cause when it is one the player can act on.
QString settingNotSaved(const QString& storageError);
}
