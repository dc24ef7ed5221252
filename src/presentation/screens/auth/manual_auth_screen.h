#pragma once
// Sign-in without the browser ("/manual-auth"): the player types a Steam ID and an API token, the
// form checks both, and AuthProvider::loginManually runs the same checks as the browser sign-in.
// Errors that come while the page is open show once each, under the button, until the next
// attempt; a refused account gets the restricted notice; a signed-in player moves on exactly as
// from the sign-in page. The keyboard starts in the Steam ID field and comes back, after an
// attempt, to the control that made it.
#include "presentation/screens/auth/auth_screen_support.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AuthProvider;
class AuthTextField;
class CustomButton;
class KitText;
class QStackedLayout;

class ManualAuthScreen : public QWidget {
    Q_OBJECT
public:
    ManualAuthScreen(AuthProvider* auth, ScreenGo go, QWidget* parent = nullptr);

    // The Steam ID field's rules, first failing one wins; none when valid.
    static std::optional<QString> validateSteamId(const QString& text);
    static std::optional<QString> validateApiToken(const QString& text);

    enum class View { empty, loading, restricted, form };
    View view() const { return m_view; }
    AuthTextField* steamIdField() const { return m_steamIdField; }
    AuthTextField* apiTokenField() const { return m_apiTokenField; }
    std::optional<QString> lastShownError() const { return m_lastShownError; }
    // The error text under the sign-in button while the form shows one.
    std::optional<QString> shownError() const;
    // The sign-in button's action: validate, then hand the trimmed inputs to the provider.
    void submit();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* buildCard(QWidget* content, const QString& key);
    QWidget* buildForm();
    QWidget* buildRestricted();
    void refreshSignInButton();
    void refreshErrorLine();
    void noteError();
    void focusFirstFieldOnce();
    // While an attempt takes the form away (or disables its button), the keyboard waits on the
    // page itself; it goes back to the control that made the attempt once the form is usable.
    void parkFocus();
    void restoreFocus();

    QPointer<AuthProvider> m_auth;
    ScreenGo m_go;
    std::optional<QString> m_lastShownError;
    // The error in the provider came while this page was open (one from before stays unsaid).
    bool m_errorCameHere = false;
    bool m_firstFieldFocused = false;
    // The control that made the attempt under way (the button, or a field Enter was pressed in).
    QPointer<QWidget> m_attemptFocus;
    View m_view = View::form;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyView = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_restrictedView = nullptr;
    QWidget* m_formView = nullptr;
    AuthTextField* m_steamIdField = nullptr;
    AuthTextField* m_apiTokenField = nullptr;
    CustomButton* m_signInButton = nullptr;
    QWidget* m_errorGap = nullptr;
    KitText* m_errorLine = nullptr;
};
