#pragma once
// The band across the top of every signed-in page and of the sign-in pages.
//
//   CustomAppBar(AppBarConfig::logoOnlyBar())   // sign-in pages: the logo only
//   CustomAppBar(config)                        // signed-in pages: go, auth, profile, performance, tour set
//
// From left to right: the logo (leads home); then, on the full bar, the call-outs button, the
// start-coached-session button and the right section (coach health and update chips, the settings
// gear, the profile button with its menu and the sign-out confirmation).
#include "presentation/widgets/app_bar/profile_menu.h"
#include "presentation/widgets/common/custom_button.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class AnalyticsService;
class AppBarChip;
class BinaryUpdateIndicator;
class BinaryUpdateService;
class UpdateStatusIndicator;
class UpdateService;
class AuthProvider;
class CoachHealthService;
class CoachHealthIndicator;
class CoachUpdateIndicator;
class CoachUpdateSource;
class CustomButton;
class KitText;
class OverlayRoute;
class PerformanceProvider;
class AppBarAvatar;
class ProfileProvider;
class TourProvider;

// Navigation with the router's go.
using AppBarGo = std::function<void(const QString& location)>;

struct AppBarConfig {
    bool logoOnly = false;
    AppBarGo go;
    QPointer<AuthProvider> auth;
    QPointer<ProfileProvider> profile;
    QPointer<PerformanceProvider> performance;
    QPointer<TourProvider> tour;
    AnalyticsService* analytics = nullptr;   // null: the process-wide service
    CoachHealthService* coachHealth = nullptr;  // null: the process-wide coach health
    CoachUpdateSource* coachUpdates = nullptr;  // null: CoachUpdateSource::instance()
    UpdateService* patchUpdates = nullptr;      // null: UpdateService::instance()
    BinaryUpdateService* binaryUpdates = nullptr;  // null: BinaryUpdateService::instance()

    // The sign-in pages' bar: the logo only.
    static AppBarConfig logoOnlyBar() {
        AppBarConfig c;
        c.logoOnly = true;
        return c;
    }
};

// The product logo, 24 height-scaled high, with a click cursor; a tap goes home.
class AppBarLeftSection : public QWidget {
    Q_OBJECT
public:
    explicit AppBarLeftSection(QWidget* parent = nullptr);
    QRectF logoRect() const;
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
};

// To the call-out editor: an outlined medium button on desktop widths, a 36 by 36 icon button with
// a tooltip below them.
class CoachCalloutsButton : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kKey = "appbar_coach_callouts";
    CoachCalloutsButton(AppBarGo go, AnalyticsService* analytics = nullptr, QWidget* parent = nullptr);
    bool isIconForm() const { return m_iconForm; }
    CustomButton* button() const { return m_iconForm ? m_icon : m_text; }
    void press();
    QSize sizeHint() const override;
protected:
    void resizeEvent(QResizeEvent*) override;
private:
    void updateForm();
    AppBarGo m_go;
    AnalyticsService* m_analytics;
    CustomButton* m_text;
    CustomButton* m_icon;
    bool m_iconForm = false;
};

// The gear: a quarter turn while hovered and an eighth more while pressed, settling with a small
// overshoot over 300 ms; still under reduced motion.
class SettingsGearButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 300;
    static double rotationFor(bool hovered, bool pressed, bool reduceMotion);
    explicit SettingsGearButton(std::function<void()> onPressed, QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    double targetTurns() const { return m_target; }
    double currentTurns() const { return m_current; }
    bool isTurning() const { return m_anim.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
private:
    void retarget();
    std::function<void()> m_onPressed;
    bool m_hovered = false, m_pressed = false;
    double m_target = 0.0, m_current = 0.0, m_from = 0.0;
    QVariantAnimation m_anim;
    QWidget* m_rotation;  // carries the rotation's key
};

// The call to action that takes the player to goal setting: logs its event, raises the coached
// session cue, opens "/goals" and, after the next frame, tells the tour its stop was acted on.
class StartCoachedSessionButton : public CustomButton {
    Q_OBJECT
public:
    static constexpr int kTourStop = 6;
    // Inert, with the reason as its tooltip, while the coach is unavailable (restarts given up).
    StartCoachedSessionButton(AppBarGo go, QPointer<TourProvider> tour, AnalyticsService* analytics = nullptr, QWidget* parent = nullptr,
                              CoachHealthService* health = nullptr);
    ~StartCoachedSessionButton() override;
    void press();
    bool isOffered() const { return bool(config().onPressed); }
private:
    void follow();
    bool m_desktop = true;
    QPointer<CoachHealthService> m_health;
    AppBarGo m_go;
    QPointer<TourProvider> m_tour;
    AnalyticsService* m_analytics;
};

// The profile button's face: avatar, name ("Unknown" without statistics) and the chevron.
class ProfileFace : public QWidget {
    Q_OBJECT
public:
    explicit ProfileFace(ProfileProvider* profile, QWidget* parent = nullptr);
    QString nameText() const;
    AppBarAvatar* avatar() const { return m_avatar; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
private:
    void refresh();
    QPointer<ProfileProvider> m_profile;
    AppBarAvatar* m_avatar;
    KitText* m_name;
};

// The status chips between the start button and the gear: coach health, the patch icon, the full
// update and the coach update, in that order. The row is as wide as the widest health chip with two
// compact chips beside it, whatever shows, so the buttons on its left never move as chips come and
// go; the chips that show stand side by side at its right end, by the gear, and one not shown takes
// no room. When those shown would not fit, the full-update chip, then the coach update chip, then
// the health chip show their icon alone (the words move into the tooltip).
class AppBarStatusChips : public QWidget {
    Q_OBJECT
public:
    explicit AppBarStatusChips(const AppBarConfig& config, QWidget* parent = nullptr);
    CoachHealthIndicator* health() const { return m_health; }
    UpdateStatusIndicator* patch() const { return m_patch; }
    BinaryUpdateIndicator* binary() const { return m_binary; }
    CoachUpdateIndicator* coachUpdate() const { return m_update; }
    // The indicators showing something now, left to right.
    QList<QWidget*> shownChips() const;
    // The room kept for the chips in w's window.
    static int roomIn(const QWidget* w, const CoachHealthIndicator* health);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void place();
    CoachHealthIndicator* m_health;
    UpdateStatusIndicator* m_patch;
    BinaryUpdateIndicator* m_binary;
    CoachUpdateIndicator* m_update;
    bool m_placing = false;
};

class AppBarRightSection : public QWidget {
    Q_OBJECT
public:
    explicit AppBarRightSection(const AppBarConfig& config, QWidget* parent = nullptr);
    CoachHealthIndicator* healthIndicator() const { return m_health; }
    CoachUpdateIndicator* updateIndicator() const { return m_update; }
    AppBarStatusChips* statusChips() const { return m_chips; }
    SettingsGearButton* gear() const { return m_gear; }
    ProfileMenuButton* profileButton() const { return m_profileButton; }
    ProfileFace* face() const { return m_face; }
    // What the menu's choice does: "profile" opens the profile, "logout" asks first.
    void onMenuSelected(const QString& key);
    OverlayRoute* openSignOutConfirmation();
private:
    AppBarConfig m_config;
    AppBarStatusChips* m_chips;
    CoachHealthIndicator* m_health;
    CoachUpdateIndicator* m_update;
    SettingsGearButton* m_gear;
    ProfileFace* m_face;
    ProfileMenuButton* m_profileButton;
};

class CustomAppBar : public QWidget {
    Q_OBJECT
public:
    explicit CustomAppBar(AppBarConfig config, QWidget* parent = nullptr);
    bool isLogoOnly() const { return m_config.logoOnly; }
    AppBarLeftSection* leftSection() const { return m_left; }
    CoachCalloutsButton* calloutsButton() const { return m_callouts; }
    StartCoachedSessionButton* startButton() const { return m_start; }
    AppBarRightSection* rightSection() const { return m_right; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    AppBarConfig m_config;
    AppBarLeftSection* m_left;
    CoachCalloutsButton* m_callouts = nullptr;
    StartCoachedSessionButton* m_start = nullptr;
    AppBarRightSection* m_right = nullptr;
};
