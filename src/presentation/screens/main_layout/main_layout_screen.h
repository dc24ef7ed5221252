#pragma once
// The frame round every signed-in page, and the gate in front of it.
//
// Until the coach is ready and a public-profile verdict is held the whole window shows the start-up
// view (coach install, update and start progress); a coach whose start ended without it becomes the
// failure view with a retry. A failed check shows the error view. Otherwise the frame: the header
// (app bar, divider, loop-guard banner, tab strip), and the page area in which every page sits in
// its own scroll area, kept for the life of the layout, with the back bar and the more-below button
// floating in the left gutter. A verdict that the match data is not public leads to the no-data
// page (settings and the profile stay reachable), and a public one leads back from it.
//
// The router hands the layout its shell stack and places each page through placePage().
#include "presentation/screens/main_layout/main_layout_sources.h"
#include "presentation/screens/main_layout/main_layout_status.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class AppErrorWidget;
class GlobalBackBar;
class KitText;
class PullToRefresh;
class QStackedWidget;
class QVBoxLayout;
class ScrollMoreIndicator;
class ScrollOffsetStore;
class StartupStatusLine;
class TabBarContainer;
class TourProvider;
struct RouteMatch;

// A slim progress bar: determinate for 0 < progress <= 1, otherwise an indeterminate runner.
class StartupProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit StartupProgressBar(QWidget* parent = nullptr);
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }
    bool isDeterminate() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
private:
    void syncRunner();
    std::optional<double> m_progress;
    double m_phase = 0.3;
    class QVariantAnimation* m_runner;
};

// "Setting up Vexarin...", the bar, and the status with the percentage while determinate.
class DownloadProgressWidget : public QWidget {
    Q_OBJECT
public:
    DownloadProgressWidget(std::optional<double> progress, QString status, QWidget* parent = nullptr);
    void set(std::optional<double> progress, const QString& status);
    StartupProgressBar* bar() const { return m_bar; }
    KitText* statusText() const { return m_status; }
    KitText* percentText() const { return m_percent; }
private:
    StartupProgressBar* m_bar;
    KitText* m_status;
    KitText* m_percent;
};

// Where the app bar sits until the app bar is plugged in with MainLayoutScreen::setAppBar: an inert
// band of the bar's height showing only the product mark.
class AppBarSlotPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit AppBarSlotPlaceholder(QWidget* parent = nullptr);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
};

// One page's scroll area: the page inset by the gutter, at least as tall as the view, clicks on its
// empty parts caught, smooth wheel scrolling, and pull-to-refresh where the page has it.
class MainLayoutPageArea : public QScrollArea {
    Q_OBJECT
public:
    MainLayoutPageArea(const QString& key, bool pullToRefresh, std::function<void()> onRefresh, QWidget* parent = nullptr);
    const QString& key() const { return m_key; }
    // Shows page in this area; other pages it held are hidden (the router deletes them).
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }
    PullToRefresh* pullToRefresh() const { return m_pull; }
    // 120 w on each side, less the scroll bar's width on the right while it shows.
    static int gutterFor(const QWidget* w);
    // A page with this property set to true brings its own scroll area: it is given the area's
    // whole width on the right, where its bar goes, and keeps the right gutter inside itself.
    static constexpr const char* kScrollsItself = "vexarinScrollsItself";
private:
    void applyMargins();
    QString m_key;
    int m_barWidth = 0;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_page;
    PullToRefresh* m_pull = nullptr;
};

struct MainLayoutConfig {
    MainLayoutSources sources;
    std::function<void(const QString& location, const QVariantMap& extra)> go;
    TourProvider* tour = nullptr;
    // The app bar's sign-out confirmation (the failure view's "Log out").
    std::function<void()> signOut;
    // The stored telemetry choice, for the once-per-run note.
    std::function<bool()> telemetrySelected;
};

class MainLayoutScreen : public QWidget {
    Q_OBJECT
public:
    // shellContent: the router's shell stack, shown in the page area.
    MainLayoutScreen(QWidget* shellContent, MainLayoutConfig config, QWidget* parent = nullptr);
    ~MainLayoutScreen() override;

    // The router's location changed: the layout's build.
    void setLocation(const QString& location);
    QString location() const { return m_location; }
    // The router's page placement: the page goes into its key's scroll area, which is returned.
    QWidget* placePage(QWidget* page, const RouteMatch& match);
    QWidget* placePage(QWidget* page, const QString& location);

    // New readers and actions (the provider tree arrived after the layout was built); selects again.
    void setConfig(MainLayoutConfig config);

    // Puts the app bar where the slot placeholder is (the layout takes it).
    void setAppBar(QWidget* appBar);
    QWidget* appBar() const { return m_appBar; }

    MainLayoutView view() const { return m_view; }
    const MainLayoutStatus& status() const { return m_status; }
    QString currentPageKey() const { return m_currentPageKey; }
    // How often the body was built from a new record or a new location.
    int bodyBuildCount() const { return m_bodyBuilds; }
    bool tourChecked() const { return m_tourChecked; }
    // The scroll area of a page key, none before the key was first shown.
    MainLayoutPageArea* pageArea(const QString& key) const { return m_areas.value(key); }
    ScrollOffsetStore* scrollOffsets() const { return m_offsets; }
    TabBarContainer* tabStrip() const { return m_tabs; }
    bool tabStripShown() const;
    QWidget* frame() const { return m_frame; }
    QWidget* startupView() const { return m_startup; }
    ScrollMoreIndicator* moreIndicator() const { return m_more; }
    GlobalBackBar* backBar() const { return m_back; }
    // Reset between tests: the telemetry note is once per process.
    static void resetTelemetryNoteForTest();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void selectAgain();
    void buildBody();
    void buildStartup();
    void buildCoachFailure();
    void placeFloating();
    // Frames a page still loading is waited for, for its first control to take the focus.
    static constexpr int kLandFocusFrames = 30;
    void landFocus(int framesLeft = kLandFocusFrames);
    void pageChanged(const QString& left);
    void afterFrame(std::function<void()> fn);
    MainLayoutPageArea* areaFor(const QString& key, const QString& location);
    void refreshFor(int tab);
    void ensureTabs(int selected);
    void orderHeaderTabStops();

    MainLayoutConfig m_config;
    QList<QMetaObject::Connection> m_notifierConns;
    QPointer<QWidget> m_shellContent;
    QString m_location;
    QString m_currentPageKey;
    QString m_lastPageKey;
    bool m_tourChecked = false;
    MainLayoutStatus m_status;
    bool m_haveStatus = false;
    MainLayoutView m_view = MainLayoutView::startup;
    int m_bodyBuilds = 0;
    bool m_redirectScheduled = false;

    QStackedWidget* m_views;
    QWidget* m_startup;
    QVBoxLayout* m_startupColumn;
    QWidget* m_startupExtra = nullptr;
    QWidget* m_failure = nullptr;
    QWidget* m_failurePage = nullptr;
    QWidget* m_headerBlock = nullptr;
    class LoopGuardBanner* m_loopBanner = nullptr;
    QWidget* m_error = nullptr;
    QWidget* m_redirecting;
    QWidget* m_frame;
    QVBoxLayout* m_header;
    QWidget* m_appBar;
    TabBarContainer* m_tabs = nullptr;
    int m_tabsIndex = 0;
    QWidget* m_noTabsGap;
    QWidget* m_pageArea;
    QWidget* m_backHolder;
    GlobalBackBar* m_back;
    QWidget* m_moreHolder;
    ScrollMoreIndicator* m_more;
    QHash<QString, MainLayoutPageArea*> m_areas;
    ScrollOffsetStore* m_offsets;
};
