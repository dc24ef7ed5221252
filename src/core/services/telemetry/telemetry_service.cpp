/*
 * Holds the process-wide consent flag, closed until init reads the stored choice or applyConsent
 * sets it.
 */
#include "core/services/telemetry/telemetry_service.h"

#include "core/utils/console_log.h"

#include <exception>

TelemetryService& TelemetryService::instance() {
    static TelemetryService service;
    return service;
}

void TelemetryService::init(const std::function<bool()>& readStoredConsent) {
    if (m_initialized) return;
    bool consent = false;
    try {
        consent = readStoredConsent ? readStoredConsent() : false;
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[main] TelemetryService init failed (consent defaults off): ") +
                   QString::fromUtf8(e.what()));
        // Leaves m_initialized false, so a later init call may try the reader again.
        return;
    } catch (...) {
        consoleLog(QStringLiteral("[main] TelemetryService init failed (consent defaults off): unknown error"));
        return;
    }
    m_consent = consent;
    m_initialized = true;
}

// Also marks the service initialized, so a later init cannot overwrite this choice with the stored
// one.
void TelemetryService::applyConsent(bool consent) {
    m_consent = consent;
    m_initialized = true;
}

void TelemetryService::resetForTest() {
    m_initialized = false;
    m_consent = false;
}
