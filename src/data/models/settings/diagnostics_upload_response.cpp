/*
 * Turns the reply into its model by first checking that the needed keys are there and then reading
 * each value strictly.
 */
#include "data/models/settings/diagnostics_upload_response.h"
#include "core/json/json_read.h"

namespace {
// An explicit null counts as missing, just like an absent key.
const Json& required(const Json& j, const char* key) {
    const Json& v = jr::at(j, key);
    if (v.is_null()) throw JsonTypeError(std::string(key) + ": missing");
    return v;
}
} // namespace

DiagnosticsUploadResponse DiagnosticsUploadResponse::fromJson(const Json& j) {
    required(j, "ticket_id");
    required(j, "received_at");
    required(j, "files_received");
    DiagnosticsUploadResponse r;
    // The received_at read that follows only checks the value's kind; the model does not keep it.
    r.m_ticketId = jr::strictText(j, "ticket_id");
    (void)jr::strictText(j, "received_at");
    r.m_filesReceived = jr::textListCopy(j, "files_received");
    return r;
}
