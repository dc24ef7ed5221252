#pragma once
// The first page a signed-out player sees ("/login"): sign in with Steam in the system browser, the
// copy-link fallback when no browser opens, the notice for refused accounts, and the ways to a Steam
// account or to the manual sign-in. It follows AuthProvider and rebuilds on every change; once the
// player is signed in it moves on to the agreement, the GSI setup or the performance profile.
//
// As the app's first page its title is what a player waits for: the page says when its entrance
// has first painted it (titlePainted), and start-up keeps the rest of its work until then.
#include "data/models/auth/auth_state.h"
#include "presentation/screens/auth/auth_screen_support.h"

#include <QPointer>
#include <QWidget>
#include <optional>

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
    // The note "Link copied" stands for the link on offer now: one copied earlier, since used up or
    // replaced by a new attempt's, no longer counts.
    bool linkCopied() const;
    // Whether the panel's title has been painted: its entrance has shown it, in any part.
    bool hasPaintedTitle() const { return m_titlePainted; }

Q_SIGNALS:
    // Once, at the turn after the frame that first painted the title.
    void titlePainted();

private:
    void rebuild();
    void buildPanelView();
    QWidget* buildPanel();
    QWidget* buildActions();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildRestrictedView();
    void refreshPanel();
    void refreshErrorArea();
    void scheduleLeave();
    void onSteamPressed();
    void onCopyLink();

    QPointer<AuthProvider> m_auth;
    ScreenGo m_go;
    std::optional<QString> m_copiedLink;
    // An error the provider held when the page was made that is not this page's to show: the
    // cancel of leaving for the manual page, a manual attempt's failure. Shown never; forgotten
    // once the provider leaves it.
    std::optional<QString> m_carriedError;
    bool m_titlePainted = false;
    View m_view = View::panel;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyView = nullptr;
    QWidget* m_restrictedView = nullptr;
    QWidget* m_panelView = nullptr;
    QWidget* m_title = nullptr;
    CustomButton* m_steamButton = nullptr;
    QWidget* m_steamLogo = nullptr;
    KitText* m_steamLabel = nullptr;
    QWidget* m_cancelGap = nullptr;
    CustomButton* m_cancelButton = nullptr;
    FadeSwitcher* m_errorArea = nullptr;
};
