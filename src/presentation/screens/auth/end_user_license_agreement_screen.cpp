/*
 * Takes a player through accepting two documents and choosing telemetry, then stores the result
 * and moves on to the next route. The page starts on a loader; once a first frame has passed,
 * checkExistingConsent() either applies a consent record already held for the account and
 * navigates, or uncovers the form. State lives in plain bool fields: a tile's toggle or an async
 * step changes a field, and refresh() then brings the widgets into line with it. onContinue()
 * saves the choice first, marks acceptance locally second and navigates last. Both async methods
 * can outlive the page, so they test a guarded pointer after each wait before touching members.
 */
#include "presentation/screens/auth/end_user_license_agreement_screen.h"

#include "core/services/consent/consent_service.h"
#include "core/services/consent/telemetry_choice.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/motion/reveal.h"

#include <QStackedLayout>
#include <QVBoxLayout>
#include <stdexcept>

namespace {
using argb::c;

// A refused "Continue": nothing was sent, nothing stored.
class NoSignedInPlayer : public std::runtime_error {
public:
    // Thrown and caught inside onContinue(), so that a missing Steam id ends in the same log line
    // and on-page error as a failed save.
    NoSignedInPlayer() : std::runtime_error("no signed-in player with a valid Steam id") {}
};

// The choice was not kept on this computer or not recorded on the account: the error of the side
// that failed.
class NotSaved : public std::runtime_error {
public:
    // The text travels in what(), so the log names the cause while the player sees only the fixed
    // kRecordError message.
    explicit NotSaved(const QString& error) : std::runtime_error(error.toStdString()) {}
};

// Uses no page state, so onContinue() can call it even when the page was destroyed during the
// save.
void logRecordFailure(const QString& error) {
    consoleLog(QStringLiteral("[EULA] Failed to record consent: ") + error);
    // C++ exceptions carry no stack; the console keeps the line so the log reads the same.
    consoleLog(QStringLiteral("[EULA] Stack trace: ") + QStringLiteral("not captured"));
}
} // namespace

// `auth` is held through a QPointer and may be null or go away during the page's life. The consent
// service is kept as a raw pointer and not owned, so one passed in has to outlive the page and its
// pending lookups or saves.
EndUserLicenseAgreementScreen::EndUserLicenseAgreementScreen(AuthProvider* auth, ScreenGo go, bool isReconsent, ConsentService* consent,
                                                             QWidget* parent)
    : QWidget(parent), m_auth(auth), m_go(std::move(go)), m_isReconsent(isReconsent),
      m_consent(consent ? consent : &ConsentService::instance()) {
    ensureAuthResources();
    setObjectName(QStringLiteral("EndUserLicenseAgreementScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c(AppPalette::scaffold));
    setPalette(pal);

    // Must exist before buildForm(), which adds the form view to it.
    m_stack = new QStackedLayout(this);
    m_loaderView = new PageBackground(c(AppPalette::scaffold), this);
    m_loaderView->setObjectName(QStringLiteral("eula-checking"));
    auto* lcol = new QVBoxLayout(m_loaderView);
    lcol->addStretch(1);
    lcol->addWidget(new MarkLoader(std::nullopt, 40, m_loaderView), 0, Qt::AlignCenter);
    lcol->addStretch(1);
    m_stack->addWidget(m_loaderView);
    buildForm();
    // Comes after buildForm() because refresh() dereferences the tiles, the button and the error
    // area. m_isCheckingConsent starts as true, so this first call leaves the loader showing.
    refresh();

    QPointer<EndUserLicenseAgreementScreen> self(this);
    afterNextFrame(this, [self] {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle. That is why the coroutine keeps its own guard on the page.
        if (self) self->checkExistingConsent();
    });
}

// With no provider the route's flag decides alone. With one, either source is enough: a provider
// that asks for re-consent wins over a route flag of false.
bool EndUserLicenseAgreementScreen::reconsentMode() const { return (m_auth && m_auth->isReconsentRequired()) || m_isReconsent; }

void EndUserLicenseAgreementScreen::buildForm() {
    m_formView = new PageBackground(c(AppPalette::scaffold), this);
    m_formView->setObjectName(QStringLiteral("eula-form"));
    auto* page = new QVBoxLayout(m_formView);
    page->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Read once, while the page is built. A later change in the provider does not reword the
    // header, though checkExistingConsent() asks reconsentMode() afresh.
    const bool again = reconsentMode();
    HeaderBandConfig header;
    header.eyebrow = QStringLiteral("Terms and consent");
    header.title = again ? QStringLiteral("We've updated our terms") : QStringLiteral("Before we get started");
    header.subtitle = again ? QStringLiteral("Review and accept the updated documents to keep using Vexarin.")
                            : QStringLiteral("Review and accept these to start using Vexarin.");
    header.leading = new VexarinMark(32, c(0xFFC5DCFF), false);
    header.revealId = QStringLiteral("eula.header");
    auto* band = new HeaderBand(header, content);
    band->setObjectName(QStringLiteral("eula-header"));
    col->addWidget(band);
    col->addWidget(scaledGap(content, [](const UiMetrics& m) { return m.logical(32); }));

    m_terms = new ConsentCheckTile({{QStringLiteral("I agree to the "), QStringLiteral("Terms of Use")}, QUrl(AuthLinks::termsOfUseUrl()), true, false});
    m_terms->setObjectName(QStringLiteral("eula-terms"));
    m_privacy = new ConsentCheckTile(
        {{QStringLiteral("I have read the "), QStringLiteral("Privacy Policy")}, QUrl(AuthLinks::privacyPolicyUrl()), true, false});
    m_privacy->setObjectName(QStringLiteral("eula-privacy"));
    m_telemetry = new ConsentCheckTile({{QStringLiteral("I consent to telemetry to help improve Vexarin")}, std::nullopt, false, true});
    m_telemetry->setObjectName(QStringLiteral("eula-telemetry"));
    // The tiles report to the public setters, so a click and a call from code take the same path
    // through refresh().
    connect(m_terms, &ConsentCheckTile::toggled, this, &EndUserLicenseAgreementScreen::setTermsAccepted);
    connect(m_privacy, &ConsentCheckTile::toggled, this, &EndUserLicenseAgreementScreen::setPrivacyAccepted);
    connect(m_telemetry, &ConsentCheckTile::toggled, this, &EndUserLicenseAgreementScreen::setTelemetryConsent);
    // The telemetry tile is left out because it is built without a document URL.
    for (ConsentCheckTile* tile : {m_terms, m_privacy}) connect(tile, &ConsentCheckTile::linkActivated, this, &EndUserLicenseAgreementScreen::openDocument);

    auto* rows = new QWidget;
    auto* rcol = new QVBoxLayout(rows);
    rcol->setContentsMargins(0, 0, 0, 0);
    rcol->setSpacing(0);
    rcol->addWidget(m_terms);
    rcol->addWidget(m_privacy);
    rcol->addWidget(m_telemetry);

    auto* action = new QWidget;
    auto* acol = new QVBoxLayout(action);
    acol->setContentsMargins(0, 0, 0, 0);
    acol->setSpacing(0);
    acol->addWidget(scaledGap(action, [](const UiMetrics& m) { return m.logical(32); }));
    CustomButtonConfig cfg;
    cfg.variant = ButtonVariant::filled;
    cfg.size = ButtonSize::medium;
    cfg.isFullWidth = true;
    cfg.backgroundColor = c(0xFFC5DCFF);
    cfg.textColor = c(0xFF04080E);
    cfg.text = QStringLiteral("Continue");
    // Created without a press handler; refresh() installs one when canContinue() allows it.
    m_continue = new CustomButton(cfg, action);
    m_continue->setObjectName(QStringLiteral("eula-continue"));
    acol->addWidget(m_continue);
    m_errorArea = new FadeSwitcher(action);
    m_errorArea->setObjectName(QStringLiteral("eula-error-area"));
    acol->addWidget(m_errorArea);

    auto* foot = new QWidget;
    auto* fcol = new QVBoxLayout(foot);
    fcol->setContentsMargins(0, 0, 0, 0);
    fcol->setSpacing(0);
    fcol->addWidget(scaledGap(foot, [](const UiMetrics& m) { return m.logical(24); }));
    KitTextOptions o;
    auto* footnote = new KitText(QStringLiteral("You can update your telemetry preference anytime in Settings."),
                                 KitText::fixed(AppTheme::caption11Fixed()), o, foot);
    footnote->setObjectName(QStringLiteral("eula-footnote"));
    fcol->addWidget(footnote);

    const auto rc = RevealGroup::Config::rows(QStringLiteral("eula.rows"), 120);
    col->addWidget(new RevealGroup({rows, action, foot}, rc, {}, content));

    page->addWidget(new CentredScrollColumn(content, CentredScrollColumn::Config{520, 0, std::nullopt, QStringLiteral("eula-column")},
                                            m_formView));
    m_stack->addWidget(m_formView);
}

// Safe to call repeatedly: it derives what is shown from the fields and changes none of them
// itself. Call it after every change to a field it reads, or the page keeps showing the old state.
void EndUserLicenseAgreementScreen::refresh() {
    m_stack->setCurrentWidget(m_isCheckingConsent ? m_loaderView : m_formView);
    // The field is the authority and the tile its copy, so a tile is written only when the two
    // differ. After a click that has already set both, nothing is written back.
    if (m_terms->isChecked() != m_termsAccepted) m_terms->setChecked(m_termsAccepted);
    if (m_privacy->isChecked() != m_privacyAccepted) m_privacy->setChecked(m_privacyAccepted);
    if (m_telemetry->isChecked() != m_telemetryConsent) m_telemetry->setChecked(m_telemetryConsent);
    // Starts from the current config so that the colours and size set in buildForm() survive; only
    // the text and the handler change.
    CustomButtonConfig cfg = m_continue->config();
    cfg.text = m_isSaving ? QStringLiteral("Saving…") : QStringLiteral("Continue");
    // With terms accepted but privacy not, canContinue() is false and the handler is empty. The
    // same happens while saving, so a second press has nothing to run.
    cfg.onPressed = canContinue() ? std::function<void()>([this] { onContinue(); }) : std::function<void()>{};
    m_continue->setConfig(cfg);
    if (m_recordFailed) {
        m_errorArea->show(QStringLiteral("record-error"), [] {
            auto* box = new QWidget;
            auto* col = new QVBoxLayout(box);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            col->addWidget(scaledGap(box, [](const UiMetrics& m) { return m.logical(12); }));
            auto* line = new KitText(QString::fromUtf8(kRecordError), KitText::fixed(AppTheme::caption11Fixed().withColor(c(0xFFFF4D4D))),
                                     KitTextOptions{}, box);
            line->setObjectName(QStringLiteral("eula-record-error"));
            // Marked as an alert before the box is handed over, so the failure reaches a screen
            // reader as well as the eye.
            kit_a11y::announce(line, line->text(), kit_a11y::Live::alert);
            col->addWidget(line);
            return box;
        });
    } else {
        m_errorArea->show(QString(), [] {
            auto* none = new QWidget;
            none->setFixedHeight(0);
            return none;
        });
    }
}

void EndUserLicenseAgreementScreen::setTermsAccepted(bool v) {
    m_termsAccepted = v;
    refresh();
}

void EndUserLicenseAgreementScreen::setPrivacyAccepted(bool v) {
    m_privacyAccepted = v;
    refresh();
}

// Telemetry is optional: this value takes no part in canContinue(), and leaving it false still
// lets the player go on.
void EndUserLicenseAgreementScreen::setTelemetryConsent(bool v) {
    m_telemetryConsent = v;
    refresh();
}

void EndUserLicenseAgreementScreen::openDocument(const QUrl& url) {
    // A URL that canOpen() refuses is dropped silently and the page stays as it is.
    if (ExternalUrls::canOpen(url)) ExternalUrls::open(url);
}

void EndUserLicenseAgreementScreen::navigateToGsiSetup() {
    if (m_go) m_go(QStringLiteral("/gsi-setup"), {});
}

// Ends in one of two ways while the page is mounted: the form is uncovered, or a found record is
// applied and the page navigates.
QCoro::Task<void> EndUserLicenseAgreementScreen::checkExistingConsent() {
    QPointer<EndUserLicenseAgreementScreen> self(this);
    try {
        // An owed re-consent skips the lookup, since an older record would otherwise carry the
        // player past the updated documents.
        if (reconsentMode()) {
            if (isPageMounted(this)) {
                m_isCheckingConsent = false;
                refresh();
            }
            co_return;
        }
        if (!isPageMounted(this)) co_return;
        const QString steamId = m_auth ? m_auth->steamId().value_or(QString()) : QString();
        ConsentService* consent = m_consent;
        const ConsentSnapshot snapshot = co_await consent->getConsentSnapshot(steamId);
        // The page may have been deleted during the wait, so this test has to come before any use
        // of a member. `self` lives in the coroutine frame and stays readable.
        if (!self || !isPageMounted(self)) co_return;
        // Any other lookup result falls through to the form, so a lookup without a confirmed
        // record never counts as consent.
        if (snapshot.lookup == ConsentLookup::hasConsent) {
            StorageService& storage = StorageService::instance();
            // A record without a telemetry answer differs from one that says no: the stored
            // selection is cleared instead of set to false, while telemetry is switched off in
            // both cases.
            if (!snapshot.telemetryConsent) {
                storage.clearTelemetrySelected();
                TelemetryService::instance().applyConsent(false);
            } else {
                storage.setTelemetrySelected(*snapshot.telemetryConsent);
                TelemetryService::instance().applyConsent(*snapshot.telemetryConsent);
            }
            // Written after the telemetry choice, so a throw in those steps leaves the agreement
            // unmarked.
            storage.setEulaAccepted(steamId);
            if (self && isPageMounted(self)) navigateToGsiSetup();
            co_return;
        }
        m_isCheckingConsent = false;
        refresh();
    } catch (...) {
        // A failed local write while applying a found record: ask again rather than stall on the loader.
        consoleLog(QStringLiteral("[EULA] Existing consent could not be applied: ") + exceptionText());
        if (self && isPageMounted(self)) {
            m_isCheckingConsent = false;
            refresh();
        }
    }
}

QCoro::Task<void> EndUserLicenseAgreementScreen::onContinue() {
    // Repeats the canContinue() condition because this method is public and can be called without
    // the button.
    if (!m_termsAccepted || !m_privacyAccepted || m_isSaving) co_return;
    QPointer<EndUserLicenseAgreementScreen> self(this);
    // Set before the first suspension, so another call made during the save returns at the check
    // above.
    m_isSaving = true;
    m_recordFailed = false;
    refresh();
    try {
        // A local guard, because m_auth cannot be reached once the page is gone, while the
        // provider may live on and still need its flag cleared.
        QPointer<AuthProvider> auth = m_auth;
        const QString steamId = auth ? auth->steamId().value_or(QString()) : QString();
        // The record, the local flag and the route guard all key on the Steam id: without a valid
        // one the consent would be recorded again on every "Continue" while nothing marks it here.
        if (!AuthProvider::isValidSteamId(steamId)) throw NoSignedInPlayer();
        // Saved so that, whatever fails, the account's latest record holds the choice this computer
        // keeps: a sign-in anywhere applies that record without asking again.
        const TelemetryChoiceSave saved =
            co_await saveTelemetryChoice(*m_consent, steamId, m_telemetryConsent, QStringLiteral("[EULA]"));
        // If both sides failed, the local storage error is the one reported.
        if (saved.storeError) throw NotSaved(*saved.storeError);
        if (saved.recordError) throw NotSaved(*saved.recordError);
        // Reached only when both saves succeeded. This line and the next use no page members and
        // run before the page check, so a completed save is marked even if the player has left.
        StorageService::instance().setEulaAccepted(steamId);
        if (auth) auth->clearReconsentRequired();
        if (!self || !isPageMounted(self)) co_return;
        navigateToGsiSetup();
        // Still shown (the navigation did not replace the page): the form must work again.
        if (self && isPageMounted(self)) {
            m_isSaving = false;
            refresh();
        }
    } catch (...) {
        logRecordFailure(exceptionText());
        if (self && isPageMounted(self)) {
            // Reopens the form with its ticks intact, so Continue works as a retry; the next press
            // clears the error before saving again.
            m_isSaving = false;
            m_recordFailed = true;
            refresh();
        }
    }
}
