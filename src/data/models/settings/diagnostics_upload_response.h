#pragma once
// The backend's reply to a diagnostics upload. Read strictly and without defaults: a missing key or
// a value of another kind throws JsonTypeError.
#include "core/json/model_support.h"

class DiagnosticsUploadResponse {
public:
    static DiagnosticsUploadResponse fromJson(const Json& j);
    VX_FIELD(QString, ticketId)
    VX_FIELD(QStringList, filesReceived)
};
