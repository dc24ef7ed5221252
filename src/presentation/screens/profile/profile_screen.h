#pragma once
// The "/profile" page: who is signed in on this device (Steam avatar, name, rank, Steam ID) and the
// account section whose one action is signing out. "Edit profile" is shown dimmed and inert; its
// dialogs exist but store nothing and offer no save yet.
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AuthProvider;
class CustomButton;
class KitText;
class OverlayRoute;
class PerformanceProvider;
class ProfileProvider;
class QVBoxLayout;

// A circle of `size` logical pixels: the picture at imageUrl (fetched only through the kit's safe
// image loader), or the person placeholder for "" and for a picture that did not load.
class ProfileAvatar : public QWidget {
    Q_OBJECT
public:
    ProfileAvatar(QString imageUrl, double size, QWidget* parent = nullptr);
    bool showsPlaceholder() const { return m_image.isNull(); }
    bool isSettled() const { return m_settled; }
    const QString& imageUrl() const { return m_url; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
Q_SIGNALS:
    void settled();
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_url;
    double m_size;
    QImage m_image;
    bool m_settled = false;
};

// What sign-out resets; any may be null.
struct SignOutActions {
    QPointer<PerformanceProvider> performance;
    QPointer<ProfileProvider> profile;
    QPointer<AuthProvider> auth;
    // Resets both state objects and starts the sign-out (not awaited).
    void run() const;
};
// "Log out of Vexarin?" over context's window: "Go back" closes it, "Log out" closes it and signs out.
OverlayRoute* showSignOutDialog(QWidget* context, SignOutActions actions);

// Sizes of the two edit dialogs for a window of W x H.
struct EditDialogSizes {
    double maxWidth = 0, maxHeight = 0, padding = 0, avatar = 0;
    bool sideBySide = true;      // picture block (and name fields for the profile dialog)
    bool nameFieldsSideBySide = true;
    double emailWidthFraction = 1.0;
    double marginH = 0, marginV = 0, closeInset = 12, avatarGap = 0;
};
// A clamp whose bounds may come in the wrong order (560..H with H < 560): the smaller is the floor.
double clampLoose(double v, double a, double b);
EditDialogSizes editProfileDialogSizes(QSizeF window);
EditDialogSizes editPhotoDialogSizes(QSizeF window);

// Builds the edit-profile dialog panel for a window (nothing it holds is sent or stored).
QWidget* buildEditProfileDialog(QSizeF window, const QString& photoUrl, std::function<void()> onClose, std::function<void()> onChangePhoto);
QWidget* buildEditPhotoDialog(QSizeF window, const QString& photoUrl, std::function<void()> onClose);
// Opens the edit-profile dialog over context's window.
OverlayRoute* showEditProfileDialog(QWidget* context, const QString& photoUrl);

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kDisabledSaveTip = "Editing is not available yet";
    // The analytics calls are hooks so tests can see them; unset means the app's analytics.
    struct Hooks {
        std::function<void(const QString&)> logScreenView;
        std::function<void(const QString&)> logEvent;
    };
    ProfileScreen(ProfileProvider* profile, AuthProvider* auth, Hooks hooks = {}, QWidget* parent = nullptr);

    enum class State { loading, content, failed };
    State state() const { return m_state; }
    int buildCount() const { return m_builds; }
    // The shown identity, for the record that decides whether a rebuild is needed.
    struct Shown {
        State state = State::content;
        std::optional<QString> name, photo, rank, steamId;
        bool operator==(const Shown&) const = default;
    };
    // A still page of fixed values (previews of the page); nothing is logged and sign-out resets nothing.
    explicit ProfileScreen(Shown fixed, QWidget* parent = nullptr);

private:
    void rebuild();
    Shown shownNow() const;
    QWidget* buildContent(const Shown& s);
    QPointer<ProfileProvider> m_profile;
    QPointer<AuthProvider> m_auth;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    std::optional<Shown> m_shown;
    std::optional<Shown> m_fixed;
    State m_state = State::content;
    int m_builds = 0;
};
