#pragma once
// "/performance-profile", the home tab: a header band over the panel column (profile card, role
// insights, overall stats with the trend area, faction win rates, most-played heroes), or the locked,
// loading or error view in its place, chosen from the public-profile check and the statistics.
//
// The section anchors are made once with the screen and live as long as it does, so the scroll
// analytics and the guided tour keep finding the panels while their contents are rebuilt.
#include "data/models/player_stats/player_stats_models.h"
#include "data/models/role_insights/role_insights_memo.h"
#include "presentation/providers/performance_provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AnalyticsService;
class GoalSettingProvider;
class OverallStatsSection;
class PGADetailProvider;
class PerformanceLockedView;
class ProfileOverviewCard;
class ProfileProvider;
class RebuildWhenShown;
class QVBoxLayout;
class RevealGroup;
class SectionScrollAnalyticsHandler;
class TrendSlot;

enum class PerformanceView { locked, panels, loading, error };

struct PerformanceScreenDeps {
    PerformanceProvider* performance = nullptr;
    ProfileProvider* profile = nullptr;
    GoalSettingProvider* goals = nullptr;
    AnalyticsService* analytics = nullptr;  // none: the process-wide client
    PGADetailProvider* pga = nullptr;        // the trend chart's match outcomes; none: no outcomes
};

// The pair the trend area is rebuilt on: the held trend rows (none without statistics) and the
// provider's trend-updating flag.
struct TrendSelection {
    std::optional<std::vector<MatchTrendModel>> trends;
    bool updating = false;
    bool operator==(const TrendSelection& o) const;
};

// The public-profile check's status, counted only when the answer carried one.
std::optional<qint64> publicCheckStatus(const ProfileProvider* profile);
// Locked for 15 or 16, panels with statistics, loading while a load has not ended, else the error view
// (a load that ended without statistics offers its retry instead of loading for ever).
PerformanceView performanceViewFor(std::optional<qint64> status, PlayerStatsState state, bool hasStats);
// A row whose score, GPM, XPM or start time is the number 0; a missing value or text keeps it.
bool isBrokenTrendPoint(const MatchTrendModel& row);
// Broken rows dropped, the rest reversed (the provider's last row is game 1), as chart points.
QVariantList trendPoints(const std::vector<MatchTrendModel>& rows);

class PerformanceScreen : public QWidget {
    Q_OBJECT
public:
    static const std::vector<QString>& sectionNames();
    static QString summaryFallback();

    explicit PerformanceScreen(PerformanceScreenDeps deps, QWidget* parent = nullptr);
    ~PerformanceScreen() override;

    // The actions and helpers the body uses.
    void ensureStats();
    QCoro::Task<void> reloadStats();
    PerformanceLockedView* buildLockedView(int status);
    static QString summaryText(const PerformanceProvider& provider);
    static std::vector<MostPlayedHeroModel> sortedHeroes(const std::vector<MostPlayedHeroModel>& heroes);
    static TrendSelection trendSelection(const PerformanceProvider& provider);
    // The role-insights data of the provider's statistics (none without statistics or without a
    // "stat_classification"), built afresh.
    static std::shared_ptr<const RoleInsightsData> buildRoleInsights(const PerformanceProvider& provider);
    // The same, kept with its inputs: the held object while they are unchanged.
    std::shared_ptr<const RoleInsightsData> roleInsights();
    int roleInsightsBuilds() const { return m_roleInsights.builds(); }
    // Every panel followed by a 24 px gap scaled to the height, the last one too.
    static void stackPanels(QWidget* group, const QList<class Reveal*>& panels);

    PerformanceView view() const { return m_view; }
    QWidget* currentView() const { return m_current; }
    QWidget* sectionKey(const QString& name) const;
    QWidget* panels() const { return m_panels; }
    TrendSlot* trendSlot() const { return m_trendSlot; }
    int trendRebuilds() const;
    ProfileOverviewCard* profileCard() const;
    OverallStatsSection* overallStats() const;
    SectionScrollAnalyticsHandler* scrollHandler() const { return m_scrollHandler; }
    RebuildWhenShown* rebuildWhenShown() const { return m_rebuild; }

private:
    void onDependenciesChanged();
    void render();
    void refreshPanels();
    void setView(PerformanceView view, QWidget* widget);
    void buildPanels();
    AnalyticsService& analytics() const;

    PerformanceScreenDeps m_deps;
    qint64 m_openedAtMs = 0;
    std::vector<std::pair<QString, QPointer<QWidget>>> m_sectionKeys;
    SectionScrollAnalyticsHandler* m_scrollHandler = nullptr;
    QVBoxLayout* m_host = nullptr;
    PerformanceView m_view = PerformanceView::loading;
    QPointer<QWidget> m_current;
    QWidget* m_keeper = nullptr;  // holds persistent pieces while they are not shown
    QWidget* m_panels = nullptr;
    TrendSlot* m_trendSlot = nullptr;
    QWidget* m_roleInsightsWrap = nullptr;
    QPointer<class RoleInsightsSection> m_roleInsightsSection;
    QPointer<ProfileOverviewCard> m_profileCard;
    QPointer<OverallStatsSection> m_overallStats;
    QString m_profileFingerprint, m_statsFingerprint, m_factionFingerprint, m_heroesFingerprint;
    RebuildWhenShown* m_rebuild = nullptr;
    bool m_renderQueued = false;
    bool m_closed = false;
    RoleInsightsMemo m_roleInsights;
};

// The trend area of the overall stats panel: rebuilt only when the trend selection changes; while
// the trends update, the chart is dimmed under a loader. The chart itself is kept across rebuilds
// and given the new points, so its metric, range and hover state survive a reload.
class TrendSlot : public QWidget {
    Q_OBJECT
public:
    explicit TrendSlot(PerformanceProvider* performance = nullptr, PGADetailProvider* pga = nullptr, QWidget* parent = nullptr);
    // True when it rebuilt.
    bool setSelection(const TrendSelection& selection);
    int rebuilds() const { return m_rebuilds; }
    QWidget* chart() const { return m_chart; }
    QWidget* dimmer() const { return m_dim; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    QPointer<PerformanceProvider> m_performance;
    QPointer<PGADetailProvider> m_pga;
    std::optional<TrendSelection> m_selection;
    QWidget* m_chart = nullptr;
    QWidget* m_dim = nullptr;
    int m_rebuilds = 0;
};

// The header at the top of the tab.
class PerformanceHeaderBand : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceHeaderBand(QWidget* parent = nullptr);
};
