#pragma once
// The first page a signed-out player sees ("/login"): sign in with Steam in the system browser, the
// copy-link fallback when no browser opens, the notice for refused accounts, and the ways to a Steam
// account or to the manual sign-in. It follows AuthProvider and rebuilds on every change; once the
// player is signed in it moves on to the agreement, the GSI setup or the performance profile.
#include "data/models/auth/auth_state.h"
#include "presentation/screens/auth/auth_screen_support.h"

#include <QPointer>
#include <QWidget>

class AuthProvider;
class CustomButton;
class FadeSwitcher;
class KitText;
class QStackedLayout;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCancelledFallback = "Sign in did not finish. Try again.";
    LoginScreen(AuthProvider* auth, ScreenGo go, QWidget* parent = nullptr);

    // Which view the page shows for the provider's current state.
    enum class View { empty, restricted, panel };
    View view() const { return m_view; }
    bool linkCopied() const { return m_linkCopied; }

private:
    void rebuild();
    void buildPanelView();
    void buildRestrictedView();
    void refreshPanel();
    void refreshErrorArea();
    void scheduleLeave();
    void onSteamPressed();
    void onCopyLink();

    QPointer<AuthProvider> m_auth;
    ScreenGo m_go;
    bool m_linkCopied = false;
    View m_view = View::panel;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyView = nullptr;
    QWidget* m_restrictedView = nullptr;
    QWidget* m_panelView = nullptr;
    CustomButton* m_steamButton = nullptr;
    QWidget* m_steamLogo = nullptr;
    KitText* m_steamLabel = nullptr;
    QWidget* m_cancelGap = nullptr;
    CustomButton* m_cancelButton = nullptr;
    FadeSwitcher* m_errorArea = nullptr;
};
