/*
 * Stacks four views (blank, spinner, refused account, form) and picks one from the provider's
 * state. The choice is made in rebuild(), which the constructor calls once and each changed()
 * signal calls again. submit() checks both fields and hands them to the provider; the state change
 * that follows leads back to rebuild(). That method first brings the remembered error up to date,
 * then switches the view, and parks the keyboard on the screen before the form goes away, giving
 * it back when the form can be used again.
 */
#include "presentation/screens/auth/manual_auth_screen.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/page_headers.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {
using argb::c;
// Stands in for an error state that carries no message. The constructor, noteError() and
// refreshErrorLine() must all use the same text, because errors are told apart by comparing their
// wording.
const QString kFallbackError = QStringLiteral("Sign in did not finish. Try again.");

// The sign-in page's own button: filled, full width, in the panel's light blue.
CustomButton* panelButton(const QString& text, std::function<void()> action, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.variant = ButtonVariant::filled;
    cfg.size = ButtonSize::medium;
    cfg.isFullWidth = true;
    cfg.backgroundColor = c(0xFFC5DCFF);
    cfg.textColor = c(0xFF04080E);
    cfg.text = text;
    cfg.onPressed = std::move(action);
    return new CustomButton(cfg, parent);
}
} // namespace

std::optional<QString> ManualAuthScreen::validateSteamId(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Please enter your Steam ID");
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // The text as typed, spaces included: a trailing space is not a digit.
    bool allDigits = digits.match(text).hasMatch();
    // The pattern alone is not enough: in a regular expression "$" also matches just before a
    // final line break, so "123\n" would pass it. This loop refuses the line break.
    for (const QChar ch : text) allDigits = allDigits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!allDigits) return QStringLiteral("Steam ID should contain only digits");
    // Comes last so that the message names the first problem: "12a" is told about digits, "1234"
    // about length. Every character is an ASCII digit by now, so size() is the number of digits.
    if (text.size() != 17) return QStringLiteral("Steam ID should be exactly 17 digits");
    return std::nullopt;
}

std::optional<QString> ManualAuthScreen::validateApiToken(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Please enter API token");
    return std::nullopt;
}

ManualAuthScreen::ManualAuthScreen(AuthProvider* auth, ScreenGo go, QWidget* parent) : QWidget(parent), m_auth(auth), m_go(std::move(go)) {
    ensureAuthResources();
    setObjectName(QStringLiteral("ManualAuthScreen"));
    // An error already on screen before the player came here is not shown again.
    if (m_auth && m_auth->state() == AuthState::error) m_lastShownError = m_auth->errorMessage().value_or(kFallbackError);

    m_stack = new QStackedLayout(this);
    m_emptyView = new PageBackground(c(AppPalette::scaffold), this);
    m_emptyView->setObjectName(QStringLiteral("manual-auth-empty"));
    m_stack->addWidget(m_emptyView);

    m_loadingView = new PageBackground(c(AppPalette::scaffold), this);
    m_loadingView->setObjectName(QStringLiteral("manual-auth-loading"));
    auto* lcol = new QVBoxLayout(m_loadingView);
    LoadingWidgetConfig lc;
    lc.compact = true;
    lcol->addWidget(new LoadingWidget(lc, m_loadingView));
    m_stack->addWidget(m_loadingView);

    m_restrictedView = new QWidget(this);
    m_restrictedView->setObjectName(QStringLiteral("manual-auth-restricted"));
    {
        auto* page = new QVBoxLayout(m_restrictedView);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        page->addWidget(new CustomAppBar(AppBarConfig::logoOnlyBar(), m_restrictedView));
        // Built before the form, although its button clears the form's fields. That works because
        // the callback reads the field pointers only when pressed, and buildForm() has set them by
        // then.
        page->addWidget(buildRestricted(), 1);
    }
    m_stack->addWidget(m_restrictedView);
    m_formView = buildCard(buildForm(), QStringLiteral("manual-auth-form"));
    m_stack->addWidget(m_formView);

    if (m_auth) connect(m_auth, &AuthProvider::changed, this, &ManualAuthScreen::rebuild);
    // Has to come after all four views exist, since it reads their pointers. It is needed because
    // the provider may already be busy, refused or signed in when the page opens, with no
    // changed() signal to say so.
    rebuild();
}

QWidget* ManualAuthScreen::buildCard(QWidget* content, const QString& key) {
    // The sign-in page's frame: the logo bar over the framed panel, on the page colour this screen
    // paints (a holder of its own colour would cover the screen, which then never paints a frame).
    auto* holder = new QWidget(this);
    holder->setObjectName(key);
    auto* page = new QVBoxLayout(holder);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new CustomAppBar(AppBarConfig::logoOnlyBar(), holder));
    page->addWidget(new SignInPanel(content, holder), 1);
    return holder;
}

QWidget* ManualAuthScreen::buildForm() {
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("manual-auth-column"));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Makes a spacer widget whose height follows the UI scale. Being a widget and not layout
    // spacing, it can be hidden, which the gap above the error line relies on.
    auto gap = [form](double design) { return scaledGap(form, [design](const UiMetrics& m) { return m.logical(design); }); };

    HeaderBandConfig header;
    header.title = QStringLiteral("Sign in");
    header.subtitle = QStringLiteral("Enter your Steam ID and API token.");
    header.leading = new SignInWordmark;
    header.revealId = QStringLiteral("sign-in.manual.header");
    auto* band = new HeaderBand(header, form);
    band->setObjectName(QStringLiteral("manual-auth-heading"));
    col->addWidget(band);
    col->addWidget(gap(32));

    m_steamIdField = new AuthTextField(QStringLiteral("Steam ID"), &ManualAuthScreen::validateSteamId, false, form);
    m_steamIdField->setObjectName(QStringLiteral("manual-auth-steam-id"));
    col->addWidget(m_steamIdField);
    col->addWidget(gap(16));
    m_apiTokenField = new AuthTextField(QStringLiteral("API Token"), &ManualAuthScreen::validateApiToken, true, form);
    m_apiTokenField->setObjectName(QStringLiteral("manual-auth-api-token"));
    col->addWidget(m_apiTokenField);
    col->addWidget(gap(24));

    m_signInButton = panelButton(QStringLiteral("Sign in"), [this] { submit(); }, form);
    m_signInButton->setObjectName(QStringLiteral("manual-auth-sign-in"));
    col->addWidget(m_signInButton);
    // The error shows here, at once and in one place, and stays until the player tries again: a
    // notice gone after three seconds would leave a player who looked away an idle form and no
    // reason, and one followed by this line would say it twice.
    m_errorGap = gap(12);
    // Hidden and shown together with the error line, so a form without an error has no double gap
    // above the divider.
    col->addWidget(m_errorGap);
    KitTextOptions eo;
    eo.alignment = Qt::AlignLeft | Qt::AlignTop;
    m_errorLine = new KitText(QString(), KitText::fixed(AppTheme::caption11Fixed().withColor(c(0xFFFF4D4D))), eo, form);
    m_errorLine->setObjectName(QStringLiteral("manual-auth-error"));
    col->addWidget(m_errorLine);
    col->addWidget(gap(24));
    col->addWidget(new SignInDivider(form));
    col->addWidget(gap(16));

    CustomButton* back = signInLinkButton(QStringLiteral("Sign in with Steam instead"), QStringLiteral("manual-auth-steam-link"), [this] {
        if (m_go) m_go(QStringLiteral("/login"), {});
    }, form);
    col->addWidget(back, 0, Qt::AlignHCenter);
    // Enter goes straight to submit() and does not pass through the button. Emptying the button's
    // callback during an attempt therefore does not stop it; the state check at the top of
    // submit() does.
    connect(m_steamIdField->edit(), &QLineEdit::returnPressed, this, &ManualAuthScreen::submit);
    connect(m_apiTokenField->edit(), &QLineEdit::returnPressed, this, &ManualAuthScreen::submit);
    return form;
}

QWidget* ManualAuthScreen::buildRestricted() {
    // As the sign-in page shows a refused account.
    auto* empty = new EmptyState(QStringLiteral("Not enough ranked games yet"),
                                 QStringLiteral("You need to play at least 100 hours of Dota 2 ranked matches before Vexarin can generate your "
                                                "performance profile."),
                                 QStringLiteral("Back to sign in"), [this] {
                                     // The fields are emptied before logout(), so that if the
                                     // state change brings the form back at once, it comes back
                                     // blank.
                                     m_steamIdField->clear();
                                     m_apiTokenField->clear();
                                     if (m_auth) m_auth->logout();
                                 });
    empty->setObjectName(QStringLiteral("manual-auth-restricted-column"));
    if (empty->actionButton()) empty->actionButton()->setObjectName(QStringLiteral("manual-auth-restricted-back"));
    return empty;
}

void ManualAuthScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The card holders and the restricted view paint no background of their own, so this fill is
    // what shows behind them.
    p.fillRect(rect(), c(AppPalette::scaffold));
}

void ManualAuthScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The rebuild() in the constructor runs before the screen is visible, so its own call could
    // not move the keyboard. This one covers a page that opens with the form already chosen.
    focusFirstFieldOnce();
}

void ManualAuthScreen::focusFirstFieldOnce() {
    // The page's first field takes the keyboard when the form is first seen, so what the player
    // types next lands in it.
    if (m_firstFieldFocused || m_view != View::form || !isVisible()) return;
    // Set once for the life of the screen, so later rebuilds do not pull the keyboard back to the
    // first field. A page opened during a running sign-in gets here from rebuild() instead, when
    // the form first replaces the spinner.
    m_firstFieldFocused = true;
    // The page is said first: with the focus already on the page, nothing else says where the
    // player now is.
    kit_a11y::say(this, kit_a11y::pageTitle(this));
    m_steamIdField->edit()->setFocus(Qt::OtherFocusReason);
}

void ManualAuthScreen::parkFocus() {
    QWidget* f = QApplication::focusWidget();
    // A keyboard outside the form is left alone. This also makes a second call during one attempt
    // harmless, since the focus is then on the screen itself, which is not inside the form.
    if (!f || !m_formView->isAncestorOf(f)) return;
    // The first control is kept: if the player clicks into a field while the attempt runs and the
    // keyboard is parked again, it still returns to where the attempt began.
    if (!m_attemptFocus) m_attemptFocus = f;
    setFocus(Qt::OtherFocusReason);
}

void ManualAuthScreen::restoreFocus() {
    QPointer<QWidget> target = m_attemptFocus;
    // Cleared before any of the checks below, so a control is given the keyboard back at most once
    // per attempt, and a target that can't take it is forgotten.
    m_attemptFocus.clear();
    if (!target || !target->isVisible() || !target->isEnabled()) return;
    // Only a keyboard still waiting here goes back; one the player moved elsewhere stays.
    QWidget* f = QApplication::focusWidget();
    if (f && f != this) return;
    target->setFocus(Qt::OtherFocusReason);
}

void ManualAuthScreen::rebuild() {
    const AuthState state = m_auth ? m_auth->state() : AuthState::unauthenticated;
    // Runs for every state, before any early return. Passing through a state other than error is
    // what clears the remembered text, so the same failure after a new attempt counts as new.
    noteError();
    if (state == AuthState::authenticated) {
        m_view = View::empty;
        m_stack->setCurrentWidget(m_emptyView);
        QPointer<ManualAuthScreen> self(this);
        afterNextFrame(this, [self] {
            // The move waits for a frame, and meanwhile the screen may have been destroyed or
            // taken off the page, or the provider may have gone. The Steam ID is read only now,
            // from the provider as it stands.
            if (!self || !isPageMounted(self) || !self->m_auth) return;
            if (self->m_go) self->m_go(postSignInLocation(self->m_auth->steamId()), {});
        });
        return;
    }
    // AuthState::authenticating on its own is not counted here: a manual attempt keeps the form in
    // view with a spinner in its button. A Steam login in progress does switch to the loading
    // view.
    const bool busy = state == AuthState::checkingEligibility || (m_auth && m_auth->isSteamLoginInProgress());
    // Must come before the stack switches: hiding the focused widget makes Qt pass the focus on,
    // and the control to return to would be lost.
    if (busy || state == AuthState::restricted) parkFocus();
    if (busy) {
        m_view = View::loading;
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (state == AuthState::restricted) {
        m_view = View::restricted;
        m_stack->setCurrentWidget(m_restrictedView);
        return;
    }
    m_view = View::form;
    m_stack->setCurrentWidget(m_formView);
    // Comes before restoreFocus(), which skips a disabled control: the button needs its action
    // back before it can take the keyboard again.
    refreshSignInButton();
    refreshErrorLine();
    // Without this return, restoreFocus() would undo the parking just done in
    // refreshSignInButton(), as a field that Enter was pressed in is still visible and enabled.
    if (state == AuthState::authenticating) return;
    restoreFocus();
    focusFirstFieldOnce();
}

void ManualAuthScreen::refreshErrorLine() {
    const bool error = m_auth && m_auth->state() == AuthState::error && m_errorCameHere;
    if (error) m_errorLine->setText(m_auth->errorMessage().value_or(kFallbackError));
    const bool shown = error;
    // Tested before the line is made visible, so the alert is spoken when the line appears and not
    // again on each rebuild while it stays up. The text is already set by then.
    if (shown && !m_errorLine->isVisible()) kit_a11y::announce(m_errorLine, m_errorLine->text(), kit_a11y::Live::alert);
    m_errorLine->setVisible(shown);
    m_errorGap->setVisible(error);
}

std::optional<QString> ManualAuthScreen::shownError() const {
    // isVisibleTo() asks whether the line would show if the form did, so the answer holds even
    // while the window itself is not on screen.
    if (m_view != View::form || !m_errorLine->isVisibleTo(m_formView)) return std::nullopt;
    return m_errorLine->text();
}

void ManualAuthScreen::noteError() {
    if (!m_auth || m_auth->state() != AuthState::error) {
        m_lastShownError.reset();
        m_errorCameHere = false;
        return;
    }
    const QString text = m_auth->errorMessage().value_or(kFallbackError);
    // Leaves m_errorCameHere as it was. If the page opens on error "X", the constructor has stored
    // "X" and the flag stays false, so nothing shows. After an attempt the stored text is empty,
    // so "X" now differs from it, and the flag turns true.
    if (m_lastShownError == text) return;
    m_lastShownError = text;
    m_errorCameHere = true;
}

void ManualAuthScreen::refreshSignInButton() {
    const bool authenticating = m_auth && m_auth->state() == AuthState::authenticating;
    if (authenticating) parkFocus();
    CustomButtonConfig cfg = m_signInButton->config();
    // The rest of the button's configuration is copied unchanged; only the action is taken away or
    // put back.
    cfg.onPressed = authenticating ? std::function<void()>{} : [this] { submit(); };
    m_signInButton->setConfig(cfg);
    const bool hasSpinner = m_signInButton->customContent() != nullptr;
    // The provider may signal several times during one attempt. Checking for a spinner keeps the
    // running one and says "Signing in…" once.
    if (authenticating && !hasSpinner) {
        m_signInButton->setCustomContent(new ButtonSpinner(c(0xFF04080E)));
        // The spinner says nothing to a screen reader.
        kit_a11y::say(this, QStringLiteral("Signing in…"));
    }
    else if (!authenticating && hasSpinner) {
        m_signInButton->customContent()->hide();
        m_signInButton->setCustomContent(nullptr);
    }
}

void ManualAuthScreen::submit() {
    if (m_auth && m_auth->state() == AuthState::authenticating) return;
    // Both checks are run before either result is looked at, so a bad Steam ID does not keep the
    // token field from being checked too.
    const bool steamOk = m_steamIdField->validate();
    const bool tokenOk = m_apiTokenField->validate();
    if (!steamOk || !tokenOk) return;
    if (!m_auth) return;
    m_auth->loginManually(m_steamIdField->text().trimmed(), m_apiTokenField->text().trimmed());
}
