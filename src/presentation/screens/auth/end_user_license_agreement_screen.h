#pragma once
// The agreement page ("/end-user-license-agreement"): a signed-in player accepts the Terms of Use,
// confirms the Privacy Policy and may opt in to telemetry; in re-consent mode a returning player
// accepts updated documents. An account that already has a consent record (and owes no re-consent)
// skips the form: the recorded telemetry choice is applied and the page moves on to the GSI setup.
#include "presentation/screens/auth/auth_screen_support.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AuthProvider;
class ConsentCheckTile;
class ConsentService;
class CustomButton;
class FadeSwitcher;
class HeaderBand;
class QStackedLayout;

class EndUserLicenseAgreementScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kRecordError = "Your consent was not saved. Check your connection and select Continue again.";
    // `consent` defaults to the process-wide consent service.
    EndUserLicenseAgreementScreen(AuthProvider* auth, ScreenGo go, bool isReconsent, ConsentService* consent = nullptr,
                                  QWidget* parent = nullptr);

    bool isReconsent() const { return m_isReconsent; }
    // Re-consent mode: the provider asks for it, or else the route did.
    bool reconsentMode() const;
    bool termsAccepted() const { return m_termsAccepted; }
    bool privacyAccepted() const { return m_privacyAccepted; }
    bool telemetryConsent() const { return m_telemetryConsent; }
    bool isSaving() const { return m_isSaving; }
    bool isCheckingConsent() const { return m_isCheckingConsent; }
    bool recordFailed() const { return m_recordFailed; }
    bool canContinue() const { return m_termsAccepted && m_privacyAccepted && !m_isSaving; }

    void setTermsAccepted(bool v);
    void setPrivacyAccepted(bool v);
    void setTelemetryConsent(bool v);
    // The "Continue" action; never throws.
    QCoro::Task<void> onContinue();

private:
    QCoro::Task<void> checkExistingConsent();
    void buildForm();
    void refresh();
    void openDocument(const QUrl& url);
    void navigateToGsiSetup();

    QPointer<AuthProvider> m_auth;
    ScreenGo m_go;
    bool m_isReconsent;
    ConsentService* m_consent;

    bool m_termsAccepted = false;
    bool m_privacyAccepted = false;
    bool m_telemetryConsent = false;
    bool m_isSaving = false;
    bool m_isCheckingConsent = true;
    bool m_recordFailed = false;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loaderView = nullptr;
    QWidget* m_formView = nullptr;
    ConsentCheckTile* m_terms = nullptr;
    ConsentCheckTile* m_privacy = nullptr;
    ConsentCheckTile* m_telemetry = nullptr;
    CustomButton* m_continue = nullptr;
    FadeSwitcher* m_errorArea = nullptr;
};
