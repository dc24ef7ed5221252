#pragma once
// The player's telemetry consent: the single gate for crash reports, breadcrumbs, traces and
// product analytics. While it is closed nothing of these is sent or kept to be sent later.
#include <functional>

class TelemetryService {
public:
    static TelemetryService& instance();

    // Reads the stored choice once per run ("telemetry_selected"; false when absent or before the
    // store is open). Start-up passes a reader over the storage service. A reader that throws leaves
    // consent off and prints the start-up failure line.
    void init(const std::function<bool()>& readStoredConsent);
    // Called after the caller stored or cleared the choice.
    void applyConsent(bool consent);

    bool initialized() const { return m_initialized; }
    bool consentGiven() const { return m_consent; }
    void resetForTest();

private:
    bool m_initialized = false;
    bool m_consent = false;
};
