#pragma once
// The first page a signed-out player sees ("/login"): sign in with Steam in the system browser, the
// copy-link fallback when no browser opens, the notice for refused accounts, and the ways to a Steam
// account or to the manual sign-in. It follows AuthProvider and rebuilds on every change; once the
// player is signed in it moves on to the agreement, the GSI setup or the performance profile.
//
// As the app's first page it can paint before its panel exists: the page and its bar alone. The
// panel (its box, header and actions) is built at the next turn of the event loop after that first
// paint and laid out whole before it is first painted, so nothing in it moves.
#include "data/models/auth/auth_state.h"
#include "presentation/screens/auth/auth_screen_support.h"

#include <QPointer>
#include <QWidget>

class AuthProvider;
class CustomButton;
class FadeSwitcher;
class KitText;
class QStackedLayout;
class QVBoxLayout;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCancelledFallback = "Sign in did not finish. Try again.";
    LoginScreen(AuthProvider* auth, ScreenGo go, QWidget* parent = nullptr);

    // The next sign-in page made paints its first frame before its panel is built.
    static void deferPanelOfNextPage();
    // Builds the panel of every page still waiting for its first paint, and stops deferring the
    // next page's: the first frame is out.
    static void buildDeferredPanels();
    bool hasActions() const { return m_steamButton != nullptr; }

    // Which view the page shows for the provider's current state.
    enum class View { empty, restricted, panel };
    View view() const { return m_view; }
    bool linkCopied() const { return m_linkCopied; }

private:
    void rebuild();
    void buildPanelView(bool deferPanel);
    QWidget* buildPanel();
    QWidget* buildActions();
    void buildPanelNow();
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    // While the panel waits for the first paint: the page's column it goes in.
    QVBoxLayout* m_pageColumn = nullptr;
    CustomButton* m_steamButton = nullptr;
    QWidget* m_steamLogo = nullptr;
    KitText* m_steamLabel = nullptr;
    QWidget* m_cancelGap = nullptr;
    CustomButton* m_cancelButton = nullptr;
    FadeSwitcher* m_errorArea = nullptr;
};
