#pragma once
// "/settings": every setting of the app and the coach in one column of groups under the settings
// header: voice coaching, display, hotkeys, coach, app updates, coach patches, troubleshooting,
// getting started, and account and data (with the telemetry choice).
//
// The page is built in pieces: the top group at once, then whatever the window shows when the page
// first shows (so its first frame is whole), then one group per turn of the event loop below the
// fold. Whatever needs a group now (a tour stop's anchor, scrolling to it, a test) builds it first.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class AnalyticsService;
class QAbstractScrollArea;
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
    // Null until its group is built.
    TroubleShootingWidget* troubleshooting() const { return m_troubleshooting; }
    RevealGroup* panels() const { return m_panels; }
    // The built panels' identities in their order (titles of groups, names of cards).
    QStringList panelOrder() const;

    // Builds every group not built yet, now.
    void ensureBuilt();
    // Builds the groups up to and including the index-th panel, now.
    void ensureBuiltThrough(int index);
    bool isBuilt() const { return m_next >= m_sections.size(); }
    bool isSectionBuilt(int index) const { return index < m_next; }
    int sectionCount() const { return int(m_sections.size()); }

Q_SIGNALS:
    // Once, when the last group has been built.
    void built();

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Section {
        QWidget* slot = nullptr;  // in the reveal group from the start; the group goes into it
        std::function<QWidget*()> make;
    };
    void buildNext();
    // Builds every group that the window can show at the page's current scroll position.
    void buildInView();
    void scheduleStep();
    void settleLayout();

    QList<Section> m_sections;
    int m_next = 0;
    bool m_stepScheduled = false;
    bool m_measuredInWindow = false;
    bool m_showing = false;
    QList<QWidget*> m_above;  // what stands above the panels in the column
    QPointer<QAbstractScrollArea> m_area;
    QMetaObject::Connection m_scrollWatch;
    TroubleShootingWidget* m_troubleshooting = nullptr;
    RevealGroup* m_panels = nullptr;
};
