#pragma once
// "/settings": every setting of the app and the coach in one column of groups under the settings
// header: voice coaching, display, hotkeys, coach, app updates, coach patches, troubleshooting,
// getting started, and account and data (with the telemetry choice).
#include <QPointer>
#include <QWidget>
#include <functional>

class AnalyticsService;
class AuthProvider;
class GoalSettingProvider;
class PerformanceProvider;
class ProfileProvider;
class RevealGroup;
class SettingsProvider;
class StorageService;
class TourProvider;
class TroubleShootingWidget;
class UiScaleController;

struct SettingsScreenDeps {
    SettingsProvider* settings = nullptr;
    GoalSettingProvider* goals = nullptr;
    AuthProvider* auth = nullptr;
    PerformanceProvider* performance = nullptr;
    ProfileProvider* profile = nullptr;
    TourProvider* tour = nullptr;
    // Null: the process-wide ones.
    StorageService* storage = nullptr;
    AnalyticsService* analytics = nullptr;
    UiScaleController* uiScale = nullptr;
    std::function<void(const QString&)> go;
};

// "Welcome tour": replays the guided tour from its first stop on the performance profile.
class WelcomeTourReplayWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLayoutWaitMs = 250;
    WelcomeTourReplayWidget(TourProvider* tour, std::function<void(const QString&)> go, QWidget* parent = nullptr);
    void showTour();
private:
    QPointer<TourProvider> m_tour;
    std::function<void(const QString&)> m_go;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(SettingsScreenDeps deps, QWidget* parent = nullptr);
    SettingsScreen(SettingsProvider* provider, std::function<void(const QString&)> go, QWidget* parent = nullptr);
    TroubleShootingWidget* troubleshooting() const { return m_troubleshooting; }
    RevealGroup* panels() const { return m_panels; }
    // The panels' identities in their order (titles of groups, names of cards).
    QStringList panelOrder() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool m_measuredInWindow = false;
    TroubleShootingWidget* m_troubleshooting = nullptr;
    RevealGroup* m_panels = nullptr;
};
